#include "platform/UrlLoader.h"

#include "platform/Dispatch.h"
#include "platform/LogScrub.h"
#include "platform/OperationQueue.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>

namespace tunebox {

namespace {

// One thread with one access manager serves every request; completions leave it at once.
class NetworkThread
{
public:
    static NetworkThread &instance()
    {
        static NetworkThread *t = new NetworkThread;
        return *t;
    }

    QObject *context() const { return m_context; }
    QNetworkAccessManager *manager() const { return m_manager; }

private:
    NetworkThread()
    {
        m_thread.setObjectName(QStringLiteral("network"));
        m_thread.start();
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            m_context, [this] { m_manager = new QNetworkAccessManager(m_context); },
            Qt::BlockingQueuedConnection);
    }

    QThread m_thread;
    QObject *m_context = nullptr;
    QNetworkAccessManager *m_manager = nullptr;
};

// Drops references on the global pool: neither on the queue's own thread, where its
// destructor would wait for itself, nor on the network thread. By the time both references
// are gone the completion has ended, so that destructor does not wait for it.
void releaseElsewhere(std::shared_ptr<OperationQueue> queue, UrlLoader::Completion completion)
{
    dispatchGlobal([queue = std::move(queue), completion = std::move(completion)]() mutable {
        completion = nullptr;
        queue.reset();
    });
}

// Connection-level errors: no whole answer came. Qt also sets an error of its own for every
// status of 400 or more (content, server and proxy-authentication errors), although that
// answer came whole.
bool isTransportError(QNetworkReply::NetworkError code)
{
    return (code > QNetworkReply::NoError && code < QNetworkReply::ProxyConnectionRefusedError) ||
           (code >= QNetworkReply::ProxyConnectionRefusedError &&
            code < QNetworkReply::ContentAccessDenied &&
            code != QNetworkReply::ProxyAuthenticationRequiredError) ||
           code == QNetworkReply::ProtocolFailure;
}

// Why a finished reply does not count as a whole answer; no error when it does.
UrlError failureOf(QNetworkReply *reply, int status, qint64 received, bool tooLarge)
{
    if (tooLarge) {
        return {QNetworkReply::OperationCanceledError,
                QStringLiteral("refused: the answer is larger than %1 bytes")
                    .arg(UrlLoader::MaxBodyBytes)};
    }
    const QNetworkReply::NetworkError code = reply->error();
    if (code != QNetworkReply::NoError && (status < 400 || isTransportError(code))) {
        // Qt names the URL in its error texts: keep the credentials out.
        return {code, scrubSecrets(reply->errorString())};
    }
    // A body that Qt decoded no longer has the length that was announced for it.
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const bool hasBody = status >= 200 && status != 204 && status != 304;
    if (hasBody && length.isValid() && (encoding.isEmpty() || encoding == "identity") &&
        received < length.toLongLong()) {
        return {QNetworkReply::RemoteHostClosedError,
                QStringLiteral("the answer ended after %1 of %2 bytes")
                    .arg(received)
                    .arg(length.toLongLong())};
    }
    return {};
}

} // namespace

void UrlLoader::sendAsynchronousRequest(const QUrl &url, std::shared_ptr<OperationQueue> queue,
                                        Completion completion, int timeoutMs)
{
    NetworkThread &net = NetworkThread::instance();
    QMetaObject::invokeMethod(net.context(), [url, queue = std::move(queue),
                                              completion = std::move(completion), timeoutMs,
                                              &net]() mutable {
        QNetworkRequest request(url);
        request.setTransferTimeout(timeoutMs);
        QNetworkReply *reply = net.manager()->get(request);

        // An answer over the limit is aborted as soon as it shows, not read to its end.
        auto tooLarge = std::make_shared<bool>(false);
        auto refuseBeyondLimit = [reply, tooLarge](qint64 bytes) {
            if (bytes > MaxBodyBytes && !*tooLarge) {
                *tooLarge = true;
                // Not from inside the reply's own signal; finished() follows the abort.
                QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
            }
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuseBeyondLimit] {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            refuseBeyondLimit(length.isValid() ? length.toLongLong() : 0);
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, refuseBeyondLimit] {
            refuseBeyondLimit(reply->bytesAvailable());
        });

        QObject::connect(reply, &QNetworkReply::finished, reply,
                         [reply, tooLarge, queue = std::move(queue),
                          completion = std::move(completion)]() mutable {
                             UrlResponse response;
                             response.url = reply->url();
                             const QVariant status =
                                 reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                             response.statusCode = status.isValid() ? status.toInt() : 0;
                             response.headers = reply->rawHeaderPairs();
                             QByteArray body = *tooLarge ? QByteArray() : reply->readAll();
                             const bool overLimit = *tooLarge || body.size() > MaxBodyBytes;
                             const UrlError error =
                                 failureOf(reply, response.statusCode, body.size(), overLimit);
                             if (error.isError()) {
                                 body.clear(); // a part of an answer is no answer
                             }
                             reply->deleteLater();
                             // The operation gets its own reference to the queue, and no reference
                             // is dropped on this thread: where the last one of a private queue
                             // drops, its destructor waits for the running completion, and here
                             // that would hold up every other request.
                             queue->addOperation([queue, completion = std::move(completion),
                                                  response, body, error]() mutable {
                                 completion(response, body, error);
                                 releaseElsewhere(std::move(queue), std::move(completion));
                             });
                             releaseElsewhere(std::move(queue), {});
                         });
    });
}

} // namespace tunebox
