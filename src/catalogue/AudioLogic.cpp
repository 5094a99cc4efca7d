/*
 * Controller of the signed-in user's own track list, built once as a singleton over a request
 * queue. Requests are built and parsed away from the main thread, and their results are applied
 * through postToMain. Each closure checks the aliveToken() lifetime token and the m_generation it
 * captured. forgetRows() bumps m_generation, so answers meant for a signed-out user are dropped.
 * m_ownMutex guards m_lastId, m_firstInit, m_ownInFlight and the timers. The same class also
 * fetches stream addresses with delayed retries, and shows the tracks kept by an earlier run when
 * offline.
 */
#include "catalogue/AudioLogic.h"

#include "api/APIData.h"
#include "api/APIRequest.h"
#include "api/Connectivity.h"
#include "catalogue/ApiReplies.h"
#include "catalogue/RecommendsAudio.h"
#include "platform/Dispatch.h"
#include "platform/MainLoopTimer.h"
#include "platform/OperationQueue.h"
#include "platform/Preferences.h"
#include "session/UserLogic.h"

#include <QtDebug>

#include <cmath>

namespace tunebox {

namespace {

// The signed-in uid as a decimal string, for the "uid" request parameter.
QString storedUid()
{
    return QString::number(UserLogic::instance().uid());
}

} // namespace

AudioLogic &AudioLogic::instance()
{
    // Never deleted, so the reference stays valid until the process exits.
    static AudioLogic *logic = new AudioLogic; // lives until the process ends
    return *logic;
}

// Delegates with the audio.get method, global search enabled and the Own list of kept tracks.
AudioLogic::AudioLogic()
    : AudioLogic(std::make_shared<OperationQueue>(1, QStringLiteral("AudioLogic.requests")),
                 ApiMethod::AudioGet, true, KeptTracks::List::Own)
{
    // Back online, the network lists are asked for once (the first request fills both), unless
    // a first request is on its way already: its answer may be what brought the network back.
    QObject::connect(&Connectivity::instance(), &Connectivity::onlineChanged,
                     &Connectivity::instance(), [this, alive = aliveToken()](bool online) {
                         // m_firstInFlight is only nonzero while a first request is unanswered.
                         // The empty lambda counts as a callback, so this call gets past the
                         // once-per-launch check.
                         if (online && alive.lock() && m_firstInFlight.load() == 0) {
                             qInfo("AudioLogic: back online; the lists are loaded again");
                             firstRequest([] {});
                         }
                     });
}

AudioLogic::AudioLogic(std::shared_ptr<OperationQueue> queue, const QString &loadMethod,
                       bool global, std::optional<KeptTracks::List> keptList)
    : m_requestQueue(std::move(queue)), m_keptList(keptList)
{
    setLoadMethod(loadMethod);
    setGlobal(global);
    // Offline, a list the network could not fill shows what an earlier run kept of it.
    QObject::connect(&Connectivity::instance(), &Connectivity::onlineChanged,
                     &Connectivity::instance(), [this, alive = aliveToken()](bool online) {
                         if (!online && alive.lock()) {
                             showKeptIfEmpty();
                         }
                     });
}

// Cancels pending timers. Their closures also check the lifetime token, so a timer firing late
// does nothing.
AudioLogic::~AudioLogic()
{
    QMutexLocker lock(&m_ownMutex);
    if (m_timer) {
        m_timer->cancel();
    }
    for (const auto &t : std::as_const(m_retryTimers)) {
        t->cancel();
    }
}

// Filtered rows come first, then global search results. For example, 3 filtered rows and 5 found
// rows give 8 rows. When nothing was found, the filtered snapshot is returned unchanged.
AudioList AudioLogic::composeList() const
{
    const AudioList shown = filteredList();
    const AudioList found = globalResult();
    if (!found || found->isEmpty()) {
        return shown;
    }
    AudioVector rows;
    rows.reserve(shown->size() + found->size());
    rows += *shown;
    rows += *found;
    return makeAudioList(std::move(rows));
}

int AudioLogic::lastId() const
{
    QMutexLocker lock(&m_ownMutex);
    return m_lastId;
}

bool AudioLogic::firstInit() const
{
    QMutexLocker lock(&m_ownMutex);
    return m_firstInit;
}

bool AudioLogic::respondsTo(Optional op) const
{
    return op == Optional::SetAlbumForAudio || BaseLogicController::respondsTo(op);
}

// --- first request ---------------------------------------------------------------------------

void AudioLogic::firstRequest(Callback callback)
{
    // Without a callback, the request is skipped once a first reply has been applied. A caller
    // passing a callback always triggers a new request.
    if (firstInit() && !callback) {
        return; // the unattended first request runs once per launch
    }
    // Paging starts over, because the first reply brings only the first page.
    setFullLoaded(false);
    ++m_firstInFlight;

    auto data =
        std::make_shared<APIData>(ApiMethod::FirstRequest, UserLogic::instance().currentUser(),
                                  ApiParams{{QStringLiteral("uid"), storedUid()}}, m_requestQueue);
    std::weak_ptr<int> alive = aliveToken();
    // Captured so that a reply arriving after forgetRows() can be recognised.
    const quint64 generation = m_generation.load();
    APIRequest::executeRequestWithData(
        data, [this, alive, callback, generation](const UrlResponse &, const QByteArray &body,
                                                  const UrlError &error) {
            FirstReply reply;
            if (error.isError()) {
                qInfo("execute.firstRequest: not loaded: %s", qPrintable(error.description));
            } else {
                reply = readFirstReply(body);
            }
            postToMain([this, alive, callback, reply, generation] {
                if (alive.lock()) {
                    // The in-flight count is decremented for every outcome, including errors and
                    // dropped replies.
                    --m_firstInFlight;
                }
                // The callback below still runs when the reply is dropped or failed. Only the list
                // changes are skipped.
                if (reply.ok && alive.lock() && generation != m_generation.load()) {
                    qInfo("execute.firstRequest: the answer came for a signed-out user; dropped");
                } else if (reply.ok && alive.lock()) {
                    if (reply.hasUser) {
                        UserLogic::instance().setFirstName(reply.firstName, reply.lastName,
                                                           reply.photo, reply.broadcast);
                    }
                    if (reply.hasAudio) {
                        replaceWithFirstPage(reply.audio);
                    }
                    if (reply.hasRecommends) {
                        RecommendsAudio::instance().replaceWithFirstPage(reply.recommends);
                    }
                    // Set only when a current-generation reply was usable. After a failure, a
                    // later unattended call tries again.
                    QMutexLocker lock(&m_ownMutex);
                    m_firstInit = true;
                }
                if (callback) {
                    callback();
                }
            });
        });
}

void AudioLogic::replaceWithFirstPage(const QVector<TrackFields> &tracks)
{
    // The list is emptied first, so withoutSave() keeps and appends the new rows from offset 0.
    setFullList(makeAudioList());
    // The map now holds only rows still shown through a filter or the global results: only
    // those records are reused.
    updateAudioMap();
    withoutSave(tracks);
}

// --- own pages -------------------------------------------------------------------------------

void AudioLogic::loadMore()
{
    if (needGlobalLoad()) {
        loadGlobalWithOffset();
    } else {
        loadWithOffset(lastId());
    }
}

// The offset argument is ignored; the page always starts at m_lastId. For example, with 100 rows
// shown, the request asks for offset 100. A second call while that request is in flight returns
// early.
void AudioLogic::loadWithOffset(int)
{
    if (fullLoaded()) {
        return;
    }
    int offset = 0;
    {
        QMutexLocker lock(&m_ownMutex);
        offset = m_lastId;
        if (m_ownInFlight.contains(offset)) {
            return; // that page is on its way already
        }
        m_ownInFlight.insert(offset);
    }
    const QString method = loadMethod();
    std::weak_ptr<int> alive = aliveToken();
    const quint64 generation = m_generation.load();
    // The request is built off the main thread.
    dispatchGlobal([this, alive, method, offset, generation] {
        auto data = std::make_shared<APIData>(
            method, UserLogic::instance().currentUser(),
            ApiParams{{QStringLiteral("uid"), storedUid()},
                      {QStringLiteral("count"), QString::number(PageSize)},
                      {QStringLiteral("offset"), QString::number(offset)}},
            m_requestQueue);
        APIRequest::executeRequestWithData(data, [this, alive, method, offset, generation](
                                                     const UrlResponse &, const QByteArray &body,
                                                     const UrlError &error) {
            TrackPage page;
            if (error.isError()) {
                qInfo("%s: page at %d not loaded: %s", qPrintable(method), offset,
                      qPrintable(error.description));
            } else {
                page = readOwnPage(body, method);
            }
            postToMain([this, alive, offset, page, generation] {
                if (alive.lock()) {
                    // A page arriving after forgetRows() is treated as failed. It only clears its
                    // in-flight mark.
                    applyOwnPage(offset, generation == m_generation.load() && page.ok, page.tracks);
                }
            });
        });
    });
}

void AudioLogic::applyOwnPage(int offset, bool ok, const QVector<TrackFields> &tracks)
{
    {
        QMutexLocker lock(&m_ownMutex);
        m_ownInFlight.remove(offset);
        if (!ok) {
            return; // nothing changes: the next loadMore asks for the same offset
        }
        // For example: a page at 100 is requested, then a first reply resets the list to 50 rows.
        // Now m_lastId is 50, not 100, so the page is dropped.
        if (offset != m_lastId) {
            // A first request replaced the list meanwhile; these rows would land at the
            // wrong place.
            qInfo("%s: page at %d arrived for a list of %d; dropped", qPrintable(loadMethod()),
                  offset, m_lastId);
            return;
        }
    }
    withoutSave(tracks);
}

void AudioLogic::withoutSave(const QVector<TrackFields> &tracks)
{
    // The row count before appending, so the kept store places the page at the same offset it has
    // in the list.
    const int offset = int(fullList()->size());
    if (KeptTracks *kept = KeptTracks::installed();
        kept && m_keptList && UserLogic::instance().isAuth()) {
        kept->keepPage(UserLogic::instance().uid(), *m_keptList, offset, tracks);
    }
    // An empty page ends the paging. It still goes through appendRows(), so the content is
    // refreshed.
    if (tracks.isEmpty()) {
        setFullLoaded(true);
    }
    appendRows(tracks);
}

void AudioLogic::appendRows(const QVector<TrackFields> &tracks)
{
    AudioVector records;
    records.reserve(tracks.size());
    for (const TrackFields &t : tracks) {
        // createNewAudio() reuses a record already known through the map, so the player and the
        // queue keep their object.
        records.append(createNewAudio(false, t.aid, t.owner_id, t.artist, t.title, t.duration));
    }
    appendToFullList(records);
    {
        QMutexLocker lock(&m_ownMutex);
        // The next page's offset is always the row count after appending.
        m_lastId = int(fullList()->size());
    }
    updateAudioMap();
    if (OfflineTracks *offline = OfflineTracks::installed()) {
        offline->updateList(list());
    }
    updateContent(false);
}

void AudioLogic::showKeptIfEmpty()
{
    KeptTracks *kept = KeptTracks::installed();
    // Kept rows are only shown when offline, signed in, with an empty list and no kept load
    // already running.
    if (!kept || !m_keptList || m_keptLoading || Connectivity::instance().isOnline() ||
        !fullList()->isEmpty() || !UserLogic::instance().isAuth()) {
        return;
    }
    // Prevents overlapping loads. It is cleared in the callback or by forgetRows().
    m_keptLoading = true;
    const quint64 generation = m_generation.load();
    kept->load(UserLogic::instance().uid(), *m_keptList,
               [this, alive = aliveToken(), generation](const QVector<TrackFields> &tracks) {
                   if (!alive.lock()) {
                       return;
                   }
                   m_keptLoading = false;
                   // Rechecked because the network may have returned, or the list may have filled,
                   // while the kept rows were loading.
                   if (tracks.isEmpty() || generation != m_generation.load() ||
                       Connectivity::instance().isOnline() || !fullList()->isEmpty()) {
                       return;
                   }
                   qInfo("%s: offline; %lld kept tracks shown", qPrintable(loadMethod()),
                         qlonglong(tracks.size()));
                   appendRows(tracks);
               });
}

void AudioLogic::forgetRows()
{
    // Invalidates every answer still on its way: first replies, own pages and kept loads all
    // compare against this value.
    ++m_generation;
    {
        QMutexLocker lock(&m_ownMutex);
        m_lastId = 0;
        m_firstInit = false;
        m_ownInFlight.clear();
    }
    m_keptLoading = false;
    setFullList(makeAudioList());
    setFullLoaded(false);
    // An empty search text over the now-empty list clears both the filter and the global results.
    BaseLogicController::search(QString(), fullList()); // ends the filter and a global search
    updateAudioMap();
    updateContent(false);
}

AudioPtr AudioLogic::createNewAudio(bool saveFlag, int aid, int ownerId, const QString &artist,
                                    const QString &title, int duration)
{
    Q_UNUSED(saveFlag);
    // A record already shown under this aid and owner is updated in place rather than replaced.
    AudioPtr audio = findAudio(aid, ownerId);
    if (!audio) {
        audio = std::make_shared<Audio>();
    }
    audio->setAid(aid);
    audio->setOwner_id(ownerId);
    audio->setArtist(artist);
    audio->setTitle(title);
    audio->setDuration(duration);
    // Every record returned here, reused or new, starts at None.
    audio->setState(AudioState::None);
    return audio;
}

bool AudioLogic::search(const QString &text)
{
    return BaseLogicController::search(text, fullList());
}

void AudioLogic::setAlbum(const AudioPtr &audio, int albumId)
{
    if (OfflineTracks *offline = OfflineTracks::installed()) {
        offline->setAlbum(audio, albumId);
    } else {
        qWarning("AudioLogic: no offline library to put the track into album %d", albumId);
    }
}

// --- stream addresses ------------------------------------------------------------------------

void AudioLogic::loadUrlWithAudio(const AudioPtr &audio, UrlCallback callback)
{
    // The retrying form: an empty address schedules another try instead of calling back.
    requestUrl(audio, std::move(callback), true);
}

void AudioLogic::loadUrlWithAudioOnce(const AudioPtr &audio, UrlCallback callback)
{
    // The single-try form: the callback gets the address, or an empty URL when none came.
    requestUrl(audio, std::move(callback), false);
}

void AudioLogic::requestUrl(const AudioPtr &audio, UrlCallback callback, bool retry)
{
    if (!audio) {
        qWarning("audio.getById: no track given");
        return;
    }
    auto data = std::make_shared<APIData>(
        ApiMethod::AudioGetById, UserLogic::instance().currentUser(),
        ApiParams{{QStringLiteral("audios"), audio->key()}}, m_requestQueue);
    std::weak_ptr<int> alive = aliveToken();
    APIRequest::executeRequestWithData(
        data, [this, alive, audio, callback, retry](const UrlResponse &, const QByteArray &body,
                                                    const UrlError &error) {
            const RetryInfo info{audio, callback};
            QUrl url;
            if (error.isError()) {
                qInfo("audio.getById %s: %s%s", qPrintable(audio->key()),
                      qPrintable(error.description), retry ? "; trying again" : "");
            } else {
                url = readStreamAddress(body, audio->key());
            }
            postToMain([this, alive, info, url, retry] {
                if (!alive.lock()) {
                    return;
                }
                // On a retry, the callback is not called yet. It will run from a later attempt
                // once an address arrives.
                if (url.isEmpty() && retry) {
                    scheduleRetry(info);
                } else if (info.callback) {
                    info.callback(url);
                }
            });
        });
}

void AudioLogic::scheduleRetry(const RetryInfo &info)
{
    // Main thread. The timer is kept until it fires; retries are never cancelled.
    auto holder = std::make_shared<std::weak_ptr<MainLoopTimer>>();
    auto timer = MainLoopTimer::schedule(std::chrono::milliseconds(RetryDelayMs), false,
                                         [this, info, holder, alive = aliveToken()] {
                                             if (!alive.lock()) {
                                                 return;
                                             }
                                             {
                                                 QMutexLocker lock(&m_ownMutex);
                                                 m_retryTimers.removeAll(holder->lock());
                                             }
                                             // The retry goes through the retrying path again, so
                                             // attempts repeat every RetryDelayMs until an address
                                             // arrives.
                                             onTimerComplete(info);
                                         });
    *holder = timer;
    QMutexLocker lock(&m_ownMutex);
    m_retryTimers.append(std::move(timer));
}

void AudioLogic::loadUrlWithAudio(const AudioPtr &audio, UrlCallback callback, double waitTime)
{
    // A zero or negative wait cancels any pending deferred request and asks for the address now.
    if (waitTime <= 0) {
        std::shared_ptr<MainLoopTimer> previous;
        {
            QMutexLocker lock(&m_ownMutex);
            previous = std::exchange(m_timer, nullptr);
        }
        if (previous) {
            previous->cancel();
        }
        loadUrlWithAudio(audio, std::move(callback));
        return;
    }
    const RetryInfo info{audio, std::move(callback)};
    // The wait is given in seconds and rounded to milliseconds. For example, 1.5 becomes 1500 ms.
    const auto wait = std::chrono::milliseconds(std::llround(std::max(0.0, waitTime) * 1000.0));
    std::shared_ptr<MainLoopTimer> previous;
    auto timer = MainLoopTimer::schedule(wait, false, [this, info, alive = aliveToken()] {
        if (alive.lock()) {
            onTimerComplete(info);
        }
    });
    {
        QMutexLocker lock(&m_ownMutex);
        // Only one deferred request exists at a time. A new one replaces the previous one, which
        // is cancelled outside the lock.
        previous = std::exchange(m_timer, std::move(timer));
    }
    if (previous) {
        previous->cancel();
    }
}

bool AudioLogic::isDeferredResolutionPending() const
{
    QMutexLocker lock(&m_ownMutex);
    return m_timer && m_timer->isValid();
}

void AudioLogic::onTimerComplete(const RetryInfo &info)
{
    loadUrlWithAudio(info.audio, info.callback);
}

// --- status ----------------------------------------------------------------------------------

void AudioLogic::setBroadcast(const AudioPtr &audio)
{
    // Only when the user has turned on broadcasting. The status uses the signed-in uid with the
    // track's aid, and the reply is ignored.
    if (!audio || !UserLogic::instance().vkBroadcast()) {
        return;
    }
    const int uid = UserLogic::instance().uid();
    auto data = std::make_shared<APIData>(
        ApiMethod::StatusSet, UserLogic::instance().currentUser(),
        ApiParams{{QStringLiteral("audio"), audioKey(uid, audio->aid())}}, m_requestQueue);
    APIRequest::executeRequestWithData(
        data, [](const UrlResponse &, const QByteArray &, const UrlError &) {});
}

} // namespace tunebox
