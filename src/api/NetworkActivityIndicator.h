#pragma once

#include <QObject>

#include <atomic>

namespace tunebox {

// The network activity indicator the screens show: switched on when an API request is sent and
// off when any completes (not counted, so two requests in flight turn it off at the first
// completion). Any thread may switch it; the signal is emitted on the main thread.
class NetworkActivityIndicator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged)

public:
    static NetworkActivityIndicator &instance();

    bool isVisible() const { return m_visible.load(); }
    void setVisible(bool visible);

signals:
    void visibleChanged(bool visible);

private:
    NetworkActivityIndicator() = default;
    std::atomic<bool> m_visible{false};
};

} // namespace tunebox
