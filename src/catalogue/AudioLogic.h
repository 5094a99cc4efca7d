#pragma once

#include "catalogue/BaseLogicController.h"
#include "catalogue/KeptTracks.h"

#include <QMutex>
#include <QSet>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace tunebox {

class MainLoopTimer;
class OperationQueue;

// The user's own tracks on the network, and the application's gateway to the network's audio:
// the first request (profile, first own page and first recommendations in one call), paging by
// PageSize, the global search (inherited), the stream-address resolution and the status
// broadcast. A process-wide singleton; RecommendsAudio is the recommendations list.
//
// Each list keeps its pages as they arrive (KeptTracks, per signed-in user) and, offline with
// nothing loaded, shows what was kept; online, the network's answer is what is shown.
//
// Replies arrive on requestQueue() (serial for this list, so in arrival order) and are applied
// to the rows on the main thread. Callbacks run on the main thread.
class AudioLogic : public BaseLogicController
{
public:
    using Callback = std::function<void()>;
    using UrlCallback = std::function<void(const QUrl &)>;

    // Pause between attempts to resolve a stream address.
    static constexpr int RetryDelayMs = 1000;

    static AudioLogic &instance();
    ~AudioLogic() override;

    // Asks for the profile, the first own page and the first recommendations; replaces both
    // lists with them. Without a callback it runs once per launch; with one it always runs,
    // and the callback runs on the main thread after the reply was handled, successful or not.
    // It runs once more by itself whenever the network answers again after being offline.
    void firstRequest(Callback callback = {});
    // The next own page at lastId() (the argument is not used). Nothing once an empty page
    // came, or while the page at that offset is on its way.
    void loadWithOffset(int offset);
    // Appends the tracks of a page to the full list (main thread); an empty page ends paging.
    // While signed in, the page is also kept (KeptTracks) at the place it took in the list.
    void withoutSave(const QVector<TrackFields> &tracks);
    // Offline with no rows: the list kept by an earlier run for the signed-in user, read from
    // the store and shown as the full list (nothing when nothing was kept, or when rows or the
    // network came meanwhile). It is not kept again. Main thread; runs by itself whenever the
    // application goes offline.
    void showKeptIfEmpty();
    // Forgets the rows (a sign-out): the full list, the filter and the global results empty,
    // paging starts over, and replies still on their way for the signed-out user are dropped.
    // Main thread.
    void forgetRows();
    // The record of a track from a reply: the record already in the rows when there is one
    // (found by key), else a new one; its fields are set from the reply and its state drops to
    // AudioState::None. Main thread. saveFlag has no effect.
    AudioPtr createNewAudio(bool saveFlag, int aid, int ownerId, const QString &artist,
                            const QString &title, int duration);

    // Resolves the stream address of a track through audio.getById and hands it to the
    // callback on the main thread. Only http and https addresses are taken from the network;
    // empty replies, other addresses and connection failures are retried every RetryDelayMs
    // until one arrives.
    void loadUrlWithAudio(const AudioPtr &audio, UrlCallback callback);
    // The same after waitTime seconds; a newer deferred resolution replaces a pending one. A
    // wait of 0 or less cancels the pending one and asks at once.
    void loadUrlWithAudio(const AudioPtr &audio, UrlCallback callback, double waitTime);
    // One attempt, without retries: the callback gets the address, or an empty URL when none
    // came (for work done ahead that has a fallback, such as preparing the next track).
    void loadUrlWithAudioOnce(const AudioPtr &audio, UrlCallback callback);
    // Publishes the track as the signed-in user's status when broadcasting is on.
    void setBroadcast(const AudioPtr &audio);

    // ILogicController
    void loadMore() override;
    bool search(const QString &text) override;
    using BaseLogicController::search;
    void setAlbum(const AudioPtr &audio, int albumId) override; // to the offline library
    using BaseLogicController::setAlbum;
    bool respondsTo(Optional op) const override;

    int lastId() const;
    bool firstInit() const;
    std::shared_ptr<OperationQueue> requestQueue() const { return m_requestQueue; }
    bool isDeferredResolutionPending() const;

protected:
    // keptList: where the list is kept for a start without the network; none: not kept.
    AudioLogic(std::shared_ptr<OperationQueue> queue, const QString &loadMethod, bool global,
               std::optional<KeptTracks::List> keptList = std::nullopt);
    // The filter results or the full list, then the global results.
    AudioList composeList() const override;

private:
    AudioLogic();
    struct RetryInfo
    {
        AudioPtr audio;
        UrlCallback callback;
    };
    void onTimerComplete(const RetryInfo &info);
    void requestUrl(const AudioPtr &audio, UrlCallback callback, bool retry);
    void scheduleRetry(const RetryInfo &info);
    void applyOwnPage(int offset, bool ok, const QVector<TrackFields> &tracks);
    // Empties the full list and takes the tracks of a first reply (main thread).
    void replaceWithFirstPage(const QVector<TrackFields> &tracks);
    // Records for the tracks at the list's end, the offline library and the view told.
    void appendRows(const QVector<TrackFields> &tracks);

    const std::shared_ptr<OperationQueue> m_requestQueue;
    mutable QMutex m_ownMutex; // guards the fields below
    int m_lastId = 0;
    bool m_firstInit = false;
    std::shared_ptr<MainLoopTimer> m_timer;              // the deferred resolution
    QList<std::shared_ptr<MainLoopTimer>> m_retryTimers; // pending retries (not cancelled)
    QSet<int> m_ownInFlight;                             // offsets of own pages on their way
    std::atomic<int> m_firstInFlight{0};                 // first requests on their way
    const std::optional<KeptTracks::List> m_keptList;    // where this list is kept
    // Bumped by forgetRows(): replies and kept rows asked for before it are dropped.
    std::atomic<quint64> m_generation{0};
    bool m_keptLoading = false; // the kept list is being read (main thread)
};

} // namespace tunebox
