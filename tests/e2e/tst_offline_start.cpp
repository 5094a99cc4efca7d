// A signed-in start while the network is away, end to end: a first run downloads two tracks
// and quits; the demo server stops (its sessions kept in its state file); a second process
// starts on the same home. It shows the main screen with the downloads, the offline mark and
// the calm line of a network list, and never signs out. The server starts again: the mark
// goes, the lists load once. Screenshots at phone size and wide, named after the locale.

#include "api/Connectivity.h"
#include "app/AppDelegate.h"
#include "app/Launcher.h"
#include "app/NavigationController.h"
#include "app/UserLogic.h"
#include "catalogue/AudioLogic.h"
#include "offline/CachedAudioLogic.h"
#include "offline/CircularProgress.h"
#include "offline/SaveQueue.h"
#include "platform/Config.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"
#include "ui/FullListTableView.h"
#include "ui/MainViewController.h"

#include "demoserver/DemoServer.h"

#include "E2eSupport.h"
#include "LibraryInvariants.h"
#include "QuickItems.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLocale>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace tunebox;

namespace {

demo::DemoOptions serverOptions()
{
    demo::DemoOptions o;
    o.seed = 20240601;
    o.maxDurationSeconds = 3;
    o.httpThreads = 8;
    // Where --demo keeps the demo network's sessions; the check for secrets knows it.
    o.stateFile = qEnvironmentVariable("TUNEBOX_HOME") + QLatin1Char('/') +
                  QLatin1String(kDemoNetworkStateFileName);
    return o;
}

QString shotName(const QString &what)
{
    return QStringLiteral("offline-%1-%2").arg(what, QLocale::system().name());
}

} // namespace

// The first run: signs in, downloads two tracks, stops the server, starts the second process.
class OfflineStartTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("TUNEBOX_HOME", m_home.path().toUtf8());
    }

    void aSignedInStartOfflineKeepsTheMainScreen()
    {
        auto server = testsupport::startSignedInDemo(serverOptions());
        QVERIFY(server);
        QVector<AudioPtr> tracks;
        for (int i = 0; i < 2; ++i) {
            const demo::DemoTrack &t = server->ownTracks().at(i);
            tracks << std::make_shared<Audio>(t.aid, t.owner_id, t.artist, t.title, t.duration);
            SaveQueue::instance().addAudioToQueue(tracks.last());
        }
        QTRY_VERIFY_WITH_TIMEOUT(CachedAudioLogic::instance().list()->size() == 2, 30000);
        Preferences::standard().synchronize();
        UserLogic::instance().currentUser().synchronize();
        const QString base = server->baseUrl();
        server->stop();
        server.reset(); // unreachable: connections are refused

        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TUNEBOX_E2E_PHASE"), QStringLiteral("offline-start"));
        env.insert(QStringLiteral("TUNEBOX_API_BASE"), base);
        env.insert(QStringLiteral("TUNEBOX_OAUTH_BASE"), base);
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(QCoreApplication::applicationFilePath(), {});
        const bool finished = second.waitForFinished(180000);
        const QByteArray output = second.readAll();
        std::fprintf(stderr, "%s\n", output.constData());
        QVERIFY(finished);
        QVERIFY2(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0,
                 "the second process failed (its output is above)");
    }
};

// The second process: starts with the server away, then has it come back.
class OfflineStartCheck : public QObject
{
    Q_OBJECT

    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<demo::DemoServer> m_server;
    NetworkHint *m_hint = nullptr;
    int m_signOuts = 0;

    MainViewController *main()
    {
        return qobject_cast<MainViewController *>(
            AppDelegate::instance().returnOrCreateMainViewController());
    }
    QQuickWindow *window()
    {
        return qobject_cast<QQuickWindow *>(m_engine->rootObjects().value(0));
    }
    QQuickItem *find(const QString &name)
    {
        return testsupport::findItem(window()->contentItem(), name);
    }
    // The fault run's checks after a round: the store intact, the files the server's whole
    // tracks, no credential in any file or console line.
    void checkRound()
    {
        const QString home = qEnvironmentVariable("TUNEBOX_HOME");
        const QString library = testsupport::libraryFault(home, *m_server);
        QVERIFY2(library.isEmpty(), qPrintable(library));
        QCOMPARE(CachedAudioLogic::instance().list()->size(), 2);
        Preferences::standard().synchronize();
        const QStringList credentials{SecretStore::instance().read(QStringLiteral("access_token")),
                                      SecretStore::instance().read(QStringLiteral("secret"))};
        QVERIFY(!credentials.first().isEmpty());
        const QString leak =
            testsupport::credentialFault(home, SecretStore::defaultFallbackFile(), credentials);
        QVERIFY2(leak.isEmpty(), qPrintable(leak));
        static const QRegularExpression signature(QStringLiteral("sig=[0-9a-fA-F]{32}"));
        for (const QString &line : testsupport::ConsoleCapture::lines()) {
            QVERIFY2(!line.contains(credentials.at(0)) && !line.contains(credentials.at(1)) &&
                         !signature.match(line).hasMatch(),
                     qPrintable(line));
        }
    }
    void shootBoth(const QString &what)
    {
        QVERIFY(testsupport::saveScreenshot(window(), shotName(what + QStringLiteral("-320"))));
        window()->resize(900, 640);
        QVERIFY(testsupport::saveScreenshot(window(), shotName(what + QStringLiteral("-wide"))));
        window()->resize(320, 568);
        QTest::qWait(100);
    }

private slots:
    void initTestCase()
    {
        Config::setCurrent(Config::load({}));
        MainViewController::setRegionGateForTesting(1);
        m_hint = new NetworkHint;
        Connectivity::instance().setNetworkHint(m_hint);
        connect(&AppDelegate::instance(), &AppDelegate::signedOut, this, [this] { ++m_signOuts; });
        // Made, not started: the server is away until theServerComesBack.
        m_server = std::make_unique<demo::DemoServer>(serverOptions());
        m_engine = std::make_unique<QQmlApplicationEngine>();
        QVERIFY(launchShell(*m_engine));
        QVERIFY(window());
    }

    void startsOfflineOnTheMainScreen()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!Connectivity::instance().isOnline(), 10000);
        QCOMPARE(AppDelegate::instance().navigationController()->viewControllers(),
                 QList<ViewController *>{main()});
        QVERIFY(UserLogic::instance().isAuth());
        QCOMPARE(main()->section(), int(MainViewController::SectionDownloads));
        QCOMPARE(main()->fullList()->count(), 2);
        QTRY_VERIFY(find(QStringLiteral("trackRow1")));
        QQuickItem *mark = find(QStringLiteral("offlineMark"));
        QVERIFY(mark);
        QAccessibleInterface *named = QAccessible::queryAccessibleInterface(mark);
        QVERIFY(named);
        QCOMPARE(named->text(QAccessible::Name), qtTrId("OFFLINE"));
        QCOMPARE(named->text(QAccessible::Description), qtTrId("OFFLINE_HINT"));
        QVERIFY(!find(QStringLiteral("offlineLine"))); // the downloads are no network list
        shootBoth(QStringLiteral("downloads"));

        // The own tracks could not load: one calm line instead of rows or a spinner.
        main()->menuDidSelectItem(MainViewController::SectionAll);
        QTRY_VERIFY(find(QStringLiteral("offlineLine")));
        QCOMPARE(find(QStringLiteral("offlineLine"))->property("text").toString(),
                 qtTrId("OFFLINE_LIST"));
        QVERIFY(!find(QStringLiteral("refreshIndicator")));
        shootBoth(QStringLiteral("all"));
        QCOMPARE(m_signOuts, 0);
        checkRound();
    }

    void theServerComesBack()
    {
        QVERIFY(m_server->start());
        QCOMPARE(m_server->baseUrl(), Config::current().apiBase);
        // The back-off alone brings the application back (its step is 2 s, 4 s, ... by now).
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(Connectivity::instance().isOnline(), 70000);
        qInfo("back online by the back-off %lld ms after the server came back", clock.elapsed());
        QTRY_VERIFY(!find(QStringLiteral("offlineMark")));
        QTRY_VERIFY_WITH_TIMEOUT(main()->fullList()->count() >= 30, 20000);
        QVERIFY(!find(QStringLiteral("offlineLine")));
        int firstRequests = 0;
        for (const demo::RequestRecord &r : m_server->requestLog())
            firstRequests += r.apiMethod == QStringLiteral("execute.firstRequest") ? 1 : 0;
        QCOMPARE(firstRequests, 1);
        QCOMPARE(m_signOuts, 0);
        QVERIFY(UserLogic::instance().isAuth());
        shootBoth(QStringLiteral("back-online"));
        checkRound();
    }

    void offlineAgainAndAHint()
    {
        // Every connection dropped: the next request takes the application offline.
        m_server->setFaults({.dropCount = -1});
        main()->pullToRefresh();
        QTRY_VERIFY_WITH_TIMEOUT(!Connectivity::instance().isOnline(), 10000);
        QTRY_VERIFY(find(QStringLiteral("offlineMark")));
        // The lists stay as they were.
        QVERIFY(main()->fullList()->count() >= 30);
        QVERIFY(!find(QStringLiteral("offlineLine")));
        shootBoth(QStringLiteral("offline-with-rows"));
        m_server->setFaults({});
        QElapsedTimer clock;
        clock.start();
        emit m_hint->connectionUp();
        QTRY_VERIFY_WITH_TIMEOUT(!find(QStringLiteral("offlineMark")), 2000);
        qInfo("the mark went %lld ms after a network-up hint", clock.elapsed());
        QCOMPARE(m_signOuts, 0);
        checkRound();
    }
};

int main(int argc, char *argv[])
{
    prepareWebEngine();
    QGuiApplication app(argc, argv);
    if (qEnvironmentVariable("TUNEBOX_E2E_PHASE") == QLatin1String("offline-start")) {
        testsupport::ConsoleCapture::install();
        OfflineStartCheck check;
        return QTest::qExec(&check, argc, argv);
    }
    OfflineStartTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_offline_start.moc"
