#pragma once

// MPRIS 2 on the session bus, for playerctl and the desktop's media widgets: the root
// interface org.mpris.MediaPlayer2 and the player interface org.mpris.MediaPlayer2.Player at
// /org/mpris/MediaPlayer2, over the now-playing centre.
//
// Metadata carries mpris:trackid, mpris:length (microseconds), xesam:artist (a list of one
// name) and xesam:title of the current track; Position answers the elapsed time. The commands
// become remote-control events (type 2) for the shell: PlayPause 103, Next 104, Previous 105.
// Desktop clients and headsets send Play and Pause separately where a phone sends its toggle:
// Play while paused and Pause while playing become the toggle, the other two do nothing. Stop
// becomes 102 and Seek 106, which the shell lets pass. SetPosition and OpenUri are accepted and
// do nothing: the player plays only what the user picks in the application.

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
    QString desktopEntry() const { return QStringLiteral("tunebox"); }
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
    Q_PROPERTY(bool CanGoNext READ yes)
    Q_PROPERTY(bool CanGoPrevious READ yes)
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanSeek READ no)
    Q_PROPERTY(bool CanControl READ yes)

public:
    MprisPlayerAdaptor(QObject *parent, NowPlaying *center);

    // The Metadata map of a now-playing information.
    static QVariantMap metadataFor(const QVariantMap &nowPlayingInfo);

    QString playbackStatus() const;
    double rate() const { return 1.0; }
    void setRate(double) {}
    QVariantMap metadata() const;
    double volume() const { return 1.0; }
    void setVolume(double) {}
    qlonglong position() const;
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
    void propertiesChanged(const QVariantMap &changed);

    NowPlaying *m_center;
};

} // namespace tunebox
