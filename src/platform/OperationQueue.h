#pragma once

#include <QString>
#include <QThreadPool>

#include <functional>

namespace tunebox {

// A queue of operations run on worker threads of its own, started in the order they were
// added. With a limit of one it is serial: each operation runs after the previous one ended.
class OperationQueue
{
public:
    static constexpr int DefaultConcurrency = -1;

    explicit OperationQueue(int maxConcurrent = DefaultConcurrency, QString label = {});
    ~OperationQueue(); // waits for the operations already added

    OperationQueue(const OperationQueue &) = delete;
    OperationQueue &operator=(const OperationQueue &) = delete;

    void addOperation(std::function<void()> op);
    // Blocks until every operation added so far has finished. Not from inside the queue.
    bool waitUntilAllOperationsAreFinished(int timeoutMs = -1);

    QString label() const { return m_label; }
    int maxConcurrentOperationCount() const;

    // The queue whose operation is running on the calling thread, or nullptr.
    static OperationQueue *current();

private:
    QString m_label;
    QThreadPool m_pool;
};

} // namespace tunebox
