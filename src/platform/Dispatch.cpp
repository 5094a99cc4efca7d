#include "platform/Dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QRunnable>
#include <QtDebug>
#include <QThread>
#include <QThreadPool>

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
    QThreadPool::globalInstance()->start(QRunnable::create(std::move(fn)));
}

} // namespace tunebox
