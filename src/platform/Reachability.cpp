/*
 * Reports whether the device is on a local link. A test source set through setStatusSource takes
 * precedence. Otherwise Qt's network information backend is loaded once, and Wi-Fi or Ethernet
 * answers ReachableViaLocalLink, while a disconnected link, a missing backend or any other medium
 * answers NotReachable. The source lives in one mutex-guarded global shared by every monitor.
 */
#include "platform/Reachability.h"

#include <QMutex>
#include <QNetworkInformation>
#include <QtDebug>

namespace tunebox {

namespace {
QMutex g_sourceMutex;
Reachability::StatusSource g_source;

int platformStatus()
{
    static const bool loaded = [] {
        const bool ok = QNetworkInformation::loadBackendByFeatures(
            QNetworkInformation::Feature::TransportMedium);
        if (!ok) {
            qWarning("Reachability: no network information backend tells the transport medium; "
                     "the link counts as not local");
        }
        return ok;
    }();
    QNetworkInformation *info = loaded ? QNetworkInformation::instance() : nullptr;
    if (!info) {
        return Reachability::NotReachable;
    }
    if (info->reachability() == QNetworkInformation::Reachability::Disconnected) {
        return Reachability::NotReachable;
    }
    switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::WiFi:
    case QNetworkInformation::TransportMedium::Ethernet:
        return Reachability::ReachableViaLocalLink;
    default:
        return Reachability::NotReachable;
    }
}
} // namespace

std::unique_ptr<Reachability> Reachability::reachabilityForLocalWiFi()
{
    return std::unique_ptr<Reachability>(new Reachability);
}

int Reachability::currentReachabilityStatus() const
{
    // The source is copied under the lock and called outside it, so a slow source never holds up
    // setStatusSource and one that calls it does not deadlock.
    StatusSource source;
    {
        QMutexLocker lock(&g_sourceMutex);
        source = g_source;
    }
    return source ? source() : platformStatus();
}

void Reachability::setStatusSource(StatusSource source)
{
    QMutexLocker lock(&g_sourceMutex);
    g_source = std::move(source);
}

} // namespace tunebox
