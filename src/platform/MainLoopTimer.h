#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class QTimer;

namespace tunebox {

// A one-shot or repeating timer on the main loop that can be cancelled from any thread.
// The callback runs on the main thread. After cancel() it is not started again (a call the main
// thread had already begun when another thread cancelled may still finish).
// The timer lives while its handle does, or until it has fired (one-shot) or been cancelled.
class MainLoopTimer : public std::enable_shared_from_this<MainLoopTimer>
{
public:
    using Callback = std::function<void()>;

    static std::shared_ptr<MainLoopTimer> schedule(std::chrono::milliseconds interval, bool repeats,
                                                   Callback fn);
    ~MainLoopTimer();

    void cancel();
    bool isValid() const { return !m_cancelled.load(); }
    std::chrono::milliseconds interval() const { return m_interval; }
    bool repeats() const { return m_repeats; }

private:
    MainLoopTimer(std::chrono::milliseconds interval, bool repeats, Callback fn);
    void startOnMain();
    void fire();

    const std::chrono::milliseconds m_interval;
    const bool m_repeats;
    Callback m_fn;
    std::atomic<bool> m_cancelled{false};
    QTimer *m_timer = nullptr; // main thread only
};

} // namespace tunebox
