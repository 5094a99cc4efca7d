#include "offline/SaveQueue.h"

#include "api/Connectivity.h"
#include "catalogue/AudioLogic.h"
#include "catalogue/ILogicController.h"
#include "offline/CachedAudioLogic.h"
#include "offline/DownloadProgress.h"
#include "offline/LibraryCheck.h"
#include "offline/OfflineStore.h"
#include "offline/StoredQueue.h"
#include "offline/TrackFiles.h"
#include "platform/Dispatch.h"
#include "platform/LogScrub.h"
#include "platform/OperationQueue.h"
#include "platform/Reachability.h"
#include "session/UserLogic.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QtDebug>
#include <QThread>

#include <cerrno>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

namespace tunebox {

namespace {

// The platform's default request time-out: a connection that stays silent this long fails.
constexpr int TransferTimeoutMs = 60000;
// How much of the body the network layer may hold before it has been written out.
constexpr qint64 ReadBufferBytes = 4 * 1024 * 1024;
// The size of one read from the reply and one write to the file. The buffer lives on the stack:
// a fresh heap block for every piece would be faulted in anew each time.
constexpr qint64 WriteChunkBytes = 256 * 1024;
// Every this many bytes the kernel is asked to start writing the file out, so that the flush
// to the disk on commit only waits for the last stretch instead of the whole body.
constexpr qint64 WritebackBytes = 8 * 1024 * 1024;

// The most a track's body may take: its length at 320 kbit/s, the highest bitrate the
// network serves, with a quarter more and 1 MiB for tags and cover art; 50 MiB for a track of
// unknown length. A larger body is no track of ours (a stream that never ends would fill the
// disk).
qint64 maximumBodyBytes(const Audio &track)
{
    constexpr qint64 MiB = 1024 * 1024;
    const int seconds = track.duration();
    return seconds > 0 ? qint64(seconds) * 320'000 / 8 * 5 / 4 + MiB : 50 * MiB;
}

// Starts the write-out of what the file holds so far, without waiting for it.
void startWriteback(QFileDevice &file)
{
#ifdef Q_OS_LINUX
    if (const int fd = file.handle(); fd >= 0) {
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
#else
    Q_UNUSED(file);
#endif
}

std::atomic<SaveQueue *> g_queue{nullptr};

// State changes the user must see go through the list on screen, which redraws the row.
void updateAudioState(const AudioPtr &audio, AudioState state)
{
    ILogicController *logic = CurrentLogic::get();
    if (logic && logic->respondsTo(ILogicController::Optional::UpdateAudioState)) {
        logic->updateAudioState(audio, state);
    } else {
        audio->setState(state);
    }
}

} // namespace

SaveQueue &SaveQueue::instance()
{
    static SaveQueue *queue = [] {
        auto *q = new SaveQueue;
        g_queue = q;
        return q;
    }();
    return *queue;
}

SaveQueue *SaveQueue::existing()
{
    return g_queue.load();
}

SaveQueue::SaveQueue()
    : m_acceptQueue(std::make_unique<OperationQueue>(1, QStringLiteral("SaveQueue"))),
      m_resolver([](const AudioPtr &audio, std::function<void(const QUrl &)> callback) {
          AudioLogic::instance().loadUrlWithAudio(audio, std::move(callback));
      }),
      m_recorder([](const AudioPtr &audio) {
          return CachedAudioLogic::instance().createCachedFromAudio(audio);
      })
{
    m_network = new QNetworkAccessManager(this);
    if (QCoreApplication *app = QCoreApplication::instance();
        app && QThread::currentThread() != app->thread()) {
        moveToThread(app->thread());
    }
    updateProgress();
    connect(&Connectivity::instance(), &Connectivity::onlineChanged, this, [this](bool online) {
        if (online && std::exchange(m_waitingForNetwork, false)) {
            qInfo("SaveQueue: the network answers again; the downloads go on");
            next();
        }
    });
}

SaveQueue::~SaveQueue() = default;

void SaveQueue::setUrlResolver(UrlResolver resolver)
{
    m_resolver = std::move(resolver);
}

void SaveQueue::setRecorder(Recorder recorder)
{
    m_recorder = std::move(recorder);
}

StoredQueue &SaveQueue::storedQueue()
{
    QMutexLocker lock(&m_mutex);
    if (!m_storedQueue) {
        m_storedQueue = std::make_unique<StoredQueue>(OfflineStore::instance());
    }
    return *m_storedQueue;
}

void SaveQueue::setTrackState(const AudioPtr &audio, AudioState state)
{
    // The lists make records of their own: a row may show another record of the same track
    // (a restored download, a list rebuilt meanwhile). Those of the remote lists follow, as
    // they do when a download is recorded; then the list on screen redraws the row.
    if (auto *offline = dynamic_cast<CachedAudioLogic *>(OfflineTracks::installed())) {
        offline->followQueueState(*audio, state);
    }
    updateAudioState(audio, state);
}

void SaveQueue::setFailed(const Audio &audio, bool failed)
{
    QMutexLocker lock(&m_mutex);
    if (failed) {
        m_failed.insert(audio.key());
    } else {
        m_failed.remove(audio.key());
    }
}

bool SaveQueue::hasFailed(const Audio &audio) const
{
    QMutexLocker lock(&m_mutex);
    return m_failed.contains(audio.key());
}

AudioState SaveQueue::queuedState(const Audio &audio) const
{
    QMutexLocker lock(&m_mutex);
    for (qsizetype i = 0; i < m_queue.size(); ++i) {
        if (m_queue.at(i)->isSameTrack(audio)) {
            return i == 0 && m_transferring.load() ? AudioState::Saving : AudioState::Queued;
        }
    }
    return AudioState::None;
}

void SaveQueue::waitForAcceptance()
{
    m_acceptQueue->waitUntilAllOperationsAreFinished();
}

void SaveQueue::addAudioToQueue(const AudioPtr &audio)
{
    if (!audio) {
        return;
    }
    if (UserLogic::instance().onlyWifi() &&
        Reachability::reachabilityForLocalWiFi()->currentReachabilityStatus() !=
            Reachability::ReachableViaLocalLink) {
        return;
    }
    m_acceptQueue->addOperation([this, audio] { accept(audio, false); });
}

void SaveQueue::restore()
{
    QString error;
    const QVector<AudioPtr> stored = storedQueue().load(&error);
    if (!error.isEmpty()) {
        qWarning("SaveQueue: the stored downloads cannot be read: %s", qPrintable(error));
        return;
    }
    if (stored.isEmpty()) {
        return;
    }
    if (UserLogic::instance().onlyWifi() &&
        Reachability::reachabilityForLocalWiFi()->currentReachabilityStatus() !=
            Reachability::ReachableViaLocalLink) {
        qInfo("SaveQueue: %d stored downloads wait for Wi-Fi (next start)", int(stored.size()));
        return;
    }
    QVector<AudioPtr> tracks;
    tracks.reserve(stored.size());
    for (const AudioPtr &track : stored) {
        // The own list's record when it has one, so that its row follows the download.
        const AudioPtr own = AudioLogic::instance().findAudio(track->aid(), track->owner_id());
        tracks.append(own ? own : track);
    }
    qInfo("SaveQueue: %d stored downloads taken up", int(tracks.size()));
    m_acceptQueue->addOperation([this, tracks] {
        for (const AudioPtr &track : tracks) {
            if (CachedAudioLogic::instance().findAudio(track->aid(), track->owner_id())) {
                QString why;
                if (!storedQueue().remove(*track, true, &why)) {
                    qWarning("SaveQueue: %s stays stored: %s", qPrintable(track->key()),
                             qPrintable(why));
                }
                continue;
            }
            accept(track, true);
        }
    });
}

void SaveQueue::accept(const AudioPtr &audio, bool stored)
{
    // Only this serial worker adds to the queue, so a track not in it now is not in it after
    // the store's write, which is made without holding the lock the list on screen reads under.
    if (isset(*audio)) {
        return;
    }
    QString error;
    if (!stored && !storedQueue().append(*audio, &error)) {
        qWarning("SaveQueue: %s is queued for this run only: %s", qPrintable(audio->key()),
                 qPrintable(error));
    }
    qsizetype count = 0;
    {
        QMutexLocker lock(&m_mutex);
        m_failed.remove(audio->key());
        setTrackState(audio, AudioState::Queued);
        m_queue.append(audio);
        count = m_queue.size();
        qInfo("added %d, queue count %d", audio->aid(), int(count));
    }
    if (count == 1) {
        next();
    }
}

bool SaveQueue::isset(const Audio &audio) const
{
    QMutexLocker lock(&m_mutex);
    for (const AudioPtr &queued : m_queue) {
        if (queued->isSameTrack(audio)) {
            return true;
        }
    }
    return false;
}

QVector<AudioPtr> SaveQueue::queue() const
{
    QMutexLocker lock(&m_mutex);
    return m_queue;
}

AudioPtr SaveQueue::head() const
{
    QMutexLocker lock(&m_mutex);
    return m_queue.isEmpty() ? AudioPtr() : m_queue.first();
}

void SaveQueue::next()
{
    const AudioPtr first = head();
    if (!first) {
        return;
    }
    if (!Connectivity::instance().isOnline()) {
        // Offline the queue waits as it is; it goes on when the network answers again.
        m_waitingForNetwork = true;
        return;
    }
    // The check at launch may remove files of the library: no transfer writes before it ends.
    LibraryCheck::waitForLaunchCheck();
    if (!m_resolver) {
        qWarning("SaveQueue: no stream address resolver; %s waits in the queue",
                 qPrintable(first->key()));
        return;
    }
    const quint64 resolution = ++m_resolution;
    m_resolver(first, [this, resolution, first](const QUrl &url) {
        if (resolution != m_resolution.load()) {
            qInfo("SaveQueue: the address of %s came after it was cancelled; dropped",
                  qPrintable(first->key()));
            return;
        }
        save(url);
    });
}

bool SaveQueue::cancel(const Audio &audio)
{
    AudioPtr track;
    bool first = false;
    {
        QMutexLocker lock(&m_mutex);
        qsizetype index = -1;
        for (qsizetype i = 0; i < m_queue.size() && index < 0; ++i) {
            if (m_queue.at(i)->isSameTrack(audio)) {
                index = i;
            }
        }
        if (index < 0) {
            return false;
        }
        track = m_queue.at(index);
        first = index == 0;
        if (!first) {
            m_queue.removeAt(index);
        }
    }
    qInfo("SaveQueue: download of %s cancelled", qPrintable(track->key()));
    if (first && m_current) {
        // The running transfer: it ends here, without a failure and without its file.
        if (QNetworkReply *reply = m_reply) {
            m_reply = nullptr;
            disconnect(reply, nullptr, this, nullptr);
            reply->abort();
            reply->deleteLater();
        }
        m_cancelling = true;
        endTransfer(false, {});
        return true;
    }
    bool more = false;
    if (first) {
        ++m_resolution; // the address on its way is for nobody now
        QMutexLocker lock(&m_mutex);
        m_queue.removeFirst();
        more = !m_queue.isEmpty();
    }
    QString error;
    if (!storedQueue().remove(*track, true, &error)) {
        qWarning("SaveQueue: %s stays stored: %s", qPrintable(track->key()), qPrintable(error));
    }
    setTrackState(track, AudioState::None);
    emit cancelled(track);
    if (more) {
        next();
    }
    return true;
}

void SaveQueue::updateProgress()
{
    DownloadProgress *old = m_largeProgressView;
    m_largeProgressView = new DownloadProgress(this);
    emit progressViewChanged(m_largeProgressView);
    if (old) {
        old->deleteLater();
    }
}

void SaveQueue::save(const QUrl &url)
{
    const AudioPtr track = head();
    if (!track) {
        return;
    }
    if (m_reply || m_current) {
        qWarning("SaveQueue: a second address for %s while its transfer runs; ignored",
                 qPrintable(track->key()));
        return;
    }
    m_current = track;
    m_transferring = true;
    m_networkFailure = false;
    m_dataLength = -1;
    m_received = 0;
    m_failure.clear();
    updateProgress();
    setTrackState(track, AudioState::Saving);

    m_file = std::make_unique<QSaveFile>(trackFilePath(track->owner_id(), track->aid()));
    // Unbuffered: every piece goes to the disk as it arrives and a failed write shows at once.
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        endTransfer(
            false,
            QStringLiteral("cannot create %1: %2").arg(m_file->fileName(), m_file->errorString()));
        return;
    }
    // A new file would get the process's default mode: the user's library is the user's only.
    if (!m_file->setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
        endTransfer(false, QStringLiteral("cannot make %1 private: %2")
                               .arg(m_file->fileName(), m_file->errorString()));
        return;
    }

    QNetworkRequest request(url);
    request.setTransferTimeout(TransferTimeoutMs);
    m_reply = m_network->get(request);
    m_reply->setReadBufferSize(ReadBufferBytes);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &SaveQueue::onResponse);
    connect(m_reply, &QNetworkReply::readyRead, this, &SaveQueue::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &SaveQueue::onFinished);
}

void SaveQueue::onResponse()
{
    if (!m_reply || !m_failure.isEmpty()) {
        return;
    }
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        return;
    }
    if (status.toInt() != 200) {
        failNow(
            QStringLiteral("the server answered %1 %2")
                .arg(status.toInt())
                .arg(m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
        return;
    }
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    m_dataLength = length.isValid() ? length.toLongLong() : -1;
    if (m_dataLength > maximumBodyBytes(*m_current)) {
        failNow(QStringLiteral("the server announces %1 bytes, more than the %2 a track of %3 s "
                               "can take")
                    .arg(m_dataLength)
                    .arg(maximumBodyBytes(*m_current))
                    .arg(m_current->duration()));
    }
}

bool SaveQueue::writeAvailable()
{
    char chunk[WriteChunkBytes];
    while (m_reply->bytesAvailable() > 0) {
        const qint64 n = m_reply->read(chunk, WriteChunkBytes);
        if (n <= 0) {
            break;
        }
        if (m_received + n > maximumBodyBytes(*m_current)) {
            failNow(QStringLiteral("the body goes on past the %1 bytes a track of %2 s can take")
                        .arg(maximumBodyBytes(*m_current))
                        .arg(m_current->duration()));
            return false;
        }
        if (m_file->write(chunk, n) != n) {
            const int code = errno;
            failNow(QStringLiteral("cannot write %1: %2")
                        .arg(m_file->fileName(), qt_error_string(code)));
            return false;
        }
        if ((m_received + n) / WritebackBytes != m_received / WritebackBytes) {
            startWriteback(*m_file);
        }
        m_received += n;
    }
    return true;
}

void SaveQueue::onReadyRead()
{
    if (!m_reply || !m_failure.isEmpty()) {
        return;
    }
    if (m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
        onResponse(); // fails the transfer for any other status
        return;
    }
    if (!writeAvailable()) {
        return;
    }
    // The progress follows this transfer's own announced length; without one it stays at 0.
    if (m_dataLength > 0 && m_largeProgressView) {
        m_largeProgressView->setProgress(float(m_received) / float(m_dataLength), true);
    }
}

void SaveQueue::failNow(const QString &reason)
{
    if (m_failure.isEmpty()) {
        m_failure = reason;
    }
    if (m_reply && m_reply->isRunning()) {
        // Not from inside the reply's own signal: finished() follows, and with it the end of
        // the transfer; whatever arrives until then is dropped.
        QMetaObject::invokeMethod(m_reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }
}

void SaveQueue::noteConnection(QNetworkReply *reply)
{
    // The transfer tells the connectivity what it saw, as every API request does.
    UrlResponse response;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    response.statusCode = status.isValid() ? status.toInt() : 0;
    UrlError error;
    if (reply->error() != QNetworkReply::NoError) {
        error = {int(reply->error()), reply->errorString()};
    }
    Connectivity::instance().noteResult(response, error);
}

void SaveQueue::onFinished()
{
    QNetworkReply *reply = m_reply;
    if (!reply || reply != sender()) {
        return;
    }
    noteConnection(reply);
    if (m_failure.isEmpty()) {
        // These failures are the network's; one at the file names the file.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError) {
            m_failure = QStringLiteral("the transfer failed: %1").arg(reply->errorString());
            m_networkFailure = true;
        } else if (status != 200) {
            m_failure = QStringLiteral("the server answered %1").arg(status);
            m_networkFailure = true;
        } else if (writeAvailable() && m_failure.isEmpty() && m_dataLength >= 0 &&
                   m_received != m_dataLength) {
            m_failure = QStringLiteral("the body ended after %1 of %2 bytes")
                            .arg(m_received)
                            .arg(m_dataLength);
            m_networkFailure = true;
        }
    }
    m_reply = nullptr;
    reply->deleteLater();
    if (!m_failure.isEmpty()) {
        endTransfer(false, m_failure);
        return;
    }
    if (!m_file->commit()) {
        endTransfer(
            false,
            QStringLiteral("cannot write %1: %2").arg(m_file->fileName(), m_file->errorString()));
        return;
    }
    if (m_largeProgressView) {
        m_largeProgressView->setProgress(1, true);
    }
    endTransfer(true, {});
}

void SaveQueue::endTransfer(bool stored, const QString &reason)
{
    const AudioPtr track = m_current;
    const bool wasCancelled = std::exchange(m_cancelling, false);
    const QString path = m_file ? m_file->fileName() : QString();
    if (m_file && !stored) {
        m_file->cancelWriting(); // the temporary file goes with the object
    }
    m_file.reset();
    m_transferring = false;
    if (!stored && !wasCancelled && std::exchange(m_networkFailure, false) &&
        !Connectivity::instance().isOnline()) {
        // Offline is no failure of the track: it stays first in the queue and in the store,
        // and its transfer starts anew (with a fresh address) when the network answers again.
        qInfo("SaveQueue: %s waits for the network: %s", qPrintable(track->key()),
              qPrintable(scrubSecrets(reason)));
        m_current.reset();
        m_waitingForNetwork = true;
        setTrackState(track, AudioState::Queued);
        return;
    }
    if (stored) {
        // The track leaves the stored queue in the save that records it.
        storedQueue().remove(*track, false);
    }
    if (stored && !(m_recorder && m_recorder(track))) {
        QFile::remove(path);
        stored = false;
        qWarning("SaveQueue: %s was downloaded but could not be recorded; its file is removed",
                 qPrintable(track->key()));
    }
    if (!stored) {
        // A recorded track left the stored queue in the save that recorded it; any other
        // leaves it here.
        QString error;
        if (!storedQueue().remove(*track, true, &error)) {
            qWarning("SaveQueue: %s stays stored: %s", qPrintable(track->key()), qPrintable(error));
        }
        if (!wasCancelled) {
            if (!reason.isEmpty()) {
                // Qt's error texts name the URL, query included.
                qWarning("SaveQueue: download of %s failed: %s", qPrintable(track->key()),
                         qPrintable(scrubSecrets(reason)));
            }
            setFailed(*track, true);
        }
        setTrackState(track, AudioState::None);
    }
    m_current.reset();

    bool more = false;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_queue.isEmpty()) {
            m_queue.removeFirst();
        }
        more = !m_queue.isEmpty();
    }
    emit transferEnded(track, stored);
    if (wasCancelled) {
        emit cancelled(track);
    }
    if (more) {
        next();
    }
}

} // namespace tunebox
