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
// 404 or 500, is a response and carries no error.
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
// caller's queue, exactly once.
class UrlLoader
{
public:
    using Completion =
        std::function<void(const UrlResponse &, const QByteArray &body, const UrlError &)>;

    static constexpr int DefaultTimeoutMs = 60000;

    static void sendAsynchronousRequest(const QUrl &url, std::shared_ptr<OperationQueue> queue,
                                        Completion completion, int timeoutMs = DefaultTimeoutMs);
};

} // namespace tunebox
