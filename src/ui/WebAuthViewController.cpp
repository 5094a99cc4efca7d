/*
 * Drives the sign-in screen. Each appearance signs out, clears the network lists and asks the view
 * to load the authorize address with a fresh random state. The view reports navigations and loads
 * back: acceptNavigation keeps only the redirect page and the configured sign-in origins inside
 * the web view. When the redirect page finishes loading, its fragment must carry the same state,
 * no error, and a usable token, secret and numeric user id; then the session is created, and the
 * main screen follows once the first catalogue request answers. A failed load pops to the root and
 * retries on a timer.
 */
#include "ui/WebAuthViewController.h"

#include "app/WebProfile.h"
#include "catalogue/AudioLogic.h"
#include "catalogue/KeptTracks.h"
#include "catalogue/RecommendsAudio.h"
#include "platform/ApplicationShell.h"
#include "platform/Config.h"
#include "platform/LogScrub.h"
#include "session/UserLogic.h"
#include "ui/NavigationController.h"
#include "ui/URLParser.h"

#include <QDesktopServices>
#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>
#include <QtDebug>

namespace tunebox {

namespace {
// Messages below warning are off by default, so the page's console output, logged at debug level,
// stays hidden unless the category is enabled.
Q_LOGGING_CATEGORY(lcSignInPage, "tunebox.signin.page", QtWarningMsg)

constexpr int kDefaultRetryMs = 5000;

// A token or secret as the network issues it: not empty, decoded whole (no escape that was not
// UTF-8) and without control characters, which would be stored and sent garbled.
bool isUsableCredential(const QString &value)
{
    if (value.isEmpty()) {
        return false;
    }
    for (const QChar c : value) {
        // U+FFFD stands where the percent-decoded bytes were not valid UTF-8.
        if (c == QChar::ReplacementCharacter || c.category() == QChar::Other_Control) {
            return false;
        }
    }
    return true;
}

// 128 random bits from the system's source, as hex.
QString freshState()
{
    // Four 32-bit words give 128 bits, which hex-encode to 32 characters.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(words), sizeof(words)).toHex());
}

int defaultPort(const QUrl &u)
{
    const QString scheme = u.scheme();
    return u.port(scheme == QLatin1String("https")  ? 443
                  : scheme == QLatin1String("http") ? 80
                                                    : -1);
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
    // Runs on every appearance, so returning to this screen always ends the current session.
    UserLogic::instance().logout();
    // The signed-out user's network lists go as well: the rows in memory and the lists kept
    // for a start without the network. Whoever signs in next sees none of them.
    AudioLogic::instance().forgetRows();
    RecommendsAudio::instance().forgetRows();
    if (KeptTracks *kept = KeptTracks::installed()) {
        kept->clear();
    }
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
    m_retryTimer.stop();
    setFailed(false);
    // A new state for each request, so a redirect that answers an earlier request fails the
    // comparison in webViewDidFinishLoad.
    m_state = freshState();
    // Appends with "&", so the configured address must already carry a query.
    m_requestUrl = QUrl(Config::current().authorizeUrl() + QStringLiteral("&state=") + m_state);
    emit loadRequested();
}

void WebAuthViewController::retry()
{
    // After a successful sign-in, a timer firing before the first request answers does not load
    // the sign-in page again.
    if (m_waitingForFirstRequest) {
        return;
    }
    loadAuthorizeRequest();
}

bool WebAuthViewController::acceptNavigation(const QUrl &url)
{
    const Config &config = Config::current();
    // The redirect page is let through so that its load finishes and webViewDidFinishLoad can read
    // its fragment.
    if (redirectFragment(url, config.redirectMarker())) {
        return true;
    }
    const QList<QUrl> origins = config.signInOrigins();
    for (const QUrl &origin : origins) {
        if (sameOrigin(url, origin)) {
            return true;
        }
    }
    const QString scheme = url.scheme();
    // Both branches return false, so the web view stays on its page; only web links reach the
    // desktop browser.
    if (scheme == QLatin1String("https") || scheme == QLatin1String("http")) {
        qInfo("Sign-in: %s is not a sign-in page; opening it in the browser",
              qPrintable(scrubSecrets(url.toString())));
        QDesktopServices::openUrl(url);
    } else {
        qWarning("Sign-in: a page tried to open %s; refused",
                 qPrintable(scrubSecrets(url.toString())));
    }
    return false;
}

void WebAuthViewController::webViewDidStartLoad()
{
    setLoading(true);
}

void WebAuthViewController::webViewDidFinishLoad(const QUrl &url)
{
    setLoading(false);
    // Hidden first and shown again only for pages other than the redirect, so the redirect page,
    // whose address carries the credentials, stays hidden.
    setWebViewShown(false);
    const std::optional<QString> fragment =
        redirectFragment(url, Config::current().redirectMarker());
    if (!fragment) {
        setWebViewShown(true);
        return;
    }
    const URLParser parser(*fragment);
    const QString state = parser.valueForVariable(QStringLiteral("state"));
    // An empty m_state means this sign-in's state was already taken, so a repeated redirect with
    // the old state is refused as well.
    if (m_state.isEmpty() || state != m_state) {
        qWarning("Sign-in: a redirect without the state this sign-in sent; ignored, asking again");
        loadAuthorizeRequest();
        return;
    }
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
    // Cleared before the session is made, so the same redirect cannot be accepted twice.
    m_state.clear(); // taken once
    UserLogic::instance().createUserWithToken(session->token, session->secret, session->uid);
    m_waitingForFirstRequest = true;
    // The callback checks the guarded pointer, so an answer that arrives after this screen is
    // destroyed does nothing.
    QPointer<WebAuthViewController> self(this);
    AudioLogic::instance().firstRequest([self] {
        if (self) {
            self->loaded();
        }
    });
}

void WebAuthViewController::webViewConsoleMessage(const QString &message, int line,
                                                  const QString &source)
{
    qCDebug(lcSignInPage, "%s:%d: %s", qPrintable(scrubSecrets(source)), line,
            qPrintable(scrubSecrets(message)));
}

void WebAuthViewController::webViewDidStopLoad()
{
    setLoading(false);
}

void WebAuthViewController::webViewDidFailLoad(const QString &error, int errorCode)
{
    constexpr int kAborted = -3;
    // A load ending with the code named kAborted is ignored: no warning, no failure mark and no
    // retry.
    if (errorCode == kAborted) {
        return;
    }
    qWarning("Sign-in: a page could not be loaded: %s", qPrintable(scrubSecrets(error)));
    setLoading(false);
    setWebViewShown(false);
    setFailed(true);
    // Back to the root screen, then a fresh authorize request after kDefaultRetryMs (5000 ms),
    // unless the timer is stopped first.
    if (NavigationController *navigation = navigationController()) {
        navigation->popToRootViewControllerAnimated(true);
    }
    m_retryTimer.start();
}

void WebAuthViewController::loaded()
{
    m_waitingForFirstRequest = false;
    // Without an installed shell, only the waiting flag is cleared.
    if (ApplicationShell *shell = ApplicationShell::installed()) {
        shell->showMainScreen();
    }
}

std::optional<QString> WebAuthViewController::redirectFragment(const QUrl &url,
                                                               const QString &marker)
{
    const QUrl page(marker);
    // Scheme, host, effective port and path must match the marker, and any user info rejects the
    // address; the query is not compared.
    if (!sameOrigin(url, page) || url.path() != page.path() || !url.userInfo().isEmpty()) {
        return std::nullopt;
    }
    // Fully encoded, so that an escaped "&" or "=" inside a value survives the split.
    return url.fragment(QUrl::FullyEncoded);
}

bool WebAuthViewController::sameOrigin(const QUrl &a, const QUrl &b)
{
    // A URL with an empty host never matches, even against another host-less URL with the same
    // scheme.
    return a.isValid() && b.isValid() && !a.host().isEmpty() && a.scheme() == b.scheme() &&
           a.host() == b.host() && defaultPort(a) == defaultPort(b);
}

std::optional<WebAuthViewController::Session>
WebAuthViewController::sessionFrom(const URLParser &fragment)
{
    Session session;
    session.token = fragment.valueForVariable(QStringLiteral("access_token"));
    session.secret = fragment.valueForVariable(QStringLiteral("secret"));
    bool numeric = false;
    // toInt fails on an absent value, on text such as "12a", and on numbers outside the int range.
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
