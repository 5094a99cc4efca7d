#pragma once

// MPRIS 2 on the session bus, for playerctl and the desktop's media widgets: the root
// interface org.mpris.MediaPlayer2 and the player interface org.mpris.MediaPlayer2.Player at
// /org/mpris/MediaPlayer2, over the now-playing centre.
//
// Metadata carries mpris:trackid, mpris:length (microseconds), xesam:artist (a list of one
// name) and xesam:title of the current track; Position answers the elapsed time. The commands
// become remote-control events for the shell: PlayPause TogglePlayPause, Next NextTrack,
// Previous PreviousTrack.
// Desktop clients and headsets send Play and Pause separately where a phone sends its toggle:
// Play while paused and Pause while playing become the toggle, the other two do nothing. Stop
// becomes Stop, which the shell lets pass. OpenUri is accepted and does nothing: the player
// plays only what the user picks in the application.
//
// The commands that carry a value reach the shell as typed remote commands (NowPlaying.h):
// Seek (relative) and SetPosition (absolute, for the current track only; the shell clamps both
// to the track), Volume (the level of the player's volume control, on its own cubic scale) and
// LoopStatus: "Track" is the repeat switch on, "Playlist" off, since the play order wraps
// round the list without end; a client's "None" is taken as "Playlist". Shuffle is read-only
// and false: the shuffle action reorders the list once, it is no mode that could be read back
// or switched off. Seeked follows every jump of the position, PropertiesChanged every change
// of another property (Position is followed through Seeked).

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

namespace tunebox {

class NowPlaying;

inline constexpr char MprisObjectPath[] = "/org/mpris/MediaPlayer2";
inline constexpr char MprisServiceName[] = "org.mpris.MediaPlayer2.tunebox";
inline constexpr char MprisPlayerInterface[] = "org.mpris.MediaPlayer2.Player";

class MprisRootAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

public:
    explicit MprisRootAdaptor(QObject *parent);

    bool canQuit() const { return false; }
    bool canRaise() const { return false; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Tunebox"); }
    // The name of the installed desktop entry, without ".desktop": media widgets find the
    // application's name and icon through it.
    QString desktopEntry() const;
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public slots:
    void Raise() {}
    void Quit() {}
};

class MprisPlayerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)
    Q_PROPERTY(bool Shuffle READ no)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ yes)

public:
    MprisPlayerAdaptor(QObject *parent, NowPlaying *center);

    // The Metadata map of a now-playing information.
    static QVariantMap metadataFor(const QVariantMap &nowPlayingInfo);

    QString playbackStatus() const;
    double rate() const { return 1.0; }
    void setRate(double) {}
    QVariantMap metadata() const;
    double volume() const;
    void setVolume(double level);
    qlonglong position() const;
    QString loopStatus() const;
    void setLoopStatus(const QString &status);
    bool canGoNext() const;
    bool canGoPrevious() const;
    bool canPlay() const;
    bool canPause() const;
    bool canSeek() const;
    bool yes() const { return true; }
    bool no() const { return false; }

public slots:
    void PlayPause();
    void Next();
    void Previous();
    void Play();
    void Pause();
    void Stop();
    void Seek(qlonglong offset);
    void SetPosition(const QDBusObjectPath &trackId, qlonglong position);
    void OpenUri(const QString &uri);

signals:
    void Seeked(qlonglong position);

private:
    // The properties that PropertiesChanged announces (all but Position).
    QVariantMap announced() const;
    // Announces what differs from what was announced last.
    void announceChanges();
    void propertiesChanged(const QVariantMap &changed);

    NowPlaying *m_center;
    QVariantMap m_announced;
};

} // namespace tunebox
