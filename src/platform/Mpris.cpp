#include "platform/Mpris.h"

#include "platform/NowPlaying.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QtDebug>

namespace tunebox {

namespace {
constexpr int RemoteControlEvent = 2;
}

MprisRootAdaptor::MprisRootAdaptor(QObject *parent) : QDBusAbstractAdaptor(parent) {}

MprisPlayerAdaptor::MprisPlayerAdaptor(QObject *parent, NowPlaying *center)
    : QDBusAbstractAdaptor(parent), m_center(center)
{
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

QVariantMap MprisPlayerAdaptor::metadata() const
{
    return metadataFor(m_center->nowPlayingInfo());
}

void MprisPlayerAdaptor::PlayPause()
{
    NowPlaying::deliverRemoteControl(RemoteControlEvent, 103);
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
    NowPlaying::deliverRemoteControl(RemoteControlEvent, 100);
}

void MprisPlayerAdaptor::Pause()
{
    NowPlaying::deliverRemoteControl(RemoteControlEvent, 101);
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
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(MprisObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    signal << QString::fromLatin1(MprisPlayerInterface) << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

} // namespace tunebox
