#include "platform/MainLoopTimer.h"

#include "platform/Dispatch.h"

#include <QTimer>

namespace tunebox {

MainLoopTimer::MainLoopTimer(std::chrono::milliseconds interval, bool repeats, Callback fn)
    : m_interval(interval), m_repeats(repeats), m_fn(std::move(fn))
{}

std::shared_ptr<MainLoopTimer> MainLoopTimer::schedule(std::chrono::milliseconds interval,
                                                       bool repeats, Callback fn)
{
    std::shared_ptr<MainLoopTimer> timer(new MainLoopTimer(interval, repeats, std::move(fn)));
    std::weak_ptr<MainLoopTimer> weak = timer;
    auto start = [weak] {
        if (auto t = weak.lock()) {
            t->startOnMain();
        }
    };
    if (isMainThread()) {
        start();
    } else {
        postToMain(start);
    }
    return timer;
}

MainLoopTimer::~MainLoopTimer()
{
    m_cancelled = true;
    if (m_timer) {
        // The QTimer belongs to the main thread; hand its deletion there.
        QTimer *timer = m_timer;
        if (isMainThread()) {
            // This may run inside the timer's own timeout signal (the callback dropped the
            // last handle): let the event loop delete it once the signal has returned.
            timer->stop();
            timer->deleteLater();
        } else {
            postToMain([timer] { delete timer; });
        }
    }
}

void MainLoopTimer::startOnMain()
{
    if (m_cancelled) {
        return;
    }
    m_timer = new QTimer;
    m_timer->setSingleShot(!m_repeats);
    m_timer->setTimerType(Qt::PreciseTimer);
    std::weak_ptr<MainLoopTimer> weak = weak_from_this();
    QObject::connect(m_timer, &QTimer::timeout, m_timer, [weak] {
        if (auto t = weak.lock()) {
            t->fire();
        }
    });
    m_timer->start(m_interval);
}

void MainLoopTimer::fire()
{
    if (m_cancelled) {
        return;
    }
    if (!m_repeats) {
        m_cancelled = true;
    }
    // Keep ourselves alive while the callback runs: it may drop the last handle.
    auto self = shared_from_this();
    m_fn();
}

void MainLoopTimer::cancel()
{
    m_cancelled = true;
    std::weak_ptr<MainLoopTimer> weak = weak_from_this();
    auto stop = [weak] {
        if (auto t = weak.lock(); t && t->m_timer) {
            t->m_timer->stop();
        }
    };
    if (isMainThread()) {
        stop();
    } else {
        postToMain(stop);
    }
}

} // namespace tunebox
