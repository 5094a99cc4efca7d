/*
 * Runs the catalogue search that follows a list's local filter. arm() schedules a main-loop timer
 * whose callback starts the search if still online; start() resets query, results and paging under
 * a new generation; and loadNextPage() asks for the page at an offset equal to the results held.
 * Each reply is parsed on the request's worker and handed to applyPage() on the main thread, which
 * drops it when the generation moved on or its offset no longer matches the results' size. One
 * mutex guards every field, and the hooks are called after it is released.
 */
#include "catalogue/GlobalSearch.h"

#include "api/APIData.h"
#include "api/APIRequest.h"
#include "api/Connectivity.h"
#include "catalogue/ApiReplies.h"
#include "catalogue/AudioLogic.h"
#include "platform/Dispatch.h"
#include "platform/MainLoopTimer.h"
#include "session/UserLogic.h"

#include <QtDebug>

namespace tunebox {

GlobalSearch::GlobalSearch(int pageSize, int delayMs, Hooks hooks)
    : m_pageSize(pageSize), m_delayMs(delayMs), m_hooks(std::move(hooks))
{}

GlobalSearch::~GlobalSearch()
{
    if (m_timer) {
        m_timer->cancel();
    }
}

void GlobalSearch::arm(const QString &text)
{
    // The timer is made before the lock is taken; its callback checks the alive token first, so a
    // timer that fires after destruction does nothing.
    auto timer =
        MainLoopTimer::schedule(std::chrono::milliseconds(m_delayMs), false,
                                [this, text, alive = std::weak_ptr<int>(m_alive)] {
                                    if (alive.lock() && Connectivity::instance().isOnline()) {
                                        start(text);
                                    }
                                });
    QMutexLocker lock(&m_mutex);
    m_timer = std::move(timer);
}

void GlobalSearch::end()
{
    std::shared_ptr<MainLoopTimer> pending;
    {
        QMutexLocker lock(&m_mutex);
        // The timer is moved out under the lock and cancelled after the lock is released; bumping
        // the generation makes every reply still on its way fail applyPage's check.
        pending = std::move(m_timer);
        m_results.reset();
        m_q.clear();
        m_inFlight.clear();
        m_complete = false;
        ++m_generation;
    }
    if (pending) {
        pending->cancel();
    }
}

void GlobalSearch::start(const QString &query)
{
    {
        QMutexLocker lock(&m_mutex);
        m_timer.reset();
        // A null query reads as "not running" in isRunning(), loadNextPage() and applyPage(), so a
        // null text is stored as an empty, non-null string.
        m_q = query.isNull() ? QLatin1String("") : query;
        m_results = makeAudioList();
        m_inFlight.clear();
        m_complete = false;
        ++m_generation;
    }
    m_hooks.resultsChanged();
    loadNextPage();
}

void GlobalSearch::loadNextPage()
{
    if (isComplete()) {
        return;
    }
    QString query;
    int offset = 0;
    quint64 generation = 0;
    {
        QMutexLocker lock(&m_mutex);
        if (m_q.isNull()) {
            return;
        }
        // The next page starts where the results end: with 30 results held, the request asks for
        // offset 30.
        offset = int(m_results ? m_results->size() : 0);
        // Two loadMore calls before the reply arrives would otherwise send the same request twice.
        if (m_inFlight.contains(offset)) {
            return; // that page is on its way already
        }
        m_inFlight.insert(offset);
        query = m_q;
        generation = m_generation;
    }

    // No queue given: the call gets a private one, so the reply comes on a worker thread.
    auto data =
        std::make_shared<APIData>(ApiMethod::AudioSearch, UserLogic::instance().currentUser(),
                                  ApiParams{{QStringLiteral("q"), query},
                                            {QStringLiteral("count"), QString::number(m_pageSize)},
                                            {QStringLiteral("offset"), QString::number(offset)},
                                            {QStringLiteral("sort"), QStringLiteral("2")}});
    std::weak_ptr<int> alive = m_alive;
    APIRequest::executeRequestWithData(data, [this, alive, generation,
                                              offset](const UrlResponse &, const QByteArray &body,
                                                      const UrlError &error) {
        TrackPage page;
        if (error.isError()) {
            qInfo("audio.search: page at %d not loaded: %s", offset, qPrintable(error.description));
        } else {
            page = readSearchPage(body, offset);
        }
        // The generation and offset travel with the page so that applyPage can recognise a reply
        // for an older query.
        postToMain([this, alive, generation, offset, page] {
            if (alive.lock()) {
                applyPage(generation, offset, page.ok, page.tracks, page.elements);
            }
        });
    });
}

void GlobalSearch::applyPage(quint64 generation, int offset, bool ok,
                             const QVector<TrackFields> &tracks, qsizetype elementCount)
{
    {
        QMutexLocker lock(&m_mutex);
        // A stale reply returns before its offset leaves m_inFlight; end() and start() have
        // already cleared that set.
        if (generation != m_generation || m_q.isNull() || !m_results) {
            qInfo("audio.search: a page for a query no longer shown is dropped");
            return;
        }
        m_inFlight.remove(offset);
    }
    bool fits = false;
    if (ok) {
        QMutexLocker lock(&m_mutex);
        // Only a page whose offset equals the current result count is appended. A failed reply (ok
        // false) also ends here as not fitting. With 60 results, a late page for offset 30 is
        // dropped.
        fits = m_results->size() == offset;
        if (!fits) {
            qWarning("audio.search: page at %d arrived for %lld results; dropped", offset,
                     qlonglong(m_results->size()));
        }
    }
    if (!fits) {
        // Nothing changes; the next loadMore asks for the same page.
        m_hooks.pageDropped();
        return;
    }

    // Records come from the own list's factory, so a track already there is the same object.
    AudioVector records;
    records.reserve(tracks.size());
    AudioLogic &own = AudioLogic::instance();
    for (const TrackFields &t : tracks) {
        records.append(own.createNewAudio(false, t.aid, t.owner_id, t.artist, t.title, t.duration));
    }
    appendResults(records);

    qsizetype total = 0;
    {
        QMutexLocker lock(&m_mutex);
        // The reply's element count, not the number of tracks read, decides: with a page size of
        // 30, a page of 12 elements sets m_complete, and loadNextPage() then returns at once.
        if (elementCount < m_pageSize && generation == m_generation) {
            m_complete = true;
        }
        total = m_results->size();
    }
    m_hooks.pageAdded(total);
}

void GlobalSearch::appendResults(const AudioVector &rows)
{
    {
        QMutexLocker lock(&m_mutex);
        // The results are copied, extended and swapped for a new list, so a snapshot already
        // handed out by results() never changes.
        AudioVector all = m_results ? *m_results : AudioVector();
        all += rows;
        m_results = makeAudioList(std::move(all));
    }
    m_hooks.resultsChanged();
}

QString GlobalSearch::query() const
{
    QMutexLocker lock(&m_mutex);
    return m_q;
}

bool GlobalSearch::isRunning() const
{
    QMutexLocker lock(&m_mutex);
    return !m_q.isNull();
}

AudioList GlobalSearch::results() const
{
    QMutexLocker lock(&m_mutex);
    return m_results;
}

bool GlobalSearch::isComplete() const
{
    QMutexLocker lock(&m_mutex);
    return m_complete;
}

bool GlobalSearch::isArmed() const
{
    QMutexLocker lock(&m_mutex);
    return m_timer && m_timer->isValid();
}

bool GlobalSearch::isPending() const
{
    QMutexLocker lock(&m_mutex);
    // Pending means either the start timer is still waiting or a running query has a page on its
    // way.
    return (m_timer && m_timer->isValid()) || (!m_q.isNull() && !m_inFlight.isEmpty());
}

} // namespace tunebox
