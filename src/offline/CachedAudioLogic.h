#pragma once

#include "catalogue/BaseLogicController.h"
#include "offline/CachedAudio.h"
#include "platform/FetchedList.h"

#include <QVector>

#include <functional>
#include <memory>

namespace tunebox {

class AlbumsLogic;
class ObjectStore;

// The downloads section and the one gateway to the downloaded tracks of the offline store. Its
// rows are every download, highest track id first (the filter of the base applies). Every
// change goes through a save of the store; the fetched list's change notice then refreshes the
// rows, tells the list view (a fading reload) and has the albums recount their tracks.
//
// Threads: creation may happen on any thread; the change notice runs on the main thread. Reads
// (list(), findAudio()) are snapshots, safe from any thread. createCachedFromAudio() and
// setAlbum() run on the main thread; deleteAudio() works on a background worker.
class CachedAudioLogic : public BaseLogicController, public OfflineTracks
{
public:
    // The process-wide logic over the offline store, made on first use (safe against concurrent
    // first calls); it registers itself as the remote lists' OfflineTracks.
    static CachedAudioLogic &instance();

    // A logic over the given store (the store must outlive it). instance() is this over
    // OfflineStore::instance().
    explicit CachedAudioLogic(ObjectStore &store);
    ~CachedAudioLogic() override;

    FetchedList<CachedAudio> &controller() { return *m_controller; }
    ObjectStore &store() const { return m_store; }

    // ILogicController
    bool search(const QString &text) override; // the local filter over every download
    using BaseLogicController::search;
    // Removes the download (the record, then the file) on a worker; the callback runs there
    // when the attempt ends, also when the store refuses it and the track stays downloaded.
    void deleteAudio(const AudioPtr &audio, std::function<void()> callback) override;
    bool respondsTo(Optional op) const override;
    void updateAlbum(int albumId) override; // records the album; the rows stay every download
    using BaseLogicController::setAlbum;

    // OfflineTracks: marks the records of downloaded tracks (state 3), and those of tracks in
    // the download queue with the queue's state (1 or 2); other records keep their state. Any
    // thread.
    void updateList(const AudioList &list) override;
    // The download queue moved the track to a state: the records of the track in the remote
    // lists that are not downloaded read it too. Any thread.
    void followQueueState(const Audio &audio, AudioState state);
    // Puts the download of the track into a local album (any identifier is taken); nothing
    // when the track is not downloaded. Also ILogicController's optional operation.
    void setAlbum(const AudioPtr &audio, int albumId) override;

    // Records a finished download: a new entity with album -1; the records of the track in the
    // remote lists (and the given one) read state 3. A track already recorded keeps its first
    // entity (and album); the answer is then true too. False, with nothing changed, when the
    // store refuses it. Main thread.
    bool createCachedFromAudio(const AudioPtr &audio);

    // The downloaded record of the track; null when it is not downloaded. Unlike the base's
    // lookup through the rows, it finds every download, also while a filter hides some.
    AudioPtr findAudio(int aid, int ownerId) const;
    CachedAudioPtr findCached(int aid, int ownerId) const;

    // The change notice of the fetched list (main thread): the rows follow the store, and the
    // filter results lose the downloads that are gone.
    void controllerDidChangeContent();

    // Whose album sizes follow the downloads (instance() wires AlbumsLogic::instance()).
    void setAlbums(AlbumsLogic *albums) { m_albums = albums; }
    // The remote lists whose records follow the downloads' states (by default the user's own
    // tracks and the recommendations).
    using RemoteLists = std::function<QVector<BaseLogicController *>()>;
    void setRemoteLists(RemoteLists lists) { m_remoteLists = std::move(lists); }

protected:
    AudioList composeList() const override { return filteredList(); }

private:
    void setRemoteStates(int aid, int ownerId, AudioState state);
    // The store holds a download of the track (read through the calling thread's context).
    bool isRecorded(int aid, int ownerId);
    void takeFetchedObjects();
    // Drops from the filter results the records that are no longer downloads (main thread).
    void dropGoneFromSearch();
    void deleteNow(const AudioPtr &audio, const std::function<void()> &callback);

    ObjectStore &m_store;
    std::unique_ptr<FetchedList<CachedAudio>> m_controller;
    std::atomic<AlbumsLogic *> m_albums{nullptr};
    RemoteLists m_remoteLists;
    mutable QMutex m_keysMutex;
    std::shared_ptr<const QHash<QString, CachedAudioPtr>> m_byKey; // every download by key
};

} // namespace tunebox
