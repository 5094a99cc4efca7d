#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <memory>

namespace tunebox {

class OperationQueue;
class Preferences;

// The API methods the application calls.
namespace ApiMethod {
inline const QString FirstRequest = QStringLiteral("execute.firstRequest");
inline const QString AudioGet = QStringLiteral("audio.get");
inline const QString AudioGetRecommendations = QStringLiteral("audio.getRecommendations");
inline const QString AudioGetById = QStringLiteral("audio.getById");
inline const QString AudioSearch = QStringLiteral("audio.search");
inline const QString StatusSet = QStringLiteral("status.set");
inline const QString AudioSetBroadcast = QStringLiteral("audio.setBroadcast");
} // namespace ApiMethod

// Request parameters in the order they are sent and signed. Values are written by their text
// form (numbers in decimal).
using ApiParams = QList<QPair<QString, QVariant>>;

// One call of the API: the method, its parameters, the store holding the session and the queue
// on which the reply is delivered. It turns itself into one signed GET URL.
class APIData
{
public:
    // The stored access token joins the parameters (last, or in place of one the caller gave).
    // No queue: a new private concurrent queue.
    APIData(const QString &method, Preferences &user, ApiParams params,
            std::shared_ptr<OperationQueue> queue = nullptr);

    QString method() const { return m_method; }
    const ApiParams &params() const { return m_params; }
    Preferences &user() const { return m_user; }
    std::shared_ptr<OperationQueue> queue() const { return m_queue; }
    void setQueue(std::shared_ptr<OperationQueue> queue);

    // True when the store holds both a token and a secret: only then can a request be signed.
    bool hasSession() const;

    // The complete URL: API base, "/method/<name>?", the escaped k=v pairs joined by "&", then
    // "sig=" and the signature of the unescaped text.
    QString buildRequest() const;
    // The text the signature covers: "/method/<name>?k=v&k=v", unescaped, in sending order.
    QString signedText() const;
    // MD5 of the text followed directly by the stored secret.
    QString buildSig(const QString &text) const;

private:
    QString m_method;
    Preferences &m_user;
    ApiParams m_params;
    std::shared_ptr<OperationQueue> m_queue;
};

} // namespace tunebox
