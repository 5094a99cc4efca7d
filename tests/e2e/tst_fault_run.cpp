// One session of the whole app against the demo server while each of its fault switches is on
// in turn. In every round the user refreshes, plays a track, downloads one with the row's
// button and switches sections; then the switch goes off and the app must still do what is
// asked, with the downloads whole and recorded, nothing half-written left and the credentials
// nowhere but in the secret store.

#include "app/AppDelegate.h"
#include "app/Launcher.h"
#include "offline/CachedAudioLogic.h"
#include "offline/SaveQueue.h"
#include "platform/Config.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"
#include "playback/AudioPlayer.h"
#include "session/UserLogic.h"
#include "ui/FullListTableView.h"
#include "ui/MainViewController.h"
#include "ui/NavigationController.h"
#include "ui/PlayerView.h"

#include "demoserver/DemoServer.h"

#include "E2eSupport.h"
#include "LibraryInvariants.h"
#include "QuickItems.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMutex>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace tunebox;

Q_DECLARE_METATYPE(demo::DemoFaults)

class FaultRunTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<demo::DemoServer> m_server;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QElapsedTimer m_clock;
    int m_section = MainViewController::SectionAll; // where the next round downloads

    MainViewController *main()
    {
        return qobject_cast<MainViewController *>(
            AppDelegate::instance().returnOrCreateMainViewController());
    }
    FullListTableView *list() { return main()->fullList(); }
    QQuickWindow *window()
    {
        return qobject_cast<QQuickWindow *>(m_engine->rootObjects().value(0));
    }
    QQuickItem *find(const QString &name)
    {
        return testsupport::findItem(window()->contentItem(), name);
    }
    QQuickItem *row(int index) { return find(QStringLiteral("trackRow%1").arg(index)); }
    void clickItem(QQuickItem *item)
    {
        QVERIFY(item);
        QTest::mouseClick(window(), Qt::LeftButton, {}, testsupport::centreOf(item));
    }
    bool isPlaying(const AudioPtr &audio)
    {
        const AudioPtr now = main()->player()->audio();
        return now && audio && now->key() == audio->key() && main()->player()->isPlay();
    }
    QString playerState(const AudioPtr &wanted)
    {
        const AudioPtr now = main()->player()->audio();
        QStringList rows;
        for (int i = 0; i < 4; ++i) {
            const AudioPtr a = list()->findAudioByRow(i);
            rows << (a ? a->key() : QStringLiteral("-"));
        }
        return QStringLiteral("wanted %1, the player has %2 (%3); section %4, selected %5, rows %6")
            .arg(wanted->key(), now ? now->key() : QStringLiteral("nothing"),
                 main()->player()->isPlay() ? QStringLiteral("playing")
                                            : QStringLiteral("not playing"))
            .arg(main()->section())
            .arg(list()->selectedRow())
            .arg(rows.join(u' '));
    }
    bool faultSeen(const QString &marker) const
    {
        for (const demo::RequestRecord &r : m_server->requestLog()) {
            if (r.faults.split(u',').contains(marker)) {
                return true;
            }
        }
        return false;
    }
    bool onMainScreen()
    {
        return AppDelegate::instance().navigationController()->viewControllers() ==
               QList<ViewController *>{main()};
    }
    // Drawn rows of the list shown whose tracks are not on the device, at most n.
    QList<int> rowsToDownload(int n)
    {
        QList<int> rows;
        for (int i = 0; i < 16 && i < list()->count() && rows.size() < n; ++i) {
            const AudioPtr audio = list()->findAudioByRow(i);
            if (audio && audio->state() == AudioState::None && row(i) &&
                !CachedAudioLogic::instance().findAudio(audio->aid(), audio->owner_id())) {
                rows << i;
            }
        }
        return rows;
    }
    void pressDownload(int index)
    {
        QQuickItem *item = row(index);
        QVERIFY(item);
        clickItem(testsupport::findItem(item, QStringLiteral("accessoryButton")));
    }
    void showSection(int section)
    {
        main()->menuDidSelectItem(section);
        QCOMPARE(main()->section(), section);
        if (section != MainViewController::SectionDownloads) {
            QTRY_VERIFY_WITH_TIMEOUT(list()->count() >= 12 && row(0), 20000);
        }
    }
    void pauseIfPlaying()
    {
        if (main()->player()->isPlay()) {
            main()->playerDidPlayOrPause();
        }
    }
    // Rows stand still at the top while a click is aimed (a playing row pulls the list to it).
    void holdRowsStill()
    {
        pauseIfPlaying();
        list()->scrollToTop();
    }
    // The sign-in page as a user fills it: after an API error 5 the app has signed out.
    void signInThroughThePage()
    {
        QVERIFY(testsupport::signInThroughThePages(window(), m_server->options()));
        QTRY_VERIFY_WITH_TIMEOUT(onMainScreen(), 20000);
        QVERIFY(UserLogic::instance().isAuth());
        // Clicks reach the screen once its push has ended.
        QTRY_VERIFY(!window()
                         ->findChild<QQuickItem *>(QStringLiteral("navigationStack"))
                         ->property("busy")
                         .toBool());
    }
    void checkInvariants()
    {
        SaveQueue::instance().waitForAcceptance();
        QTRY_VERIFY_WITH_TIMEOUT(SaveQueue::instance().queue().isEmpty(), 30000);
        // The app's own view of the downloads follows the store.
        bool ok = false;
        QStringList stored;
        for (const testsupport::StoredTrack &t : testsupport::storedTracks(
                 m_home.path() + QStringLiteral("/Documents/Tunebox.sqlite"), &ok)) {
            stored << t.key();
        }
        QVERIFY(ok);
        stored.sort();
        QTRY_COMPARE(testsupport::listedDownloadKeys(), stored);

        const QString library = testsupport::libraryFault(m_home.path(), *m_server);
        QVERIFY2(library.isEmpty(), qPrintable(library));

        Preferences::standard().synchronize();
        const QStringList credentials{SecretStore::instance().read(QStringLiteral("access_token")),
                                      SecretStore::instance().read(QStringLiteral("secret"))};
        QVERIFY(!credentials.first().isEmpty());
        const QString leak = testsupport::credentialFault(
            m_home.path(), SecretStore::defaultFallbackFile(), credentials);
        QVERIFY2(leak.isEmpty(), qPrintable(leak));
        static const QRegularExpression signature(QStringLiteral("sig=[0-9a-fA-F]{32}"));
        const QStringList console = testsupport::ConsoleCapture::lines();
        for (const QString &line : console) {
            QVERIFY2(!line.contains(credentials.at(0)) && !line.contains(credentials.at(1)) &&
                         !signature.match(line).hasMatch(),
                     qPrintable(line));
        }
    }

private slots:
    void initTestCase()
    {
        m_clock.start();
        testsupport::ConsoleCapture::install();
        QVERIFY(m_home.isValid());
        qputenv("TUNEBOX_HOME", m_home.path().toUtf8());
        demo::DemoOptions options;
        options.maxDurationSeconds = 30; // no track ends by itself while a round runs
        options.httpThreads = 16;
        m_server = testsupport::startSignedInDemo(options);
        QVERIFY(m_server);
        MainViewController::setRegionGateForTesting(1);

        m_engine = std::make_unique<QQmlApplicationEngine>();
        QVERIFY(launchShell(*m_engine));
        QVERIFY(window());
        window()->resize(320, 1136); // a dozen rows drawn at once
        QTRY_VERIFY_WITH_TIMEOUT(list()->count() >= 30 && row(11), 20000);
    }

    void faultRound_data()
    {
        QTest::addColumn<demo::DemoFaults>("faults");
        QTest::addColumn<QString>("marker"); // how the server's log names the fault
        QTest::addColumn<bool>("signsOut");

        QTest::newRow("latency") << demo::DemoFaults{.latencyMs = 300} << "latency" << false;
        QTest::newRow("API error 6")
            << demo::DemoFaults{.apiErrorCount = 3, .apiErrorCode = 6} << "api-error" << false;
        QTest::newRow("slow answers") << demo::DemoFaults{.latencyMs = 1500} << "latency" << false;
        QTest::newRow("dropped connections") << demo::DemoFaults{.dropCount = 3} << "drop" << false;
        QTest::newRow("every connection dropped")
            << demo::DemoFaults{.dropCount = -1} << "drop" << false;
        QTest::newRow("not JSON") << demo::DemoFaults{.nonJsonCount = 3} << "non-json" << false;
        QTest::newRow("500 on streams")
            << demo::DemoFaults{.stream500Count = 2} << "stream-500" << false;
        QTest::newRow("cut streams")
            << demo::DemoFaults{.streamCutCount = 2, .streamCutAfterBytes = 5000} << "stream-cut"
            << false;
        QTest::newRow("throttled streams")
            << demo::DemoFaults{.streamBytesPerSecond = 150000} << "throttle" << false;
        QTest::newRow("empty getById")
            << demo::DemoFaults{.emptyGetByIdCount = 3} << "empty-getbyid" << false;
        QTest::newRow("foreign stream address")
            << demo::DemoFaults{.foreignUrlCount = 2,
                                .foreignUrl = QStringLiteral("http://127.0.0.1:9/x.mp3")}
            << "foreign-url" << false;
        QTest::newRow("cut API answers")
            << demo::DemoFaults{.apiCutCount = 2, .apiCutAfterBytes = 40} << "api-cut" << false;
        QTest::newRow("padded API answers")
            << demo::DemoFaults{.apiPadBytes = 200000, .apiPadChunked = 1} << "api-pad-chunked"
            << false;
        QTest::newRow("API error 5 signs out")
            << demo::DemoFaults{.apiErrorCount = 1, .apiErrorCode = 5} << "api-error" << true;
    }

    void faultRound()
    {
        QFETCH(demo::DemoFaults, faults);
        QFETCH(QString, marker);
        QFETCH(bool, signsOut);
        QVERIFY(onMainScreen());

        // The user's round under the fault, in one section and then the other: two downloads
        // (they start at once), a refresh, a track to play and at once another one instead,
        // and a look at the downloads.
        m_section = m_section == MainViewController::SectionAll
                        ? MainViewController::SectionRecommends
                        : MainViewController::SectionAll;
        showSection(m_section);
        holdRowsStill();
        const QList<int> downloadRows = rowsToDownload(2);
        QVERIFY2(downloadRows.size() == 2, "no rows left to download");
        QList<int> playRows; // the first, the second, and one for after the round
        for (int i = 0; playRows.size() < 3; ++i) {
            if (!downloadRows.contains(i)) {
                playRows << i;
            }
        }
        QList<AudioPtr> downloads;
        for (int i : downloadRows) {
            downloads << list()->findAudioByRow(i);
        }
        const AudioPtr secondPlay = list()->findAudioByRow(playRows.at(1));

        m_server->clearRequestLog();
        m_server->setFaults(faults);
        for (int i : downloadRows) {
            pressDownload(i);
        }
        list()->pullToRefresh();
        clickItem(row(playRows.at(0)));
        clickItem(row(playRows.at(1)));
        QTRY_VERIFY_WITH_TIMEOUT(faultSeen(marker), 20000);
        if (signsOut) {
            QTRY_VERIFY(!onMainScreen());
        } else {
            showSection(MainViewController::SectionDownloads);
            showSection(m_section);
        }
        m_server->setFaults({});

        // Back to normal: signed in (a user signs in again after an error 5), the downloads
        // end one way or the other, and what the user asks for works.
        if (signsOut) {
            signInThroughThePage();
            showSection(m_section);
        } else {
            QVERIFY(onMainScreen());
            // The track chosen last is the one the player takes, whenever the first answers.
            QTRY_VERIFY2_WITH_TIMEOUT(main()->player()->audio() &&
                                          main()->player()->audio()->key() == secondPlay->key(),
                                      qPrintable(playerState(secondPlay)), 20000);
        }
        SaveQueue::instance().waitForAcceptance();
        QTRY_VERIFY_WITH_TIMEOUT(SaveQueue::instance().queue().isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!list()->refreshing(), 20000);
        list()->pullToRefresh();
        QTRY_VERIFY_WITH_TIMEOUT(!list()->refreshing(), 20000);
        holdRowsStill();
        QTRY_VERIFY_WITH_TIMEOUT(list()->count() >= 12 && row(playRows.at(2)), 20000);
        const AudioPtr after = list()->findAudioByRow(playRows.at(2));
        clickItem(row(playRows.at(2)));
        QTRY_VERIFY2_WITH_TIMEOUT(isPlaying(after), qPrintable(playerState(after)), 20000);
        pauseIfPlaying();
        for (const AudioPtr &download : std::as_const(downloads)) {
            if (CachedAudioLogic::instance().findAudio(download->aid(), download->owner_id())) {
                continue;
            }
            // A download the fault broke is offered again and now goes through.
            QTRY_COMPARE(download->state(), AudioState::None);
            int again = -1;
            for (int i = 0; i < list()->count() && again < 0; ++i) {
                const AudioPtr a = list()->findAudioByRow(i);
                again = a && a->key() == download->key() ? i : -1;
            }
            QVERIFY(again >= 0);
            holdRowsStill();
            QTRY_VERIFY(row(again));
            pressDownload(again);
            QTRY_VERIFY_WITH_TIMEOUT(
                CachedAudioLogic::instance().findAudio(download->aid(), download->owner_id()),
                30000);
        }
        checkInvariants();
    }

    void cleanupTestCase()
    {
        qInfo("fault run: %lld ms, %d downloads", static_cast<long long>(m_clock.elapsed()),
              int(CachedAudioLogic::instance().list()->size()));
    }
};

int main(int argc, char *argv[])
{
    prepareWebEngine();
    QGuiApplication app(argc, argv);
    FaultRunTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fault_run.moc"
