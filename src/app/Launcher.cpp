#include "app/Launcher.h"

#include "app/AppDelegate.h"
#include "app/DemoModuleApi.h"
#include "app/Modules.h"
#include "app/WindowGeometry.h"
#include "catalogue/AudioLogic.h"
#include "catalogue/RecommendsAudio.h"
#include "offline/AlbumsLogic.h"
#include "offline/CachedAudioLogic.h"
#include "offline/KeptLists.h"
#include "offline/LibraryCheck.h"
#include "platform/Config.h"
#include "platform/CrashLogger.h"
#include "platform/Dispatch.h"
#include "platform/FirstRowsMark.h"
#include "platform/LaunchWork.h"
#include "platform/Paths.h"
#include "platform/Preferences.h"
#include "platform/UsageReporter.h"
#include "playback/MediaPlayer.h"
#include "session/UserLogic.h"
#include "ui/MainViewController.h"
#include "ui/NavigationController.h"
#include "ui/QmlRegistration.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tunebox {

namespace {

constexpr int kLaunchWorkFallbackMs = 2000;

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

// Runs work once on the main thread after the window's first frame has been swapped, or after a
// while if no frame comes (a window that is never exposed renders nothing).
void afterFirstFrame(QQuickWindow *window, std::function<void()> work)
{
    auto once = std::make_shared<std::function<void()>>(std::move(work));
    auto run = [once] {
        if (*once) {
            std::exchange(*once, nullptr)();
        }
    };
    QTimer::singleShot(kLaunchWorkFallbackMs, qApp, run);
    if (window) {
        // frameSwapped may come from the render thread; the work is posted to the main thread.
        QObject::connect(window, &QQuickWindow::frameSwapped, qApp, run, Qt::QueuedConnection);
    }
}

// Starts compiling the QML of the window and of the first screen on the engine's loader thread;
// the engine keeps what it compiled while this object lives, so the synchronous load that
// follows finds it done.
class QmlPreload
{
public:
    QmlPreload(QQmlEngine &engine, bool signedIn)
    {
        QList<QUrl> urls{QUrl(QStringLiteral("qrc:/Tunebox/Main.qml"))};
        if (signedIn) {
            urls << QUrl(QStringLiteral("qrc:/Tunebox/MainViewController.qml"));
        }
        for (const QUrl &url : std::as_const(urls)) {
            m_components.push_back(
                std::make_unique<QQmlComponent>(&engine, url, QQmlComponent::Asynchronous));
        }
    }

private:
    std::vector<std::unique_ptr<QQmlComponent>> m_components;
};

} // namespace

QString demoNetworkStateFile()
{
    return Paths::home() + QLatin1Char('/') + QLatin1String(kDemoNetworkStateFileName);
}

std::unique_ptr<DemoNetwork> DemoNetwork::start(Config &config)
{
    const auto *api = moduleApi<DemoModuleApi>("libtunebox-demo.so", "tunebox_demo_module");
    if (!api) {
        return nullptr;
    }
    QString baseUrl;
    void *server = api->start(demoNetworkStateFile(), &baseUrl);
    if (!server) {
        return nullptr;
    }
    config.oauthBase = baseUrl;
    config.apiBase = baseUrl;
    qInfo("Demo server at %s", qPrintable(baseUrl));
    return std::unique_ptr<DemoNetwork>(new DemoNetwork(api, server, baseUrl));
}

DemoNetwork::DemoNetwork(const DemoModuleApi *api, void *server, QString baseUrl)
    : m_api(api), m_server(server), m_baseUrl(std::move(baseUrl))
{}

DemoNetwork::~DemoNetwork()
{
    m_api->stop(m_server);
}

void prepareWebEngine()
{
    quietWebEngineStartup();
    // What the web engine needs before the application object: its views share OpenGL
    // resources with the windows (the application object then makes the shared context). The
    // engine's own libraries come with the sign-in page (see setUpWebProfile()).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // A sign-out deletes the sign-in pages' cookies: the session below reaches the web engine
    // only through this hook.
    UserLogic::setCookieDeletion(deleteWebCookies);
}

bool launchShell(QQmlApplicationEngine &engine)
{
    // Until the first frame is out, work the first screen does not need waits.
    LaunchWork::beginLaunch();
    LaunchWork::runAfterLaunch([] {
        LibraryCheck::startAtLaunch();
        warmUpMediaFramework(); // the first play request need not load the plugins
    });
    AppDelegate &delegate = AppDelegate::instance(); // installed before anything can sign out
    installTranslations();
    registerQmlTypes(engine);
    // The offline lists register before the first remote reply can ask which tracks are stored.
    // The store is read on a worker while this thread serves the QML loader's thread, which
    // reads the window's and the first screen's QML and loads the plugins of their imports
    // (the plugins are set up on this thread, so it must not be busy meanwhile).
    AudioLogic::instance();
    RecommendsAudio::instance();
    const QmlPreload preload(engine, UserLogic::instance().isAuth());
    {
        QEventLoop storeRead;
        dispatchGlobal([&storeRead] {
            AlbumsLogic::instance(); // and the downloads before them
            KeptLists::instance();   // the network lists kept for a start without the network
            QMetaObject::invokeMethod(&storeRead, &QEventLoop::quit, Qt::QueuedConnection);
        });
        storeRead.exec();
    }
    UsageReporter::instance().start(Config::current().usageToken);
    // The web profile is not set up here: the sign-in screen does it when its view is first
    // made, so a signed-in start runs no web engine process at all.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    delegate.setMainViewControllerFactory([] { return new MainViewController; });
    delegate.applicationDidFinishLaunching();

    engine.setInitialProperties({{QStringLiteral("navigationController"),
                                  QVariant::fromValue(delegate.navigationController())}});
    engine.load(QUrl(QStringLiteral("qrc:/Tunebox/Main.qml")));
    if (engine.rootObjects().isEmpty()) {
        LaunchWork::finishLaunch();
        return false;
    }
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    // The window is shown once the event loop runs: it opens with the kept geometry.
    WindowGeometry::keep(window, Preferences::standard());
    if (window && qEnvironmentVariableIntValue("TUNEBOX_BENCH_MARK_FIRST_ROWS") == 1) {
        markFirstRowsFrame(window, QStringLiteral("trackRow"));
    }
    afterFirstFrame(window, [] { LaunchWork::finishLaunch(); });
    return true;
}

int runApplication(int argc, char *argv[])
{
    Paths::leaveStartFolder();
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
    std::unique_ptr<DemoNetwork> demoNetwork;
    if (config.demo) {
        demoNetwork = DemoNetwork::start(config);
        if (!demoNetwork) {
            std::fprintf(stderr, "The demo server could not start on loopback.\n");
            return 1;
        }
    }
    Config::setCurrent(config);
    QQmlApplicationEngine engine;
    if (!launchShell(engine)) {
        std::fprintf(stderr, "The main window could not be loaded.\n");
        return 1;
    }
    return app.exec();
}

} // namespace tunebox
