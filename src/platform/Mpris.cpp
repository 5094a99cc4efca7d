/*
 * Serves the MPRIS player interface from the now-playing centre. Property reads pull the status,
 * metadata and elapsed time from it. Its change signals are re-sent as
 * Properties.PropertiesChanged signals on the session bus. Incoming commands go to
 * NowPlaying::deliverRemoteControl as remote-control events, and Play and Pause check the current
 * status before sending the toggle.
 */
#include "platform/Mpris.h"

#include "platform/NowPlaying.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QtDebug>

namespace tunebox {

namespace {
constexpr int RemoteControlEvent = 2;
constexpr int TogglePlayPause = 103;

// An object path names the track for MPRIS; a path element allows letters, digits and "_".
QDBusObjectPath trackIdFor(const QString &key)
{
    // An empty key means there is no current track, which MPRIS marks with its NoTrack path.
    if (key.isEmpty()) {
        return QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    }
    QString element = key;
    // A dash may not appear in a path element, so each becomes "m": the key "-12_34" gives
    // /org/tunebox/track/tm12_34.
    element.replace(QLatin1Char('-'), QLatin1Char('m'));
    return QDBusObjectPath(QStringLiteral("/org/tunebox/track/t") + element);
}
} // namespace

MprisRootAdaptor::MprisRootAdaptor(QObject *parent) : QDBusAbstractAdaptor(parent) {}

MprisPlayerAdaptor::MprisPlayerAdaptor(QObject *parent, NowPlaying *center)
    : QDBusAbstractAdaptor(parent), m_center(center)
{
    // Each change of the track info is pushed as a whole new Metadata map, so clients see the new
    // track without polling.
    connect(center, &NowPlaying::nowPlayingInfoChanged, this, [this](const QVariantMap &info) {
        propertiesChanged({{QStringLiteral("Metadata"), metadataFor(info)}});
    });
    connect(center, &NowPlaying::playbackStatusChanged, this, [this] {
        propertiesChanged({{QStringLiteral("PlaybackStatus"), playbackStatus()}});
    });
}

QVariantMap MprisPlayerAdaptor::metadataFor(const QVariantMap &info)
{
    QVariantMap metadata;
    metadata.insert(QStringLiteral("mpris:trackid"),
                    QVariant::fromValue(trackIdFor(info.value(NowPlaying::TrackKey).toString())));
    const double duration = info.value(NowPlaying::DurationKey).toDouble();
    // Length is sent only for a positive duration and is converted to microseconds: 215.5 seconds
    // becomes 215500000.
    if (duration > 0) {
        metadata.insert(QStringLiteral("mpris:length"), qlonglong(duration * 1e6));
    }
    // A key absent from the info is left out of the map rather than sent empty.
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
    // Stopped breaks to the common return, which also answers any value outside the enum.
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
    // Seconds become microseconds, truncated: 12.3456789 s gives 12345678.
    return qlonglong(m_center->elapsedTime() * 1e6);
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    return metadataFor(m_center->nowPlayingInfo());
}

void MprisPlayerAdaptor::PlayPause()
{
    NowPlaying::deliverRemoteControl(RemoteControlEvent, TogglePlayPause);
}

void MprisPlayerAdaptor::Next()
{
    NowPlaying::deliverRemoteControl(RemoteControlEvent, 104);
}

void MprisPlayerAdaptor::Previous()
{
    NowPlaying::deliverRemoteControl(RemoteControlEvent, 105);
}

void MprisPlayerAdaptor::Play()
{
    // A stopped player gets nothing either, because the toggle is only sent from the paused state.
    if (m_center->playbackStatus() == NowPlaying::Paused) {
        NowPlaying::deliverRemoteControl(RemoteControlEvent, TogglePlayPause);
    }
}

void MprisPlayerAdaptor::Pause()
{
    if (m_center->playbackStatus() == NowPlaying::Playing) {
        NowPlaying::deliverRemoteControl(RemoteControlEvent, TogglePlayPause);
    }
}

void MprisPlayerAdaptor::Stop()
{
    NowPlaying::deliverRemoteControl(RemoteControlEvent, 102);
}

void MprisPlayerAdaptor::Seek(qlonglong offset)
{
    Q_UNUSED(offset);
    NowPlaying::deliverRemoteControl(RemoteControlEvent, 106);
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &trackId, qlonglong position)
{
    Q_UNUSED(trackId);
    Q_UNUSED(position);
    qInfo("MPRIS: SetPosition ignored, the player cannot be positioned from outside");
}

void MprisPlayerAdaptor::OpenUri(const QString &uri)
{
    Q_UNUSED(uri);
    qInfo("MPRIS: OpenUri ignored, the player plays only tracks chosen in the application");
}

void MprisPlayerAdaptor::propertiesChanged(const QVariantMap &changed)
{
    // Built by hand on the fixed object path; the arguments are the interface name, the changed
    // values and an empty list of invalidated properties, in the order
    // org.freedesktop.DBus.Properties defines.
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(MprisObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    signal << QString::fromLatin1(MprisPlayerInterface) << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

} // namespace tunebox
