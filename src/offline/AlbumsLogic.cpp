/*
 * Implements the local albums on top of the store and the downloads logic. Album rows come from a
 * fetched list of the Album entity. The per-album download counts are rebuilt whole into an
 * immutable shared hash, whose pointer is swapped under a mutex. An album's view is built from
 * CachedAudioLogic's fetched downloads. Creating and deleting albums go through the store context
 * and roll back when the store refuses.
 */
#include "offline/AlbumsLogic.h"

#include "offline/CachedAudioLogic.h"
#include "offline/OfflineStore.h"
#include "platform/Preferences.h"
#include "session/UserLogic.h"

#include <QtDebug>

namespace tunebox {

AlbumsLogic &AlbumsLogic::instance()
{
    // The downloads logic is built first and then told about this object through setAlbums. That
    // lets it call updateAudioMap after each reload of the downloads.
    static AlbumsLogic *logic = [] {
        CachedAudioLogic &downloads = CachedAudioLogic::instance();
        auto *l = new AlbumsLogic(OfflineStore::instance(), downloads);
        downloads.setAlbums(l);
        return l;
    }();
    return *logic;
}

AlbumsLogic::AlbumsLogic(ObjectStore &store, CachedAudioLogic &downloads)
    : m_store(store), m_downloads(downloads),
      m_controller(std::make_unique<FetchedList<Album>>(store, QLatin1String(Album::EntityName),
                                                        QStringLiteral("album_id"), true)),
      m_albumMap(std::make_shared<const QHash<int, int>>())
{
    setGlobal(false);
    // If the first fetch fails, the map stays the empty one made above. albumCount then reads 0
    // for every album until a later recount.
    if (m_controller->performFetch()) {
        updateAudioMap();
    }
}

AlbumsLogic::~AlbumsLogic() = default;

bool AlbumsLogic::respondsTo(Optional op) const
{
    if (op == Optional::SetAlbumForAudio || op == Optional::AlbumCount) {
        return true;
    }
    return BaseLogicController::respondsTo(op);
}

QVector<AlbumPtr> AlbumsLogic::albumList() const
{
    return *m_controller->fetchedObjects();
}

AlbumPtr AlbumsLogic::findAlbumByRow(int row) const
{
    const auto albums = m_controller->fetchedObjects();
    return row >= 0 && row < albums->size() ? albums->at(row) : AlbumPtr();
}

AlbumPtr AlbumsLogic::findAlbumById(int albumId) const
{
    for (const AlbumPtr &album : *m_controller->fetchedObjects()) {
        if (album->album_id() == albumId) {
            return album;
        }
    }
    return {};
}

QHash<int, int> AlbumsLogic::albumMap() const
{
    QMutexLocker lock(&m_mapMutex);
    // The pointer is only ever replaced, never edited in place, so copying what it points to under
    // the lock gives one consistent snapshot.
    return *m_albumMap;
}

int AlbumsLogic::albumCount(int albumId)
{
    QMutexLocker lock(&m_mapMutex);
    return m_albumMap->value(albumId, 0);
}

void AlbumsLogic::updateAudioMap()
{
    BaseLogicController::updateAudioMap();
    // The hash is counted and wrapped outside the lock, so readers wait only for the pointer swap.
    // For example, downloads with album_id 5, 5 and -1 give {5: 2, -1: 1}.
    QHash<int, int> sizes;
    for (const CachedAudioPtr &track : *m_downloads.controller().fetchedObjects()) {
        ++sizes[track->album_id()];
    }
    auto map = std::make_shared<const QHash<int, int>>(std::move(sizes));
    QMutexLocker lock(&m_mapMutex);
    m_albumMap = std::move(map);
}

int AlbumsLogic::createAlbumWithName(const QString &name)
{
    UserLogic &user = UserLogic::instance();
    // The counter's current value becomes the new album's identifier; the counter advances only
    // after the insert is accepted.
    const int albumId = user.maxAlbumId();
    StoreContext &context = m_store.context();
    QString error;
    const qint64 row = context.insert(QLatin1String(Album::EntityName),
                                      {{QStringLiteral("owner_id"), user.uid()},
                                       {QStringLiteral("title"), name},
                                       {QStringLiteral("album_id"), albumId}},
                                      &error);
    // A row of 0 means the insert was refused: the pending change is rolled back and the counter
    // is left as it was.
    if (row == 0) {
        context.rollback();
        qWarning("AlbumsLogic: album \"%s\" is not made: %s", qPrintable(name), qPrintable(error));
        return -1;
    }
    // The identifier is spent even if the save fails below: it is never given out twice.
    user.setAlbumId(user.maxAlbumId() + 1);
    if (!context.save(&error)) {
        qWarning("AlbumsLogic: album \"%s\" is not made: %s", qPrintable(name), qPrintable(error));
        return -1;
    }
    return albumId;
}

void AlbumsLogic::deleteAlbum(int row)
{
    const AlbumPtr album = findAlbumByRow(row);
    if (!album) {
        qWarning("AlbumsLogic: no album at row %d to delete", row);
        return;
    }
    StoreContext &context = m_store.context();
    QString error;
    // The two calls short-circuit, so a refused remove skips the save; either failure leads to the
    // same rollback and log line.
    if (!context.remove(QLatin1String(Album::EntityName), album->objectId(), &error) ||
        !context.save(&error)) {
        context.rollback();
        qWarning("AlbumsLogic: album %d stays: %s", album->album_id(), qPrintable(error));
    }
}

void AlbumsLogic::updateAlbum(int albumId)
{
    BaseLogicController::updateAlbum(albumId);
    // Every download, whatever filter the downloads section has, in its order.
    AudioVector rows;
    // Rows keep the download controller's fetched order and ignore the downloads section's own
    // filter and album.
    for (const CachedAudioPtr &track : *m_downloads.controller().fetchedObjects()) {
        if (track->album_id() == albumId) {
            rows.append(track);
        }
    }
    // The full list is replaced, the counts redone and the view told of new content; after this,
    // changes of the downloads do not rebuild these rows.
    setFullList(makeAudioList(std::move(rows)));
    updateAudioMap();
    updateContent(true);
}

bool AlbumsLogic::search(const QString &text)
{
    // Filters the rows of the album built by the last updateAlbum.
    return BaseLogicController::search(text, fullList());
}

void AlbumsLogic::setAlbum(const AudioPtr &audio, int albumId)
{
    m_downloads.setAlbum(audio, albumId);
}

} // namespace tunebox
