/*
 * Drives the application delegate singleton through termination, remote-control events, launch,
 * background entry and sign-out. initTestCase points TUNEBOX_HOME at a temporary folder and
 * installs a factory that counts and keeps each main screen it builds, so the cases can check that
 * the main screen is made once and see what the delegate asked of it. The cases share the
 * singleton's state and run in declaration order: the launch case creates the navigation
 * controller and the main screen, and the sign-out case relies on both.
 */
#include "api/NetworkActivityIndicator.h"
#include "app/AppDelegate.h"
#include "offline/KeptLists.h"
#include "offline/OfflineStore.h"
#include "platform/Dispatch.h"
#include "platform/ObjectStore.h"
#include "platform/OperationQueue.h"
#include "playback/NowPlaying.h"
#include "session/UserLogic.h"
#include "ui/NavigationController.h"
#include "ui/ViewController.h"
#include "ui/WebAuthViewController.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace tunebox;

namespace {
// Records what the delegate asked of the main screen, and which screen was on top when the
// main screen was stopped.
class RecordingMainScreen : public ViewController, public MainScreenCommands
{
public:
    // Each entry is the method name followed by byUser as 1 or 0, for example "next 1".
    QStringList calls;
    ViewController *topWhenStopped = nullptr;
    void needAudioToPlay(bool byUser) override { calls << QStringLiteral("next %1").arg(byUser); }
    void needPrevToPlay(bool byUser) override { calls << QStringLiteral("prev %1").arg(byUser); }
    void playerDidPlayOrPause() override { calls << QStringLiteral("toggle"); }
    // Records the top screen at the moment stop runs, so the sign-out case can tell that stop came
    // before the stack was replaced.
    void stop() override
    {
        calls << QStringLiteral("stop");
        if (NavigationController *navigation = AppDelegate::instance().navigationController()) {
            topWhenStopped = navigation->topViewController();
        }
    }
};
} // namespace

class AppDelegateTest : public QObject
{
    Q_OBJECT

    RecordingMainScreen *m_main = nullptr;
    // Counts factory calls. It must stay at 1 through every later case, sign-out included.
    int m_created = 0;
    QTemporaryDir m_home;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("TUNEBOX_HOME", m_home.path().toUtf8());
        AppDelegate::instance().setMainViewControllerFactory([this] {
            ++m_created;
            m_main = new RecordingMainScreen;
            return m_main;
        });
    }

    // At the end of the process the pages of the network lists handed to the store so far are
    // in it.
    void theKeptListsAreWrittenAtTheEnd()
    {
        ObjectStore store(m_home.filePath(QStringLiteral("kept.sqlite")), OfflineStore::model());
        QVERIFY(store.open());
        KeptLists kept(store);
        KeptTracks::install(&kept);
        QVector<TrackFields> page;
        for (int i = 1; i <= 3000; ++i) {
            TrackFields t;
            t.aid = i;
            t.owner_id = 5;
            t.artist = QStringLiteral("Artist %1").arg(i);
            t.title = QStringLiteral("Title %1").arg(i);
            t.duration = 60;
            page << t;
        }
        // The page of 3000 tracks is only handed to the store here; the comparison after
        // applicationWillTerminate checks that termination leaves all of them readable.
        kept.keepPage(7, KeptTracks::List::Own, 0, page);
        AppDelegate::instance().applicationWillTerminate();
        QCOMPARE(kept.read(7, KeptTracks::List::Own).size(), page.size());
    }

    // Only three events map to calls, each with byUser true. The others are named after their enum
    // key and expect no call.
    void remoteControlTable_data()
    {
        using Event = NowPlaying::RemoteControlEvent;
        QTest::addColumn<Event>("event");
        QTest::addColumn<QString>("call");
        QTest::newRow("toggle") << Event::TogglePlayPause << "toggle";
        QTest::newRow("next") << Event::NextTrack << "next 1";
        QTest::newRow("previous") << Event::PreviousTrack << "prev 1";
        for (Event event :
             {Event::Play, Event::Pause, Event::Stop, Event::BeginSeekingBackward,
              Event::EndSeekingBackward, Event::BeginSeekingForward, Event::EndSeekingForward}) {
            QTest::newRow(QMetaEnum::fromType<Event>().valueToKey(int(event)))
                << event << QString();
        }
    }

    void remoteControlTable()
    {
        QFETCH(NowPlaying::RemoteControlEvent, event);
        QFETCH(QString, call);
        // m_main is still null until some case or event creates the main screen.
        if (m_main) {
            m_main->calls.clear();
        }
        AppDelegate::instance().remoteControlReceivedWithEvent(event);
        if (call.isEmpty()) {
            QVERIFY(!m_main || m_main->calls.isEmpty());
        } else {
            // For a mapped event the delegate builds the main screen if it does not exist yet.
            QVERIFY(m_main); // created on demand
            QCOMPARE(m_main->calls, QStringList{call});
        }
    }

    void mainScreenIsCreatedOnce()
    {
        ViewController *first = AppDelegate::instance().returnOrCreateMainViewController();
        QCOMPARE(AppDelegate::instance().returnOrCreateMainViewController(), first);
        QCOMPARE(m_created, 1);
    }

    void launchWithAStoredSessionShowsTheMainScreenWithoutTheNetwork()
    {
        AppDelegate &delegate = AppDelegate::instance();
        UserLogic::instance().createUserWithToken(QStringLiteral("tok"), QStringLiteral("sec"), 7);
        QVERIFY(!delegate.navigationController());
        delegate.applicationDidFinishLaunching();
        // Lets work queued by the launch run before the stack is inspected.
        QCoreApplication::processEvents();
        NavigationController *navigation = delegate.navigationController();
        QVERIFY(navigation);
        QCOMPARE(navigation->viewControllers(),
                 QList<ViewController *>{delegate.returnOrCreateMainViewController()});
        QVERIFY(m_main->hidesBackButton());
        // Every API call switches the activity indicator on as it is sent.
        QVERIFY(!NetworkActivityIndicator::instance().isVisible());
        // A second launch call changes nothing.
        delegate.applicationDidFinishLaunching();
        QCOMPARE(delegate.navigationController(), navigation);
    }

    // On the desktop multitasking is unsupported, so entering the background starts no task, and
    // ending a task when none is running leaves the identifier invalid.
    void theBackgroundBeginsNoTaskOnTheDesktop()
    {
        AppDelegate &delegate = AppDelegate::instance();
        QVERIFY(!delegate.isMultitaskingSupported());
        delegate.applicationDidEnterBackground();
        QCOMPARE(delegate.backgroundTaskIdentifier(), AppDelegate::UIBackgroundTaskInvalid);
        delegate.applicationWillEnterForeground();
        delegate.endBackgroundTask(); // already ended: stays invalid
        QCoreApplication::processEvents();
        QCOMPARE(delegate.backgroundTaskIdentifier(), AppDelegate::UIBackgroundTaskInvalid);
    }

    void logoutFromAnyThreadStopsThenShowsTheSignInScreenOnMain()
    {
        AppDelegate &delegate = AppDelegate::instance();
        NavigationController *navigation = delegate.navigationController();
        QVERIFY(navigation);
        auto *settings = new ViewController({}, this);
        // Pushing a second screen on top lets topWhenStopped show whether stop ran before the
        // stack changed.
        navigation->pushViewController(settings, false);
        m_main->calls.clear();
        QSignalSpy signedOut(&delegate, &AppDelegate::signedOut);
        OperationQueue worker(1);
        // logout is called from a worker thread; QTRY waits on the main thread until signedOut has
        // been emitted there.
        worker.addOperation([] { ApplicationShell::installed()->logout(); });
        QTRY_COMPARE(signedOut.size(), 1);
        QCOMPARE(m_main->calls, QStringList{QStringLiteral("stop")});
        QCOMPARE(m_main->topWhenStopped, settings); // stopped before the screens changed
        QCOMPARE(navigation->viewControllers(),
                 QList<ViewController *>{delegate.returnOrCreateAuthViewController()});
        QVERIFY(qobject_cast<WebAuthViewController *>(delegate.returnOrCreateAuthViewController()));
        QVERIFY(delegate.returnOrCreateAuthViewController()->hidesBackButton());
        QCOMPARE(m_created, 1); // the same main screen before and after a sign-out
        // Two calls return the same object, so the sign-in screen is also built only once.
        QCOMPARE(delegate.returnOrCreateAuthViewController(),
                 delegate.returnOrCreateAuthViewController());
    }
};

QTEST_GUILESS_MAIN(AppDelegateTest)
#include "tst_appdelegate.moc"
