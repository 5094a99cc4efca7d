#pragma once

#include "catalogue/KeptTracks.h"

#include <QString>
#include <QVector>

#include <memory>

namespace tunebox {

class ObjectStore;
class OperationQueue;

// The network lists as the offline store keeps them (entity "KeptAudio"): one row per track of
// a kept list, with the signed-in user's id, the list, the track's place in it and the fields
// its record is made from again (those a row draws and audio.getById looks it up by; no
// stream address). Writes run in order on a serial worker of their own, each page in one save:
// a write that fails is logged and rolled back, so what was kept before stays. A row that
// cannot make a record (a field missing or of the wrong kind) is skipped with a log line.
class KeptLists : public KeptTracks
{
public:
    static constexpr const char *EntityName = "KeptAudio";

    // The lists over OfflineStore::instance(), made on first use; installed as the network
    // lists' KeptTracks.
    static KeptLists &instance();

    // Lists over the given store (it must outlive them).
    explicit KeptLists(ObjectStore &store);
    ~KeptLists() override; // waits for the writes handed over

    // KeptTracks, through the worker.
    void keepPage(int userId, List list, int offset, const QVector<TrackFields> &tracks) override;
    void load(int userId, List list,
              std::function<void(const QVector<TrackFields> &)> done) override;
    void clear() override;

    // Waits until everything handed to the worker so far has run (not from the worker).
    void waitForWorker();

    // The same on the calling thread's context of the store. False (logged by the caller,
    // nothing changed) on failure.
    bool writePage(int userId, List list, int offset, const QVector<TrackFields> &tracks,
                   QString *error = nullptr);
    QVector<TrackFields> read(int userId, List list, QString *error = nullptr) const;
    bool removeAll(QString *error = nullptr);

private:
    ObjectStore &m_store;
    std::unique_ptr<OperationQueue> m_worker;
};

} // namespace tunebox
