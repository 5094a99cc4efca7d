/*
 * Runs each added closure on this queue's own thread pool, sized by the given limit or, for zero
 * or less, by the ideal thread count but at least four. While a closure runs, a thread-local
 * pointer names its queue so current() can return it.
 */
#include "platform/OperationQueue.h"

#include <QRunnable>
#include <QThread>

namespace tunebox {

namespace {
thread_local OperationQueue *t_currentQueue = nullptr;
}

OperationQueue::OperationQueue(int maxConcurrent, QString label) : m_label(std::move(label))
{
    if (maxConcurrent > 0) {
        m_pool.setMaxThreadCount(maxConcurrent);
    } else {
        m_pool.setMaxThreadCount(qMax(4, QThread::idealThreadCount()));
    }
    // Keep workers for a while so that bursts of replies do not pay for thread creation.
    m_pool.setExpiryTimeout(30000);
    if (!m_label.isEmpty()) {
        m_pool.setObjectName(m_label);
    }
}

OperationQueue::~OperationQueue()
{
    // Blocks until every started operation ends, so no running lambda outlives the queue it
    // captured.
    m_pool.waitForDone();
}

void OperationQueue::addOperation(std::function<void()> op)
{
    m_pool.start(QRunnable::create([this, op = std::move(op)]() {
        OperationQueue *previous = t_currentQueue;
        t_currentQueue = this;
        op();
        t_currentQueue = previous;
    }));
}

bool OperationQueue::waitUntilAllOperationsAreFinished(int timeoutMs)
{
    return m_pool.waitForDone(timeoutMs);
}

int OperationQueue::maxConcurrentOperationCount() const
{
    return m_pool.maxThreadCount();
}

OperationQueue *OperationQueue::current()
{
    return t_currentQueue;
}

} // namespace tunebox
