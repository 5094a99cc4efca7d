#include "app/Launcher.h"

#include "app/AppDelegate.h"
#include "app/NavigationController.h"
#include "offline/AlbumsLogic.h"
#include "offline/CachedAudioLogic.h"
#include "platform/Config.h"
#include "platform/CrashLogger.h"
#include "platform/Paths.h"
#include "platform/UsageReporter.h"
#include "ui/MainViewController.h"
#include "ui/QmlRegistration.h"

#ifdef TUNEBOX_HAVE_DEMOSERVER
#include "demoserver/DemoServer.h"
#endif

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QtWebEngineQuick/QQuickWebEngineProfile>
#include <QtWebEngineQuick/QtWebEngineQuick>

#include <cstdio>
#include <memory>

namespace tunebox {

namespace {} // namespace

// The sign-in pages keep their cookies on disk under home, so that a session cookie survives
// a restart and signing out (which deletes them) forces a new login.
void setUpWebProfile()
{
    QQuickWebEngineProfile *profile = QQuickWebEngineProfile::defaultProfile();
    profile->setOffTheRecord(false);
    profile->setPersistentStoragePath(Paths::home() + QStringLiteral("/WebEngine"));
    profile->setCachePath(Paths::home() + QStringLiteral("/WebEngine/Cache"));
    profile->setPersistentCookiesPolicy(QQuickWebEngineProfile::ForcePersistentCookies);
}

namespace {

QtMessageHandler g_nextHandler = nullptr;

// Qt 6.4's web engine module warns at every start that three of its own value types are not
// QML types; the warning is about Qt itself and says nothing to the user.
void dropWebEngineTypeNoise(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg &&
        text.endsWith(QLatin1String("is neither a QObject, nor default- and copy-constructible. "
                                    "You should not use it as a QML type."))) {
        return;
    }
    g_nextHandler(type, context, text);
}

// The web engine prints its whole set-up at every start; it stays quiet unless someone turns
// the category on (QT_LOGGING_RULES wins over these rules).
void quietWebEngineStartup()
{
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    if (!g_nextHandler) {
        g_nextHandler = qInstallMessageHandler(dropWebEngineTypeNoise);
    }
}

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

} // namespace

void prepareWebEngine()
{
    quietWebEngineStartup();
    QtWebEngineQuick::initialize();
}

bool launchShell(QQmlApplicationEngine &engine)
{
    AppDelegate &delegate = AppDelegate::instance(); // installed before anything can sign out
    UsageReporter::instance().start(Config::current().usageToken);
    setUpWebProfile();
    // The offline lists register before the first remote reply can ask which tracks are stored.
    CachedAudioLogic::instance();
    AlbumsLogic::instance();
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    installTranslations();
    delegate.setMainViewControllerFactory([] { return new MainViewController; });
    delegate.applicationDidFinishLaunching();

    registerQmlTypes(engine);
    engine.rootContext()->setContextProperty(QStringLiteral("navigationController"),
                                             delegate.navigationController());
    engine.load(QUrl(QStringLiteral("qrc:/qml/Main.qml")));
    return !engine.rootObjects().isEmpty();
}

int runApplication(int argc, char *argv[])
{
    installUncaughtExceptionLogger();
    if (!hasDisplay()) {
        std::fprintf(stderr, "No display found. Run Tunebox in a virtual X server:\n"
                             "  xvfb-run -a -s '-screen 0 640x1136x24' ./run\n"
                             "or without any window at all:\n"
                             "  QT_QPA_PLATFORM=offscreen ./run\n");
        return 2;
    }

    QCoreApplication::setOrganizationName(QStringLiteral("Tunebox"));
    QCoreApplication::setApplicationName(QStringLiteral("Tunebox"));
    prepareWebEngine();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tunebox"));

    Config config = Config::load(QCoreApplication::arguments());
#ifdef TUNEBOX_HAVE_DEMOSERVER
    std::unique_ptr<demo::DemoServer> demoServer;
    if (config.demo) {
        demoServer = std::make_unique<demo::DemoServer>(demo::DemoOptions{});
        if (!demoServer->start()) {
            std::fprintf(stderr, "The demo server could not start on loopback.\n");
            return 1;
        }
        config.oauthBase = demoServer->baseUrl();
        config.apiBase = demoServer->baseUrl();
        qInfo("Demo server at %s", qPrintable(demoServer->baseUrl()));
    }
#else
    if (config.demo) {
        std::fprintf(stderr, "This build has no demo server.\n");
        return 1;
    }
#endif
    Config::setCurrent(config);
    QQmlApplicationEngine engine;
    if (!launchShell(engine)) {
        std::fprintf(stderr, "The main window could not be loaded.\n");
        return 1;
    }
    return app.exec();
}

} // namespace tunebox
