// The program with --demo, started twice on one home as a person starts ./run twice: the first
// run signs in through the demo network's pages, downloads a track and quits; the next run opens
// on the main screen with the stored downloads, keeps its session with the demo network (which
// started afresh) and never shows the sign-in page.
//
// Each run is a process of its own that goes through the program's own start, runApplication()
// with --demo; a driver set up with the application object acts in it as the person does, and
// reports through the exit code and its console.

#include "app/AppDelegate.h"
#include "app/Launcher.h"
#include "catalogue/AudioLogic.h"
#include "offline/CachedAudioLogic.h"
#include "offline/SaveQueue.h"
#include "platform/Config.h"
#include "platform/Paths.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"
#include "session/UserLogic.h"
#include "ui/FullListTableView.h"
#include "ui/MainViewController.h"
#include "ui/NavigationController.h"
#include "ui/WebAuthViewController.h"

#include "E2eSupport.h"
#include "LibraryInvariants.h"
#include "QuickItems.h"

#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

#include <cstdio>

using namespace tunebox;

namespace {

const char kPhase[] = "TUNEBOX_E2E_DEMO_PHASE";
const char kDownloads[] = "TUNEBOX_E2E_DOWNLOADS"; // the downloads the first run left
const char kPort[] = "TUNEBOX_E2E_PORT";           // the port the next run must listen on

QQuickWindow *appWindow()
{
    const QList<QWindow *> windows = QGuiApplication::topLevelWindows();
    for (QWindow *w : windows) {
        auto *quick = qobject_cast<QQuickWindow *>(w);
        if (quick &&
            testsupport::findItem(quick->contentItem(), QStringLiteral("navigationStack"))) {
            return quick;
        }
    }
    return nullptr;
}

MainViewController *rootMainScreen()
{
    NavigationController *navigation = AppDelegate::instance().navigationController();
    const QList<ViewController *> screens =
        navigation ? navigation->viewControllers() : QList<ViewController *>{};
    return screens.size() == 1 ? qobject_cast<MainViewController *>(screens.first()) : nullptr;
}

// The demo network's request log, through its control endpoint on loopback.
QJsonArray networkLog()
{
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(
        QNetworkRequest(QUrl(Config::current().apiBase + QStringLiteral("/control/log"))));
    QEventLoop wait;
    QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    wait.exec();
    const QJsonArray requests = QJsonDocument::fromJson(reply->readAll())
                                    .object()
                                    .value(QStringLiteral("requests"))
                                    .toArray();
    reply->deleteLater();
    return requests;
}

int modeOf(const QString &path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Acts in a run of the program, from its event loop; ends the run with exit code 0 when every
// step held, 3 at the first that did not (and says which on the console).
class Driver : public QObject
{
public:
    // Starts acting once the program's window is loaded. The launch runs event loops of its
    // own before that, in which the driver only looks.
    static void install()
    {
        auto *driver = new Driver(qApp);
        auto *poll = new QTimer(driver);
        poll->setInterval(20);
        connect(poll, &QTimer::timeout, driver, [driver, poll] {
            if (!appWindow()) {
                return;
            }
            poll->stop();
            const bool ok = qEnvironmentVariable(kPhase) == QLatin1String("first")
                                ? driver->firstRun()
                                : driver->nextRun();
            QCoreApplication::exit(ok ? 0 : 3);
        });
        poll->start();
    }

private:
    using QObject::QObject;

    bool m_signInShown = false;

    static bool check(bool condition, const char *what)
    {
        if (!condition) {
            std::fprintf(stderr, "FAIL: %s\n", what);
        }
        return condition;
    }
    static bool waitFor(const std::function<bool()> &condition, const char *what,
                        int timeoutMs = 30000)
    {
        return check(QTest::qWaitFor(condition, timeoutMs), what);
    }
    static bool click(QQuickWindow *window, QQuickItem *item)
    {
        if (!item) {
            return false;
        }
        QTest::mouseClick(window, Qt::LeftButton, {}, testsupport::centreOf(item));
        return true;
    }

    // A fresh home: the sign-in page, the demo account, a download, then the end of the run.
    bool firstRun()
    {
        QQuickWindow *window = appWindow();
        if (!check(window, "the window is up") ||
            !check(!UserLogic::instance().isAuth(), "a fresh home starts signed out") ||
            !check(testsupport::signInThroughThePages(window, demo::DemoOptions{}),
                   "the sign-in pages came") ||
            !waitFor([] { return rootMainScreen() != nullptr; }, "the main screen is shown") ||
            !waitFor([] { return AudioLogic::instance().list()->size() >= 3; },
                     "the own tracks are listed")) {
            return false;
        }
        MainViewController *main = rootMainScreen();
        const AudioPtr third = main->fullList()->findAudioByRow(2);
        auto find = [window](const QString &name) {
            return testsupport::findItem(window->contentItem(), name);
        };
        if (!waitFor(
                [&] {
                    QQuickItem *stack = find(QStringLiteral("navigationStack"));
                    return find(QStringLiteral("trackRow2")) && stack &&
                           !stack->property("busy").toBool();
                },
                "the rows are drawn") ||
            !check(third != nullptr, "a third row") ||
            !click(window, testsupport::findItem(find(QStringLiteral("trackRow2")),
                                                 QStringLiteral("accessoryButton"))) ||
            !waitFor(
                [&] {
                    return CachedAudioLogic::instance().findAudio(third->aid(),
                                                                  third->owner_id()) != nullptr;
                },
                "the download is stored")) {
            return false;
        }
        SaveQueue::instance().waitForAcceptance();
        return waitFor([] { return SaveQueue::instance().queue().isEmpty(); },
                       "the download queue is empty");
    }

    // A home signed in by an earlier run: the main screen at once, the session kept.
    bool nextRun()
    {
        NavigationController *navigation = AppDelegate::instance().navigationController();
        MainViewController *main = rootMainScreen();
        const int downloads = qEnvironmentVariableIntValue(kDownloads);
        if (!check(main, "the main screen is the first screen") ||
            !check(main->section() == MainViewController::SectionDownloads,
                   "the downloads are the first section") ||
            !check(main->fullList()->count() == downloads && downloads > 0,
                   "the stored downloads are the rows")) {
            return false;
        }
        connect(navigation, &NavigationController::stackChanged, this, [this, navigation] {
            for (ViewController *screen : navigation->viewControllers()) {
                m_signInShown = m_signInShown || qobject_cast<WebAuthViewController *>(screen);
            }
        });
        connect(&AppDelegate::instance(), &AppDelegate::signedOut, this,
                [this] { m_signInShown = true; });

        // The first request of the run is answered: the session is still the network's.
        if (!waitFor([] { return AudioLogic::instance().list()->size() >= 30; },
                     "the first request filled the own tracks")) {
            return false;
        }
        QCoreApplication::processEvents(); // a sign-out it asked for would be posted by now
        bool answered = false, error5 = false;
        for (const QJsonValue &v : networkLog()) {
            const QJsonObject r = v.toObject();
            const QString method = r.value(QStringLiteral("api_method")).toString();
            const int error = r.value(QStringLiteral("error_code")).toInt();
            error5 = error5 || error == 5;
            answered = answered || (method == QLatin1String("execute.firstRequest") &&
                                    r.value(QStringLiteral("status")).toInt() == 200 && error == 0);
        }
        const QString port = qEnvironmentVariable(kPort);
        const QString token = SecretStore::instance().read(QStringLiteral("access_token"));
        const QString secret = SecretStore::instance().read(QStringLiteral("secret"));
        QFile state(demoNetworkStateFile());
        const bool stateHoldsSession =
            state.open(QIODevice::ReadOnly) && state.readAll().contains(token.toUtf8());
        return check(answered, "execute.firstRequest was answered without an error") &&
               check(!error5, "the network answered no error 5") &&
               check(!m_signInShown, "the sign-in page never came") &&
               check(UserLogic::instance().isAuth(), "still signed in") &&
               check(rootMainScreen() == main, "the main screen is still the root") &&
               check(testsupport::webEngineHelpers() == 0, "no web engine process ran") &&
               check(CachedAudioLogic::instance().list()->size() == downloads,
                     "the downloads stay") &&
               check(port.isEmpty() || QUrl(Config::current().apiBase).port() == port.toInt(),
                     "the network listens on the port of the last run") &&
               // The stored photo's address, handed out by an earlier run, still holds.
               check(port.isEmpty() || UserLogic::instance()
                                           .currentUser()
                                           .stringForKey(QStringLiteral("photo"))
                                           .startsWith(Config::current().apiBase + u'/'),
                     "the photo's address is on the network's address") &&
               check(!token.isEmpty() && stateHoldsSession,
                     "the network's own file keeps the session") &&
               check(modeOf(demoNetworkStateFile()) == 0600,
                     "the network's own file is the user's only") &&
               check(testsupport::credentialFault(Paths::home(), SecretStore::defaultFallbackFile(),
                                                  {token, secret})
                         .isEmpty(),
                     "no other file under home holds the credentials");
    }
};

// One run of the program on home: the test's own executable as the program, the driver acting
// in it. Returns its exit code, or -1 when it did not end in time; its console goes to output.
int runProgram(const QString &home, const char *phase, const QProcessEnvironment &extra,
               QByteArray *output)
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TUNEBOX_HOME"), home);
    env.insert(QLatin1String(kPhase), QLatin1String(phase));
    env.remove(QStringLiteral("TUNEBOX_API_BASE"));
    env.remove(QStringLiteral("TUNEBOX_OAUTH_BASE"));
    for (const QString &key : extra.keys()) {
        env.insert(key, extra.value(key));
    }
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--demo")});
    const bool finished = program.waitForFinished(240000);
    *output = program.readAll();
    if (!finished) {
        program.kill();
        program.waitForFinished();
        return -1;
    }
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
}

} // namespace

class DemoRestartTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    int m_downloads = 0;
    int m_port = 0;

    int storedPort()
    {
        QFile file(m_home.filePath(QLatin1String(kDemoNetworkStateFileName)));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll())
                                                    .object()
                                                    .value(QStringLiteral("port"))
                                                    .toInt()
                                              : 0;
    }

private slots:
    void initTestCase() { QVERIFY(m_home.isValid()); }

    void theFirstRunSignsInAndDownloads()
    {
        QByteArray output;
        const int code = runProgram(m_home.path(), "first", {}, &output);
        QVERIFY2(code == 0, output.constData());
        bool ok = false;
        m_downloads = int(testsupport::storedTracks(
                              m_home.filePath(QStringLiteral("Documents/Tunebox.sqlite")), &ok)
                              .size());
        QVERIFY(ok);
        QVERIFY(m_downloads > 0);
        m_port = storedPort();
        QVERIFY(m_port > 0);
    }

    void theNextRunStartsSignedInWithTheDownloads()
    {
        QProcessEnvironment extra;
        extra.insert(QLatin1String(kDownloads), QString::number(m_downloads));
        extra.insert(QLatin1String(kPort), QString::number(m_port));
        QByteArray output;
        const int code = runProgram(m_home.path(), "next", extra, &output);
        QVERIFY2(code == 0, output.constData());
    }

    // Another program holds the port of the last run: the network listens on another one and
    // the session still holds.
    void aRunOnATakenPortStaysSignedIn()
    {
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, quint16(m_port)));
        QProcessEnvironment extra;
        extra.insert(QLatin1String(kDownloads), QString::number(m_downloads));
        QByteArray output;
        const int code = runProgram(m_home.path(), "next", extra, &output);
        QVERIFY2(code == 0, output.constData());
        QVERIFY(storedPort() > 0);
        QVERIFY(storedPort() != m_port);
    }
};

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(kPhase)) {
        // A run of the program: its own start, with the driver set up once the application
        // object exists. The sections behind the region gate are open, as in Russia.
        MainViewController::setRegionGateForTesting(1);
        qAddPreRoutine([] { Driver::install(); });
        return runApplication(argc, argv);
    }
    QCoreApplication app(argc, argv);
    DemoRestartTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_demo_restart.moc"
