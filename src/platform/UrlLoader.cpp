#include "platform/UrlLoader.h"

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
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, queue, completion] {
            UrlResponse response;
            response.url = reply->url();
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            response.statusCode = status.isValid() ? status.toInt() : 0;
            response.headers = reply->rawHeaderPairs();
            UrlError error;
            if (response.statusCode == 0 && reply->error() != QNetworkReply::NoError) {
                error.code = reply->error();
                // Qt names the URL in its error texts: keep the credentials out.
                error.description = scrubSecrets(reply->errorString());
            }
            const QByteArray body = reply->readAll();
            reply->deleteLater();
            queue->addOperation(
                [completion, response, body, error] { completion(response, body, error); });
        });
    });
}

} // namespace tunebox
