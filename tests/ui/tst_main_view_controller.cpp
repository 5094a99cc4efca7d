// The main screen's decisions, without drawing: the sections and the region gate, what a tap
// or a play request does, and which address plays. Real logics, store, queue and engine, the
// demo server behind them. The binary runs once per locale (LANG is set by CTest).

#include "DemoServerFixture.h"

#include "api/CryptoUtils.h"
#include "app/AppDelegate.h"
#include "catalogue/AudioLogic.h"
#include "offline/AlbumsLogic.h"
#include "offline/CachedAudioLogic.h"
#include "offline/SaveQueue.h"
#include "offline/TrackFiles.h"
#include "platform/Config.h"
#include "platform/Preferences.h"
#include "platform/RegionGate.h"
#include "playback/AudioPlayer.h"
#include "playback/MediaPlayer.h"
#include "playback/NowPlaying.h"
#include "session/UserLogic.h"
#include "ui/AlbumViewController.h"
#include "ui/FullListTableView.h"
#include "ui/MainViewController.h"
#include "ui/PlayerView.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <QWindow>

#include <memory>

using namespace tunebox;

// A notification service on the private bus that records what it is asked to show.
class NotificationsStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notice
    {
        QString app;
        uint replaces;
        QString summary;
        QString body;
    };
    QList<Notice> notices;

public slots:
    uint Notify(const QString &app, uint replaces, const QString &, const QString &summary,
                const QString &body, const QStringList &, const QVariantMap &, int)
    {
        notices << Notice{app, replaces, summary, body};
        return replaces ? replaces : uint(40 + notices.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    void CloseNotification(uint) {}
};

QStringList g_logged; // the messages of the running test, when collected
void collectMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_logged << message;
}

class MainViewControllerTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<DemoServerFixture> m_demo;

    // A record of one of the user's own tracks on the demo server.
    AudioPtr ownTrack(int index)
    {
        const demo::DemoTrack &own = m_demo->server().ownTracks().at(index);
        return std::make_shared<Audio>(own.aid, own.owner_id, own.artist, own.title, own.duration);
    }
    static AudioPtr track(int aid, int ownerId)
    {
        return std::make_shared<Audio>(aid, ownerId, QStringLiteral("Artist %1").arg(aid),
                                       QStringLiteral("Title %1").arg(aid), 3);
    }
    int requestsFor(const QString &apiMethod)
    {
        int n = 0;
        for (const demo::RequestRecord &r : m_demo->server().requestLog()) {
            n += r.apiMethod == apiMethod ? 1 : 0;
        }
        return n;
    }
    // The audio.getById requests that asked for the track.
    int resolutionsOf(const AudioPtr &audio)
    {
        int n = 0;
        for (const demo::RequestRecord &r : m_demo->server().requestLog()) {
            if (r.apiMethod == QLatin1String("audio.getById") &&
                r.params.contains({QStringLiteral("audios"), audio->key()})) {
                ++n;
            }
        }
        return n;
    }
    // Stores a download of the track: its file and its entity.
    static void storeDownload(const AudioPtr &audio)
    {
        QFile file(trackFilePath(audio->owner_id(), audio->aid()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not really an mp3");
        file.close();
        QVERIFY(CachedAudioLogic::instance().createCachedFromAudio(audio));
        QTRY_VERIFY(CachedAudioLogic::instance().findAudio(audio->aid(), audio->owner_id()));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("TUNEBOX_HOME", m_home.path().toUtf8());
        m_demo = std::make_unique<DemoServerFixture>();
        Config config = Config::defaults();
        config.apiBase = m_demo->baseUrl();
        config.oauthBase = m_demo->baseUrl();
        Config::setCurrent(config);
        const demo::DemoSession session = m_demo->server().grantSession();
        UserLogic::instance().createUserWithToken(session.access_token, session.secret,
                                                  session.user_id);
        CachedAudioLogic::instance();
        AlbumsLogic::instance();
    }

    // Every case starts with nothing kept to resume: a pause of an earlier case keeps its
    // track, and a new main screen would show it in the panel.
    void init()
    {
        for (const QString &key : UserLogic::resumeKeys()) {
            UserLogic::instance().currentUser().removeObjectForKey(key);
        }
    }

    void theRegionGateFollowsTheLocale()
    {
        // CTest runs this binary under ru_RU and en_US; the gate reads the system locale.
        const bool russian = qEnvironmentVariable("LANG").startsWith(QLatin1String("ru_RU"));
        QCOMPARE(RegionGate::isOpen(), russian);
        MainViewController screen;
        QCOMPARE(screen.settingsButtonShown(), russian);
        const QStringList expected = russian ? QStringList{qtTrId("ALL"), qtTrId("DOWNLOADS"),
                                                           qtTrId("RECOMMENDS"), qtTrId("ALBUMS")}
                                             : QStringList{qtTrId("ALL"), qtTrId("RECOMMENDS")};
        QCOMPARE(screen.menuItems(), expected);
        // The second item of the short menu is the recommendations.
        screen.menuDidSelectItem(1);
        QCOMPARE(screen.section(), russian ? int(MainViewController::SectionDownloads)
                                           : int(MainViewController::SectionRecommends));
        QCOMPARE(screen.fullList()->logic(), screen.controllers().at(screen.section()));
        QCOMPARE(screen.menuIndex(), 1);
    }

    void theStartSectionFollowsTheDownloads()
    {
        for (int open : {1, 0}) {
            MainViewController::setRegionGateForTesting(open);
            MainViewController empty;
            QCOMPARE(empty.section(), int(MainViewController::SectionAll));
            QCOMPARE(empty.title(), qtTrId("ALL"));
        }
        storeDownload(track(901, 5));
        MainViewController::setRegionGateForTesting(1);
        {
            MainViewController withDownloads;
            QCOMPARE(withDownloads.section(), int(MainViewController::SectionDownloads));
            QCOMPARE(withDownloads.title(), qtTrId("DOWNLOADS"));
            QCOMPARE(withDownloads.fullList()->logic(), &CachedAudioLogic::instance());
        }
        // Outside the gate the downloads are no section of the menu: the screen starts on
        // the user's own tracks, as its title says.
        MainViewController::setRegionGateForTesting(0);
        MainViewController outside;
        QCOMPARE(outside.section(), int(MainViewController::SectionAll));
        QCOMPARE(outside.title(), qtTrId("ALL"));
        QCOMPARE(outside.fullList()->logic(), &AudioLogic::instance());
        MainViewController::setRegionGateForTesting(-1);
    }

    void theAlbumsScreenAndTheSections()
    {
        MainViewController::setRegionGateForTesting(1);
        MainViewController screen;
        screen.menuDidSelectItem(MainViewController::SectionAlbum);
        QVERIFY(screen.albums());
        QVERIFY(screen.albums()->isPresented());
        QCOMPARE(screen.fullList()->logic(), &AlbumsLogic::instance());
        // "ALBUMS" again while the screen is up changes nothing.
        screen.didSelectItemAtIndex(MainViewController::SectionAlbum);
        QVERIFY(screen.albums()->isPresented());
        QCOMPARE(screen.section(), int(MainViewController::SectionAlbum));
        // Any other section dismisses it.
        screen.didSelectItemAtIndex(MainViewController::SectionRecommends);
        QVERIFY(!screen.albums()->isPresented());
        QCOMPARE(screen.section(), int(MainViewController::SectionRecommends));
        QCOMPARE(screen.title(), qtTrId("RECOMMENDS"));
        MainViewController::setRegionGateForTesting(-1);
    }

    // The albums screen's menu lists all four sections, the main screen's menu outside the
    // region gate only two: while the list shows a section that the main menu lacks, the menu
    // marks no item and the title names the section.
    void theMenuMarksOnlyASectionItLists_data()
    {
        QTest::addColumn<int>("gateOpen");
        QTest::addColumn<int>("menuIndex");
        QTest::newRow("inside the gate") << 1 << int(MainViewController::SectionDownloads);
        QTest::newRow("outside the gate") << 0 << -1;
    }

    void theMenuMarksOnlyASectionItLists()
    {
        QFETCH(int, gateOpen);
        QFETCH(int, menuIndex);
        MainViewController::setRegionGateForTesting(gateOpen);
        MainViewController screen;
        // As a press and hold on a download opens it; its menu reports the section's index.
        screen.toAlbums([](int) {});
        QVERIFY(screen.albums()->isPresented());
        QSignalSpy changes(&screen, &MainViewController::sectionChanged);
        screen.didSelectItemAtIndex(MainViewController::SectionDownloads);
        QVERIFY(!screen.albums()->isPresented());
        QCOMPARE(screen.section(), int(MainViewController::SectionDownloads));
        QCOMPARE(screen.title(), qtTrId("DOWNLOADS"));
        QCOMPARE(screen.menuIndex(), menuIndex);
        QVERIFY(changes.size() >= 1);
        // Back on a section of the menu, the menu marks it again.
        screen.didSelectItemAtIndex(gateOpen ? int(MainViewController::SectionRecommends) : 1);
        QCOMPARE(screen.section(), int(MainViewController::SectionRecommends));
        QCOMPARE(screen.menuIndex(), gateOpen ? int(MainViewController::SectionRecommends) : 1);
        MainViewController::setRegionGateForTesting(-1);
    }

    void theLoadedTrackToggles_data()
    {
        QTest::addColumn<int>("ownerId");
        QTest::newRow("same track") << 7;
        QTest::newRow("same aid, another owner") << 8;
    }

    void theLoadedTrackToggles()
    {
        QFETCH(int, ownerId);
        MainViewController screen;
        screen.player()->setAudio(track(555, 7));
        screen.playerDidPauseOrPlay(false);
        const int resolutions = requestsFor(QStringLiteral("audio.getById"));
        QVERIFY(!screen.player()->isPlay());
        QVERIFY(!screen.playerView()->isPlaying());
        screen.tableDidPlay(track(555, ownerId));
        // A toggle, not a new start: the panel was not given the record, nothing resolves.
        QTRY_VERIFY(screen.playerView()->isPlaying());
        QVERIFY(!screen.playerView()->currentAudio());
        QVERIFY(!AudioLogic::instance().isDeferredResolutionPending());
        QCOMPARE(requestsFor(QStringLiteral("audio.getById")), resolutions);
    }

    void aDownloadedTrackNeverAsksTheNetworkNorTheQueue()
    {
        UserLogic::instance().currentUser().setBool(QStringLiteral("autosave"), true);
        const AudioPtr stored = track(777, 5);
        storeDownload(stored);
        MainViewController screen;
        const int resolutions = requestsFor(QStringLiteral("audio.getById"));
        const AudioPtr asked = track(777, 5); // another record of the same track
        screen.tryPlay(asked);
        QCOMPARE(screen.playerView()->currentAudio(), asked);
        QVERIFY(screen.playerView()->isShowed());
        QVERIFY(!AudioLogic::instance().isDeferredResolutionPending());
        QVERIFY(!SaveQueue::instance().isset(*asked));
        QTRY_COMPARE(screen.player()->audio(), asked);
        QCOMPARE(requestsFor(QStringLiteral("audio.getById")), resolutions);
        UserLogic::instance().currentUser().setBool(QStringLiteral("autosave"), false);
    }

    void autosaveQueuesBeforeTheAddressIsResolved()
    {
        const demo::DemoTrack &own = m_demo->server().ownTracks().at(3);
        const AudioPtr audio = track(own.aid, own.owner_id);
        UserLogic::instance().currentUser().setBool(QStringLiteral("autosave"), true);
        MainViewController screen;
        screen.tryPlay(audio);
        SaveQueue::instance().waitForAcceptance();
        QVERIFY(SaveQueue::instance().isset(*audio));
        QTRY_VERIFY_WITH_TIMEOUT(screen.player()->audio() == audio, 10000);
        UserLogic::instance().currentUser().setBool(QStringLiteral("autosave"), false);
        QTRY_VERIFY_WITH_TIMEOUT(CachedAudioLogic::instance().findAudio(own.aid, own.owner_id),
                                 20000);
    }

    void anAddressPlaysOnlyWithTheTrackAskedForLast()
    {
        MainViewController screen;
        const AudioPtr first = ownTrack(10);
        const AudioPtr second = ownTrack(11);
        const QUrl url = QUrl(m_demo->baseUrl() + QStringLiteral("/stream/whatever.mp3"));
        screen.tryPlay(first);
        screen.tryPlay(second);
        // The first track's address arrives late: it must not play under any name.
        screen.audioForPlay(url, first);
        QCOMPARE(screen.playerView()->currentAudio(), second);
        QVERIFY(!screen.player()->audio());
        // The second's address (resolved for real) plays with its own record, whatever row is
        // selected.
        screen.fullList()->deselectRow();
        QTRY_COMPARE_WITH_TIMEOUT(screen.player()->audio(), second, 10000);
        QCOMPARE(screen.playerView()->currentAudio(), second);
    }

    void aLoneStartAsksAtOnceAQuickSeriesOnlyForItsLast()
    {
        MainViewController screen;
        const AudioPtr lone = ownTrack(13);
        screen.tryPlay(lone);
        // No start came before it: the address is asked for at once, nothing waits.
        QVERIFY(!AudioLogic::instance().isDeferredResolutionPending());
        QTRY_COMPARE_WITH_TIMEOUT(resolutionsOf(lone), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(screen.player()->audio(), lone, 10000);

        // Three starts in a row: the first may ask at once (the lone one may be half a second
        // back by now), the two after it wait, and of them only the last asks.
        const AudioPtr first = ownTrack(14);
        const AudioPtr second = ownTrack(15);
        const AudioPtr third = ownTrack(16);
        screen.tryPlay(first);
        screen.tryPlay(second);
        QVERIFY(AudioLogic::instance().isDeferredResolutionPending());
        screen.tryPlay(third);
        QVERIFY(AudioLogic::instance().isDeferredResolutionPending());
        QTRY_COMPARE_WITH_TIMEOUT(screen.player()->audio(), third, 10000);
        QCOMPARE(resolutionsOf(second), 0);
        QCOMPARE(resolutionsOf(third), 1);
        QCOMPARE(screen.playerView()->currentAudio(), third);

        // The deferred address came half a second after the series: a start now stands alone.
        const AudioPtr later = ownTrack(17);
        screen.tryPlay(later);
        QVERIFY(!AudioLogic::instance().isDeferredResolutionPending());
        QTRY_COMPARE_WITH_TIMEOUT(screen.player()->audio(), later, 10000);
    }

    void theFixedWaitsOfTheBaselineStillHold()
    {
        // The benchmark's baseline: every address waits, the engine starts after the slide-in.
        MainViewController screen;
        screen.setFixedStartWaits(true);
        const AudioPtr audio = ownTrack(18);
        screen.tryPlay(audio);
        QVERIFY(AudioLogic::instance().isDeferredResolutionPending());
        QTRY_COMPARE_WITH_TIMEOUT(screen.player()->audio(), audio, 10000);
    }

    // The desktop's media controls through the application delegate to the screen: playerctl
    // sets the repeat switch, the volume and the position; the panel's switch and scrub show
    // there.
    void theMediaControlsReachTheScreen()
    {
        auto *screen = new MainViewController;
        AppDelegate::instance().setMainViewControllerFactory([screen] { return screen; });
        QCOMPARE(AppDelegate::instance().returnOrCreateMainViewController(), screen);
        NowPlaying *center = NowPlaying::defaultCenter();
        QVERIFY(center);
        const QString player =
            center->busName().mid(QStringLiteral("org.mpris.MediaPlayer2.").size());
        const auto playerctl = [&](const QStringList &args) {
            QProcess process;
            process.start(QStringLiteral("playerctl"), QStringList{"--player", player} + args);
            process.waitForStarted(5000);
            if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000)) {
                process.kill();
                process.waitForFinished(1000);
                return QStringLiteral("<timed out>");
            }
            return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        };

        // Repeat, both ways.
        screen->playerView()->setRepeat(false);
        playerctl({"loop", "Track"});
        QTRY_VERIFY(screen->playerView()->repeatOn());
        QVERIFY(UserLogic::instance().currentUser().boolForKey(QStringLiteral("repeat")));
        screen->playerView()->repeatTap();
        QVERIFY(!UserLogic::instance().currentUser().boolForKey(QStringLiteral("repeat")));
        QCOMPARE(playerctl({"loop"}), QStringLiteral("Playlist"));
        playerctl({"loop", "None"});
        QCOMPARE(playerctl({"loop"}), QStringLiteral("Playlist"));
        QVERIFY(!screen->playerView()->repeatOn());

        // Next and previous lead somewhere once the list has rows.
        screen->menuDidSelectItem(0);
        QTRY_VERIFY(screen->fullList()->logic()->list() &&
                    !screen->fullList()->logic()->list()->isEmpty());
        QTRY_VERIFY(center->capabilities().canGoNext);
        QVERIFY(center->capabilities().canGoPrevious);

        // Volume.
        playerctl({"volume", "0.3"});
        QTRY_COMPARE(screen->player()->volume(), 0.3);
        QCOMPARE(playerctl({"volume"}).toDouble(), 0.3);

        // Position: a streamed track, then playerctl and the panel's scrub move it.
        const AudioPtr audio = ownTrack(20);
        screen->tryPlay(audio);
        QTRY_VERIFY_WITH_TIMEOUT(center->capabilities().canSeek, 10000);
        QSignalSpy seeked(center, &NowPlaying::seeked);
        playerctl({"position", "1"});
        QTRY_COMPARE(seeked.size(), 1);
        QCOMPARE(seeked.last().at(0).toDouble(), 1.0);
        screen->playerView()->longTapRecognizer(PlayerView::GestureBegan, 0, 100);
        screen->playerView()->longTapRecognizer(PlayerView::GestureEnded, 0, 100);
        QTRY_COMPARE(seeked.size(), 2);
        QCOMPARE(seeked.last().at(0).toDouble(), 0.0);
        // A position for a track that no longer plays moves nothing.
        screen->remoteCommand(RemoteSetPosition{QStringLiteral("1_1"), 2.0});
        QCOMPARE(seeked.size(), 2);
        screen->stop();
        QTRY_VERIFY(!center->capabilities().canSeek);
        QVERIFY(!center->capabilities().canPlay);
        screen->player()->setVolume(1.0);
    }

    void theVolumeIsKeptAcrossStarts_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("level");
        QTest::newRow("nothing stored: full") << QVariant() << 1.0;
        QTest::newRow("a level") << QVariant(0.3) << 0.3;
        QTest::newRow("silent") << QVariant(0.0) << 0.0;
        QTest::newRow("above the range: full") << QVariant(4.0) << 1.0;
        QTest::newRow("not a number: full") << QVariant(QStringLiteral("loud")) << 1.0;
    }

    void theVolumeIsKeptAcrossStarts()
    {
        QFETCH(QVariant, stored);
        QFETCH(double, level);
        Preferences &prefs = UserLogic::instance().currentUser();
        prefs.setObject(QStringLiteral("volume"), stored);
        {
            MainViewController screen;
            QCOMPARE(screen.player()->volume(), level);
            QCOMPARE(screen.playerView()->volume(), level);
            screen.playerView()->changeVolume(0.25);
        }
        QCOMPARE(prefs.objectForKey(QStringLiteral("volume")).toDouble(), 0.25);
        MainViewController again;
        QCOMPARE(again.player()->volume(), 0.25);
        again.player()->setVolume(1.0);
    }

    // A notice for each new track, only with the switch on and the window not active; each
    // replaces the last; without a service nothing but one log line.
    void aNoticeWhenTheTrackChanges()
    {
        QDBusConnection service = QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QStringLiteral("notifications-stand-in"));
        QVERIFY(service.isConnected());
        NotificationsStandIn standIn;
        QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &standIn,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
        // A call after the application's own ones answers after them: a marker.
        const auto roundTrip = [] {
            QDBusMessage marker = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.Notifications"),
                QStringLiteral("/org/freedesktop/Notifications"),
                QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetCapabilities"));
            QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(marker));
            QVERIFY(QTest::qWaitFor([&] { return watcher.isFinished(); }, 10000));
        };
        Preferences &prefs = UserLogic::instance().currentUser();
        MainViewController screen;
        // Starts an own track; null when it did not come to play.
        const auto play = [&](int index) -> AudioPtr {
            const AudioPtr audio = ownTrack(index);
            screen.tryPlay(audio);
            const bool playing = QTest::qWaitFor(
                [&] {
                    return screen.player()->isPlay() && screen.player()->audio() == audio &&
                           screen.player()->player()->isAudioFlowing();
                },
                10000);
            return playing ? audio : nullptr;
        };

        // Off (the default): nothing.
        prefs.removeObjectForKey(QStringLiteral("tracknotice"));
        QVERIFY(play(21));
        roundTrip();
        QVERIFY(standIn.notices.isEmpty());
        // (Each track is stopped once looked at: the demo's tracks are short, and the next
        // one would start by itself.)
        screen.stop();

        // On: title and artist (decoded, the body escaped), the second replacing the first.
        prefs.setBool(QStringLiteral("tracknotice"), true);
        const AudioPtr first = play(22);
        QVERIFY(first);
        QTRY_COMPARE(standIn.notices.size(), 1);
        QCOMPARE(standIn.notices.at(0).app, QStringLiteral("Tunebox"));
        QCOMPARE(standIn.notices.at(0).replaces, 0u);
        QCOMPARE(standIn.notices.at(0).summary, CryptoUtils::textToHtml(first->title()));
        QCOMPARE(standIn.notices.at(0).body,
                 CryptoUtils::textToHtml(first->artist()).toHtmlEscaped());
        screen.stop();
        const AudioPtr second = play(23);
        QVERIFY(second);
        QTRY_COMPARE(standIn.notices.size(), 2);
        QCOMPARE(standIn.notices.at(1).replaces, 41u);
        QCOMPARE(standIn.notices.at(1).summary, CryptoUtils::textToHtml(second->title()));
        screen.stop();

        // While a Tunebox window is the active one: nothing.
        {
            QWindow window;
            window.resize(100, 100);
            window.show();
            window.requestActivate();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            QVERIFY(play(24));
            roundTrip();
            QCOMPARE(standIn.notices.size(), 2);
            screen.stop();
        }

        // No service: one log line for two tracks, and they play.
        service.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        g_logged.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collectMessages);
        const AudioPtr before = play(25);
        const AudioPtr last = play(26);
        roundTrip(); // answered after the two requests
        qInstallMessageHandler(previous);
        const QStringList missing =
            g_logged.filter(QStringLiteral("no notification service answers"));
        QCOMPARE(missing.size(), 1);
        QVERIFY(before);
        QVERIFY(last);
        QCOMPARE(screen.player()->audio(), last);
        QVERIFY(screen.player()->isPlay());
        QCOMPARE(standIn.notices.size(), 2);
        prefs.removeObjectForKey(QStringLiteral("tracknotice"));
        QDBusConnection::disconnectFromBus(QStringLiteral("notifications-stand-in"));
    }

    void aStopRightAfterADownloadStartsPlaysNothing()
    {
        const AudioPtr stored = track(778, 5);
        storeDownload(stored);
        MainViewController screen;
        screen.tryPlay(stored); // the file's address is there at once; the engine loads it
        QCOMPARE(screen.player()->audio(), stored);
        screen.stop();
        QTest::qWait(500); // past the load of the file, after which the engine would play
        QVERIFY(!screen.player()->audio());
        QVERIFY(!screen.player()->isPlay());
    }

    void stopClearsEverything()
    {
        MainViewController screen;
        const AudioPtr audio = ownTrack(12);
        const int resolutions = requestsFor(QStringLiteral("audio.getById"));
        screen.tryPlay(audio);
        QVERIFY(screen.playerView()->isShowed());
        QCOMPARE(screen.fullList()->contentTopInset(), qreal(PlayerView::panelHeight()));
        screen.stop();
        QVERIFY(!screen.playerView()->isShowed());
        QCOMPARE(screen.fullList()->contentTopInset(), 0.0);
        QVERIFY(!screen.playerView()->currentAudio());
        QVERIFY(!screen.player()->audio());
        QCOMPARE(screen.fullList()->selectedRow(), -1);
        // The address resolved after the stop plays nothing.
        QTRY_VERIFY_WITH_TIMEOUT(requestsFor(QStringLiteral("audio.getById")) > resolutions, 10000);
        QTest::qWait(300); // the answer's way back to the screen
        QVERIFY(!screen.playerView()->currentAudio());
        QVERIFY(!screen.player()->audio());
    }
};

QTEST_MAIN(MainViewControllerTest)
#include "tst_main_view_controller.moc"
