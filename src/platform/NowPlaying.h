#pragma once

// The now-playing centre: what the desktop's media controls show of the track being played,
// and where their commands come in. It is published on the session bus as an MPRIS 2 player
// (org.mpris.MediaPlayer2.tunebox, see Mpris.h).

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace tunebox {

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

    // Remote-control events as the shell receives them: type 2, subtype 100..109.
    using RemoteControlHandler = std::function<void(int type, int subtype)>;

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

    // The bus name the player got: org.mpris.MediaPlayer2.tunebox, or the same with
    // ".instance<pid>" when another Tunebox holds the plain name.
    QString busName() const { return m_busName; }

    // The shell installs where the desktop's commands go; until then they are logged only.
    static void setRemoteControlHandler(RemoteControlHandler handler);
    // Hands a command from the media controls to the installed handler (main thread).
    static void deliverRemoteControl(int type, int subtype);

signals:
    void nowPlayingInfoChanged(const QVariantMap &info);
    void playbackStatusChanged(tunebox::NowPlaying::PlaybackStatus status);

private:
    NowPlaying() = default;
    bool publish();

    QVariantMap m_info;
    PlaybackStatus m_status = Stopped;
    std::function<double()> m_elapsed;
    QString m_busName;
};

} // namespace tunebox
