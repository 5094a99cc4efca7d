/*
 * Holds the state that the media controls show and hands their commands to the shell.
 * defaultCenter makes one centre and publishes it: both MPRIS adaptors sit on a child object
 * registered at the MPRIS path, then a bus name is taken. Setters emit their signal only on a real
 * change, which feeds the player adaptor's announcements. The two remote handlers live in
 * function-local statics behind one shared mutex.
 */
#include "playback/NowPlaying.h"

#include "platform/Dispatch.h"
#include "playback/Mpris.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMetaEnum>
#include <QMutex>
#include <QtDebug>

#include <algorithm>

namespace tunebox {

namespace {

QMutex handlerMutex;
NowPlaying::RemoteControlHandler &remoteHandler()
{
    static NowPlaying::RemoteControlHandler handler;
    return handler;
}
NowPlaying::RemoteCommandHandler &commandHandler()
{
    static NowPlaying::RemoteCommandHandler handler;
    return handler;
}

} // namespace

NowPlaying *NowPlaying::defaultCenter()
{
    // The lambda runs once. When publishing fails, the null result is kept, so every later call
    // also returns nullptr without retrying.
    static NowPlaying *center = []() -> NowPlaying * {
        auto *made = new NowPlaying;
        if (!made->publish()) {
            delete made;
            return nullptr;
        }
        return made;
    }();
    return center;
}

bool NowPlaying::publish()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qWarning("NowPlaying: no session bus (%s); the media controls cannot reach the player",
                 qPrintable(bus.lastError().message()));
        return false;
    }
    // The adaptors are children of root, and root is a child of the centre, so deleting the centre
    // after a failed publish takes them along.
    auto *root = new QObject(this);
    new MprisRootAdaptor(root);
    new MprisPlayerAdaptor(root, this);
    if (!bus.registerObject(QString::fromLatin1(MprisObjectPath), root,
                            QDBusConnection::ExportAdaptors)) {
        qWarning("NowPlaying: %s cannot be registered: %s", MprisObjectPath,
                 qPrintable(bus.lastError().message()));
        return false;
    }
    QString name = QString::fromLatin1(MprisServiceName);
    if (!bus.registerService(name)) {
        // Another Tunebox holds the plain name; MPRIS lets a second instance add its pid.
        name += QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
        if (!bus.registerService(name)) {
            qWarning("NowPlaying: the bus name %s cannot be taken: %s", qPrintable(name),
                     qPrintable(bus.lastError().message()));
            // Unregistered so that no object stays exported without a bus name.
            bus.unregisterObject(QString::fromLatin1(MprisObjectPath));
            return false;
        }
    }
    m_busName = name;
    return true;
}

void NowPlaying::setNowPlayingInfo(const QVariantMap &info)
{
    m_info = info;
    // Emitted even for an unchanged map; the adaptor's diff drops repeats.
    emit nowPlayingInfoChanged(m_info);
}

void NowPlaying::setPlaybackStatus(PlaybackStatus status)
{
    if (m_status != status) {
        m_status = status;
        emit playbackStatusChanged(status);
    }
}

void NowPlaying::setVolume(double level)
{
    level = std::clamp(level, 0.0, 1.0);
    // Adding 1 to both keeps qFuzzyCompare usable near 0, where it would treat any nonzero
    // difference as unequal. For example, 0.5 followed by 0.5000000000001 emits nothing.
    if (!qFuzzyCompare(1.0 + m_volume, 1.0 + level)) {
        m_volume = level;
        emit volumeChanged(level);
    }
}

void NowPlaying::setRepeat(bool on)
{
    if (m_repeat != on) {
        m_repeat = on;
        emit repeatChanged(on);
    }
}

void NowPlaying::setCapabilities(const Capabilities &capabilities)
{
    if (!(m_capabilities == capabilities)) {
        m_capabilities = capabilities;
        emit capabilitiesChanged();
    }
}

void NowPlaying::setRemoteCommandHandler(RemoteCommandHandler handler)
{
    QMutexLocker lock(&handlerMutex);
    commandHandler() = std::move(handler);
}

void NowPlaying::deliverRemoteCommand(const RemoteCommand &command)
{
    RemoteCommandHandler handler;
    {
        QMutexLocker lock(&handlerMutex);
        // The handler is copied under the lock and called outside it. A handler may therefore
        // install another without deadlocking on the non-recursive mutex, and replacing it from
        // another thread cannot destroy the copy being called.
        handler = commandHandler();
    }
    if (!handler) {
        qInfo("NowPlaying: a remote command was dropped, the shell has not installed a handler");
        return;
    }
    handler(command);
}

void NowPlaying::setRemoteControlHandler(RemoteControlHandler handler)
{
    QMutexLocker lock(&handlerMutex);
    remoteHandler() = std::move(handler);
}

void NowPlaying::deliverRemoteControl(RemoteControlEvent event)
{
    RemoteControlHandler handler;
    {
        QMutexLocker lock(&handlerMutex);
        handler = remoteHandler();
    }
    if (!handler) {
        qInfo("NowPlaying: remote control %s dropped, the shell has not installed a handler",
              QMetaEnum::fromType<RemoteControlEvent>().valueToKey(int(event)));
        return;
    }
    handler(event);
}

} // namespace tunebox
