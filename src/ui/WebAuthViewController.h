#pragma once

#include "ui/ViewController.h"

#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <QUrl>

#include <optional>

namespace tunebox {

class URLParser;

// The sign-in screen: the network's OAuth pages in a web view. Every finished load is checked
// for the redirect page that carries the session in its fragment; the session is stored, the
// first request runs, and then the main screen becomes the root. Each time the screen is shown
// it first ends whatever session is stored. Each authorize load carries a fresh random state,
// and only a redirect that brings the same state back is taken. The view's main frame stays on
// the OAuth origin (or a configured host of the network); other addresses go to the browser.
//
// The QML view (WebAuthViewController.qml) holds the web view: it loads requestUrl whenever
// loadRequested is emitted, shows the page while webViewShown, and reports the loads back.
// Main thread only.
class WebAuthViewController : public tunebox::ViewController
{
    Q_OBJECT
    QML_NAMED_ELEMENT(WebAuthScreenController)
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(bool webViewShown READ webViewShown NOTIFY webViewShownChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool failed READ hasFailed NOTIFY failedChanged)
    Q_PROPERTY(QUrl requestUrl READ requestUrl NOTIFY loadRequested)

public:
    struct Session
    {
        QString token;
        QString secret;
        int uid = 0;
    };

    explicit WebAuthViewController(QObject *parent = nullptr);

    bool webViewShown() const { return m_webViewShown; }
    bool isLoading() const { return m_loading; }
    bool hasFailed() const { return m_failed; }
    QUrl requestUrl() const { return m_requestUrl; }

    // The web engine comes up here, when the page with the web view is first made, not at
    // launch.
    void loadView() override;
    // Ends the stored session (its cookies with it), then loads the authorize page.
    void viewDidAppear() override;
    // Stops the spinner and any pending retry.
    void viewDidDisappear() override;

    // Whether the view may go to url in its main frame: the OAuth origin, a configured host of
    // the network, or the redirect page. Any other web address is opened in the desktop's
    // browser instead (and false returned); other schemes are refused.
    Q_INVOKABLE bool acceptNavigation(const QUrl &url);
    Q_INVOKABLE void webViewDidStartLoad();
    Q_INVOKABLE void webViewDidFinishLoad(const QUrl &url);
    // A load ended without a page (one that was refused): the page shown stays.
    Q_INVOKABLE void webViewDidStopLoad();
    // A page could not be loaded: back to the first screen, and the authorize page is offered
    // again (a button, and by itself after retryIntervalMs).
    // A load that another load superseded (the web engine's "aborted", code -3) is no failure.
    Q_INVOKABLE void webViewDidFailLoad(const QString &error, int errorCode = 0);
    // A console message of the page: logged only with debug logging of the category
    // "tunebox.signin.page", and with any session credentials in it cut out (a page can put
    // them into an address it then reports).
    Q_INVOKABLE void webViewConsoleMessage(const QString &message, int line, const QString &source);
    // Loads the authorize page again.
    Q_INVOKABLE void retry();
    // After the first request: the main screen becomes the root.
    void loaded();

    void setRetryInterval(int ms) { m_retryTimer.setInterval(ms); }

    // The fragment when url is the redirect page itself (scheme, host, port and path of the
    // marker); nothing otherwise, also when the marker only appears inside the URL's text.
    static std::optional<QString> redirectFragment(const QUrl &url, const QString &marker);
    // The session of a redirect fragment: a token, a secret and a numeric user id, all present;
    // a token or secret with an escape that is not UTF-8 or a control character is refused.
    static std::optional<Session> sessionFrom(const URLParser &fragment);
    // Whether a and b share scheme, host and port (an explicit default port counts as none).
    static bool sameOrigin(const QUrl &a, const QUrl &b);
    // The state sent with the authorize page now loading; empty when none is (held only here).
    QString expectedState() const { return m_state; }

signals:
    void webViewShownChanged();
    void loadingChanged();
    void failedChanged();
    void loadRequested();

private:
    void loadAuthorizeRequest();
    void setWebViewShown(bool shown);
    void setLoading(bool loading);
    void setFailed(bool failed);

    bool m_webViewShown = false;
    bool m_loading = false;
    bool m_failed = false;
    bool m_waitingForFirstRequest = false;
    QUrl m_requestUrl;
    // A fresh random value per authorize load; the redirect must carry it back.
    QString m_state;
    QTimer m_retryTimer;
};

} // namespace tunebox
