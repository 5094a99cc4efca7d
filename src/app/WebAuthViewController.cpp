/*
 * Drives the sign-in screen's web page: each appearance calls the user logout and asks for the
 * authorize URL, and each finished load is checked against the redirect page. A redirect carrying
 * a usable token, secret and numeric user id creates the session, then waits for the first audio
 * request before the main screen becomes the root. A failed page load shows the failed state, pops
 * to the root and retries on a single-shot timer; refusals and unusable redirects ask again at
 * once. The loading, failed and web-view-shown flags emit their signals only when they change.
 */
#include "app/WebAuthViewController.h"

#include "app/AppDelegate.h"
#include "app/NavigationController.h"
#include "app/URLParser.h"
#include "app/UserLogic.h"
#include "app/WebProfile.h"
#include "catalogue/AudioLogic.h"
#include "platform/Config.h"
#include "platform/LogScrub.h"

#include <QPointer>
#include <QtDebug>

namespace tunebox {

namespace {
// Delay before a failed page load asks for the authorize page again.
constexpr int kDefaultRetryMs = 5000;

// A token or secret as the network issues it: not empty, decoded whole (no escape that was not
// UTF-8) and without control characters, which would be stored and sent garbled.
bool isUsableCredential(const QString &value)
{
    if (value.isEmpty()) {
        return false;
    }
    for (const QChar c : value) {
        if (c == QChar::ReplacementCharacter || c.category() == QChar::Other_Control) {
            return false;
        }
    }
    return true;
}
} // namespace

WebAuthViewController::WebAuthViewController(QObject *parent)
    : ViewController(QUrl(QStringLiteral("qrc:/Tunebox/WebAuthViewController.qml")), parent)
{
    setTitle(qtTrId("AUTH"));
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setInterval(kDefaultRetryMs);
    connect(&m_retryTimer, &QTimer::timeout, this, &WebAuthViewController::retry);
}

void WebAuthViewController::loadView()
{
    setUpWebProfile();
}

void WebAuthViewController::viewDidAppear()
{
    // Every appearance calls the user logout first, and clears the wait flag so that retries work
    // again.
    UserLogic::instance().logout();
    m_waitingForFirstRequest = false;
    loadAuthorizeRequest();
}

void WebAuthViewController::viewDidDisappear()
{
    setLoading(false);
    m_retryTimer.stop();
}

void WebAuthViewController::loadAuthorizeRequest()
{
    // Any pending retry is cancelled, so a load started here is not followed by a second one from
    // the timer.
    m_retryTimer.stop();
    setFailed(false);
    m_requestUrl = QUrl(Config::current().authorizeUrl());
    emit loadRequested();
}

void WebAuthViewController::retry()
{
    // After a good redirect the session waits for the first audio request; a retry then would
    // reload the authorize page under it.
    if (m_waitingForFirstRequest) {
        return;
    }
    loadAuthorizeRequest();
}

void WebAuthViewController::webViewDidStartLoad()
{
    setLoading(true);
}

void WebAuthViewController::webViewDidFinishLoad(const QUrl &url)
{
    setLoading(false);
    // Hidden before the check, so a redirect page carrying the token is never shown; any other
    // page is shown again below.
    setWebViewShown(false);
    const std::optional<QString> fragment =
        redirectFragment(url, Config::current().redirectMarker());
    if (!fragment) {
        setWebViewShown(true);
        return;
    }
    const URLParser parser(*fragment);
    if (parser.variables().contains(QStringLiteral("error"))) {
        qInfo("Sign-in: the network refused access (%s); asking again",
              qPrintable(parser.valueForVariable(QStringLiteral("error"))));
        loadAuthorizeRequest();
        return;
    }
    const std::optional<Session> session = sessionFrom(parser);
    if (!session) {
        qWarning("Sign-in: the redirect lacks a usable token, secret or numeric user id; asking "
                 "again");
        loadAuthorizeRequest();
        return;
    }
    UserLogic::instance().createUserWithToken(session->token, session->secret, session->uid);
    m_waitingForFirstRequest = true;
    // The callback may run after this screen is deleted; the guard then skips it.
    QPointer<WebAuthViewController> self(this);
    AudioLogic::instance().firstRequest([self] {
        if (self) {
            self->loaded();
        }
    });
}

void WebAuthViewController::webViewDidFailLoad(const QString &error, int errorCode)
{
    constexpr int kAborted = -3;
    // A load that ends with kAborted changes nothing and starts no retry.
    if (errorCode == kAborted) {
        return;
    }
    qWarning("Sign-in: a page could not be loaded: %s", qPrintable(scrubSecrets(error)));
    setLoading(false);
    setWebViewShown(false);
    setFailed(true);
    if (NavigationController *navigation = navigationController()) {
        navigation->popToRootViewControllerAnimated(true);
    }
    // With the default interval the authorize page is asked for again after 5000 ms, unless the
    // screen disappears first.
    m_retryTimer.start();
}

void WebAuthViewController::loaded()
{
    m_waitingForFirstRequest = false;
    AppDelegate &delegate = AppDelegate::instance();
    if (NavigationController *navigation = delegate.navigationController()) {
        navigation->setRootViewController(delegate.returnOrCreateMainViewController());
    }
}

std::optional<QString> WebAuthViewController::redirectFragment(const QUrl &url,
                                                               const QString &marker)
{
    const QUrl page(marker);
    // An explicit default port names the same page as none.
    auto port = [](const QUrl &u) {
        const QString scheme = u.scheme();
        return u.port(scheme == QLatin1String("https")  ? 443
                      : scheme == QLatin1String("http") ? 80
                                                        : -1);
    };
    if (!url.isValid() || !page.isValid() || url.scheme() != page.scheme() ||
        url.host() != page.host() || port(url) != port(page) || url.path() != page.path() ||
        !url.userInfo().isEmpty()) {
        return std::nullopt;
    }
    // Fully encoded, so that an escaped "&" or "=" inside a value survives the split.
    return url.fragment(QUrl::FullyEncoded);
}

std::optional<WebAuthViewController::Session>
WebAuthViewController::sessionFrom(const URLParser &fragment)
{
    Session session;
    session.token = fragment.valueForVariable(QStringLiteral("access_token"));
    session.secret = fragment.valueForVariable(QStringLiteral("secret"));
    bool numeric = false;
    // toInt sets numeric to false for an empty or non-numeric id such as "12a", which rejects the
    // session.
    session.uid = fragment.valueForVariable(QStringLiteral("user_id")).toInt(&numeric);
    if (!isUsableCredential(session.token) || !isUsableCredential(session.secret) || !numeric) {
        return std::nullopt;
    }
    return session;
}

void WebAuthViewController::setWebViewShown(bool shown)
{
    if (m_webViewShown != shown) {
        m_webViewShown = shown;
        emit webViewShownChanged();
    }
}

void WebAuthViewController::setLoading(bool loading)
{
    if (m_loading != loading) {
        m_loading = loading;
        emit loadingChanged();
    }
}

void WebAuthViewController::setFailed(bool failed)
{
    if (m_failed != failed) {
        m_failed = failed;
        emit failedChanged();
    }
}

} // namespace tunebox
