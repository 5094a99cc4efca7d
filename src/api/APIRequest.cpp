#include "api/APIRequest.h"

#include "api/APIData.h"
#include "api/NetworkActivityIndicator.h"
#include "platform/ApplicationShell.h"
#include "platform/OperationQueue.h"
#include "platform/UsageReporter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

namespace tunebox {

namespace {

constexpr int kInvalidSession = 5;

// The network echoes the request's parameters in its errors; the credentials among them stay
// out of the log.
QJsonObject withoutCredentials(QJsonObject error)
{
    QJsonArray params = error.value(QLatin1String("request_params")).toArray();
    for (qsizetype i = 0; i < params.size(); ++i) {
        QJsonObject p = params.at(i).toObject();
        const QString key = p.value(QLatin1String("key")).toString();
        if (key == QLatin1String("access_token") || key == QLatin1String("sig")) {
            p.insert(QStringLiteral("value"), QStringLiteral("<hidden>"));
            params.replace(i, p);
        }
    }
    if (!params.isEmpty()) {
        error.insert(QStringLiteral("request_params"), params);
    }
    return error;
}

} // namespace

int APIRequest::inspectReply(const QByteArray &body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject() || !doc.object().contains(QLatin1String("error"))) {
        return -1; // success, or not JSON: nothing to inspect
    }
    const QJsonValue error = doc.object().value(QLatin1String("error"));
    const int code = error.toObject().value(QLatin1String("error_code")).toInt(0);
    if (code == kInvalidSession) {
        if (ApplicationShell *shell = ApplicationShell::installed()) {
            shell->logout();
        } else {
            qWarning("APIRequest: the session is no longer valid, but no shell can sign out");
        }
    }
    const QByteArray logged =
        error.isObject()
            ? QJsonDocument(withoutCredentials(error.toObject())).toJson(QJsonDocument::Compact)
            : QJsonDocument(QJsonArray{error}).toJson(QJsonDocument::Compact);
    UsageReporter::instance().log(QString::fromUtf8(logged));
    return code;
}

void APIRequest::executeRequestWithData(std::shared_ptr<APIData> data, Block block)
{
    const std::shared_ptr<OperationQueue> queue = data->queue();
    if (!data->hasSession()) {
        qWarning("APIRequest: %s not sent: no access token or secret is stored",
                 qPrintable(data->method()));
        UrlError error{NoSessionError, QStringLiteral("not signed in: no session is stored")};
        queue->addOperation([block = std::move(block), error] { block({}, {}, error); });
        return;
    }

    NetworkActivityIndicator::instance().setVisible(true);
    const QUrl url(data->buildRequest());
    const QString method = data->method();
    UrlLoader::sendAsynchronousRequest(
        url, queue,
        [block = std::move(block), method](const UrlResponse &response, const QByteArray &body,
                                           const UrlError &error) {
            NetworkActivityIndicator::instance().setVisible(false);
            if (!error.isError()) {
                inspectReply(body);
            } else {
                UsageReporter::instance().log(
                    QStringLiteral("%1: %2").arg(method, error.description));
            }
            block(response, body, error);
        });
}

} // namespace tunebox
