#include "catalogue/ILogicController.h"

#include <QMutex>

#include <atomic>

namespace tunebox {

namespace {
QMutex g_providerMutex;
CurrentLogic::Provider g_provider;
std::atomic<OfflineTracks *> g_offline{nullptr};
} // namespace

void CurrentLogic::setProvider(Provider provider)
{
    QMutexLocker lock(&g_providerMutex);
    g_provider = std::move(provider);
}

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

} // namespace tunebox
