#include "offline/SaveQueue.h"

#include "app/UserLogic.h"
#include "catalogue/AudioLogic.h"
#include "catalogue/ILogicController.h"
#include "offline/CachedAudioLogic.h"
#include "offline/CircularProgress.h"
#include "offline/LibraryCheck.h"
#include "offline/TrackFiles.h"
#include "platform/Dispatch.h"
#include "platform/LogScrub.h"
#include "platform/OperationQueue.h"
#include "platform/Reachability.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QtDebug>
#include <QThread>

#include <cerrno>

namespace tunebox {

namespace {

// The platform's default request time-out: a connection that stays silent this long fails.
constexpr int TransferTimeoutMs = 60000;
// How much of the body the network layer may hold before it has been written out.
constexpr qint64 ReadBufferBytes = 4 * 1024 * 1024;
// The size of one write to the file.
constexpr qint64 WriteChunkBytes = 1024 * 1024;

// State changes the user must see go through the list on screen, which redraws the row.
void updateAudioState(const AudioPtr &audio, int state)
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
    static SaveQueue *queue = new SaveQueue;
    return *queue;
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
    m_acceptQueue->addOperation([this, audio] { accept(audio); });
}

void SaveQueue::accept(const AudioPtr &audio)
{
    qsizetype count = 0;
    {
        QMutexLocker lock(&m_mutex);
        for (const AudioPtr &queued : std::as_const(m_queue)) {
            if (queued->isSameTrack(*audio)) {
                return;
            }
        }
        updateAudioState(audio, AudioStateQueued);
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
    // The check at launch may remove files of the library: no transfer writes before it ends.
    LibraryCheck::waitForLaunchCheck();
    if (!m_resolver) {
        qWarning("SaveQueue: no stream address resolver; %s waits in the queue",
                 qPrintable(first->key()));
        return;
    }
    m_resolver(first, [this](const QUrl &url) { save(url); });
}

void SaveQueue::updateProgress()
{
    CircularProgress *old = m_largeProgressView;
    m_largeProgressView = new CircularProgress(this);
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
    m_dataLength = -1;
    m_received = 0;
    m_failure.clear();
    updateProgress();
    updateAudioState(track, AudioStateSaving);

    m_file = std::make_unique<QSaveFile>(trackFilePath(track->owner_id(), track->aid()));
    // Unbuffered: every piece goes to the disk as it arrives and a failed write shows at once.
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        endTransfer(
            false,
            QStringLiteral("cannot create %1: %2").arg(m_file->fileName(), m_file->errorString()));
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
}

bool SaveQueue::writeAvailable()
{
    while (m_reply->bytesAvailable() > 0) {
        const QByteArray chunk = m_reply->read(WriteChunkBytes);
        const qint64 n = chunk.size();
        if (n <= 0) {
            break;
        }
        if (m_file->write(chunk) != n) {
            const int code = errno;
            failNow(QStringLiteral("cannot write %1: %2")
                        .arg(m_file->fileName(), qt_error_string(code)));
            return false;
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

void SaveQueue::onFinished()
{
    QNetworkReply *reply = m_reply;
    if (!reply || reply != sender()) {
        return;
    }
    if (m_failure.isEmpty()) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError) {
            m_failure = QStringLiteral("the transfer failed: %1").arg(reply->errorString());
        } else if (status != 200) {
            m_failure = QStringLiteral("the server answered %1").arg(status);
        } else if (writeAvailable() && m_failure.isEmpty() && m_dataLength >= 0 &&
                   m_received != m_dataLength) {
            m_failure = QStringLiteral("the body ended after %1 of %2 bytes")
                            .arg(m_received)
                            .arg(m_dataLength);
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
    const QString path = m_file ? m_file->fileName() : QString();
    if (m_file && !stored) {
        m_file->cancelWriting(); // the temporary file goes with the object
    }
    m_file.reset();
    if (stored && !(m_recorder && m_recorder(track))) {
        QFile::remove(path);
        stored = false;
        qWarning("SaveQueue: %s was downloaded but could not be recorded; its file is removed",
                 qPrintable(track->key()));
    }
    if (!stored) {
        if (!reason.isEmpty()) {
            // Qt's error texts name the URL, query included.
            qWarning("SaveQueue: download of %s failed: %s", qPrintable(track->key()),
                     qPrintable(scrubSecrets(reason)));
        }
        updateAudioState(track, AudioStateNone);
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
    if (more) {
        next();
    }
}

} // namespace tunebox
