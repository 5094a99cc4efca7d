#pragma once

// The now-playing centre: what the desktop's media controls show of the track being played,
// and where their commands come in. It is published on the session bus as an MPRIS 2 player
// (org.mpris.MediaPlayer2.tunebox, Mpris.h beside it).

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <variant>

namespace tunebox {

// Commands of the desktop's media controls that carry a value, beside the remote-control
// events (NowPlaying::RemoteControlEvent).
struct RemoteSeekBy // move the position of the current track by an offset
{
    double offsetSeconds = 0;
};
struct RemoteSetPosition // move to a position, if the track named is still the current one
{
    QString trackKey; // "<owner>_<aid>"
    double seconds = 0;
};
struct RemoteSetVolume // the level of the volume control, 0..1 on its (cubic) scale
{
    double level = 0;
};
struct RemoteSetRepeat // the repeat switch
{
    bool on = false;
};
using RemoteCommand =
    std::variant<RemoteSeekBy, RemoteSetPosition, RemoteSetVolume, RemoteSetRepeat>;

class NowPlaying : public QObject
{
    Q_OBJECT

public:
    // Keys of the now-playing information.
    static inline const QString ArtistKey = QStringLiteral("artist");
    static inline const QString TitleKey = QStringLiteral("title");
    static inline const QString TrackKey = QStringLiteral("track");       // "<owner>_<aid>"
    static inline const QString DurationKey = QStringLiteral("duration"); // seconds

    enum PlaybackStatus { Stopped, Playing, Paused };
    Q_ENUM(PlaybackStatus)

    // The remote-control events of the media controls, as the shell receives them. The values
    // are those of the phone's remote-control event subtypes.
    enum class RemoteControlEvent : int {
        Play = 100,
        Pause = 101,
        Stop = 102,
        TogglePlayPause = 103,
        NextTrack = 104,
        PreviousTrack = 105,
        BeginSeekingBackward = 106,
        EndSeekingBackward = 107,
        BeginSeekingForward = 108,
        EndSeekingForward = 109,
    };
    Q_ENUM(RemoteControlEvent)

    using RemoteControlHandler = std::function<void(RemoteControlEvent event)>;
    using RemoteCommandHandler = std::function<void(const RemoteCommand &command)>;

    // What the media controls can ask for now.
    struct Capabilities
    {
        bool canGoNext = false;     // the list shown has rows
        bool canGoPrevious = false; // the same
        bool canPlay = false;       // a track is loaded
        bool canPause = false;      // the same
        bool canSeek = false;       // a track is loaded and its length is known
        bool operator==(const Capabilities &) const = default;
    };

    // The process-wide centre, made on first use on the main thread; nullptr when there is no
    // session bus to publish on (the media controls are then out of reach).
    static NowPlaying *defaultCenter();

    QVariantMap nowPlayingInfo() const { return m_info; }
    void setNowPlayingInfo(const QVariantMap &info);

    PlaybackStatus playbackStatus() const { return m_status; }
    void setPlaybackStatus(PlaybackStatus status);

    // Where the elapsed time of the playing track is read (seconds; 0 when nothing plays).
    void setElapsedTimeSource(std::function<double()> source) { m_elapsed = std::move(source); }
    double elapsedTime() const { return m_elapsed ? m_elapsed() : 0.0; }

    // The level of the player's volume control, 0..1 on its own (cubic) scale.
    double volume() const { return m_volume; }
    void setVolume(double level);
    // The repeat switch of the player panel.
    bool repeat() const { return m_repeat; }
    void setRepeat(bool on);
    Capabilities capabilities() const { return m_capabilities; }
    void setCapabilities(const Capabilities &capabilities);
    // The position jumped (a seek from any side, a restart): the media controls move their
    // position bar to it.
    void reportSeeked(double seconds) { emit seeked(seconds); }

    // The bus name the player got: org.mpris.MediaPlayer2.tunebox, or the same with
    // ".instance<pid>" when another Tunebox holds the plain name.
    QString busName() const { return m_busName; }

    // The shell installs where the desktop's commands go; until then they are logged only.
    static void setRemoteControlHandler(RemoteControlHandler handler);
    // Hands a command from the media controls to the installed handler (main thread).
    static void deliverRemoteControl(RemoteControlEvent event);
    // The same for the commands that carry a value.
    static void setRemoteCommandHandler(RemoteCommandHandler handler);
    static void deliverRemoteCommand(const RemoteCommand &command);

signals:
    void nowPlayingInfoChanged(const QVariantMap &info);
    void playbackStatusChanged(tunebox::NowPlaying::PlaybackStatus status);
    void volumeChanged(double level);
    void repeatChanged(bool on);
    void capabilitiesChanged();
    void seeked(double seconds);

private:
    NowPlaying() = default;
    bool publish();

    QVariantMap m_info;
    PlaybackStatus m_status = Stopped;
    std::function<double()> m_elapsed;
    double m_volume = 1.0;
    bool m_repeat = false;
    Capabilities m_capabilities;
    QString m_busName;
};

} // namespace tunebox
