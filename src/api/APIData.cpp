/*
 * Builds one signed GET request for the API from a method name, its parameters and the token and
 * secret kept in the preferences. The constructor settles the parameter list once, with the stored
 * token at its end. signedText gives the unescaped text, buildSig hashes it together with the
 * secret, and buildRequest joins the escaped URL with that signature. The token is read only at
 * construction, but the secret is read again at every build.
 */
#include "api/APIData.h"

#include "api/CryptoUtils.h"
#include "platform/Config.h"
#include "platform/OperationQueue.h"
#include "platform/Preferences.h"

namespace tunebox {

namespace {
const QString kAccessToken = QStringLiteral("access_token");
const QString kSecret = QStringLiteral("secret");
} // namespace

APIData::APIData(const QString &method, Preferences &user, ApiParams params,
                 std::shared_ptr<OperationQueue> queue)
    : m_method(method), m_user(user), m_params(std::move(params))
{
    setQueue(std::move(queue));
    const QString token = m_user.stringForKey(kAccessToken);
    // Every caller-given access_token is dropped, and i-- makes the loop look again at the index
    // that the next pair moved into. For example [a, access_token, b] becomes [a, b,
    // access_token=stored].
    for (qsizetype i = 0; i < m_params.size(); ++i) {
        if (m_params.at(i).first == kAccessToken) {
            m_params.removeAt(i--);
        }
    }
    // The stored token is appended even when it is empty; hasSession is what refuses to send
    // without one.
    m_params.append({kAccessToken, token});
}

void APIData::setQueue(std::shared_ptr<OperationQueue> queue)
{
    // A null queue gets a fresh queue of its own, so m_queue is never null after construction.
    m_queue = queue ? std::move(queue) : std::make_shared<OperationQueue>();
}

bool APIData::hasSession() const
{
    return !m_user.stringForKey(kAccessToken).isEmpty() && !m_user.stringForKey(kSecret).isEmpty();
}

QString APIData::signedText() const
{
    QString text = QStringLiteral("/method/%1?").arg(m_method);
    for (const auto &[key, value] : m_params) {
        text += key + QLatin1Char('=') + value.toString() + QLatin1Char('&');
    }
    // For "audio.get" with no parameters this leaves "/method/audio.get"; with one pair,
    // "/method/audio.get?count=1".
    text.chop(1); // the last "&", or the "?" when there are no parameters
    return text;
}

QString APIData::buildSig(const QString &text) const
{
    return CryptoUtils::md5(text + m_user.stringForKey(kSecret));
}

QString APIData::buildRequest() const
{
    // Keys and values are escaped one by one, so that "&", "=", "+" or "#" in a search text
    // reach the server as typed; the signature covers the unescaped text.
    QString url = Config::current().apiBase + QStringLiteral("/method/") +
                  urlEncodeQueryComponent(m_method) + QLatin1Char('?');
    for (const auto &[key, value] : m_params) {
        url += urlEncodeQueryComponent(key) + QLatin1Char('=') +
               urlEncodeQueryComponent(value.toString()) + QLatin1Char('&');
    }
    // The signature is appended unescaped and last, after the final "&" left by the loop.
    url += QStringLiteral("sig=") + buildSig(signedText());
    return url;
}

} // namespace tunebox
