#pragma once

#include "catalogue/TrackFields.h"

#include <QVector>

#include <functional>

namespace tunebox {

// What the network lists keep of themselves for a start without the network: their tracks as
// records (never addresses, which expire), in their order, per signed-in user. The offline
// library installs the store's implementation; until it does, nothing is kept or read.
class KeptTracks
{
public:
    // Which list: the section index of the main screen.
    enum class List { Own = 0, Recommends = 2 };

    virtual ~KeptTracks() = default;

    // Keeps a page of the user's list that starts at the offset: what was kept from that
    // offset on is replaced by the page, so a first page (offset 0) replaces the whole list
    // and tracks gone from the network do not linger. Returns at once; the pages are written
    // in the order they were handed over. Any thread.
    virtual void keepPage(int userId, List list, int offset,
                          const QVector<TrackFields> &tracks) = 0;
    // Reads the user's kept list, in its order, and hands it to done on the main thread. It
    // sees every page handed over before the call.
    virtual void load(int userId, List list,
                      std::function<void(const QVector<TrackFields> &)> done) = 0;
    // Forgets every kept list (a sign-out). Any thread; ordered with the writes.
    virtual void clear() = 0;

    static void install(KeptTracks *kept);
    static KeptTracks *installed();
};

} // namespace tunebox
