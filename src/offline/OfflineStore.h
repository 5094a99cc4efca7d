#pragma once

#include "platform/ObjectStore.h"

#include <QString>

namespace tunebox {

// The offline library's store: the model "Tunebox" with the entities "CachedAudio" and "Album",
// the kept download queue ("QueuedAudio") and the kept network lists ("KeptAudio"), in the
// file "Tunebox.sqlite" of the documents folder.
class OfflineStore
{
public:
    static constexpr const char *FileName = "Tunebox.sqlite";

    // Every version of the model, oldest first.
    static StoreModel model();
    static QString defaultPath(); // <documents>/Tunebox.sqlite

    // The process-wide store, opened on first use (safe against concurrent first calls). A store
    // that cannot be opened ends the process after the "Unresolved error" line.
    static ObjectStore &instance();

    // Opens a store at a path under the model; on failure logs the "Unresolved error" line and
    // ends the process (ObjectStore::fail). Returns the open store otherwise.
    static ObjectStore *openOrDie(const QString &path);
};

} // namespace tunebox
