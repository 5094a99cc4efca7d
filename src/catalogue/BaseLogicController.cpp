/*
 * Shared row machinery for the list logics. Each logic holds a full list, an optional local-filter
 * result and the global search results; composeList, which subclasses override, turns them into
 * the shown rows. Every list is an immutable shared vector that is swapped under m_mutex, so
 * readers hold a snapshot that later changes cannot alter. A change flows through setFullList,
 * appendToFullList or search into rowsChanged, which recomposes and versions the rows; the filter
 * index is then prepared and the key-to-row map rebuilt. The global search reports back through
 * the callbacks set in the constructor.
 */
#include "catalogue/BaseLogicController.h"

#include "api/Connectivity.h"
#include "catalogue/ApiReplies.h"
#include "catalogue/AudioLogic.h"
#include "platform/Dispatch.h"

#include <QRandomGenerator>

#include <algorithm>

namespace tunebox {

namespace {

// A single shared empty list, so rows and the full list are never null. The constructor,
// rowsChanged and setFullList fall back to it.
const AudioList &emptyList()
{
    static const AudioList empty = makeAudioList();
    return empty;
}

// Compares by pointer identity, not by track. A null list on either side counts as different, so
// clearing the filter (a null result) always reports a change.
bool sameRows(const AudioList &a, const AudioList &b)
{
    if (!a || !b || a->size() != b->size()) {
        return false;
    }
    for (qsizetype i = 0; i < a->size(); ++i) {
        if (a->at(i).get() != b->at(i).get()) {
            return false;
        }
    }
    return true;
}

} // namespace

// The filter index gets a getter rather than a list, so it always reads the current full list.
// When a global page arrives, the offline library and the map are updated. The view is told with
// animation only while the total still fits in one page (total ≤ PageSize), i.e. for the first
// page; later pages get a plain reload.
BaseLogicController::BaseLogicController()
    : m_filterIndex([this] { return fullList(); }),
      m_globalSearch(PageSize, GlobalSearchDelayMs,
                     {.resultsChanged = [this] { rowsChanged(); },
                      .pageAdded =
                          [this](qsizetype total) {
                              if (OfflineTracks *offline = OfflineTracks::installed()) {
                                  offline->updateList(list());
                              }
                              updateContent(total <= PageSize);
                              updateAudioMap();
                          },
                      .pageDropped =
                          [this] {
                              if (const auto d = delegate()) {
                                  d->didEndSearchWait();
                              }
                          }}),
      m_fullList(emptyList()), m_rows(emptyList())
{
    // A version-0 map of the empty rows, so findAudio and audioMap always have a map to read.
    m_audioMap = buildMap(m_rows, 0);
}

BaseLogicController::~BaseLogicController() = default;

// --- rows ------------------------------------------------------------------------------------

AudioList BaseLogicController::composeList() const
{
    // The base shows no rows of its own; subclasses override this.
    return emptyList();
}

AudioList BaseLogicController::filteredList() const
{
    QMutexLocker lock(&m_mutex);
    // A filter result, when there is one, hides the full list; a null result falls back to it.
    return m_searchList ? m_searchList : m_fullList;
}

void BaseLogicController::rowsChanged()
{
    // The composition runs before m_mutex is taken, because getters such as filteredList take that
    // lock themselves. The version bump lets installMap tell newer maps from older ones.
    AudioList rows = composeList();
    if (!rows) {
        rows = emptyList();
    }
    QMutexLocker lock(&m_mutex);
    m_rows = std::move(rows);
    ++m_rowsVersion;
}

AudioList BaseLogicController::list() const
{
    QMutexLocker lock(&m_mutex);
    return m_rows;
}

int BaseLogicController::findRowIndex(const Audio &audio) const
{
    // A linear scan of a snapshot using isSameTrack; it returns -1 when no row matches.
    const AudioList rows = list();
    for (qsizetype i = 0; i < rows->size(); ++i) {
        if (rows->at(i)->isSameTrack(audio)) {
            return int(i);
        }
    }
    return -1;
}

AudioPtr BaseLogicController::findAudioByRow(int row) const
{
    const AudioList rows = list();
    // Out-of-range rows, including any row of an empty list, give null.
    if (row < 0 || row >= rows->size()) {
        return nullptr;
    }
    return rows->at(row);
}

// --- defaults of the contract ----------------------------------------------------------------

void BaseLogicController::loadMore()
{
    // By default, loading more pages only the global search.
    loadGlobalWithOffset();
}

bool BaseLogicController::search(const QString &text)
{
    Q_UNUSED(text);
    // The base ignores the text and reports a change.
    return true;
}

void BaseLogicController::deleteAudio(const AudioPtr &audio, std::function<void()> callback)
{
    Q_UNUSED(audio);
    Q_UNUSED(callback);
}

std::shared_ptr<AudioLogicDelegate> BaseLogicController::delegate() const
{
    QMutexLocker lock(&m_mutex);
    return m_delegate;
}

void BaseLogicController::setDelegate(std::shared_ptr<AudioLogicDelegate> delegate)
{
    QMutexLocker lock(&m_mutex);
    m_delegate = std::move(delegate);
}

int BaseLogicController::album() const
{
    QMutexLocker lock(&m_mutex);
    return m_album;
}

void BaseLogicController::setAlbum(int album)
{
    QMutexLocker lock(&m_mutex);
    m_album = album;
}

bool BaseLogicController::respondsTo(Optional op) const
{
    // The last return only covers values outside the enum's listed cases.
    switch (op) {
    case Optional::UpdateAlbum:
    case Optional::Shuffle:
    case Optional::UpdateAudioState:
        return true;
    case Optional::SetAlbumForAudio:
    case Optional::AlbumCount:
        return false;
    }
    return false;
}

void BaseLogicController::updateAlbum(int albumId)
{
    setAlbum(albumId);
}

void BaseLogicController::updateAudioState(const AudioPtr &audio, AudioState state)
{
    // A null record is ignored. The state is set before the delegate is told, so the redraw sees
    // the new state.
    if (!audio) {
        return;
    }
    audio->setState(state);
    if (auto d = delegate()) {
        d->didChangeAudioState(audio);
    }
}

void BaseLogicController::updateContent(bool animated)
{
    if (auto d = delegate()) {
        d->didChangeContent(animated);
    }
}

// --- the local filter ------------------------------------------------------------------------

bool BaseLogicController::search(const QString &text, const AudioList &fullList)
{
    // 1, 2: the records whose shown artist or title contains the text, ignoring case.
    AudioList result;
    // Empty text leaves the result null, which clears the filter: the shown rows fall back to the
    // full list.
    if (!text.isEmpty()) {
        const AudioList full = fullList ? fullList : emptyList();
        const QVector<qint32> rows = m_filterIndex.matchingRows(full, text);
        // The kept records share the ownership of the full list rather than each its own: a
        // keystroke that keeps (or later drops) 75,000 rows then touches one counter instead
        // of 75,000 records scattered in memory. The full list stays alive as long as any row
        // taken from it this way.
        AudioVector kept;
        kept.reserve(rows.size());
        for (const qint32 r : std::as_const(rows)) {
            kept.append(AudioPtr(full, full->at(r).get()));
        }
        result = makeAudioList(std::move(kept));
    }

    // 3: the rows shown until now, compared by object identity.
    const bool unchanged = sameRows(list(), result);

    // 4, 5: any pending or running global search ends here.
    {
        QMutexLocker lock(&m_mutex);
        m_searchList = result;
    }
    // The end is called after the new filter is stored, so a global search that was running cannot
    // outlive the text it was started for.
    m_globalSearch.end();
    rowsChanged();

    // 6: few local matches: look in the network's catalogue once typing pauses (not while
    // offline: the filter of the rows at hand is all there is then).
    if (result && result->size() < FewMatches && global() && Connectivity::instance().isOnline()) {
        m_globalSearch.arm(text);
    }

    // 7
    updateAudioMap();

    // 8
    return !unchanged;
}

bool BaseLogicController::isGlobalSearchPending() const
{
    return m_globalSearch.isArmed();
}

bool BaseLogicController::isSearchPending() const
{
    return m_globalSearch.isPending();
}

void BaseLogicController::deleteFromSearch(const AudioPtr &audio)
{
    {
        QMutexLocker lock(&m_mutex);
        // Without a filter there is nothing to remove from, and the rows are left alone.
        if (!m_searchList) {
            return;
        }
        // The list is copied, every pointer equal to audio is removed, and a new list replaces the
        // old one; snapshots held elsewhere keep the old rows.
        AudioVector rows = *m_searchList;
        rows.removeAll(audio);
        m_searchList = makeAudioList(std::move(rows));
    }
    rowsChanged();
}

// --- the filter's texts ----------------------------------------------------------------------

void BaseLogicController::prepareFilterIndex()
{
    m_filterIndex.prepare();
}

bool BaseLogicController::isFilterIndexCurrent() const
{
    return m_filterIndex.isCurrent();
}

// --- the global search -----------------------------------------------------------------------

bool BaseLogicController::needGlobalLoad() const
{
    return m_globalSearch.isRunning();
}

bool BaseLogicController::globalLoaded() const
{
    return m_globalSearch.isComplete();
}

void BaseLogicController::globalSearch(const QString &query)
{
    m_globalSearch.start(query);
}

void BaseLogicController::loadGlobalWithOffset()
{
    m_globalSearch.loadNextPage();
}

void BaseLogicController::appendToGlobalResult(const AudioVector &rows)
{
    m_globalSearch.appendResults(rows);
}

// --- the audio map ---------------------------------------------------------------------------

quint64 BaseLogicController::packKey(int ownerId, int aid)
{
    // The owner goes in the high 32 bits and the aid in the low 32 bits. The unsigned casts keep
    // negative ids intact; for example, owner -1 and aid 5 give 0xFFFFFFFF00000005.
    return (quint64(quint32(ownerId)) << 32) | quint32(aid);
}

std::shared_ptr<const BaseLogicController::AudioMap> BaseLogicController::buildMap(AudioList rows,
                                                                                   quint64 version)
{
    auto map = std::make_shared<AudioMap>();
    map->version = version;
    map->rows = std::move(rows);
    return map;
}

const QHash<quint64, int> &BaseLogicController::AudioMap::table() const
{
    // The table is built on first use, exactly once, even when several threads ask at the same
    // moment. Duplicate keys keep the last row index.
    std::call_once(made, [this] {
        rowOfTrack.reserve(rows->size());
        for (qsizetype i = 0; i < rows->size(); ++i) {
            const Audio &a = *rows->at(i);
            rowOfTrack.insert(packKey(a.owner_id(), a.aid()), int(i)); // a later row wins
        }
    });
    return rowOfTrack;
}

void BaseLogicController::installMap(std::shared_ptr<const AudioMap> map)
{
    QMutexLocker lock(&m_mutex);
    // Rebuilds may finish out of order on other threads; the newest rows win.
    if (!m_audioMap || m_audioMap->version <= map->version) {
        m_audioMap = std::move(map);
    }
}

void BaseLogicController::updateAudioMap()
{
    AudioList rows;
    quint64 version = 0;
    {
        QMutexLocker lock(&m_mutex);
        rows = m_rows;
        version = m_rowsVersion;
    }
    installMap(buildMap(std::move(rows), version));
}

AudioPtr BaseLogicController::findAudio(int aid, int ownerId) const
{
    std::shared_ptr<const AudioMap> map;
    {
        QMutexLocker lock(&m_mutex);
        map = m_audioMap;
    }
    // The map is never null here, since the constructor installs one. The table is built on demand
    // if no one has built it yet.
    const QHash<quint64, int> &table = map->table();
    const auto it = table.constFind(packKey(ownerId, aid));
    if (it == table.cend()) {
        return nullptr;
    }
    return map->rows->at(*it);
}

QHash<QString, int> BaseLogicController::audioMap() const
{
    std::shared_ptr<const AudioMap> map;
    {
        QMutexLocker lock(&m_mutex);
        map = m_audioMap;
    }
    QHash<QString, int> keys;
    for (auto it = map->table().cbegin(); it != map->table().cend(); ++it) {
        // The key is split back into signed ids; the qint32 casts restore negative owners.
        keys.insert(audioKey(int(qint32(it.key() >> 32)), int(qint32(it.key() & 0xffffffffu))),
                    it.value());
    }
    return keys;
}

// --- shuffle ---------------------------------------------------------------------------------

void BaseLogicController::shuffleArray(AudioVector &rows)
{
    const quint32 n = quint32(rows.size());
    // This is a Fisher–Yates pass: j lies in [i, n-1]. For example, with n = 3 and i = 1, r % 2
    // picks j = 1 or j = 2.
    for (quint32 i = 0; i < n; ++i) {
        const quint32 r = QRandomGenerator::global()->generate();
        const quint32 j = i + r % (n - i);
        rows.swapItemsAt(i, j);
    }
}

void BaseLogicController::shuffle()
{
    bool wasShuffled = false;
    AudioVector rows;
    // The check comes before anything is read or changed, so the shuffled flag does not toggle
    // while a global search runs.
    if (m_globalSearch.isRunning()) {
        return; // a global search runs: the rows stay as they are
    }
    {
        QMutexLocker lock(&m_mutex);
        wasShuffled = m_shuffled;
        rows = *m_fullList;
    }
    if (wasShuffled) {
        // Unshuffling sorts by aid, descending. It does not restore the order the rows had before,
        // and the stable sort keeps equal aids in their current order.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const AudioPtr &a, const AudioPtr &b) { return a->aid() > b->aid(); });
    } else {
        shuffleArray(rows);
    }
    {
        QMutexLocker lock(&m_mutex);
        m_fullList = makeAudioList(std::move(rows));
        m_shuffled = !wasShuffled;
    }
    rowsChanged();
    prepareFilterIndex();

    // The map is rebuilt off the main thread, then installed and announced.
    AudioList shown;
    quint64 version = 0;
    {
        QMutexLocker lock(&m_mutex);
        shown = m_rows;
        version = m_rowsVersion;
    }
    // If the controller is gone by the time the posted work runs, the lock fails and nothing is
    // touched.
    std::weak_ptr<int> alive = m_alive;
    dispatchGlobal([this, alive, shown, version] {
        auto map = buildMap(shown, version);
        // The hash is forced here, on the background thread, so the main thread does not pay for
        // building it on its first lookup.
        map->table();
        postToMain([this, alive, map] {
            if (alive.lock()) {
                installMap(map);
                updateContent(true);
            }
        });
    });
}

// --- fields ----------------------------------------------------------------------------------

QString BaseLogicController::q() const
{
    return m_globalSearch.query();
}

AudioList BaseLogicController::searchList() const
{
    QMutexLocker lock(&m_mutex);
    return m_searchList;
}

void BaseLogicController::setSearchList(AudioList rows)
{
    {
        QMutexLocker lock(&m_mutex);
        m_searchList = std::move(rows);
    }
    rowsChanged();
}

AudioList BaseLogicController::fullList() const
{
    QMutexLocker lock(&m_mutex);
    return m_fullList;
}

void BaseLogicController::setFullList(AudioList rows)
{
    {
        QMutexLocker lock(&m_mutex);
        // A null list becomes the shared empty list.
        m_fullList = rows ? std::move(rows) : emptyList();
    }
    rowsChanged();
    prepareFilterIndex();
}

void BaseLogicController::appendToFullList(const AudioVector &rows)
{
    // An empty page changes nothing: there is no version bump and no index preparation.
    if (rows.isEmpty()) {
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        AudioVector all = *m_fullList;
        all += rows;
        m_fullList = makeAudioList(std::move(all));
    }
    rowsChanged();
    prepareFilterIndex();
}

AudioList BaseLogicController::globalResult() const
{
    return m_globalSearch.results();
}

bool BaseLogicController::global() const
{
    QMutexLocker lock(&m_mutex);
    return m_global;
}

void BaseLogicController::setGlobal(bool global)
{
    QMutexLocker lock(&m_mutex);
    m_global = global;
}

QString BaseLogicController::loadMethod() const
{
    QMutexLocker lock(&m_mutex);
    return m_loadMethod;
}

void BaseLogicController::setLoadMethod(const QString &method)
{
    QMutexLocker lock(&m_mutex);
    m_loadMethod = method;
}

bool BaseLogicController::fullLoaded() const
{
    QMutexLocker lock(&m_mutex);
    return m_fullLoaded;
}

void BaseLogicController::setFullLoaded(bool loaded)
{
    QMutexLocker lock(&m_mutex);
    m_fullLoaded = loaded;
}

bool BaseLogicController::shuffled() const
{
    QMutexLocker lock(&m_mutex);
    return m_shuffled;
}

} // namespace tunebox
