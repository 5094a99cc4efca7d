/*
 * Holds the process-wide registrations behind CurrentLogic, OfflineTracks and KeptTracks. The
 * provider function is guarded by a mutex, and the two installed pointers are atomics that
 * install() stores and installed() loads.
 */
#include "catalogue/ILogicController.h"
#include "catalogue/KeptTracks.h"

#include <QMutex>

#include <atomic>

namespace tunebox {

namespace {
QMutex g_providerMutex;
CurrentLogic::Provider g_provider;
std::atomic<OfflineTracks *> g_offline{nullptr};
std::atomic<KeptTracks *> g_kept{nullptr};
} // namespace

void CurrentLogic::setProvider(Provider provider)
{
    QMutexLocker lock(&g_providerMutex);
    g_provider = std::move(provider);
}

// The provider is copied under the lock and called after it is released. A provider that calls
// setProvider or get itself therefore cannot block on the mutex, and a swap made meanwhile does
// not touch the running call.
ILogicController *CurrentLogic::get()
{
    Provider provider;
    {
        QMutexLocker lock(&g_providerMutex);
        provider = g_provider;
    }
    return provider ? provider() : nullptr;
}

void OfflineTracks::install(OfflineTracks *tracks)
{
    g_offline = tracks;
}

OfflineTracks *OfflineTracks::installed()
{
    return g_offline.load();
}

void KeptTracks::install(KeptTracks *kept)
{
    g_kept = kept;
}

KeptTracks *KeptTracks::installed()
{
    return g_kept.load();
}

} // namespace tunebox
