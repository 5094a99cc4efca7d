#pragma once

#include "catalogue/Audio.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVector>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

namespace tunebox {

class CircularProgress;
class OperationQueue;

// The download queue: accepts tracks in arrival order and downloads them one at a time. For
// the first track it has the stream address resolved, fetches the body over one HTTP
// connection straight into a temporary file beside the track file (memory stays flat whatever
// the length), renames it into place when the whole body has come, and has the downloads
// record it. A transfer that fails (no answer, a status other than 200, fewer bytes than
// announced, a file that cannot be written) leaves no file and no record: the track goes back
// to state 0 and the next one starts.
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

    // The progress of the current transfer; a new one for every transfer. Main thread.
    CircularProgress *largeProgressView() const { return m_largeProgressView; }
    // Bytes expected for the current transfer: its 200 response's Content-Length, -1 unknown.
    qint64 dataLength() const { return m_dataLength; }

    // Starts the transfer of the first track from its stream address (main thread).
    void save(const QUrl &url);

    // Replace the address resolution and the recording (the defaults use the own-tracks logic
    // and the downloads logic).
    void setUrlResolver(UrlResolver resolver);
    void setRecorder(Recorder recorder);

    // Waits until every acceptance handed over so far has run (not from the main thread's
    // event handlers of this queue).
    void waitForAcceptance();

signals:
    void progressViewChanged(tunebox::CircularProgress *view);
    // After a transfer ended and its track left the queue.
    void transferEnded(const tunebox::AudioPtr &audio, bool stored);

private:
    SaveQueue();
    void accept(const AudioPtr &audio);
    void next();
    void updateProgress();
    void onResponse();
    void onReadyRead();
    void onFinished();
    bool writeAvailable();
    void failNow(const QString &reason);
    void endTransfer(bool stored, const QString &reason);
    AudioPtr head() const;

    mutable QRecursiveMutex m_mutex; // guards m_queue; the list on screen may ask isset() back
    QVector<AudioPtr> m_queue;

    std::unique_ptr<OperationQueue> m_acceptQueue;
    UrlResolver m_resolver;
    Recorder m_recorder;

    QNetworkAccessManager *m_network = nullptr;
    QPointer<CircularProgress> m_largeProgressView;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QSaveFile> m_file;
    AudioPtr m_current;
    qint64 m_dataLength = -1;
    qint64 m_received = 0;
    QString m_failure;
};

} // namespace tunebox
