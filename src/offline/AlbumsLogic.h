#pragma once

#include "catalogue/BaseLogicController.h"
#include "offline/CachedAudio.h"
#include "platform/FetchedList.h"

#include <QHash>
#include <QMutex>
#include <QVector>

#include <memory>

namespace tunebox {

class CachedAudioLogic;
class ObjectStore;

// The local albums. As a list logic (section 3) its rows are the downloads of the album chosen
// last, as they were when it was chosen; as the keeper of the albums it holds the fetched list
// of every album (oldest first) for the albums screen, the number of downloads in each album,
// and the operations that make and delete albums. Album identifiers come from the preference
// "maxalbumid" and are never given out twice.
//
// Threads: albums are made and deleted on the main thread; the album sizes are recounted after
// every change of the downloads and read from any thread as whole snapshots.
class AlbumsLogic : public BaseLogicController
{
public:
    static AlbumsLogic &instance();

    // A logic over the given store and downloads (both must outlive it).
    AlbumsLogic(ObjectStore &store, CachedAudioLogic &downloads);
    ~AlbumsLogic() override;

    // Every album; the albums screen listens to its controllerDidChangeContent.
    FetchedList<Album> &controller() { return *m_controller; }

    QVector<AlbumPtr> albumList() const;       // a copy, oldest album first
    AlbumPtr findAlbumByRow(int row) const;    // null when row is out of range
    AlbumPtr findAlbumById(int albumId) const; // null when there is no such album
    // The number of downloads whose album is albumId (-1: in no album); 0 when none.
    int albumCount(int albumId) override;
    // The album sizes by identifier, as of the last recount.
    QHash<int, int> albumMap() const;

    // Makes an album with the name and returns its identifier; -1 when the store refused it.
    int createAlbumWithName(const QString &name);
    // Deletes the album at that row of albumList(); its tracks keep their album_id.
    void deleteAlbum(int row);

    // Recounts the album sizes from every download (and rebuilds the map of the rows).
    void updateAudioMap();

    // ILogicController
    // Shows the album: the rows become the downloads in it, highest track id first. The rows
    // are built here only; later downloads or moves show at the next choice.
    void updateAlbum(int albumId) override;
    bool search(const QString &text) override;
    using BaseLogicController::search;
    void setAlbum(const AudioPtr &audio, int albumId) override; // forwarded to the downloads
    using BaseLogicController::setAlbum;
    bool respondsTo(Optional op) const override;

protected:
    AudioList composeList() const override { return filteredList(); }

private:
    ObjectStore &m_store;
    CachedAudioLogic &m_downloads;
    std::unique_ptr<FetchedList<Album>> m_controller;
    mutable QMutex m_mapMutex;
    std::shared_ptr<const QHash<int, int>> m_albumMap;
};

} // namespace tunebox
