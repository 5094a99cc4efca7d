// The sign-in screen end to end: the real window, the real web view and the demo server's OAuth
// pages, driven through the pages themselves (their fields filled and their buttons clicked).

#include "app/AppDelegate.h"
#include "app/Launcher.h"
#include "platform/Config.h"
#include "platform/Paths.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"
#include "session/UserLogic.h"
#include "ui/MainViewController.h"
#include "ui/NavigationController.h"
#include "ui/WebAuthViewController.h"

#include "demoserver/DemoServer.h"

#include "E2eSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QMutex>
#include <QNetworkCookie>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>
#include <QtWebEngineCore/QWebEngineCookieStore>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineQuick/QQuickWebEngineProfile>

#include <memory>

using namespace tunebox;

namespace {

const QString kLoginTitle = QStringLiteral("Tunebox demo: log in");
const QString kGrantTitle = QStringLiteral("Tunebox demo: allow access");

} // namespace

// The private slots run in the order they are declared and share one app, one server, one window
// and one home directory, so each test starts where the one before it stopped. For example, the
// deny test leaves the grant page on screen, the allow test expects it, and sign-out then brings
// back the login form.
class SignInTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    // Serves the OAuth pages and answers the API calls; its request log is what requestsFor,
    // answeredFirstRequests and describe read.
    std::unique_ptr<demo::DemoServer> m_server;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    // Names of cookies taken out of the default profile's store over the whole run, so the
    // sign-out test can check what left with the session.
    QSet<QByteArray> m_removedCookies;
    // Goes up by one each time webViewShownChanged ends with the view shown. waitForPage compares
    // it before and after a step, so a page that was already on screen does not end the wait.
    int m_pagesShown = 0; // finished loads of ordinary pages, as the screen showed them

    AppDelegate &delegate() { return AppDelegate::instance(); }
    NavigationController *navigation() { return delegate().navigationController(); }
    WebAuthViewController *auth()
    {
        return qobject_cast<WebAuthViewController *>(delegate().returnOrCreateAuthViewController());
    }
    QQuickWindow *window()
    {
        // First root object of the engine; before launch the list is empty and this gives null.
        return qobject_cast<QQuickWindow *>(m_engine->rootObjects().value(0));
    }
    template <typename T = QObject> T *find(const char *name)
    {
        return window()->findChild<T *>(QLatin1String(name));
    }
    // The web view of the sign-in page on screen now (each push of the screen makes a new one).
    QObject *webView()
    {
        // Every push of the sign-in screen adds a view with this object name, so there can be
        // several at once.
        const QList<QObject *> views = window()->findChildren<QObject *>("webAuthView");
        for (QObject *view : views) {
            if (view->property("visible").toBool()) {
                return view;
            }
        }
        // With none visible, falls back to the first one, or to null if there is none.
        return views.value(0);
    }
    QString pageTitle() { return webView() ? webView()->property("title").toString() : QString(); }
    void runJavaScript(const QString &script)
    {
        // A QVERIFY in a helper records the failure but only returns from the helper; the calling
        // test keeps running.
        QVERIFY(QMetaObject::invokeMethod(webView(), "runJavaScript", Q_ARG(QString, script)));
    }
    bool pageShown(const QString &title)
    {
        // All three parts are needed: the title can still match while a new load is under way, or
        // while the view is hidden behind the failure screen.
        return auth()->webViewShown() && !auth()->isLoading() && pageTitle() == title;
    }
    // Runs the step and waits until the server has answered a request for path and the page
    // with that title is on screen: the page shown before the step does not count.
    template <typename Step> void waitForPage(const QString &path, const QString &title, Step step)
    {
        // Example: the deny test waits for the grant title while the grant page is already shown.
        // The title alone would pass at once; requiring a new request for the path and a new shown
        // page makes the wait end only on the reloaded page.
        const int requestsBefore = requestsFor(path);
        const int pagesBefore = m_pagesShown;
        step();

        QTRY_VERIFY2_WITH_TIMEOUT(requestsFor(path) > requestsBefore &&
                                      m_pagesShown > pagesBefore && pageShown(title),
                                  qPrintable(describe()), 20000);
    }
    void logIn()
    {
        // Waits for the login form first, so the script finds its fields; then the wait ends on
        // the grant page after the server has had a request for /login.
        QTRY_VERIFY_WITH_TIMEOUT(pageShown(kLoginTitle), 20000);
        waitForPage(QStringLiteral("/login"), kGrantTitle,
                    [this] { runJavaScript(testsupport::loginScript(m_server->options())); });
    }
    QString describe()
    {
        QObject *view = webView();
        if (!view) {
            return QStringLiteral("no sign-in page on screen");
        }
        // Failure text for timed-out waits: what the view shows and how the server answered each
        // request so far.
        QString d = QStringLiteral("page \"%1\" at %2, shown %3, loading %4; requests:")
                        .arg(pageTitle(), view->property("url").toUrl().toString())
                        .arg(auth()->webViewShown())
                        .arg(auth()->isLoading());
        for (const demo::RequestRecord &r : m_server->requestLog()) {
            d += QStringLiteral(" %1 %2 %3;").arg(r.httpMethod, r.path).arg(r.status);
        }
        return d;
    }
    void press(const char *buttonId) { runJavaScript(testsupport::pressScript(buttonId)); }
    // The main screen when the app has made it the root; looking makes no screen.
    MainViewController *shownMainScreen()
    {
        const QList<ViewController *> screens = navigation()->viewControllers();
        // A main screen only counts when it is the sole controller on the stack, that is, when it
        // has become the root.
        return screens.size() == 1 ? qobject_cast<MainViewController *>(screens.first()) : nullptr;
    }
    // The main screen if the app has made one by now, shown or not.
    MainViewController *madeMainScreen()
    {
        // Looks only at direct children of the delegate, so a main screen parented elsewhere would
        // not be found.
        return delegate().findChild<MainViewController *>(QString(), Qt::FindDirectChildrenOnly);
    }
    // Answered first requests, as the server logged them.
    int answeredFirstRequests()
    {
        int n = 0;
        for (const demo::RequestRecord &r : m_server->requestLog()) {
            // Counts only first requests that came back with status 200 and error code 0; failed
            // attempts do not count.
            n += r.apiMethod == QLatin1String("execute.firstRequest") && r.status == 200 &&
                         r.errorCode == 0
                     ? 1
                     : 0;
        }
        return n;
    }
    int requestsFor(const QString &path)
    {
        int n = 0;
        for (const demo::RequestRecord &r : m_server->requestLog()) {
            // Matches either the HTTP path or the API method name, so both "/authorize" and
            // "execute.firstRequest" can be counted here.
            n += (r.path == path || r.apiMethod == path) ? 1 : 0;
        }
        return n;
    }
    void shoot(const QString &name) { QVERIFY(testsupport::saveScreenshot(window(), name)); }
    // The name a screen reader reads, as the view declares it.
    static QString accessibleName(QQuickItem *item)
    {
        return QQmlProperty::read(item, QStringLiteral("Accessible.name"), qmlContext(item))
            .toString();
    }
    static QString fileText(const QString &path)
    {
        QFile file(path);
        // An unreadable file gives an empty string and so passes any "contains no secret" check.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Set before the server, the config or the shell exist, so everything the app writes lands
        // in the temporary home.
        qputenv("TUNEBOX_HOME", m_home.path().toUtf8());
        testsupport::ConsoleCapture::install();

        m_server = std::make_unique<demo::DemoServer>(demo::DemoOptions{});
        QVERIFY(m_server->start());
        Config config = Config::defaults();
        // Both bases point at the demo server before launch, so the authorize URL the view loads
        // is the demo server's.
        config.oauthBase = m_server->baseUrl();
        config.apiBase = m_server->baseUrl();
        Config::setCurrent(config);

        // A cookie from an earlier run: a launch without a session must leave it alone.
        setUpWebProfile();
        QWebEngineCookieStore *cookies = QQuickWebEngineProfile::defaultProfile()->cookieStore();
        connect(cookies, &QWebEngineCookieStore::cookieRemoved, this,
                [this](const QNetworkCookie &c) { m_removedCookies.insert(c.name()); });
        // Local set captured by reference: the connection is dropped below before this function
        // returns, so the lambda never writes to a dead variable.
        QSet<QByteArray> added;
        connect(cookies, &QWebEngineCookieStore::cookieAdded, this,
                [&added](const QNetworkCookie &c) { added.insert(c.name()); });
        auto *starter = new QWebEnginePage(QWebEngineProfile::defaultProfile(), this);
        starter->load(QUrl(QStringLiteral("about:blank")));
        QNetworkCookie earlier("earlier_visit", "1");
        earlier.setPath(QStringLiteral("/"));
        earlier.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
        cookies->setCookie(earlier, QUrl(m_server->baseUrl()));
        // Setting a cookie is asynchronous; waiting for cookieAdded makes sure the cookie is in
        // the store before the app launches.
        QTRY_VERIFY(added.contains("earlier_visit"));
        disconnect(cookies, &QWebEngineCookieStore::cookieAdded, this, nullptr);
        delete starter;

        QVERIFY(!UserLogic::instance().isAuth());
        // The settings screen, where a person signs out, is behind the region gate.
        MainViewController::setRegionGateForTesting(1);
        m_engine = std::make_unique<QQmlApplicationEngine>();
        QVERIFY(launchShell(*m_engine));
        QVERIFY(window());
        auth()->setRetryInterval(500);
        // Stays connected for the whole run and feeds m_pagesShown.
        connect(auth(), &WebAuthViewController::webViewShownChanged, this,
                [this] { m_pagesShown += auth()->webViewShown() ? 1 : 0; });
    }

    void firstLaunchShowsTheLoginPageAndDeletesNoCookies()
    {
        // At first launch the stack holds the sign-in controller and nothing else.
        QCOMPARE(navigation()->viewControllers(),
                 QList<ViewController *>{delegate().returnOrCreateAuthViewController()});
        QTRY_VERIFY_WITH_TIMEOUT(pageShown(kLoginTitle), 20000);
        QVERIFY(!m_removedCookies.contains("earlier_visit"));
        QCOMPARE(find("navigationTitle")->property("text").toString(), auth()->title());
        QVERIFY(!find("backButton")->property("visible").toBool());
        QCOMPARE(accessibleName(find<QQuickItem>("webAuthView")), qtTrId("AUTH_PAGE"));
        QCOMPARE(accessibleName(find<QQuickItem>("backButton")), qtTrId("BACK"));
        shoot(QStringLiteral("signin-320x568"));
        // Layout follows a resize asynchronously, so the width is polled. The window goes back to
        // 320x568 so that later tests and screenshots start from the narrow size.
        window()->resize(900, 700);
        QTRY_COMPARE(qRound(find<QQuickItem>("webAuthView")->width()), 900);
        shoot(QStringLiteral("signin-wide"));
        window()->resize(320, 568);
        QTRY_COMPARE(qRound(find<QQuickItem>("webAuthView")->width()), 320);
    }

    void aPageCarryingTheMarkerInItsQuerySignsNobodyIn()
    {
        const QString marker = Config::current().redirectMarker();
        // The marker goes into the query (after next=), not into a redirect, so the view must load
        // the authorize page as usual and read nothing from it.
        const QString forged = Config::current().authorizeUrl() + QStringLiteral("&next=") +
                               marker +
                               QStringLiteral("access_token=forged&secret=forged&user_id=7");
        QVERIFY(forged.contains(marker));
        waitForPage(QStringLiteral("/authorize"), kLoginTitle,
                    [&] { webView()->setProperty("url", QUrl(forged)); });
        QVERIFY(webView()->property("url").toUrl().hasFragment());
        QVERIFY(!UserLogic::instance().isAuth());
        QVERIFY(SecretStore::instance().read(QStringLiteral("access_token")).isNull());
        // Zero first requests shows no session reached the API.
        QCOMPARE(requestsFor(QStringLiteral("execute.firstRequest")), 0);
    }

    void denyReloadsTheAuthorizePageAndStoresNothing()
    {
        // Leaves the grant page on screen before deny is pressed.
        logIn();
        // The network's refusal brings the authorize page again; the login is still known.
        waitForPage(QStringLiteral("/authorize"), kGrantTitle, [this] { press("deny"); });
        QVERIFY(!UserLogic::instance().isAuth());
        QVERIFY(SecretStore::instance().read(QStringLiteral("access_token")).isNull());
        QVERIFY(SecretStore::instance().read(QStringLiteral("secret")).isNull());
        QCOMPARE(requestsFor(QStringLiteral("execute.firstRequest")), 0);
    }

    // The app makes the main screen and shows it once the first request has been answered.
    void allowStoresTheSessionAndShowsTheMainScreen()
    {
        // Relies on the deny test having left the grant page up.
        QTRY_VERIFY_WITH_TIMEOUT(pageShown(kGrantTitle), 20000);
        QVERIFY(!madeMainScreen());
        int answeredWhenShown = -1;
        // Records how many first requests had been answered at the moment the main screen first
        // became root. The expected 1 shows the screen came only after that answer. The lambda
        // captures locals by reference, so it is disconnected before the function returns.
        const auto watch = connect(navigation(), &NavigationController::stackChanged, this, [&] {
            if (shownMainScreen() && answeredWhenShown < 0) {
                answeredWhenShown = answeredFirstRequests();
            }
        });
        press("allow");
        QTRY_VERIFY_WITH_TIMEOUT(shownMainScreen(), 20000);
        disconnect(watch);
        QCOMPARE(answeredWhenShown, 1);
        QVERIFY(UserLogic::instance().isAuth());
        QCOMPARE(UserLogic::instance().uid(), m_server->options().userId);
        QCOMPARE(requestsFor(QStringLiteral("execute.firstRequest")), 1);
        ViewController *main = shownMainScreen();
        QCOMPARE(main, madeMainScreen());
        QVERIFY(main->hidesBackButton());
        QTRY_COMPARE(find("navigationTitle")->property("text").toString(), main->title());
        QVERIFY(!find("backButton")->property("visible").toBool());

        // The credentials live in the secret store and nowhere else under home or in the log.
        const QString token = SecretStore::instance().read(QStringLiteral("access_token"));
        const QString secret = SecretStore::instance().read(QStringLiteral("secret"));
        QVERIFY(!token.isEmpty());
        QVERIFY(!secret.isEmpty());
        // Flushes preferences to disk so the file scan below sees them.
        Preferences::standard().synchronize();
        QDirIterator files(m_home.path(), QDir::Files, QDirIterator::Subdirectories);
        const QString secretsFile =
            QFileInfo(SecretStore::defaultFallbackFile()).canonicalFilePath();
        while (files.hasNext()) {
            const QString path = files.next();
            if (QFileInfo(path).canonicalFilePath() == secretsFile ||
                path.contains(QStringLiteral("/WebEngine/"))) {
                continue; // the store itself; the browser's own cache and history
            }
            const QString text = fileText(path);
            QVERIFY2(!text.contains(token) && !text.contains(secret), qPrintable(path));
        }
        // The capture was installed in initTestCase, so these lines cover the whole run so far.
        const QStringList console = testsupport::ConsoleCapture::lines();
        for (const QString &line : console) {
            QVERIFY2(!line.contains(token) && !line.contains(secret), qPrintable(line));
        }
        shoot(QStringLiteral("main-320x568"));
        window()->resize(900, 700);
        shoot(QStringLiteral("main-wide"));
        window()->resize(320, 568);
    }

    // Through the drawn settings screen and its confirmation dialog.
    void signOutAsksForTheLoginAgain()
    {
        // Returns an empty string on success, otherwise a description of the step that failed.
        const QString failed = testsupport::signOutThroughSettings(window());
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QTRY_COMPARE(navigation()->viewControllers(),
                     QList<ViewController *>{delegate().returnOrCreateAuthViewController()});
        QVERIFY(auth()->hidesBackButton());
        // The cookies went with the session: the login form again, not the grant page.
        QTRY_VERIFY_WITH_TIMEOUT(pageShown(kLoginTitle), 20000);
        // The cookie that survived the first launch is removed by signing out.
        QVERIFY(m_removedCookies.contains("earlier_visit"));
        QVERIFY(!UserLogic::instance().isAuth());
        // The user id survives a sign-out; the session's credentials do not.
        QCOMPARE(UserLogic::instance().uid(), m_server->options().userId);
        QVERIFY(SecretStore::instance().read(QStringLiteral("access_token")).isNull());
        QVERIFY(SecretStore::instance().read(QStringLiteral("secret")).isNull());
    }

    void aServerThatStopsDuringSignInIsWaitedFor()
    {
        QTRY_VERIFY_WITH_TIMEOUT(pageShown(kLoginTitle), 20000);
        // The port is kept so the server can come back where Config, set once in initTestCase,
        // still points.
        const quint16 port = m_server->port();
        m_server->stop();
        // Submits the form with the server down, so the load fails instead of reaching /login.
        runJavaScript(QStringLiteral("document.getElementById('email').value = 'x';"
                                     "document.getElementById('login').click();"));
        QTRY_VERIFY_WITH_TIMEOUT(auth()->hasFailed(), 20000);
        QVERIFY(!auth()->webViewShown());
        QTRY_VERIFY(find<QQuickItem>("authFailed")->isVisible());
        QCOMPARE(navigation()->viewControllers(),
                 QList<ViewController *>{delegate().returnOrCreateAuthViewController()});
        shoot(QStringLiteral("signin-failed"));

        QVERIFY(m_server->start(QStringLiteral("127.0.0.1"), port));
        // The test calls no retry: the view must leave the failed state by itself once the server
        // answers again.
        QTRY_VERIFY_WITH_TIMEOUT(!auth()->hasFailed(), 20000);
        logIn();
        press("allow");
        QTRY_VERIFY_WITH_TIMEOUT(shownMainScreen(), 20000);
        QVERIFY(UserLogic::instance().isAuth());
    }
};

int main(int argc, char *argv[])
{
    prepareWebEngine();
    QGuiApplication app(argc, argv);
    SignInTest test;
    // Runs the private slots in order and returns the number of failed tests.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_signin.moc"
