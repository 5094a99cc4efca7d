/*
 * Sends signed API calls and looks into their replies for API errors. executeRequestWithData
 * refuses to send without a stored session and hands the caller a NoSessionError on the call's
 * queue. Otherwise it sends the call; in the reply callback it hides the activity indicator,
 * reports the outcome to Connectivity, inspects the body or logs the connection error, and only
 * then runs the caller's block. inspectReply signs the user out on the invalid-session code and
 * logs the error after withoutCredentials has masked every credential in it.
 */
#include "api/APIRequest.h"

#include "api/APIData.h"
#include "api/Connectivity.h"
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

bool isCredentialKey(const QString &key)
{
    return key == QLatin1String("access_token") || key == QLatin1String("sig") ||
           key == QLatin1String("secret");
}

// The network echoes the request's parameters in its errors, normally as "request_params", an
// array of {"key", "value"} pairs. Wherever a reply puts such a pair, or a member named after a
// credential, its value stays out of the log. The depth is bounded by the JSON parser's limit.
QJsonValue withoutCredentials(const QJsonValue &value)
{
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            array.replace(i, withoutCredentials(array.at(i)));
        }
        return array;
    }
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        // An object whose "key" names a credential is an echoed parameter pair, so its "value" is
        // hidden. {"key":"access_token","value":"abc"} logs "<hidden>",
        // {"key":"count","value":"1"} stays as it is, and {"secret":"x"} is hidden by its member
        // name.
        const bool pair = isCredentialKey(object.value(QLatin1String("key")).toString());
        for (auto it = object.begin(); it != object.end(); ++it) {
            if ((pair && it.key() == QLatin1String("value")) || isCredentialKey(it.key())) {
                it.value() = QStringLiteral("<hidden>");
            } else {
                // Any other member is searched again, so pairs nested at any depth are masked too.
                it.value() = withoutCredentials(it.value());
            }
        }
        return object;
    }
    return value;
}

} // namespace

int APIRequest::inspectReply(const QByteArray &body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    // Invalid JSON, a top-level array and an object without "error" all return -1 without logging.
    if (!doc.isObject() || !doc.object().contains(QLatin1String("error"))) {
        return -1; // success, or not JSON: nothing to inspect
    }
    const QJsonValue error = doc.object().value(QLatin1String("error"));
    // An error that is not an object, or has no numeric error_code, yields 0, which neither signs
    // out nor counts as -1.
    const int code = error.toObject().value(QLatin1String("error_code")).toInt(0);
    if (code == kInvalidSession) {
        if (ApplicationShell *shell = ApplicationShell::installed()) {
            shell->logout();
        } else {
            qWarning("APIRequest: the session is no longer valid, but no shell can sign out");
        }
    }
    const QJsonValue clean = withoutCredentials(error);
    // QJsonDocument holds only an object or an array, so an error that is a string or a number is
    // logged wrapped in a one-element array.
    const QByteArray logged = clean.isObject()
                                  ? QJsonDocument(clean.toObject()).toJson(QJsonDocument::Compact)
                                  : QJsonDocument(QJsonArray{clean}).toJson(QJsonDocument::Compact);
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
        // The error is posted to the queue rather than passed to the block at once, so the block
        // still runs later on data's queue, as it does when a request is sent. Connectivity is not
        // told, and the report log is not written.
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
            // Every outcome reaches Connectivity, successes included, before the caller's block
            // sees it.
            Connectivity::instance().noteResult(response, error);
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
