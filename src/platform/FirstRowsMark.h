// A line on stderr when the first frame that shows rows has been swapped, for the cold-start
// benchmark: "FIRST_ROWS_MONOTONIC_NS <CLOCK_MONOTONIC nanoseconds>". The benchmark took the
// same clock when it started the process, so the difference is the time to rows on screen.
// Header only: the benchmark's bare Qt Quick baseline marks its frames with the same code.
#pragma once

#include <QQuickItem>
#include <QQuickWindow>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>

namespace tunebox {

// A visible item whose objectName starts with prefix, anywhere under item.
inline bool hasVisibleItemNamed(QQuickItem *item, const QString &prefix)
{
    if (!item || !item->isVisible()) {
        return false;
    }
    if (item->objectName().startsWith(prefix)) {
        return true;
    }
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children) {
        if (hasVisibleItemNamed(child, prefix)) {
            return true;
        }
    }
    return false;
}

// Marks the first frame swapped after a scene synchronisation that held a visible row (an
// item named rowPrefix...). Both handlers run where the render loop emits them; the scene is
// read while the main thread waits for the synchronisation.
inline void markFirstRowsFrame(QQuickWindow *window, const QString &rowPrefix)
{
    struct State
    {
        std::atomic<bool> rowsSynced{false};
        std::atomic<bool> marked{false};
    };
    auto state = std::make_shared<State>();
    QObject::connect(
        window, &QQuickWindow::beforeSynchronizing, window,
        [window, rowPrefix, state] {
            if (!state->rowsSynced && hasVisibleItemNamed(window->contentItem(), rowPrefix)) {
                state->rowsSynced = true;
            }
        },
        Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [state] {
            if (state->rowsSynced && !state->marked.exchange(true)) {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                std::fprintf(stderr, "FIRST_ROWS_MONOTONIC_NS %lld\n",
                             static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
                std::fflush(stderr);
            }
        },
        Qt::DirectConnection);
}

} // namespace tunebox
