#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace tunebox {

class OperationQueue;

// What came back from an HTTP request. A request that never got an HTTP answer (refused,
// dropped, timed out) has statusCode 0 and an error text; an answer with any status, even
// 404 or 500, is a response and carries no error. An answer whose body did not arrive whole
// (the connection ended early, fewer bytes than its Content-Length) or that is larger than the
// limit is a connection failure all the same: it has an error text and no body.
struct UrlResponse
{
    QUrl url;
    int statusCode = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
};

struct UrlError
{
    int code = 0; // QNetworkReply::NetworkError
    QString description;
    bool isError() const { return code != 0; }
};

// Sends GET requests from a network thread of its own and delivers each completion on the
// caller's queue, exactly once. Error texts never carry the credentials of the URL.
class UrlLoader
{
public:
    using Completion =
        std::function<void(const UrlResponse &, const QByteArray &body, const UrlError &)>;

    static constexpr int DefaultTimeoutMs = 60000;
    // Bodies beyond this are refused unread, so that a forged answer cannot exhaust memory.
    static constexpr qint64 MaxBodyBytes = 16 * 1024 * 1024;

    static void sendAsynchronousRequest(const QUrl &url, std::shared_ptr<OperationQueue> queue,
                                        Completion completion, int timeoutMs = DefaultTimeoutMs);
};

} // namespace tunebox
