// The sign-in view against pages that are not the network's: the real window, the real web view,
// the demo server's OAuth pages and a second server on loopback whose pages try to sign the app
// in with a session they minted, or lead the view elsewhere.

#include "app/AppDelegate.h"
#include "app/Launcher.h"
#include "app/WebProfile.h"
#include "platform/Config.h"
#include "platform/SecretStore.h"
#include "session/UserLogic.h"
#include "ui/NavigationController.h"
#include "ui/WebAuthViewController.h"

#include "demoserver/DemoServer.h"

#include "E2eSupport.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QHash>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace tunebox;

namespace {

const QString kLoginTitle = QStringLiteral("Tunebox demo: log in");
const QString kGrantTitle = QStringLiteral("Tunebox demo: allow access");

// A page server on loopback that is not the network: each path answers a fixed page. It keeps
// the paths it was asked for.
class PageServer : public QObject
{
public:
    QHash<QString, QByteArray> pages;
    QStringList requested;

    bool start()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return m_server.listen(QHostAddress::LocalHost);
    }
    QString origin() const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
    }

private:
    void serve(QTcpSocket *socket)
    {
        QByteArray &head = m_heads[socket];
        head += socket->readAll();
        if (!head.contains("\r\n\r\n")) {
            return;
        }
        const QString path = QString::fromLatin1(head.split(' ').value(1));
        m_heads.remove(socket);
        requested.append(path);
        const QByteArray body = pages.value(path);
        const QByteArray status = pages.contains(path) ? "200 OK" : "404 Not Found";
        socket->write("HTTP/1.1 " + status +
                      "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_heads;
};

// Records the addresses the app hands to the desktop's browser.
class BrowserRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace

class SignInSecurityTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<demo::DemoServer> m_server;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    PageServer m_pages;
    BrowserRecorder m_browser;

    AppDelegate &delegate() { return AppDelegate::instance(); }
    WebAuthViewController *auth()
    {
        return qobject_cast<WebAuthViewController *>(delegate().returnOrCreateAuthViewController());
    }
    QQuickWindow *window()
    {
        return qobject_cast<QQuickWindow *>(m_engine->rootObjects().value(0));
    }
    QObject *webView() { return window()->findChild<QObject *>(QStringLiteral("webAuthView")); }
    QString pageTitle() { return webView()->property("title").toString(); }
    bool pageShown(const QString &title)
    {
        return auth()->webViewShown() && !auth()->isLoading() && pageTitle() == title;
    }
    void runJavaScript(const QString &script)
    {
        QVERIFY(QMetaObject::invokeMethod(webView(), "runJavaScript", Q_ARG(QString, script)));
    }
    int requestsFor(const QString &path)
    {
        int n = 0;
        for (const demo::RequestRecord &r : m_server->requestLog()) {
            n += r.path == path || r.apiMethod == path ? 1 : 0;
        }
        return n;
    }
    void useSignInHosts(const QString &hosts)
    {
        Config config = Config::current();
        config.signInHosts = hosts;
        Config::setCurrent(config);
    }
    // A page that sends the view on to the redirect page with a session of its own.
    QByteArray mintingPage(const QString &fragment)
    {
        return QStringLiteral("<!DOCTYPE html><html><head><title>Elsewhere</title><script>"
                              "location.replace('%1%2');</script></head><body></body></html>")
            .arg(Config::current().redirectMarker(), fragment)
            .toUtf8();
    }
    bool nothingStored()
    {
        return !UserLogic::instance().isAuth() &&
               SecretStore::instance().read(QStringLiteral("access_token")).isNull() &&
               SecretStore::instance().read(QStringLiteral("secret")).isNull();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("TUNEBOX_HOME", m_home.path().toUtf8());
        testsupport::ConsoleCapture::install();
        QVERIFY(m_pages.start());
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_browser, "open");

        m_server = std::make_unique<demo::DemoServer>(demo::DemoOptions{});
        QVERIFY(m_server->start());
        Config config = Config::defaults();
        config.oauthBase = m_server->baseUrl();
        config.apiBase = m_server->baseUrl();
        Config::setCurrent(config);

        m_engine = std::make_unique<QQmlApplicationEngine>();
        QVERIFY(launchShell(*m_engine));
        QVERIFY(window());
        QTRY_VERIFY_WITH_TIMEOUT(pageShown(kLoginTitle), 20000);
        // Each authorize load carries a state of its own.
        QVERIFY(!auth()->expectedState().isEmpty());
        QVERIFY(auth()->requestUrl().toString().endsWith(QStringLiteral("&state=") +
                                                         auth()->expectedState()));
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    // A page of a host the sign-in may pass through sends the view to the redirect page with
    // a token it minted: without the state of this sign-in, or with another, nothing is stored.
    void aRedirectWithoutThisSignInsStateStoresNothing_data()
    {
        QTest::addColumn<QString>("fragment");
        QTest::newRow("no state") << "access_token=minted&secret=minted&user_id=7";
        QTest::newRow("other state")
            << "access_token=minted&secret=minted&user_id=7&state=0123456789abcdef";
        QTest::newRow("empty state") << "access_token=minted&secret=minted&user_id=7&state=";
    }
    void aRedirectWithoutThisSignInsStateStoresNothing()
    {
        QFETCH(QString, fragment);
        useSignInHosts(m_pages.origin());
        const QString path =
            QStringLiteral("/mint-") + QString::fromLatin1(QTest::currentDataTag())
                                           .replace(QLatin1Char(' '), QLatin1Char('-'));
        m_pages.pages.insert(path, mintingPage(fragment));
        QTRY_VERIFY_WITH_TIMEOUT(pageShown(kLoginTitle), 20000);
        const QString stateBefore = auth()->expectedState();
        const int authorizeBefore = requestsFor(QStringLiteral("/authorize"));

        runJavaScript(QStringLiteral("location.href = '%1%2';").arg(m_pages.origin(), path));
        QTRY_VERIFY_WITH_TIMEOUT(m_pages.requested.contains(path), 20000);
        // The redirect is refused and the authorize page asked for again, with a new state.
        QTRY_VERIFY_WITH_TIMEOUT(requestsFor(QStringLiteral("/authorize")) > authorizeBefore &&
                                     pageShown(kLoginTitle),
                                 20000);
        QVERIFY(auth()->expectedState() != stateBefore);
        QVERIFY(nothingStored());
        QCOMPARE(requestsFor(QStringLiteral("execute.firstRequest")), 0);
        QVERIFY(m_browser.opened.isEmpty());
    }

    // A page of any other host is not shown in the view: it goes to the browser and the view
    // stays on the sign-in page.
    void aNavigationOffTheSignInPagesOpensTheBrowser()
    {
        useSignInHosts(QString());
        m_pages.pages.insert(
            QStringLiteral("/elsewhere"),
            mintingPage(QStringLiteral("access_token=minted&secret=minted&user_id=7")));
        QTRY_VERIFY_WITH_TIMEOUT(pageShown(kLoginTitle), 20000);
        const QUrl before = webView()->property("url").toUrl();
        const QUrl elsewhere(m_pages.origin() + QStringLiteral("/elsewhere"));

        runJavaScript(QStringLiteral("location.href = '%1';").arg(elsewhere.toString()));
        QTRY_COMPARE_WITH_TIMEOUT(m_browser.opened, QList<QUrl>{elsewhere}, 20000);
        // The same origin on another port is another origin.
        const QUrl otherPort(QStringLiteral("http://127.0.0.1:%1/").arg(m_server->port() + 1));
        QVERIFY(!auth()->acceptNavigation(otherPort));
        QCOMPARE(m_browser.opened.last(), otherPort);
        // Nothing but web addresses reaches the browser.
        QVERIFY(!auth()->acceptNavigation(QUrl(QStringLiteral("file:///etc/passwd"))));
        QCOMPARE(m_browser.opened.size(), 2);

        // The navigation was refused when it was handed to the browser.
        QVERIFY(!m_pages.requested.contains(QStringLiteral("/elsewhere")));
        QCOMPARE(webView()->property("url").toUrl(), before);
        QVERIFY2(pageShown(kLoginTitle), qPrintable(QStringLiteral("shown %1 loading %2 title %3")
                                                        .arg(auth()->webViewShown())
                                                        .arg(auth()->isLoading())
                                                        .arg(pageTitle())));
        QVERIFY(nothingStored());
    }

    // What a page writes to its console reaches the log only with debug logging of the page on,
    // and then without credentials, also where the web engine itself reports an address.
    void theConsoleOfAPageCarriesNoCredentials()
    {
        QTRY_VERIFY_WITH_TIMEOUT(pageShown(kLoginTitle), 20000);
        // The title changes after the message has gone out.
        runJavaScript(QStringLiteral("console.error('probe-quiet'); document.title = 'quiet';"));
        QTRY_COMPARE_WITH_TIMEOUT(pageTitle(), QStringLiteral("quiet"), 20000);
        QLoggingCategory::setFilterRules(QStringLiteral("tunebox.signin.page.debug=true"));
        const auto rules = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
        runJavaScript(QStringLiteral(
            "console.error('probe-loud ' + location.origin + "
            "'/x?access_token=tokenB&secret=secretB');"
            "const image = new Image();"
            "image.src = 'file:///nonexistent?access_token=tokenC&secret=secretC';"));
        const auto reported = [] {
            const QStringList lines = testsupport::ConsoleCapture::lines();
            return lines.filter(QStringLiteral("Not allowed to load local resource")).size() == 1 &&
                   lines.filter(QStringLiteral("probe-loud")).size() == 1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(reported(), 20000);
        const QStringList lines = testsupport::ConsoleCapture::lines();
        for (const QString &line : lines) {
            for (const char *secret : {"tokenB", "secretB", "tokenC", "secretC"}) {
                QVERIFY2(!line.contains(QLatin1String(secret)), qPrintable(line));
            }
        }
        QVERIFY(lines.filter(QStringLiteral("probe-loud"))
                    .first()
                    .contains(QStringLiteral("access_token=<hidden>")));
        // Messages come in order: the first, sent without debug logging, was dropped.
        QVERIFY(lines.filter(QStringLiteral("probe-quiet")).isEmpty());
        auth()->retry(); // the login page again, with its own title
        QTRY_VERIFY_WITH_TIMEOUT(pageShown(kLoginTitle), 20000);
    }

    // The network's own pages still sign in: the state goes through the login form and the
    // grant page and comes back with the session.
    void theNetworksPagesStillSignIn()
    {
        QVERIFY(testsupport::signInThroughThePages(window(), m_server->options()));
        QTRY_VERIFY_WITH_TIMEOUT(UserLogic::instance().isAuth(), 20000);
        QCOMPARE(UserLogic::instance().uid(), m_server->options().userId);
        QVERIFY(SecretStore::instance().read(QStringLiteral("access_token")) !=
                QLatin1String("minted"));
        QVERIFY(auth()->expectedState().isEmpty()); // taken once
    }
};

int main(int argc, char *argv[])
{
    prepareWebEngine();
    QGuiApplication app(argc, argv);
    SignInSecurityTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_signin_security.moc"
