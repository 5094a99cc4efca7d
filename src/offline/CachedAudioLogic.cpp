#include "offline/CachedAudioLogic.h"

#include "catalogue/AudioLogic.h"
#include "catalogue/RecommendsAudio.h"
#include "offline/AlbumsLogic.h"
#include "offline/DownloadProgress.h"
#include "offline/OfflineStore.h"
#include "offline/SaveQueue.h"
#include "offline/TrackFiles.h"
#include "platform/Dispatch.h"

#include <QFile>
#include <QSet>
#include <QSqlQuery>
#include <QtDebug>

namespace tunebox {

CachedAudioLogic &CachedAudioLogic::instance()
{
    static CachedAudioLogic *logic = [] {
        auto *l = new CachedAudioLogic(OfflineStore::instance());
        OfflineTracks::install(l);
        return l;
    }();
    return *logic;
}

CachedAudioLogic::CachedAudioLogic(ObjectStore &store)
    : m_store(store),
      m_controller(std::make_unique<FetchedList<CachedAudio>>(
          store, QLatin1String(CachedAudio::EntityName), QStringLiteral("aid"), false)),
      m_remoteLists([] {
          return QVector<BaseLogicController *>{&AudioLogic::instance(),
                                                &RecommendsAudio::instance()};
      })
{
    setGlobal(false);
    QObject::connect(m_controller.get(), &FetchedListBase::controllerDidChangeContent,
                     m_controller.get(), [this] { controllerDidChangeContent(); });
    m_byKey = std::make_shared<const QHash<QString, CachedAudioPtr>>();
    if (m_controller->performFetch()) {
        takeFetchedObjects();
        for (BaseLogicController *remote : m_remoteLists()) {
            updateList(remote->list());
        }
    }
}

CachedAudioLogic::~CachedAudioLogic()
{
    if (OfflineTracks::installed() == this) {
        OfflineTracks::install(nullptr);
    }
}

bool CachedAudioLogic::respondsTo(Optional op) const
{
    if (op == Optional::SetAlbumForAudio) {
        return true;
    }
    return BaseLogicController::respondsTo(op);
}

bool CachedAudioLogic::search(const QString &text)
{
    return BaseLogicController::search(text, fullList());
}

void CachedAudioLogic::updateAlbum(int albumId)
{
    BaseLogicController::updateAlbum(albumId);
    updateContent(true);
}

void CachedAudioLogic::takeFetchedObjects()
{
    const auto objects = m_controller->fetchedObjects();
    auto byKey = std::make_shared<QHash<QString, CachedAudioPtr>>();
    byKey->reserve(objects->size());
    for (const CachedAudioPtr &track : *objects) {
        byKey->insert(track->key(), track);
    }
    {
        QMutexLocker lock(&m_keysMutex);
        m_byKey = std::move(byKey);
    }
    setFullList(makeAudioList(AudioVector(objects->cbegin(), objects->cend())));
    BaseLogicController::updateAudioMap();
}

void CachedAudioLogic::controllerDidChangeContent()
{
    takeFetchedObjects();
    dropGoneFromSearch();
    updateContent(true);
    if (AlbumsLogic *albums = m_albums.load()) {
        albums->updateAudioMap();
    }
}

void CachedAudioLogic::dropGoneFromSearch()
{
    const AudioList shown = searchList();
    if (!shown) {
        return;
    }
    // The store keeps one object per row, so a record that is still downloaded is the same
    // object in the new rows; any other has left the store.
    QSet<const Audio *> present;
    const AudioList all = fullList();
    present.reserve(all->size());
    for (const AudioPtr &a : *all) {
        present.insert(a.get());
    }
    AudioVector kept;
    kept.reserve(shown->size());
    for (const AudioPtr &a : *shown) {
        if (present.contains(a.get())) {
            kept.append(a);
        }
    }
    if (kept.size() != shown->size()) {
        setSearchList(makeAudioList(std::move(kept)));
    }
}

CachedAudioPtr CachedAudioLogic::findCached(int aid, int ownerId) const
{
    std::shared_ptr<const QHash<QString, CachedAudioPtr>> byKey;
    {
        QMutexLocker lock(&m_keysMutex);
        byKey = m_byKey;
    }
    return byKey->value(audioKey(ownerId, aid));
}

AudioPtr CachedAudioLogic::findAudio(int aid, int ownerId) const
{
    return findCached(aid, ownerId);
}

void CachedAudioLogic::updateList(const AudioList &list)
{
    if (!list) {
        return;
    }
    // A rebuilt list starts its records at 0; a track waiting in the download queue (or
    // restored into it at start) shows so in every list made since.
    const SaveQueue *queue = SaveQueue::existing();
    for (const AudioPtr &audio : *list) {
        if (!audio) {
            continue;
        }
        if (findAudio(audio->aid(), audio->owner_id())) {
            audio->setState(AudioState::Saved);
        } else if (const AudioState queued = queue ? queue->queuedState(*audio) : AudioState::None;
                   queued != AudioState::None) {
            audio->setState(queued);
        }
    }
}

void CachedAudioLogic::followQueueState(const Audio &audio, AudioState state)
{
    for (BaseLogicController *remote : m_remoteLists()) {
        const AudioPtr record = remote->findAudio(audio.aid(), audio.owner_id());
        if (record && record.get() != &audio && record->state() != AudioState::Saved) {
            record->setState(state);
        }
    }
}

void CachedAudioLogic::setRemoteStates(int aid, int ownerId, AudioState state)
{
    for (BaseLogicController *remote : m_remoteLists()) {
        if (AudioPtr record = remote->findAudio(aid, ownerId)) {
            record->setState(state);
        }
    }
}

bool CachedAudioLogic::isRecorded(int aid, int ownerId)
{
    QSqlQuery q(m_store.context().database());
    q.prepare(QStringLiteral("SELECT 1 FROM CachedAudio WHERE owner_id = ? AND aid = ?"));
    q.addBindValue(ownerId);
    q.addBindValue(aid);
    return q.exec() && q.next();
}

bool CachedAudioLogic::createCachedFromAudio(const AudioPtr &audio)
{
    if (!audio) {
        return false;
    }
    // The rows that the change notice reloads must already read the new state.
    const AudioState before = audio->state();
    auto markSaved = [&] {
        setRemoteStates(audio->aid(), audio->owner_id(), AudioState::Saved);
        audio->setState(AudioState::Saved);
    };
    if (findCached(audio->aid(), audio->owner_id())) {
        // A track is recorded once (the store's key says so): the first record stays, with
        // its album.
        markSaved();
        return true;
    }
    StoreContext &context = m_store.context();
    QString error;
    if (!context.insert(QLatin1String(CachedAudio::EntityName),
                        CachedAudio::valuesFromAudio(*audio), &error)) {
        context.rollback();
        if (isRecorded(audio->aid(), audio->owner_id())) {
            // Recorded by another thread a moment ago; its change notice is on its way.
            markSaved();
            return true;
        }
        qWarning("CachedAudioLogic: %s is not recorded: %s", qPrintable(audio->key()),
                 qPrintable(error));
        return false;
    }
    markSaved();
    if (!context.save(&error)) {
        qWarning("CachedAudioLogic: %s is not recorded: %s", qPrintable(audio->key()),
                 qPrintable(error));
        setRemoteStates(audio->aid(), audio->owner_id(), AudioState::None);
        audio->setState(before);
        return false;
    }
    return true;
}

void CachedAudioLogic::setAlbum(const AudioPtr &audio, int albumId)
{
    if (!audio) {
        return;
    }
    const CachedAudioPtr cached = findCached(audio->aid(), audio->owner_id());
    if (!cached) {
        return;
    }
    StoreContext &context = m_store.context();
    QString error;
    if (!context.update(QLatin1String(CachedAudio::EntityName), cached->objectId(),
                        {{QStringLiteral("album_id"), albumId}}, &error) ||
        !context.save(&error)) {
        context.rollback();
        qWarning("CachedAudioLogic: %s stays in album %d: %s", qPrintable(audio->key()),
                 cached->album_id(), qPrintable(error));
    }
}

void CachedAudioLogic::deleteAudio(const AudioPtr &audio, std::function<void()> callback)
{
    if (!audio) {
        return;
    }
    dispatchGlobal([this, audio, callback = std::move(callback)] { deleteNow(audio, callback); });
}

void CachedAudioLogic::deleteNow(const AudioPtr &audio, const std::function<void()> &callback)
{
    const int aid = audio->aid();
    const int ownerId = audio->owner_id();
    const CachedAudioPtr cached = findCached(aid, ownerId);

    // The record goes first: a file without a record is only space, a record without its file
    // would be a download that cannot play. The filter results lose the row with the change
    // notice of this save (controllerDidChangeContent), so only once the record is gone.
    if (cached) {
        StoreContext &context = m_store.context();
        QString error;
        if (!context.remove(QLatin1String(CachedAudio::EntityName), cached->objectId(), &error) ||
            !context.save(&error)) {
            context.rollback();
            qWarning("CachedAudioLogic: %s stays downloaded: %s", qPrintable(audio->key()),
                     qPrintable(error));
            if (callback) {
                callback(); // the caller waits for the end of the attempt, whatever it was
            }
            return;
        }
    }
    const QString path = trackFilePath(ownerId, aid);
    QFile file(path);
    if (file.exists() && !file.remove()) {
        qWarning("CachedAudioLogic: cannot remove %s: %s", qPrintable(path),
                 qPrintable(file.errorString()));
    }
    setRemoteStates(aid, ownerId, AudioState::None);
    if (cached) {
        // Rows built earlier (an album's) must not read it as a live download any more.
        cached->setState(AudioState::None);
    }
    if (callback) {
        callback();
    }
}

} // namespace tunebox
