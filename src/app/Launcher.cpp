#include "app/Launcher.h"

#include "app/AppDelegate.h"
#include "app/NavigationController.h"
#include "offline/AlbumsLogic.h"
#include "offline/CachedAudioLogic.h"
#include "platform/Config.h"
#include "platform/CrashLogger.h"
#include "platform/FirstRowsMark.h"
#include "platform/MediaPlayer.h"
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
#include <QQuickWindow>
#include <QtWebEngineQuick/QtWebEngineQuick>

#include <cstdio>
#include <memory>

namespace tunebox {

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
    warmUpMediaFramework(); // on a worker: the first play request need not load the plugins
    UsageReporter::instance().start(Config::current().usageToken);
    // The web profile is not set up here: the sign-in screen does it when its view is first
    // made, so a signed-in start runs no web engine process at all.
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
    if (engine.rootObjects().isEmpty()) {
        return false;
    }
    if (qEnvironmentVariableIntValue("TUNEBOX_BENCH_MARK_FIRST_ROWS") == 1) {
        if (auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first())) {
            markFirstRowsFrame(window, QStringLiteral("trackRow"));
        }
    }
    return true;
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
