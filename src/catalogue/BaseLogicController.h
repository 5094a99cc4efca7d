#pragma once

#include "catalogue/FilterIndex.h"
#include "catalogue/GlobalSearch.h"
#include "catalogue/ILogicController.h"
#include "catalogue/TrackFields.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <memory>
#include <mutex>

namespace tunebox {

// The base of every track list logic: the local text filter with its delayed global search of
// the network's catalogue, the audio map (track key to row), row lookups, state updates and the
// shuffle toggle. The filter looks in the texts of a FilterIndex (prepared on a worker); the
// global search is a GlobalSearch, whose results follow the filter's rows. This logic owns both;
// its members about the filter index and the global search hand over to them.
//
// Threads: the rows, the filter, the global results and the map change on the main thread
// only; the reply handlers of the global search parse on their own queue and apply their page
// on the main thread. Every read (list(), findAudio(), the field accessors) is safe from any
// thread: it returns an immutable snapshot.
//
// A subclass says which rows it shows by overriding composeList() (typically filteredList(),
// followed by its global results) and fills fullList with setFullList()/appendToFullList().
// list() hands out the snapshot composed at the last change, so callers may ask for it for
// every row they draw. A subclass that overrides search(text) hides the two-argument filter;
// bring it back with `using BaseLogicController::search;`.
class BaseLogicController : public ILogicController
{
public:
    // Rows per page of the global search and of the remote lists.
    static constexpr int PageSize = 30;
    // A local filter with fewer matches than this starts a global search (where allowed).
    static constexpr int FewMatches = 5;
    // Quiet time after the last keystroke before a global search starts.
    static constexpr int GlobalSearchDelayMs = 500;

    BaseLogicController();
    ~BaseLogicController() override;

    BaseLogicController(const BaseLogicController &) = delete;
    BaseLogicController &operator=(const BaseLogicController &) = delete;

    // ILogicController
    int findRowIndex(const Audio &audio) const override;
    AudioPtr findAudioByRow(int row) const override; // null when row is out of range
    AudioList list() const override;                 // never null; empty in the base
    void loadMore() override;                        // the next global page
    bool search(const QString &text) override;       // base: nothing, answers true
    void deleteAudio(const AudioPtr &audio, std::function<void()> callback) override;
    std::shared_ptr<AudioLogicDelegate> delegate() const override;
    void setDelegate(std::shared_ptr<AudioLogicDelegate> delegate) override;
    int album() const override;
    void setAlbum(int album) override;
    using ILogicController::setAlbum;
    bool respondsTo(Optional op) const override;
    void updateAlbum(int albumId) override; // sets album
    void shuffle() override;
    void updateAudioState(const AudioPtr &audio, AudioState state) override;

    // The local filter over fullList (main thread): keeps, in order, the records whose artist
    // or title contains the text, ignoring letter case. Empty or null text ends the filter.
    // Cancels a pending global search and ends a running one; with fewer than FewMatches
    // matches and global() set, arms a global search for the text after GlobalSearchDelayMs.
    // True when the shown rows changed (always when the filter ends).
    bool search(const QString &text, const AudioList &fullList);
    // Starts a global search for the query (the search timer fired; main thread).
    void globalSearch(const QString &query);
    // Requests the next page of the running global search (main thread). Nothing when no
    // query runs, when the last page has come, or when that page is already on its way.
    void loadGlobalWithOffset();
    // A global search runs (q() is set).
    bool needGlobalLoad() const;
    // The running global search's last page has come. Its own flag, apart from fullLoaded():
    // ending a search leaves the own list's paging where it was.
    bool globalLoaded() const;
    // The record of the track in the rows, through the audio map; null when it is not there.
    // When the track occurs twice, the later row's record.
    AudioPtr findAudio(int aid, int ownerId) const;
    // Prepares the filter's texts of the full list on a worker, so that the first keystroke
    // finds them ready; called whenever the full list changes. The texts are read from the
    // snapshot and installed on the main thread.
    void prepareFilterIndex();
    // The filter's texts of the full list are ready and current (main thread).
    bool isFilterIndexCurrent() const;
    // Rebuilds the audio map from list(). Safe from any thread.
    void updateAudioMap();
    // Tells the delegate the rows changed (animated: a fading reload).
    void updateContent(bool animated);
    // Removes every occurrence of the record object from the filter results; nothing while no
    // filter is set.
    void deleteFromSearch(const AudioPtr &audio);

    // Fields. The lists are snapshots; searchList() and globalResult() are null while no filter
    // is set / no global search runs.
    QString q() const;
    AudioList searchList() const;
    void setSearchList(AudioList rows);
    AudioList fullList() const; // never null
    void setFullList(AudioList rows);
    void appendToFullList(const AudioVector &rows);
    AudioList globalResult() const;
    bool global() const;
    void setGlobal(bool global);
    QString loadMethod() const;
    void setLoadMethod(const QString &method);
    bool fullLoaded() const; // the own paging has had its empty page
    void setFullLoaded(bool loaded);
    bool shuffled() const;
    bool isGlobalSearchPending() const; // the search timer is armed
    // The search timer is armed, or the running global search awaits a page.
    bool isSearchPending() const override;
    // The audio map as track key ("owner_aid") to row of list().
    QHash<QString, int> audioMap() const;

    // The in-place shuffle of the rows: forward Fisher-Yates with a plain modulo of a 32-bit
    // random number, n exchanges for n elements (the last one with itself).
    static void shuffleArray(AudioVector &rows);

protected:
    // The rows list() shows, composed from the fields; called after every change of them.
    virtual AudioList composeList() const;
    // The filter results while a filter is set, otherwise fullList.
    AudioList filteredList() const;
    // Composes list() again after a subclass changed something composeList() reads.
    void rowsChanged();
    // Appends records to the global results (main thread).
    void appendToGlobalResult(const AudioVector &rows);
    // Expires when this logic is destroyed: work posted to the main thread checks it there.
    std::weak_ptr<int> aliveToken() const { return m_alive; }

private:
    // The map of a set of rows. The table itself is made on the first lookup: a keystroke
    // replaces the map without paying for a table no one asks.
    struct AudioMap
    {
        quint64 version = 0;
        AudioList rows; // the rows the map stands for
        const QHash<quint64, int> &table() const;

    private:
        mutable std::once_flag made;
        mutable QHash<quint64, int> rowOfTrack; // packed (owner_id, aid) -> row
    };
    static quint64 packKey(int ownerId, int aid);
    static std::shared_ptr<const AudioMap> buildMap(AudioList rows, quint64 version);
    void installMap(std::shared_ptr<const AudioMap> map);

    // The filter's texts (main thread) and the global search (guards its own state).
    FilterIndex m_filterIndex;
    GlobalSearch m_globalSearch;

    mutable QMutex m_mutex; // guards every field below
    std::shared_ptr<AudioLogicDelegate> m_delegate;
    AudioList m_searchList;
    int m_album = -1;
    AudioList m_fullList;
    bool m_global = false;
    QString m_loadMethod;
    bool m_fullLoaded = false;
    std::shared_ptr<const AudioMap> m_audioMap;
    bool m_shuffled = false;

    AudioList m_rows;                                        // list(), composed at the last change
    quint64 m_rowsVersion = 0;                               // bumped at every change of m_rows
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // replies check it on main
};

} // namespace tunebox
