#pragma once

#include "catalogue/Audio.h"

#include <QString>
#include <QVector>

namespace tunebox {

class ObjectStore;

// The download queue as the offline store keeps it (entity "QueuedAudio"): one row per waiting
// or running download, with the fields its track record is made from again and its place in
// the queue. Every call works through the calling thread's context of the store.
class StoredQueue
{
public:
    static constexpr const char *EntityName = "QueuedAudio";

    explicit StoredQueue(ObjectStore &store) : m_store(store) {}

    // Adds the track after every stored one and saves. A track stored already keeps its
    // place; the answer is then true too. False, with the context as it was, on failure.
    bool append(const Audio &audio, QString *error = nullptr);
    // Takes the track's row out. With save false the removal waits in the calling thread's
    // context for its next save, so that it is committed together with what the caller
    // records next. True when the track has no row any more.
    bool remove(const Audio &audio, bool save, QString *error = nullptr);
    // Every stored track as a new record in state 0, first the one to download first.
    QVector<AudioPtr> load(QString *error = nullptr) const;

private:
    ObjectStore &m_store;
};

} // namespace tunebox
