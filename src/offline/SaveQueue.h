#pragma once

#include "catalogue/Audio.h"
#include "offline/DownloadProgress.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

namespace tunebox {

class OperationQueue;
class StoredQueue;

// The download queue: accepts tracks in arrival order and downloads them one at a time. For
// the first track it has the stream address resolved, fetches the body over one HTTP
// connection straight into a temporary file beside the track file (memory stays flat whatever
// the length), renames it into place when the whole body has come, and has the downloads
// record it. A transfer that fails (no answer, a status other than 200, fewer bytes than
// announced, more than a track of its length can take, a file that cannot be written) leaves
// no file and no record: the track goes back to state 0 and the next one starts. A body may
// take its track's length at 320 kbit/s, a quarter more and 1 MiB (50 MiB without a length);
// a larger announced length fails at once, a body that passes it is stopped there.
//
// The queue is kept in the offline store as well (StoredQueue): a track is stored when it is
// accepted and leaves the store when its download ends, in the same save that records a
// finished one. restore() takes up what was left at the last quit, in its order. A queued or
// running download can be cancelled (its temporary file goes, the track reads 0 again). A
// failed one keeps a mark here, for this run only, so that its row can show it and offer a
// retry; the track's state is 0 like any track not on the device.
//
// Offline (Connectivity) the queue waits instead of failing tracks one by one: no transfer
// starts, and a transfer that fails on the network's side while offline is no failure: its
// track stays first, in state 1, and in the store. When the network answers again the queue
// goes on by itself, in its order.
//
// Threads: addAudioToQueue() is called on the main thread; acceptance runs on a serial worker
// queue of its own, so tracks keep the order in which they were handed over. The transfer and
// its callbacks run on the main thread. The list is guarded so that the membership test, the
// append and the decision to start form one step.
class SaveQueue : public QObject
{
    Q_OBJECT

public:
    // Resolves a track's stream address and calls back on the main thread with it, retrying
    // until it has one.
    using UrlResolver = std::function<void(const AudioPtr &, std::function<void(const QUrl &)>)>;
    // Records a finished download (the file is in place); false when it could not.
    using Recorder = std::function<bool(const AudioPtr &)>;

    static SaveQueue &instance();
    ~SaveQueue() override;

    // Queues the track unless it is queued already. With the Wi-Fi-only preference on and no
    // local Wi-Fi link, the request is dropped without a trace. Returns at once.
    void addAudioToQueue(const AudioPtr &audio);
    // A track with the same aid and owner_id is in the queue (waiting or downloading).
    bool isset(const Audio &audio) const;
    // The tracks in the queue, first the one being resolved or transferred.
    QVector<AudioPtr> queue() const;
    // The state the queue gives the track: 2 while it is the running transfer, 1 while it
    // waits (or its address is being resolved), 0 when it is not in the queue. Any thread.
    AudioState queuedState(const Audio &audio) const;

    // Takes the track out of the queue: a waiting one leaves, a running transfer stops and
    // its temporary file goes; the track reads 0 again and, when it was the first, the next
    // one starts. False when the track was not in the queue. Main thread.
    bool cancel(const Audio &audio);
    // The last download of the track failed (and it has not been queued again since).
    bool hasFailed(const Audio &audio) const;
    // Queues a failed track again (the same as the download button: subject to Wi-Fi-only).
    void retry(const AudioPtr &audio) { addAudioToQueue(audio); }

    // Takes up the downloads that the store kept from the last run, in their order, after
    // the tracks queued so far; tracks that are downloaded or queued already are skipped (and
    // leave the store). With Wi-Fi-only on and no Wi-Fi they stay stored for the next start.
    // Main thread; the first one starts at once when the queue was empty.
    void restore();

    // The progress of the current transfer; a new one for every transfer. Main thread.
    DownloadProgress *largeProgressView() const { return m_largeProgressView; }
    // Bytes expected for the current transfer: its 200 response's Content-Length, -1 unknown.
    qint64 dataLength() const { return m_dataLength; }

    // Starts the transfer of the first track from its stream address (main thread).
    void save(const QUrl &url);

    // Replace the address resolution and the recording (the defaults use the own-tracks logic
    // and the downloads logic).
    void setUrlResolver(UrlResolver resolver);
    void setRecorder(Recorder recorder);

    // The queue if it has been made, else null (for code that must not make it).
    static SaveQueue *existing();

    // Waits until every acceptance handed over so far has run (not from the main thread's
    // event handlers of this queue).
    void waitForAcceptance();

signals:
    void progressViewChanged(tunebox::DownloadProgress *view);
    // After a transfer ended and its track left the queue.
    void transferEnded(const tunebox::AudioPtr &audio, bool stored);
    // After a track was taken out of the queue by cancel().
    void cancelled(const tunebox::AudioPtr &audio);

private:
    SaveQueue();
    void accept(const AudioPtr &audio, bool stored);
    void next();
    StoredQueue &storedQueue();
    void setFailed(const Audio &audio, bool failed);
    void setTrackState(const AudioPtr &audio, AudioState state);
    void updateProgress();
    void onResponse();
    void onReadyRead();
    void onFinished();
    void noteConnection(QNetworkReply *reply);
    bool writeAvailable();
    void failNow(const QString &reason);
    void endTransfer(bool stored, const QString &reason);
    AudioPtr head() const;

    mutable QRecursiveMutex m_mutex; // guards m_queue and m_failed; the list on screen may
                                     // ask isset() back
    QVector<AudioPtr> m_queue;
    QSet<QString> m_failed;                  // keys of the tracks whose last download failed
    std::atomic<bool> m_transferring{false}; // the first track's body is being fetched
    // Counts the address resolutions asked for; an address that comes for an earlier one (its
    // track was cancelled meanwhile) is dropped.
    std::atomic<quint64> m_resolution{0};
    bool m_cancelling = false;
    std::unique_ptr<StoredQueue> m_storedQueue;

    std::unique_ptr<OperationQueue> m_acceptQueue;
    UrlResolver m_resolver;
    Recorder m_recorder;

    QNetworkAccessManager *m_network = nullptr;
    QPointer<DownloadProgress> m_largeProgressView;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QSaveFile> m_file;
    AudioPtr m_current;
    qint64 m_dataLength = -1;
    qint64 m_received = 0;
    QString m_failure;
    // The transfer failed on the network's side (not at the file); offline, such a failure
    // leaves the track waiting in the queue.
    bool m_networkFailure = false;
    bool m_waitingForNetwork = false; // paused offline; the head starts when back online
};

} // namespace tunebox
