/*
 * Exposes the now-playing centre over D-Bus as the two MPRIS adaptors. The root adaptor answers
 * fixed values. The player adaptor reads each property from NowPlaying on request and turns method
 * calls and property writes into remote-control events or typed remote commands. It keeps a
 * snapshot of the announced properties, rebuilds it on every change signal of the centre, and
 * sends PropertiesChanged only for entries that differ; position jumps go out through Seeked
 * instead. Times cross the bus in microseconds and reach the centre in seconds.
 */
#include "playback/Mpris.h"

#include "playback/NowPlaying.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace tunebox {

namespace {
using RemoteControlEvent = NowPlaying::RemoteControlEvent;

// An object path names the track for MPRIS; a path element allows letters, digits and "_".
QDBusObjectPath trackIdFor(const QString &key)
{
    // An empty key means nothing is loaded, and MPRIS reserves the NoTrack path for that case.
    if (key.isEmpty()) {
        return QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    }
    QString element = key;
    // A '-' may not appear in a path element, so it becomes 'm': the key "-5_7" gives
    // /org/tunebox/track/tm5_7.
    element.replace(QLatin1Char('-'), QLatin1Char('m'));
    return QDBusObjectPath(QStringLiteral("/org/tunebox/track/t") + element);
}
} // namespace

MprisRootAdaptor::MprisRootAdaptor(QObject *parent) : QDBusAbstractAdaptor(parent) {}

QString MprisRootAdaptor::desktopEntry() const
{
    return QStringLiteral(TUNEBOX_APP_ID);
}

MprisPlayerAdaptor::MprisPlayerAdaptor(QObject *parent, NowPlaying *center)
    : QDBusAbstractAdaptor(parent), m_center(center)
{
    // The snapshot starts from the current state, so the first change announces only what changed;
    // against an empty map, every property would count as new.
    m_announced = announced();
    // Every change signal runs the same diff, so a signal that alters nothing visible, such as
    // nowPlayingInfoChanged with an equal map, sends nothing.
    connect(center, &NowPlaying::nowPlayingInfoChanged, this, [this] { announceChanges(); });
    connect(center, &NowPlaying::playbackStatusChanged, this, [this] { announceChanges(); });
    connect(center, &NowPlaying::volumeChanged, this, [this] { announceChanges(); });
    connect(center, &NowPlaying::repeatChanged, this, [this] { announceChanges(); });
    connect(center, &NowPlaying::capabilitiesChanged, this, [this] { announceChanges(); });
    connect(center, &NowPlaying::seeked, this,
            [this](double seconds) { emit Seeked(qlonglong(std::llround(seconds * 1e6))); });
}

QVariantMap MprisPlayerAdaptor::announced() const
{
    return {{QStringLiteral("PlaybackStatus"), playbackStatus()},
            {QStringLiteral("Metadata"), metadata()},
            {QStringLiteral("Volume"), volume()},
            {QStringLiteral("LoopStatus"), loopStatus()},
            {QStringLiteral("CanGoNext"), canGoNext()},
            {QStringLiteral("CanGoPrevious"), canGoPrevious()},
            {QStringLiteral("CanPlay"), canPlay()},
            {QStringLiteral("CanPause"), canPause()},
            {QStringLiteral("CanSeek"), canSeek()}};
}

void MprisPlayerAdaptor::announceChanges()
{
    const QVariantMap now = announced();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        // A key missing from the old snapshot reads as an invalid QVariant, which differs from any
        // value, so it counts as changed.
        if (m_announced.value(it.key()) != it.value()) {
            changed.insert(it.key(), it.value());
        }
    }
    m_announced = now;
    if (!changed.isEmpty()) {
        propertiesChanged(changed);
    }
}

QVariantMap MprisPlayerAdaptor::metadataFor(const QVariantMap &info)
{
    QVariantMap metadata;
    metadata.insert(QStringLiteral("mpris:trackid"),
                    QVariant::fromValue(trackIdFor(info.value(NowPlaying::TrackKey).toString())));
    // A missing or non-numeric duration reads as 0 and leaves mpris:length out. A duration of
    // 215.4 s gives 215400000, and the cast drops any fraction of a microsecond.
    const double duration = info.value(NowPlaying::DurationKey).toDouble();
    if (duration > 0) {
        metadata.insert(QStringLiteral("mpris:length"), qlonglong(duration * 1e6));
    }
    if (info.contains(NowPlaying::ArtistKey)) {
        metadata.insert(QStringLiteral("xesam:artist"),
                        QStringList{info.value(NowPlaying::ArtistKey).toString()});
    }
    if (info.contains(NowPlaying::TitleKey)) {
        metadata.insert(QStringLiteral("xesam:title"), info.value(NowPlaying::TitleKey).toString());
    }
    return metadata;
}

QString MprisPlayerAdaptor::playbackStatus() const
{
    switch (m_center->playbackStatus()) {
    case NowPlaying::Playing:
        return QStringLiteral("Playing");
    case NowPlaying::Paused:
        return QStringLiteral("Paused");
    case NowPlaying::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

qlonglong MprisPlayerAdaptor::position() const
{
    return qlonglong(m_center->elapsedTime() * 1e6);
}

double MprisPlayerAdaptor::volume() const
{
    return m_center->volume();
}

void MprisPlayerAdaptor::setVolume(double level)
{
    // NaN and infinity are refused here because std::clamp would pass NaN through unchanged.
    // Nothing is stored: clients see a new Volume only once the centre's level changes.
    if (!std::isfinite(level)) {
        qInfo("MPRIS: a volume that is not a number ignored");
        return;
    }
    // Clients may send a level below 0 (to be taken as 0) or above 1; ours ends at 1.
    NowPlaying::deliverRemoteCommand(RemoteSetVolume{std::clamp(level, 0.0, 1.0)});
}

QString MprisPlayerAdaptor::loopStatus() const
{
    return m_center->repeat() ? QStringLiteral("Track") : QStringLiteral("Playlist");
}

void MprisPlayerAdaptor::setLoopStatus(const QString &status)
{
    if (status == QLatin1String("Track")) {
        NowPlaying::deliverRemoteCommand(RemoteSetRepeat{true});
    } else if (status == QLatin1String("Playlist") || status == QLatin1String("None")) {
        // The play order always wraps round the list: there is no end to stop at.
        NowPlaying::deliverRemoteCommand(RemoteSetRepeat{false});
    } else {
        qInfo("MPRIS: unknown loop status \"%s\" ignored", qPrintable(status.left(40)));
    }
    // This is read after the command was delivered. For "None" the answer is "Playlist". An
    // unknown status, or one not yet applied, also differs, so the client gets the value in force.
    if (loopStatus() != status) {
        // The client shows what it asked for ("None"); tell it what holds.
        propertiesChanged({{QStringLiteral("LoopStatus"), loopStatus()}});
    }
}

bool MprisPlayerAdaptor::canGoNext() const
{
    return m_center->capabilities().canGoNext;
}

bool MprisPlayerAdaptor::canGoPrevious() const
{
    return m_center->capabilities().canGoPrevious;
}

bool MprisPlayerAdaptor::canPlay() const
{
    return m_center->capabilities().canPlay;
}

bool MprisPlayerAdaptor::canPause() const
{
    return m_center->capabilities().canPause;
}

bool MprisPlayerAdaptor::canSeek() const
{
    return m_center->capabilities().canSeek;
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    return metadataFor(m_center->nowPlayingInfo());
}

void MprisPlayerAdaptor::PlayPause()
{
    NowPlaying::deliverRemoteControl(RemoteControlEvent::TogglePlayPause);
}

void MprisPlayerAdaptor::Next()
{
    NowPlaying::deliverRemoteControl(RemoteControlEvent::NextTrack);
}

void MprisPlayerAdaptor::Previous()
{
    NowPlaying::deliverRemoteControl(RemoteControlEvent::PreviousTrack);
}

void MprisPlayerAdaptor::Play()
{
    // Only from Paused; Play while Stopped or already Playing sends nothing. Pause below mirrors
    // this and acts only from Playing.
    if (m_center->playbackStatus() == NowPlaying::Paused) {
        NowPlaying::deliverRemoteControl(RemoteControlEvent::TogglePlayPause);
    }
}

void MprisPlayerAdaptor::Pause()
{
    if (m_center->playbackStatus() == NowPlaying::Playing) {
        NowPlaying::deliverRemoteControl(RemoteControlEvent::TogglePlayPause);
    }
}

void MprisPlayerAdaptor::Stop()
{
    NowPlaying::deliverRemoteControl(RemoteControlEvent::Stop);
}

void MprisPlayerAdaptor::Seek(qlonglong offset)
{
    // The offset may be negative: -5000000 µs becomes a seek of -5.0 s.
    NowPlaying::deliverRemoteCommand(RemoteSeekBy{double(offset) / 1e6});
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &trackId, qlonglong position)
{
    const QString key = m_center->nowPlayingInfo().value(NowPlaying::TrackKey).toString();
    // The id must equal the path trackIdFor builds for the current key. A stale id from an earlier
    // track, or any id while nothing is loaded, is refused.
    if (key.isEmpty() || trackId.path() != trackIdFor(key).path()) {
        qInfo("MPRIS: SetPosition ignored, %s is not the current track",
              qPrintable(trackId.path().left(80)));
        return;
    }
    // The key travels with the command so the receiver can check the track again when it handles
    // it.
    NowPlaying::deliverRemoteCommand(RemoteSetPosition{key, double(position) / 1e6});
}

void MprisPlayerAdaptor::OpenUri(const QString &uri)
{
    Q_UNUSED(uri);
    qInfo("MPRIS: OpenUri ignored, the player plays only tracks chosen in the application");
}

void MprisPlayerAdaptor::propertiesChanged(const QVariantMap &changed)
{
    // QDBusAbstractAdaptor does not emit PropertiesChanged itself, so the signal is built by hand
    // at the player's object path on the standard properties interface.
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(MprisObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // The arguments follow the interface's order: the interface whose properties changed, the new
    // values, and an empty list of invalidated names.
    signal << QString::fromLatin1(MprisPlayerInterface) << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

} // namespace tunebox
