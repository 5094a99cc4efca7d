#include "platform/Dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QRunnable>
#include <QtDebug>
#include <QThread>
#include <QThreadPool>

#include <thread>

namespace tunebox {

void postToMain(std::function<void()> fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        qWarning("postToMain: no application object; the work is dropped");
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

bool isMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void dispatchGlobal(std::function<void()> fn)
{
    // During the process's last teardown the global pool may already be gone. The work gets a
    // thread of its own then: the caller may be a thread the work must not run on (a media
    // pipeline cannot be torn down from its own streaming thread).
    QThreadPool *pool = QThreadPool::globalInstance();
    if (!pool) {
        std::thread(std::move(fn)).detach();
        return;
    }
    pool->start(QRunnable::create(std::move(fn)));
}

} // namespace tunebox
