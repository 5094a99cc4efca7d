// A signed-in start while the network is away, end to end: a first run loads two pages of the
// own tracks and the recommendations, downloads two tracks and quits; the demo server stops
// (its sessions kept in its state file); a second process starts on the same home. It shows
// the main screen with the downloads, the offline mark, and the network lists as the first run
// kept them (the filter works on them, no global search is tried), and never signs out. The
// server starts again: the mark goes, the lists load once and what is kept is the fresh first
// page. A sign-out forgets the kept lists; a user signing in next, offline, sees none of them:
// the calm line instead. Screenshots at phone size and wide, named after the locale.

#include "api/Connectivity.h"
#include "api/CryptoUtils.h"
#include "app/AppDelegate.h"
#include "app/Launcher.h"
#include "catalogue/AudioLogic.h"
#include "catalogue/RecommendsAudio.h"
#include "offline/CachedAudioLogic.h"
#include "offline/DownloadProgress.h"
#include "offline/KeptLists.h"
#include "offline/OfflineStore.h"
#include "offline/SaveQueue.h"
#include "platform/Config.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"
#include "playback/AudioPlayer.h"
#include "session/UserLogic.h"
#include "ui/FullListTableView.h"
#include "ui/MainViewController.h"
#include "ui/NavigationController.h"
#include "ui/TrackListModel.h"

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
#include <QSqlQuery>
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

// The first run keeps two pages of the own tracks and the first request's recommendations.
constexpr int KeptOwn = 60;
constexpr int KeptRecommends = 30;
constexpr int FirstPage = 30;

QStringList keysOf(const AudioList &rows)
{
    QStringList keys;
    for (const AudioPtr &a : *rows)
        keys << a->key();
    return keys;
}

QStringList keysOf(const std::vector<demo::DemoTrack> &tracks, int count)
{
    QStringList keys;
    for (int i = 0; i < count && i < int(tracks.size()); ++i)
        keys << tracks.at(i).key();
    return keys;
}

QStringList keysOf(const QVector<TrackFields> &tracks)
{
    QStringList keys;
    for (const TrackFields &t : tracks)
        keys << QStringLiteral("%1_%2").arg(t.owner_id).arg(t.aid);
    return keys;
}

// Every kept row of the store, whoever's.
int keptRowCount()
{
    QSqlQuery q(OfflineStore::instance().context().database());
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM KeptAudio")) && q.next() ? q.value(0).toInt()
                                                                                : -1;
}

} // namespace

// The first run: signs in, loads and keeps the lists, downloads two tracks, stops the server,
// starts the second process.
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
        // The lists as a run that showed them keeps them: the first request, then one more
        // page of the own tracks.
        KeptLists::instance();
        bool loaded = false;
        AudioLogic::instance().firstRequest([&loaded] { loaded = true; });
        QTRY_VERIFY_WITH_TIMEOUT(loaded, 20000);
        AudioLogic::instance().loadMore();
        QTRY_COMPARE_WITH_TIMEOUT(AudioLogic::instance().list()->size(), qsizetype(KeptOwn), 20000);
        QCOMPARE(RecommendsAudio::instance().list()->size(), qsizetype(KeptRecommends));
        KeptLists::instance().waitForWorker();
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
    QElapsedTimer m_offlineSince; // from the moment the application went offline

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
    // The opacity of the texts of a drawn row; -1 while the row is not drawn.
    qreal rowTextOpacity(int row)
    {
        QQuickItem *item = find(QStringLiteral("trackRow%1").arg(row));
        QQuickItem *text = item ? testsupport::findItem(item, QStringLiteral("rowText")) : nullptr;
        return text ? text->opacity() : -1;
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
        connect(&Connectivity::instance(), &Connectivity::onlineChanged, this, [this](bool online) {
            if (!online && !m_offlineSince.isValid())
                m_offlineSince.start();
        });
        // Made, not started: the server is away until theServerComesBack.
        m_server = std::make_unique<demo::DemoServer>(serverOptions());
        m_engine = std::make_unique<QQmlApplicationEngine>();
        QVERIFY(launchShell(*m_engine));
        QVERIFY(window());
    }

    void startsOfflineOnTheMainScreen()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!Connectivity::instance().isOnline(), 10000);
        QVERIFY(QTest::qWaitFor([] { return AudioLogic::instance().list()->size() == KeptOwn; },
                                10000));
        qInfo("the kept rows were there %lld ms after the application went offline",
              m_offlineSince.elapsed());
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

        // The own tracks could not load: the rows the first run kept, in their order, the
        // downloaded ones marked so.
        main()->menuDidSelectItem(MainViewController::SectionAll);
        QTRY_COMPARE(main()->fullList()->count(), KeptOwn);
        QCOMPARE(keysOf(AudioLogic::instance().list()), keysOf(m_server->ownTracks(), KeptOwn));
        for (int row : {0, 1})
            QCOMPARE(main()->fullList()->findAudioByRow(row)->state(), AudioState::Saved);
        QCOMPARE(main()->fullList()->findAudioByRow(2)->state(), AudioState::None);
        QTRY_VERIFY(find(QStringLiteral("trackRow3")));
        QVERIFY(!find(QStringLiteral("offlineLine")));
        QVERIFY(!find(QStringLiteral("refreshIndicator")));
        // The rows that cannot play read fainter than the downloaded ones.
        QCOMPARE(rowTextOpacity(1), 1.0);
        QVERIFY(rowTextOpacity(2) < 0.5);
        shootBoth(QStringLiteral("all"));

        // The filter works on them as on any rows; the network's catalogue is not asked.
        const demo::DemoTrack &wanted = m_server->ownTracks().at(KeptOwn - 3);
        const QString needle = CryptoUtils::textToHtml(wanted.title);
        main()->fullList()->setSearchText(needle);
        QTRY_VERIFY(main()->fullList()->count() >= 1);
        QVERIFY(main()->fullList()->count() < KeptOwn);
        QVERIFY(keysOf(AudioLogic::instance().list()).contains(wanted.key()));
        for (const AudioPtr &a : *AudioLogic::instance().list())
            QVERIFY2(CryptoUtils::textToHtml(a->title()).contains(needle, Qt::CaseInsensitive) ||
                         CryptoUtils::textToHtml(a->artist()).contains(needle, Qt::CaseInsensitive),
                     qPrintable(a->key()));
        QVERIFY(!AudioLogic::instance().isSearchPending());
        QVERIFY(!find(QStringLiteral("offlineLine")));
        shootBoth(QStringLiteral("all-filtered"));
        main()->fullList()->setSearchText(QString());
        QTRY_COMPARE(main()->fullList()->count(), KeptOwn);

        // A kept row that is not downloaded needs the network: nothing starts, the row says so.
        main()->fullList()->didSelectRow(2);
        QCOMPARE(main()->fullList()->model()->needsNetworkKey(),
                 main()->fullList()->findAudioByRow(2)->key());
        QVERIFY(!main()->player()->audio());
        QTRY_COMPARE(rowTextOpacity(2), 1.0); // the note reads plainly
        QVERIFY(
            testsupport::saveScreenshot(window(), shotName(QStringLiteral("needs-network-320"))));
        QTRY_VERIFY_WITH_TIMEOUT(rowTextOpacity(2) < 0.5, 5000);

        // The recommendations too.
        main()->menuDidSelectItem(MainViewController::SectionRecommends);
        QTRY_COMPARE(main()->fullList()->count(), KeptRecommends);
        QCOMPARE(keysOf(RecommendsAudio::instance().list()),
                 keysOf(m_server->recommendedTracks(), KeptRecommends));
        QVERIFY(!find(QStringLiteral("offlineLine")));
        shootBoth(QStringLiteral("recommends"));
        QCOMPARE(m_signOuts, 0);
        checkRound();
        // The server comes back while the downloads show: no list on screen asks for a page.
        main()->menuDidSelectItem(MainViewController::SectionDownloads);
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
        // The fresh first page replaces the kept rows, on screen and in the store.
        QTRY_COMPARE_WITH_TIMEOUT(AudioLogic::instance().list()->size(), qsizetype(FirstPage),
                                  20000);
        KeptLists::instance().waitForWorker();
        const int uid = UserLogic::instance().uid();
        QCOMPARE(keysOf(KeptLists::instance().read(uid, KeptTracks::List::Own)),
                 keysOf(AudioLogic::instance().list()));
        QCOMPARE(keysOf(KeptLists::instance().read(uid, KeptTracks::List::Recommends)),
                 keysOf(RecommendsAudio::instance().list()));
        main()->menuDidSelectItem(MainViewController::SectionAll);
        QTRY_VERIFY_WITH_TIMEOUT(main()->fullList()->count() >= 30, 20000);
        QVERIFY(!find(QStringLiteral("offlineLine")));
        QTRY_COMPARE(rowTextOpacity(2), 1.0);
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

    // A sign-out forgets the kept lists and the rows on screen. The next user to sign in (a
    // different account; the network drops every connection right after the grant) sees the
    // downloads of the device and, in the network lists, the calm line: nothing of the user
    // before.
    void aSignOutForgetsTheKeptLists()
    {
        QVERIFY(keptRowCount() > 0);
        const QString failed = testsupport::signOutThroughSettings(window());
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QTRY_COMPARE(m_signOuts, 1);
        QTRY_VERIFY(AudioLogic::instance().list()->isEmpty());
        QVERIFY(RecommendsAudio::instance().list()->isEmpty());
        KeptLists::instance().waitForWorker();
        QTRY_COMPARE(keptRowCount(), 0);

        m_server->setFaults({.dropCount = -1});
        const demo::DemoSession session = m_server->grantSession();
        constexpr int NextUser = 2000002;
        QVERIFY(NextUser != session.user_id);
        UserLogic::instance().createUserWithToken(session.access_token, session.secret, NextUser);
        AppDelegate::instance().navigationController()->setRootViewController(main());
        bool loaded = false;
        AudioLogic::instance().firstRequest([&loaded] { loaded = true; });
        QTRY_VERIFY_WITH_TIMEOUT(loaded, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!Connectivity::instance().isOnline(), 10000);
        for (int section :
             {int(MainViewController::SectionAll), int(MainViewController::SectionRecommends)}) {
            main()->menuDidSelectItem(section);
            QTRY_VERIFY(find(QStringLiteral("offlineLine")));
            QCOMPARE(main()->fullList()->count(), 0);
        }
        shootBoth(QStringLiteral("next-user"));
        main()->menuDidSelectItem(MainViewController::SectionDownloads);
        QTRY_COMPARE(main()->fullList()->count(), 2);
        QCOMPARE(keptRowCount(), 0);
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
