#include "catalogue/BaseLogicController.h"

#include "api/APIData.h"
#include "api/APIRequest.h"
#include "api/Connectivity.h"
#include "catalogue/ApiReplies.h"
#include "catalogue/AudioLogic.h"
#include "platform/Dispatch.h"
#include "platform/LaunchWork.h"
#include "platform/MainLoopTimer.h"
#include "session/UserLogic.h"

#include <QRandomGenerator>
#include <QStringMatcher>
#include <QtDebug>
#include <QVarLengthArray>

#include <algorithm>
#include <optional>

namespace tunebox {

namespace {

const AudioList &emptyList()
{
    static const AudioList empty = makeAudioList();
    return empty;
}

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

BaseLogicController::BaseLogicController() : m_fullList(emptyList()), m_rows(emptyList())
{
    m_audioMap = buildMap(m_rows, 0);
}

BaseLogicController::~BaseLogicController()
{
    if (m_searchTimer) {
        m_searchTimer->cancel();
    }
}

// --- rows ------------------------------------------------------------------------------------

AudioList BaseLogicController::composeList() const
{
    return emptyList();
}

AudioList BaseLogicController::filteredList() const
{
    QMutexLocker lock(&m_mutex);
    return m_searchList ? m_searchList : m_fullList;
}

void BaseLogicController::rowsChanged()
{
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
    if (row < 0 || row >= rows->size()) {
        return nullptr;
    }
    return rows->at(row);
}

// --- defaults of the contract ----------------------------------------------------------------

void BaseLogicController::loadMore()
{
    loadGlobalWithOffset();
}

bool BaseLogicController::search(const QString &text)
{
    Q_UNUSED(text);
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
    if (!text.isEmpty()) {
        const AudioList full = fullList ? fullList : emptyList();
        // Normally the texts were prepared when the rows arrived; otherwise, or when a text
        // changed since, they are brought up to date here.
        if (!m_filterIndex || m_filterIndex->source != full ||
            m_filterIndex->generation != Audio::textGeneration()) {
            m_filterIndex = buildFilterIndex(full, m_filterIndex);
            m_matched.clear(); // their rows belong to the index replaced
        }
        const FilterIndex &index = *m_filterIndex;

        const QString needle = text.toCaseFolded();
        QVector<qint32> rows;
        if (needle.contains(QChar(Audio::SearchTextSeparator)) ||
            needle.contains(QChar(RecordSeparator))) {
            // Could match across artist and title, or across rows: look at each part apart.
            for (qsizetype i = 0; i < full->size(); ++i) {
                const QStringView t = index.text(i);
                const qsizetype sep = t.indexOf(QChar(Audio::SearchTextSeparator));
                if (t.left(sep).contains(needle) || t.mid(sep + 1).contains(needle)) {
                    rows.append(qint32(i));
                }
            }
        } else {
            rows = matchingRows(needle);
        }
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
    std::shared_ptr<MainLoopTimer> pending;
    {
        QMutexLocker lock(&m_mutex);
        pending = std::move(m_searchTimer);
        m_searchList = result;
        m_globalResult.reset();
        m_q.clear();
        m_globalInFlight.clear();
        ++m_searchGeneration;
    }
    if (pending) {
        pending->cancel();
    }
    rowsChanged();

    // 6: few local matches: look in the network's catalogue once typing pauses (not while
    // offline: the filter of the rows at hand is all there is then).
    if (result && result->size() < FewMatches && global() && Connectivity::instance().isOnline()) {
        auto timer =
            MainLoopTimer::schedule(std::chrono::milliseconds(GlobalSearchDelayMs), false,
                                    [this, text, alive = std::weak_ptr<int>(m_alive)] {
                                        if (alive.lock() && Connectivity::instance().isOnline()) {
                                            globalSearch(text);
                                        }
                                    });
        QMutexLocker lock(&m_mutex);
        m_searchTimer = std::move(timer);
    }

    // 7
    updateAudioMap();

    // 8
    return !unchanged;
}

bool BaseLogicController::isGlobalSearchPending() const
{
    QMutexLocker lock(&m_mutex);
    return m_searchTimer && m_searchTimer->isValid();
}

bool BaseLogicController::isSearchPending() const
{
    QMutexLocker lock(&m_mutex);
    return (m_searchTimer && m_searchTimer->isValid()) ||
           (!m_q.isNull() && !m_globalInFlight.isEmpty());
}

void BaseLogicController::deleteFromSearch(const AudioPtr &audio)
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_searchList) {
            return;
        }
        AudioVector rows = *m_searchList;
        rows.removeAll(audio);
        m_searchList = makeAudioList(std::move(rows));
    }
    rowsChanged();
}

QVector<qint32> BaseLogicController::matchingRows(const QString &needle)
{
    const FilterIndex &index = *m_filterIndex;
    // Typing on narrows the rows: a needle that contains an earlier one matches only among
    // that one's rows; the same needle again (a deleted character) has its rows at hand.
    const MatchedRows *narrower = nullptr;
    for (auto it = m_matched.crbegin(); it != m_matched.crend(); ++it) {
        if (it->index == &index && needle.contains(it->needle)) {
            narrower = &*it;
            break;
        }
    }
    const QStringMatcher matcher(needle);
    const QChar first = needle.at(0);
    const bool oneChar = needle.size() == 1;
    auto find = [&](QStringView haystack, qsizetype from) {
        return oneChar ? haystack.indexOf(first, from) : matcher.indexIn(haystack, from);
    };
    QVector<qint32> rows;
    if (narrower && narrower->needle == needle) {
        rows = narrower->rows;
    } else if (narrower) {
        for (const qint32 r : narrower->rows) {
            if (find(index.text(r), 0) >= 0) {
                rows.append(r);
            }
        }
    } else {
        // One pass over all texts; the rows are met in order, so the row of a match is found
        // by walking forward, and the search goes on at the next row.
        const QStringView haystack(index.buffer);
        const qsizetype end = haystack.size();
        const qsizetype *starts = index.starts.constData();
        qint32 row = 0;
        qsizetype pos = 0;
        while (pos < end) {
            pos = find(haystack, pos);
            if (pos < 0) {
                break;
            }
            while (starts[row + 1] <= pos) {
                ++row;
            }
            rows.append(row);
            pos = starts[row + 1];
        }
    }
    m_matched.erase(std::remove_if(m_matched.begin(), m_matched.end(),
                                   [&](const MatchedRows &m) {
                                       return m.index != &index || m.needle == needle;
                                   }),
                    m_matched.end());
    if (m_matched.size() >= MatchedKept) {
        m_matched.removeFirst();
    }
    m_matched.append({&index, needle, rows});
    return rows;
}

// --- the filter's texts ----------------------------------------------------------------------

QStringView BaseLogicController::FilterIndex::text(qsizetype row) const
{
    return QStringView(buffer).mid(starts.at(row), starts.at(row + 1) - starts.at(row) - 1);
}

std::shared_ptr<const BaseLogicController::FilterIndex>
BaseLogicController::buildFilterIndex(const AudioList &full,
                                      const std::shared_ptr<const FilterIndex> &previous)
{
    auto index = std::make_shared<FilterIndex>();
    // Read before any text: a text changed during the build leaves the index behind.
    index->generation = Audio::textGeneration();
    index->source = full;
    const qsizetype n = full->size();
    index->versions.resize(n);
    index->starts.resize(n + 1);

    // The texts kept for the same records (a new page appends to the rows; a shuffle reorders
    // them) are taken over when their version is still current.
    const bool reuse = previous && previous->source && !previous->source->isEmpty();
    QHash<const Audio *, qsizetype> previousRow;
    bool samePositions = reuse;
    auto previousText = [&](qsizetype i, quint32 version) -> std::optional<QStringView> {
        if (!reuse) {
            return std::nullopt;
        }
        const Audio *audio = full->at(i).get();
        qsizetype at = -1;
        if (samePositions && i < previous->source->size() &&
            previous->source->at(i).get() == audio) {
            at = i;
        } else {
            if (samePositions) {
                samePositions = false;
                previousRow.reserve(previous->source->size());
                for (qsizetype k = 0; k < previous->source->size(); ++k) {
                    previousRow.insert(previous->source->at(k).get(), k);
                }
            }
            at = previousRow.value(audio, -1);
        }
        if (at < 0 || previous->versions.at(at) != version) {
            return std::nullopt;
        }
        return previous->text(at);
    };

    QString &buffer = index->buffer;
    if (reuse) {
        buffer.reserve(previous->buffer.size() + (n - previous->source->size()) * 48);
    }
    for (qsizetype i = 0; i < n; ++i) {
        const Audio &audio = *full->at(i);
        const quint32 version = audio.textVersion(); // before the text, as above
        index->versions[i] = version;
        index->starts[i] = buffer.size();
        if (const auto kept = previousText(i, version)) {
            buffer += *kept;
        } else {
            buffer += audio.searchText();
        }
        buffer += QChar(RecordSeparator);
    }
    index->starts[n] = buffer.size();
    buffer.squeeze();
    return index;
}

void BaseLogicController::prepareFilterIndex()
{
    if (!isMainThread()) {
        postToMain([this, alive = std::weak_ptr<int>(m_alive)] {
            if (alive.lock()) {
                prepareFilterIndex();
            }
        });
        return;
    }
    if (m_preparingIndex) {
        m_prepareAgain = true; // once the running build is in, for the rows as they are then
        return;
    }
    m_preparingIndex = true;
    const AudioList full = fullList();
    const std::shared_ptr<const FilterIndex> previous = m_filterIndex;
    std::weak_ptr<int> alive = m_alive;
    // A search before the index is in builds what it needs itself: the index is no part of
    // the first screen.
    LaunchWork::runAfterLaunch([this, alive, full, previous] {
        dispatchGlobal([this, alive, full, previous] {
            auto index = buildFilterIndex(full, previous);
            postToMain([this, alive, index = std::move(index)] {
                if (!alive.lock()) {
                    return;
                }
                m_preparingIndex = false;
                // A filter that ran meanwhile may have made a newer index of the same rows.
                if (index->source == fullList() &&
                    (!m_filterIndex || m_filterIndex->source != index->source ||
                     m_filterIndex->generation < index->generation)) {
                    m_filterIndex = index;
                    m_matched.clear();
                }
                if (std::exchange(m_prepareAgain, false)) {
                    prepareFilterIndex();
                }
            });
        });
    });
}

bool BaseLogicController::isFilterIndexCurrent() const
{
    return m_filterIndex && m_filterIndex->source == fullList() &&
           m_filterIndex->generation == Audio::textGeneration();
}

// --- the global search -----------------------------------------------------------------------

bool BaseLogicController::needGlobalLoad() const
{
    QMutexLocker lock(&m_mutex);
    return !m_q.isNull();
}

void BaseLogicController::globalSearch(const QString &query)
{
    {
        QMutexLocker lock(&m_mutex);
        m_searchTimer.reset();
        m_q = query.isNull() ? QLatin1String("") : query;
        m_globalResult = makeAudioList();
        m_fullLoaded = false;
        m_globalInFlight.clear();
        ++m_searchGeneration;
    }
    rowsChanged();
    loadGlobalWithOffset();
}

void BaseLogicController::loadGlobalWithOffset()
{
    QString query;
    int offset = 0;
    quint64 generation = 0;
    {
        QMutexLocker lock(&m_mutex);
        if (m_fullLoaded || m_q.isNull()) {
            return;
        }
        offset = int(m_globalResult ? m_globalResult->size() : 0);
        if (m_globalInFlight.contains(offset)) {
            return; // that page is on its way already
        }
        m_globalInFlight.insert(offset);
        query = m_q;
        generation = m_searchGeneration;
    }

    // No queue given: the call gets a private one, so the reply comes on a worker thread.
    auto data =
        std::make_shared<APIData>(ApiMethod::AudioSearch, UserLogic::instance().currentUser(),
                                  ApiParams{{QStringLiteral("q"), query},
                                            {QStringLiteral("count"), QString::number(PageSize)},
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
        postToMain([this, alive, generation, offset, page] {
            if (alive.lock()) {
                applyGlobalPage(generation, offset, page.ok, page.tracks, page.elements);
            }
        });
    });
}

void BaseLogicController::applyGlobalPage(quint64 generation, int offset, bool ok,
                                          const QVector<TrackFields> &tracks,
                                          qsizetype elementCount)
{
    {
        QMutexLocker lock(&m_mutex);
        if (generation != m_searchGeneration || m_q.isNull() || !m_globalResult) {
            qInfo("audio.search: a page for a query no longer shown is dropped");
            return;
        }
        m_globalInFlight.remove(offset);
    }
    bool fits = false;
    if (ok) {
        QMutexLocker lock(&m_mutex);
        fits = m_globalResult->size() == offset;
        if (!fits) {
            qWarning("audio.search: page at %d arrived for %lld results; dropped", offset,
                     qlonglong(m_globalResult->size()));
        }
    }
    if (!fits) {
        // Nothing changes; the next loadMore asks for the same page. The list stops waiting.
        if (const auto d = delegate()) {
            d->didEndSearchWait();
        }
        return;
    }

    // Records come from the own list's factory, so a track already there is the same object.
    AudioVector records;
    records.reserve(tracks.size());
    AudioLogic &own = AudioLogic::instance();
    for (const TrackFields &t : tracks) {
        records.append(own.createNewAudio(false, t.aid, t.owner_id, t.artist, t.title, t.duration));
    }
    appendToGlobalResult(records);

    qsizetype total = 0;
    {
        QMutexLocker lock(&m_mutex);
        if (elementCount < PageSize) {
            m_fullLoaded = true;
        }
        total = m_globalResult->size();
    }
    if (OfflineTracks *offline = OfflineTracks::installed()) {
        offline->updateList(list());
    }
    updateContent(total <= PageSize);
    updateAudioMap();
}

void BaseLogicController::appendToGlobalResult(const AudioVector &rows)
{
    {
        QMutexLocker lock(&m_mutex);
        AudioVector all = m_globalResult ? *m_globalResult : AudioVector();
        all += rows;
        m_globalResult = makeAudioList(std::move(all));
    }
    rowsChanged();
}

// --- the audio map ---------------------------------------------------------------------------

quint64 BaseLogicController::packKey(int ownerId, int aid)
{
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
        keys.insert(audioKey(int(qint32(it.key() >> 32)), int(qint32(it.key() & 0xffffffffu))),
                    it.value());
    }
    return keys;
}

// --- shuffle ---------------------------------------------------------------------------------

void BaseLogicController::shuffleArray(AudioVector &rows)
{
    const quint32 n = quint32(rows.size());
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
    {
        QMutexLocker lock(&m_mutex);
        if (!m_q.isNull()) {
            return; // a global search runs: the rows stay as they are
        }
        wasShuffled = m_shuffled;
        rows = *m_fullList;
    }
    if (wasShuffled) {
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
    std::weak_ptr<int> alive = m_alive;
    dispatchGlobal([this, alive, shown, version] {
        auto map = buildMap(shown, version);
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
    QMutexLocker lock(&m_mutex);
    return m_q;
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
        m_fullList = rows ? std::move(rows) : emptyList();
    }
    rowsChanged();
    prepareFilterIndex();
}

void BaseLogicController::appendToFullList(const AudioVector &rows)
{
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
    QMutexLocker lock(&m_mutex);
    return m_globalResult;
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
