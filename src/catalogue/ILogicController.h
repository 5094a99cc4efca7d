#pragma once

#include "catalogue/Audio.h"
#include "catalogue/AudioLogicDelegate.h"

#include <functional>
#include <memory>

namespace tunebox {

// The contract of every track list on the main screen, used by the list view, the play order,
// the main screen and the download queue. Optional operations have bodies that do nothing;
// callers ask respondsTo() before they use one.
class ILogicController
{
public:
    enum class Optional {
        SetAlbumForAudio,
        UpdateAlbum,
        AlbumCount,
        Shuffle,
        UpdateAudioState,
    };

    virtual ~ILogicController() = default;

    // Row of the first row of list() that is the same track, or -1.
    virtual int findRowIndex(const Audio &audio) const = 0;
    // The record at a row of list(); the caller keeps row below its count.
    virtual AudioPtr findAudioByRow(int row) const = 0;
    // The rows in display order: a snapshot, asked for again for every use.
    virtual AudioList list() const = 0;
    // Ask for the next page; the answer comes through didChangeContent.
    virtual void loadMore() = 0;
    // Filter the rows; null or empty text ends the filter. True when the rows changed.
    virtual bool search(const QString &text) = 0;
    // A search of the network's catalogue is armed or awaits its first answer: the rows may
    // still grow, so an empty filter result is not final yet.
    virtual bool isSearchPending() const { return false; }
    // Remove the track; callback runs when done, on any thread. Logics that cannot delete do
    // nothing and never call it.
    virtual void deleteAudio(const AudioPtr &audio, std::function<void()> callback) = 0;
    virtual std::shared_ptr<AudioLogicDelegate> delegate() const = 0;
    virtual void setDelegate(std::shared_ptr<AudioLogicDelegate> delegate) = 0;
    // The local album the list is restricted to; -1 means none.
    virtual int album() const = 0;
    virtual void setAlbum(int album) = 0;

    virtual bool respondsTo(Optional op) const
    {
        Q_UNUSED(op);
        return false;
    }
    virtual void setAlbum(const AudioPtr &audio, int albumId)
    {
        Q_UNUSED(audio);
        Q_UNUSED(albumId);
    }
    virtual void updateAlbum(int albumId) { Q_UNUSED(albumId); }
    virtual int albumCount(int albumId)
    {
        Q_UNUSED(albumId);
        return 0;
    }
    virtual void shuffle() {}
    virtual void updateAudioState(const AudioPtr &audio, AudioState state)
    {
        Q_UNUSED(audio);
        Q_UNUSED(state);
    }
};

// The logic the main list view shows now. The shell registers how to find it at start-up;
// lower layers (the download queue) ask here instead of including the shell.
class CurrentLogic
{
public:
    using Provider = std::function<ILogicController *()>;
    static void setProvider(Provider provider);
    static ILogicController *get(); // nullptr while no provider is set
};

// What the remote lists need of the offline library: mark the records of downloaded tracks
// (state 3) and put a downloaded track into a local album. The offline library registers
// itself; until it does, the calls do nothing.
class OfflineTracks
{
public:
    virtual ~OfflineTracks() = default;
    virtual void updateList(const AudioList &list) = 0;
    virtual void setAlbum(const AudioPtr &audio, int albumId) = 0;

    static void install(OfflineTracks *tracks);
    static OfflineTracks *installed();
};

} // namespace tunebox
