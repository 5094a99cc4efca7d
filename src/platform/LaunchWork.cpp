/*
 * A mutex-guarded flag decides whether runAfterLaunch queues work or runs it; finishLaunch clears
 * the flag and runs the queue in arrival order.
 */
#include "platform/LaunchWork.h"

#include <QMutex>
#include <QVector>

#include <utility>

namespace tunebox::LaunchWork {

namespace {
QMutex g_mutex;
bool g_launching = false;
QVector<std::function<void()>> g_kept;
} // namespace

void beginLaunch()
{
    QMutexLocker lock(&g_mutex);
    g_launching = true;
}

void finishLaunch()
{
    QVector<std::function<void()>> kept;
    {
        QMutexLocker lock(&g_mutex);
        g_launching = false;
        kept = std::exchange(g_kept, {});
    }
    // Runs outside the lock: work that calls runAfterLaunch again sees the flag cleared and runs
    // at once instead of deadlocking on the non-recursive mutex.
    for (const std::function<void()> &work : std::as_const(kept)) {
        work();
    }
}

bool isLaunching()
{
    QMutexLocker lock(&g_mutex);
    return g_launching;
}

void runAfterLaunch(std::function<void()> work)
{
    {
        QMutexLocker lock(&g_mutex);
        if (g_launching) {
            g_kept.append(std::move(work));
            return;
        }
    }
    work();
}

} // namespace tunebox::LaunchWork
