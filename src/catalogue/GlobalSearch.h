#pragma once

#include "catalogue/Audio.h"
#include "catalogue/TrackFields.h"

#include <QMutex>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace tunebox {

class MainLoopTimer;

// The search of the network's catalogue that follows the local filter of a list when it finds
// few rows: armed by a keystroke, started once typing pauses (and only while online), then
// paged by PageSize as the list scrolls (audio.search, newest first). Its results are shown
// after the filter's rows. Ending it (a new keystroke) cancels the pending start and drops the
// pages still on their way.
//
// Threads: arm(), start(), end(), loadNextPage() and the hooks run on the main thread. The
// replies are parsed on the request's own worker and their page is applied on the main thread,
// unless the query changed meanwhile. The readers (query(), results(), the pending states) are
// safe from any thread; results() is an immutable snapshot.
//
// Ownership: the list logic owns its search and gives it the hooks below; the records of the
// results come from the own tracks' factory (AudioLogic), so a track already known is the same
// object. Pages and timers still running when the search is destroyed are dropped.
class GlobalSearch
{
public:
    // What the search asks of the list it serves (main thread).
    struct Hooks
    {
        // The results changed: the list composes its rows again.
        std::function<void()> resultsChanged;
        // A page was added to the results, which now hold total rows (after resultsChanged and
        // the flag).
        std::function<void(qsizetype total)> pageAdded;
        // A page came that does not fit (or failed): nothing changed, the list stops waiting.
        std::function<void()> pageDropped;
    };

    GlobalSearch(int pageSize, int delayMs, Hooks hooks);
    ~GlobalSearch();

    GlobalSearch(const GlobalSearch &) = delete;
    GlobalSearch &operator=(const GlobalSearch &) = delete;

    // Starts a search for the text after the quiet time, if still online then.
    void arm(const QString &text);
    // Cancels the pending start and ends the running search: no query, no results.
    void end();
    // Starts a search for the query now: empty results, paging from the first page.
    void start(const QString &query);
    // Requests the next page. Nothing when no query runs, when the last page has come, or when
    // that page is already on its way.
    void loadNextPage();
    // Appends records to the results.
    void appendResults(const AudioVector &rows);

    QString query() const;     // null while no search runs
    bool isRunning() const;    // a query is set
    AudioList results() const; // null while no search runs
    bool isArmed() const;      // the start is pending
    bool isPending() const;    // armed, or the running search awaits a page
    // The running search's last page (one shorter than a page) has come. The search's own
    // flag: the list's own paging goes on after the search ends, wherever the search stopped.
    bool isComplete() const;

private:
    void applyPage(quint64 generation, int offset, bool ok, const QVector<TrackFields> &tracks,
                   qsizetype elementCount);

    const int m_pageSize;
    const int m_delayMs;
    const Hooks m_hooks;

    mutable QMutex m_mutex; // guards every field below
    QString m_q;
    AudioList m_results;
    std::shared_ptr<MainLoopTimer> m_timer;
    quint64 m_generation = 0; // bumped whenever the query starts, ends or changes
    QSet<int> m_inFlight;     // offsets of pages on their way (this generation)
    bool m_complete = false;  // the last page of this generation has come
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // replies check it on main
};

} // namespace tunebox
