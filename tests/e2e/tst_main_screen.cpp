// The main screen end to end: a signed-in start against the demo server, driven through the
// drawn rows, the panel and the desktop's media controls (MPRIS on the test's bus).

#include "app/AppDelegate.h"
#include "app/Launcher.h"
#include "catalogue/AudioLogic.h"
#include "offline/AlbumsLogic.h"
#include "offline/CachedAudio.h"
#include "offline/CachedAudioLogic.h"
#include "offline/SaveQueue.h"
#include "platform/Config.h"
#include "platform/Preferences.h"
#include "playback/AudioPlayer.h"
#include "playback/MediaPlayer.h"
#include "playback/Mpris.h"
#include "playback/NowPlaying.h"
#include "session/UserLogic.h"
#include "ui/AlbumViewController.h"
#include "ui/FullListTableView.h"
#include "ui/MainViewController.h"
#include "ui/NavigationController.h"
#include "ui/PlayerView.h"

#include "demoserver/DemoServer.h"

#include "E2eSupport.h"
#include "QuickItems.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace tunebox;

class MainScreenTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<demo::DemoServer> m_server;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    int m_downloads = 0; // stored tracks once the downloads have settled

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
    static QQuickItem *findIn(QQuickItem *root, const QString &name)
    {
        return testsupport::findItem(root, name);
    }
    void clickItem(QQuickItem *item)
    {
        QVERIFY(item);
        QTest::mouseClick(window(), Qt::LeftButton, {}, testsupport::centreOf(item));
    }
    int requestsFor(const QString &apiMethod)
    {
        int n = 0;
        for (const demo::RequestRecord &r : m_server->requestLog()) {
            n += r.apiMethod == apiMethod ? 1 : 0;
        }
        return n;
    }
    AudioPtr playing() { return main()->player()->audio(); }
    bool isPlaying(const AudioPtr &audio)
    {
        const AudioPtr now = playing();
        return now && audio && now->key() == audio->key() && main()->player()->isPlay();
    }
    void mpris(const char *method)
    {
        QDBusConnection client = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                               QStringLiteral("e2e-mpris-client"));
        QVERIFY(client.isConnected());
        QDBusMessage message = QDBusMessage::createMethodCall(
            NowPlaying::defaultCenter()->busName(), QString::fromLatin1(MprisObjectPath),
            QString::fromLatin1(MprisPlayerInterface), QLatin1String(method));
        QDBusPendingCallWatcher watcher(client.asyncCall(message));
        QVERIFY(QTest::qWaitFor([&] { return watcher.isFinished(); }, 10000));
        QCOMPARE(watcher.reply().type(), QDBusMessage::ReplyMessage);
    }
    void shoot(const QString &name) { QVERIFY(testsupport::saveScreenshot(window(), name)); }
    // A key as a person types it: one press and release, then the screen has its time (its
    // layout, a frame) before the next key.
    void typeKey(Qt::Key key, const QString &text = {}, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::sendKeyEvent(QTest::Click, window(), key, text, modifiers);
        QTest::qWait(120);
    }
    void typeText(const QString &text)
    {
        for (const QChar c : text) {
            typeKey(Qt::Key_unknown, QString(c));
        }
    }
    QString searchFieldText()
    {
        QQuickItem *field = find(QStringLiteral("searchField"));
        return field ? field->property("text").toString() : QStringLiteral("<no field>");
    }
    // No item has the keyboard focus (as after a start): the window's root item has it.
    QQuickItem *focusNothing()
    {
        for (int i = 0; i < 10 && window()->activeFocusItem() &&
                        window()->activeFocusItem() != window()->contentItem();
             ++i) {
            window()->activeFocusItem()->setFocus(false);
        }
        return window()->activeFocusItem() == window()->contentItem() ? window()->contentItem()
                                                                      : nullptr;
    }
    // Plays (or resumes) the track loaded in the engine, and waits for it.
    void ensurePlaying()
    {
        if (!main()->player()->isPlay()) {
            main()->playerDidPlayOrPause();
        }
        QTRY_VERIFY_WITH_TIMEOUT(main()->player()->isPlay(), 10000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("TUNEBOX_HOME", m_home.path().toUtf8());
        demo::DemoOptions options;
        options.maxDurationSeconds = 40;
        m_server = testsupport::startSignedInDemo(options);
        QVERIFY(m_server);
        MainViewController::setRegionGateForTesting(1);

        m_engine = std::make_unique<QQmlApplicationEngine>();
        QVERIFY(launchShell(*m_engine));
        QVERIFY(window());
        QTRY_VERIFY_WITH_TIMEOUT(list()->count() >= 30, 20000);
        // A signed-in start never needs the web engine: none of its helpers runs.
        QCOMPARE(testsupport::webEngineHelpers(), 0);
    }

    void aSignedInStartShowsTheOwnTracks()
    {
        QCOMPARE(AppDelegate::instance().navigationController()->viewControllers(),
                 QList<ViewController *>{main()});
        QCOMPARE(main()->section(), int(MainViewController::SectionAll));
        QCOMPARE(main()->title(), qtTrId("ALL"));
        QCOMPARE(main()->menuItems().size(), 4);
        QVERIFY(find(QStringLiteral("settingsButton")));
        QVERIFY(find(QStringLiteral("trackRow0")));
        QVERIFY(!main()->playerView()->isShowed());
        shoot(QStringLiteral("main-rows-320x568"));
        window()->resize(900, 700);
        shoot(QStringLiteral("main-rows-wide"));
        window()->resize(320, 568);
        QTRY_COMPARE(qRound(find(QStringLiteral("trackRow0"))->width()), 320);
    }

    // The panel slides in over the top of the list: the row that was at the top moves down
    // with it and stays whole in sight; when the panel goes, it is at the top again.
    void thePanelSlidesInAboveTheTopRow()
    {
        main()->stop();
        QTRY_VERIFY(!main()->playerView()->isShowed());
        QQuickItem *panel = find(QStringLiteral("playerView"));
        QTRY_VERIFY(!panel || !panel->isVisible());
        list()->scrollToTop();
        QQuickItem *trackList = find(QStringLiteral("trackList"));
        QVERIFY(trackList);
        QTRY_VERIFY(find(QStringLiteral("trackRow0")));
        // The list at rest with the first row at its top, the search field just above it.
        auto *header = trackList->property("headerItem").value<QQuickItem *>();
        QVERIFY(header);
        trackList->setProperty("contentY",
                               trackList->property("originY").toReal() + header->height());
        const qreal listTop = trackList->mapToScene({0, 0}).y();
        QTRY_COMPARE(find(QStringLiteral("trackRow0"))->mapToScene({0, 0}).y(), listTop);

        // Another row is clicked: the panel comes while that row stays where it was clicked.
        const AudioPtr third = list()->findAudioByRow(2);
        clickItem(find(QStringLiteral("trackRow2")));
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(third), 20000);
        panel = find(QStringLiteral("playerView"));
        QVERIFY(panel);
        QTRY_COMPARE(panel->y(), 0.0);
        QTRY_COMPARE(trackList->property("topMargin").toReal(), qreal(PlayerView::panelHeight()));
        const qreal panelBottom = panel->mapToScene({0, panel->height()}).y();
        QTRY_COMPARE(find(QStringLiteral("trackRow0"))->mapToScene({0, 0}).y(), panelBottom);
        shoot(QStringLiteral("main-panel-top-row-320x568"));

        // Away again: the first row is back at the top.
        main()->stop();
        QTRY_COMPARE(trackList->property("topMargin").toReal(), 0.0);
        QTRY_COMPARE(find(QStringLiteral("trackRow0"))->mapToScene({0, 0}).y(), listTop);
    }

    void aTapPlaysTheRowFromTheNetwork()
    {
        const AudioPtr first = list()->findAudioByRow(0);
        QVERIFY(first);
        const int resolutions = requestsFor(QStringLiteral("audio.getById"));
        clickItem(find(QStringLiteral("trackRow0")));
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(first), 20000);
        QVERIFY(requestsFor(QStringLiteral("audio.getById")) > resolutions);
        QVERIFY(main()->playerView()->isShowed());
        QCOMPARE(list()->selectedRow(), 0);
        QTRY_VERIFY(!main()->playerView()->timeLost().isEmpty());
        shoot(QStringLiteral("main-playing-320x568"));
        // A second tap on the same row pauses instead of starting again.
        clickItem(find(QStringLiteral("trackRow0")));
        QTRY_VERIFY(!main()->player()->isPlay());
        QCOMPARE(playing(), first);
        shoot(QStringLiteral("main-paused-320x568"));
        main()->playerDidPlayOrPause();
        QTRY_VERIFY(main()->player()->isPlay());
    }

    // Typed at a person's pace into the field a person clicked: every letter stays in the
    // field, the focus stays with it, and the delayed global search gets the whole text.
    void theSearchFieldKeepsEveryLetterTypedAtAPersonsPace()
    {
        // At the top of the list the field shows below the panel.
        list()->scrollToTop();
        QQuickItem *panel = find(QStringLiteral("playerView"));
        QVERIFY(panel && panel->isVisible());
        QTRY_VERIFY(find(QStringLiteral("searchField")) &&
                    find(QStringLiteral("searchField"))->mapToScene({0, 0}).y() >=
                        panel->mapToScene({0, panel->height()}).y());
        QQuickItem *field = find(QStringLiteral("searchField"));
        clickItem(field);
        QTRY_VERIFY2(field->hasActiveFocus(),
                     qPrintable(QDebug::toString(window()->activeFocusItem())));

        // Letters that filter the rows at once: the start of the first row's artist.
        const QString typed = list()->findAudioByRow(0)->artist().left(4);
        QCOMPARE(typed.size(), 4);
        QString sofar;
        for (const QChar c : typed) {
            typeKey(Qt::Key_unknown, QString(c));
            sofar += c;
            QCOMPARE(searchFieldText(), sofar);
            QVERIFY2(field->hasActiveFocus(),
                     qPrintable(QStringLiteral("the focus went from the field to %1 after \"%2\"")
                                    .arg(QDebug::toString(window()->activeFocusItem()), sofar)));
            QCOMPARE(list()->searchText(), sofar);
        }
        QVERIFY(list()->count() >= 1);
        shoot(QStringLiteral("main-search-typed-320x568"));

        // Rock: no row has it here, so the network's catalogue is asked, once typing pauses,
        // for the whole word.
        QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
        typeKey(Qt::Key_Backspace);
        QCOMPARE(searchFieldText(), QString());
        typeText(QStringLiteral("Zqx"));
        QCOMPARE(searchFieldText(), QStringLiteral("Zqx"));
        QVERIFY(field->hasActiveFocus());
        auto queries = [this] {
            QStringList asked;
            for (const demo::RequestRecord &r : m_server->requestLog()) {
                if (r.apiMethod == QLatin1String("audio.search")) {
                    for (const auto &param : r.params) {
                        if (param.first == QLatin1String("q")) {
                            asked << param.second;
                        }
                    }
                }
            }
            return asked;
        };
        QTRY_VERIFY_WITH_TIMEOUT(queries().contains(QStringLiteral("Zqx")), 5000);
        QVERIFY(!queries().contains(QStringLiteral("Z")));
        QVERIFY(!queries().contains(QStringLiteral("Zq")));

        // Esc empties the field, a second Esc leaves it; Ctrl+F comes back to it.
        typeKey(Qt::Key_Escape);
        QTRY_COMPARE(list()->searchText(), QString());
        QCOMPARE(searchFieldText(), QString());
        typeKey(Qt::Key_Escape);
        QTRY_VERIFY(!field->hasActiveFocus());
        typeKey(Qt::Key_F, {}, Qt::ControlModifier);
        QTRY_VERIFY(field->hasActiveFocus());
        typeKey(Qt::Key_Escape);
        QTRY_VERIFY(!field->hasActiveFocus());
        QTRY_VERIFY(list()->count() >= 30);
    }

    // With a track playing after a click on its row, Space pauses and plays again whether the
    // list, a row or nothing has the keyboard focus; in the search field it types a space;
    // on a focused button it presses that button. The other keys keep working.
    void spacePlaysAndPausesWhereverTheFocusIs()
    {
        QVERIFY(playing());
        ensurePlaying();
        QQuickItem *trackList = find(QStringLiteral("trackList"));
        QVERIFY(trackList);
        const QList<QPair<const char *, std::function<QQuickItem *()>>> places = {
            {"nothing", [this] { return focusNothing(); }},
            {"the list, reached with Tab from the search field",
             [this, trackList] {
                 typeKey(Qt::Key_F, {}, Qt::ControlModifier);
                 typeKey(Qt::Key_Tab);
                 return trackList;
             }},
            {"the list",
             [trackList] {
                 trackList->forceActiveFocus();
                 return trackList;
             }},
            {"a row",
             [this] {
                 QQuickItem *row = find(QStringLiteral("trackRow1"));
                 row->forceActiveFocus();
                 return row;
             }},
        };
        for (const auto &[where, focus] : places) {
            QQuickItem *focused = focus();
            QVERIFY2(focused && window()->activeFocusItem() == focused,
                     qPrintable(QStringLiteral("%1: %2").arg(
                         QLatin1String(where), QDebug::toString(window()->activeFocusItem()))));
            for (const bool playsAfter : {false, true}) {
                typeKey(Qt::Key_Space, QStringLiteral(" "));
                QTRY_VERIFY2(main()->player()->isPlay() == playsAfter, where);
            }
        }

        // In the search field Space is a letter.
        typeKey(Qt::Key_F, {}, Qt::ControlModifier);
        QTRY_VERIFY(find(QStringLiteral("searchField"))->hasActiveFocus());
        typeText(QStringLiteral("a"));
        typeKey(Qt::Key_Space, QStringLiteral(" "));
        typeText(QStringLiteral("b"));
        QCOMPARE(searchFieldText(), QStringLiteral("a b"));
        QVERIFY(main()->player()->isPlay());
        typeKey(Qt::Key_Escape);
        QTRY_COMPARE(list()->searchText(), QString());
        typeKey(Qt::Key_Escape);

        // On a focused button Space presses it: the repeat switch switches, nothing pauses.
        QQuickItem *repeat = find(QStringLiteral("repeatButton"));
        QVERIFY(repeat);
        repeat->forceActiveFocus();
        QVERIFY(repeat->hasActiveFocus());
        const bool repeatWas =
            UserLogic::instance().currentUser().boolForKey(QStringLiteral("repeat"));
        typeKey(Qt::Key_Space, QStringLiteral(" "));
        QTRY_COMPARE(UserLogic::instance().currentUser().boolForKey(QStringLiteral("repeat")),
                     !repeatWas);
        QVERIFY(main()->player()->isPlay());
        typeKey(Qt::Key_Space, QStringLiteral(" "));
        QTRY_COMPARE(UserLogic::instance().currentUser().boolForKey(QStringLiteral("repeat")),
                     repeatWas);

        // The panel's keys and F5 still work with the list focused.
        trackList->forceActiveFocus();
        const AudioPtr before = playing();
        const int beforeRow = list()->logic()->findRowIndex(*before);
        QVERIFY(beforeRow >= 0);
        typeKey(Qt::Key_Right, {}, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(list()->findAudioByRow(beforeRow + 1)), 20000);
        typeKey(Qt::Key_Left, {}, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(list()->findAudioByRow(beforeRow)), 20000);
        const int firstRequests = requestsFor(QStringLiteral("execute.firstRequest"));
        typeKey(Qt::Key_F5);
        QTRY_VERIFY_WITH_TIMEOUT(
            requestsFor(QStringLiteral("execute.firstRequest")) > firstRequests, 10000);
        QTRY_VERIFY(!list()->refreshing());
        focusNothing();
    }

    void mediaKeysMoveThroughTheRows()
    {
        const AudioPtr second = list()->findAudioByRow(1);
        mpris("Next");
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(second), 20000);
        QCOMPARE(list()->selectedRow(), 1);
        mpris("Previous"); // within 10 s of the start: the row before
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(list()->findAudioByRow(0)), 20000);
        QCOMPARE(list()->selectedRow(), 0);
        mpris("Pause");
        QTRY_VERIFY(!main()->player()->isPlay());
        mpris("Play");
        QTRY_VERIFY(main()->player()->isPlay());
    }

    void thePanelMovesOnAndRepeats()
    {
        QQuickItem *panel = find(QStringLiteral("playerView"));
        QVERIFY(panel);
        auto drag = [this, panel](int dx) {
            // From over the play button, where a press never scrubs.
            const QPoint from = panel->mapToScene(QPointF(30, 30)).toPoint();
            QTest::mousePress(window(), Qt::LeftButton, {}, from);
            for (int i = 1; i <= 4; ++i) {
                QTest::mouseMove(window(), from + QPoint(dx * i / 4, 0));
            }
            QTest::mouseRelease(window(), Qt::LeftButton, {}, from + QPoint(dx, 0));
        };
        const AudioPtr second = list()->findAudioByRow(1);
        drag(100); // right: the next row
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(second), 20000);
        QCOMPARE(list()->selectedRow(), 1);
        drag(-100); // left, early in the track: the row before
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(list()->findAudioByRow(0)), 20000);

        // With repeat on, a track that ends by itself starts again; nothing else moves.
        const AudioPtr first = playing();
        clickItem(find(QStringLiteral("repeatButton")));
        QTRY_VERIFY(UserLogic::instance().currentUser().boolForKey(QStringLiteral("repeat")));
        QTRY_VERIFY_WITH_TIMEOUT(!main()->playerView()->timeLeft().isEmpty(), 10000);
        auto position = [this] { return main()->player()->player()->currentTime().seconds(); };
        const double length = first->duration();
        QVERIFY(length >= 3);
        main()->player()->seekTo(float(length - 1));
        QTRY_VERIFY_WITH_TIMEOUT(position() >= length - 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(position() < 1.5 && isPlaying(first), 15000);
        QCOMPARE(playing(), first);
        QCOMPARE(list()->selectedRow(), 0);
        QVERIFY(main()->player()->isPlay());
        shoot(QStringLiteral("main-repeat-320x568"));
        clickItem(find(QStringLiteral("repeatButton")));
        QTRY_VERIFY(!UserLogic::instance().currentUser().boolForKey(QStringLiteral("repeat")));
    }

    void aDownloadPlaysFromItsFileWithoutTheNetwork()
    {
        const AudioPtr third = list()->findAudioByRow(2);
        QQuickItem *row = find(QStringLiteral("trackRow2"));
        QVERIFY(row);
        clickItem(findIn(row, QStringLiteral("accessoryButton")));
        QTRY_VERIFY_WITH_TIMEOUT(
            CachedAudioLogic::instance().findAudio(third->aid(), third->owner_id()), 30000);
        QTRY_COMPARE(third->state(), AudioState::Saved);
        const int resolutions = requestsFor(QStringLiteral("audio.getById"));
        clickItem(find(QStringLiteral("trackRow2")));
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(third), 20000);
        QCOMPARE(requestsFor(QStringLiteral("audio.getById")), resolutions);
        QCOMPARE(list()->selectedRow(), 2);
    }

    void aLongPressPutsTheDownloadIntoANewAlbum()
    {
        const AudioPtr third = list()->findAudioByRow(2);
        QQuickItem *row = find(QStringLiteral("trackRow2"));
        QVERIFY(row);
        const QPoint centre =
            row->mapToScene(QPointF(row->width() / 2 - 60, row->height() / 2)).toPoint();
        QTest::mousePress(window(), Qt::LeftButton, {}, centre);
        QTRY_VERIFY_WITH_TIMEOUT(main()->albums() && main()->albums()->isPresented(), 5000);
        QTest::mouseRelease(window(), Qt::LeftButton, {}, centre, 1000);
        QTRY_VERIFY(find(QStringLiteral("albumAdd")));
        QTRY_COMPARE(find(QStringLiteral("albumSheet"))->y(), 0.0);
        shoot(QStringLiteral("albums-empty-320x568"));

        clickItem(find(QStringLiteral("albumAdd")));
        QTRY_VERIFY(find(QStringLiteral("albumNameField")) &&
                    find(QStringLiteral("albumNameField"))->hasActiveFocus());
        for (const char c : QByteArrayLiteral("Road trip")) {
            QTest::keyClick(window(), c);
        }
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_VERIFY(find(QStringLiteral("albumRow_0")));
        shoot(QStringLiteral("albums-one-320x568"));
        clickItem(find(QStringLiteral("albumRow_0")));
        QTRY_VERIFY(!main()->albums()->isPresented());
        const int albumId = AlbumsLogic::instance().albumList().first()->album_id();
        auto albumOf = [&] {
            const auto stored = std::dynamic_pointer_cast<CachedAudio>(
                CachedAudioLogic::instance().findAudio(third->aid(), third->owner_id()));
            return stored ? stored->album_id() : -2;
        };
        QTRY_COMPARE(albumOf(), albumId);

        // The albums section shows the album's tracks once it is chosen.
        main()->menuDidSelectItem(MainViewController::SectionAlbum);
        QTRY_VERIFY(main()->albums()->isPresented());
        QTRY_VERIFY(find(QStringLiteral("albumRow_0")));
        clickItem(find(QStringLiteral("albumRow_0")));
        QTRY_VERIFY(!main()->albums()->isPresented());
        QCOMPARE(main()->title(), QStringLiteral("Road trip"));
        QTRY_COMPARE(list()->count(), 1);
        QCOMPARE(list()->findAudioByRow(0)->key(), third->key());
        shoot(QStringLiteral("main-album-320x568"));
        main()->menuDidSelectItem(MainViewController::SectionAll);
        QTRY_VERIFY(list()->count() >= 30);
    }

    // Over the albums screen too, Space pauses and plays again whether its list, an album's
    // row or nothing has the focus; on its focused add button it opens the name prompt.
    void spacePlaysAndPausesOnTheAlbumsScreen()
    {
        QVERIFY(playing());
        ensurePlaying();
        main()->menuDidSelectItem(MainViewController::SectionAlbum);
        QTRY_VERIFY(main()->albums()->isPresented());
        QTRY_VERIFY(find(QStringLiteral("albumSheet")) &&
                    find(QStringLiteral("albumSheet"))->y() == 0.0);
        QTRY_VERIFY(find(QStringLiteral("albumRow_0")));
        QQuickItem *albumList = find(QStringLiteral("albumList"));
        QVERIFY(albumList);
        // Presented, the screen gives its list the focus.
        QTRY_VERIFY(albumList->hasActiveFocus());
        const QList<QPair<const char *, std::function<QQuickItem *()>>> places = {
            {"the album list", [albumList] { return albumList; }},
            {"an album's row",
             [this] {
                 QQuickItem *row = find(QStringLiteral("albumRow_0"));
                 row->forceActiveFocus();
                 return row;
             }},
            {"nothing", [this] { return focusNothing(); }},
        };
        for (const auto &[where, focus] : places) {
            QQuickItem *focused = focus();
            QVERIFY2(focused && window()->activeFocusItem() == focused,
                     qPrintable(QStringLiteral("%1: %2").arg(
                         QLatin1String(where), QDebug::toString(window()->activeFocusItem()))));
            for (const bool playsAfter : {false, true}) {
                typeKey(Qt::Key_Space, QStringLiteral(" "));
                QTRY_VERIFY2(main()->player()->isPlay() == playsAfter, where);
            }
        }
        QVERIFY(main()->albums()->isPresented()); // nothing was chosen

        QQuickItem *add = find(QStringLiteral("albumAdd"));
        add->forceActiveFocus();
        QCOMPARE(window()->activeFocusItem(), add);
        typeKey(Qt::Key_Space, QStringLiteral(" "));
        QTRY_VERIFY2(find(QStringLiteral("albumNameField")) &&
                         find(QStringLiteral("albumNameField"))->hasActiveFocus(),
                     qPrintable(QDebug::toString(window()->activeFocusItem()) +
                                (main()->player()->isPlay() ? " playing" : " paused")));
        QVERIFY(main()->player()->isPlay());
        typeKey(Qt::Key_Escape);
        QTRY_VERIFY(!find(QStringLiteral("albumNameField")));
        QCOMPARE(AlbumsLogic::instance().albumList().size(), 1);
        main()->menuDidSelectItem(MainViewController::SectionAll);
        QTRY_VERIFY(!main()->albums()->isPresented());
        QTRY_VERIFY(!find(QStringLiteral("albumSheet"))); // slid away
        QTRY_VERIFY(list()->count() >= 30);
    }

    void theSettingsScreenSwitchesAndComesBack()
    {
        clickItem(find(QStringLiteral("settingsButton")));
        NavigationController *navigation = AppDelegate::instance().navigationController();
        QTRY_COMPARE(navigation->depth(), 2);
        QTRY_VERIFY(find(QStringLiteral("settingButton_SETTINGS_AUTOSAVE")) ||
                    find(QStringLiteral("settingRow_SETTINGS_AUTOSAVE")));
        // Clicks reach the screen once its push has ended.
        QTRY_VERIFY(!window()
                         ->findChild<QQuickItem *>(QStringLiteral("navigationStack"))
                         ->property("busy")
                         .toBool());
        auto toggle = [this](const char *key) {
            QQuickItem *row = find(QStringLiteral("settingRow_") + QLatin1String(key));
            QVERIFY(row);
            clickItem(findIn(row, QStringLiteral("accessory")));
        };
        UserLogic &user = UserLogic::instance();
        const bool broadcast = user.vkBroadcast();
        toggle("SETTINGS_BROADCAST"); // through "audio.setBroadcast" on the server
        QTRY_COMPARE(user.vkBroadcast(), !broadcast);
        QCOMPARE(m_server->broadcast(), !broadcast);
        toggle("SETTINGS_WIFI");
        QTRY_VERIFY(user.onlyWifi());
        toggle("SETTINGS_WIFI"); // back: downloads below must not wait for Wi-Fi
        QTRY_VERIFY(!user.onlyWifi());
        QVERIFY(!user.autosave());
        toggle("SETTINGS_AUTOSAVE");
        QTRY_VERIFY(user.autosave());
        shoot(QStringLiteral("settings-320x568"));
        clickItem(find(QStringLiteral("settingsBack")));
        QTRY_COMPARE(navigation->depth(), 1);
    }

    void autosaveDownloadsWhatPlays()
    {
        // Still: the rows stand where they are drawn while the click is aimed.
        if (main()->player()->isPlay()) {
            main()->playerDidPlayOrPause();
        }
        list()->scrollToTop();
        // The settings screen's pop has ended.
        QTRY_VERIFY(!window()
                         ->findChild<QQuickItem *>(QStringLiteral("navigationStack"))
                         ->property("busy")
                         .toBool());
        const int before = CachedAudioLogic::instance().list()->size();
        const AudioPtr sixth = list()->findAudioByRow(5);
        QTRY_VERIFY(find(QStringLiteral("trackRow5")));
        clickItem(find(QStringLiteral("trackRow5")));
        QTRY_VERIFY_WITH_TIMEOUT(playing() && playing()->key() == sixth->key(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(
            CachedAudioLogic::instance().findAudio(sixth->aid(), sixth->owner_id()), 30000);
        // Each track that played since is stored too; then the player rests.
        QVERIFY(CachedAudioLogic::instance().list()->size() > before);
        if (main()->player()->isPlay()) {
            main()->playerDidPlayOrPause();
        }
        SaveQueue::instance().waitForAcceptance();
        QTRY_VERIFY_WITH_TIMEOUT(SaveQueue::instance().queue().isEmpty(), 30000);
        m_downloads = CachedAudioLogic::instance().list()->size();
    }

    // Chosen through the drawn section menu, whose items are made when it first opens.
    void theDownloadsSectionListsTheDownload()
    {
        const int index = main()->menuItems().indexOf(qtTrId("DOWNLOADS"));
        QVERIFY(index >= 0);
        const QString itemName = QStringLiteral("sectionMenuItem%1").arg(index);
        QVERIFY(!find(itemName));
        clickItem(find(QStringLiteral("sectionMenu")));
        QTRY_VERIFY(find(itemName) && find(itemName)->isVisible());
        // Faded in: every item up to the window is opaque.
        QTRY_VERIFY([&] {
            for (QQuickItem *it = find(itemName); it; it = it->parentItem()) {
                if (it->opacity() < 1.0) {
                    return false;
                }
            }
            return true;
        }());
        shoot(QStringLiteral("main-section-menu-320x568"));
        clickItem(find(itemName));
        QTRY_COMPARE(main()->section(), int(MainViewController::SectionDownloads));
        QCOMPARE(main()->title(), qtTrId("DOWNLOADS"));
        QTRY_COMPARE(list()->count(), m_downloads);
        shoot(QStringLiteral("main-downloads-320x568"));
        main()->menuDidSelectItem(MainViewController::SectionAll);
        QTRY_VERIFY(list()->count() >= 30);
    }

    // The keyboard's row: the item drawn for it, and whether it lies whole in sight below the
    // player panel (or the list's top while the panel is away).
    QQuickItem *rowItem(int row) { return find(QStringLiteral("trackRow%1").arg(row)); }
    bool cursorDrawnOn(int row)
    {
        QQuickItem *item = rowItem(row);
        QQuickItem *ring = item ? findIn(item, QStringLiteral("cursorRing")) : nullptr;
        return ring && ring->isVisible();
    }
    bool wholeInSight(int row)
    {
        QQuickItem *item = rowItem(row);
        QQuickItem *trackList = find(QStringLiteral("trackList"));
        if (!item || !trackList || !item->isVisible()) {
            return false;
        }
        const qreal top = item->mapToScene({0, 0}).y();
        const qreal listTop =
            trackList->mapToScene({0, 0}).y() + trackList->property("topMargin").toReal();
        const qreal listBottom = trackList->mapToScene({0, trackList->height()}).y();
        return top >= listTop - 0.5 && top + item->height() <= listBottom + 0.5;
    }
    QString focusName()
    {
        QQuickItem *item = window()->activeFocusItem();
        return item ? item->objectName() + QLatin1Char(' ') + QDebug::toString(item)
                    : QStringLiteral("<none>");
    }
    QQuickItem *openMenu(const char *name)
    {
        QObject *menu = testsupport::findPopup(window(), QLatin1String(name));
        return menu && menu->property("opened").toBool()
                   ? menu->property("contentItem").value<QQuickItem *>()
                   : nullptr;
    }
    // Key presses in an open menu until its highlighted item is the named one (or none is left).
    bool highlightMenuItem(const char *menuName, const QString &itemName)
    {
        QObject *menu = testsupport::findPopup(window(), QLatin1String(menuName));
        for (int i = 0; menu && i < 8; ++i) {
            typeKey(Qt::Key_Down);
            const int current = menu->property("currentIndex").toInt();
            QQuickItem *item = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item),
                                      Q_ARG(int, current));
            if (item && item->objectName() == itemName) {
                return true;
            }
        }
        return false;
    }

    // Up and Down move the keyboard's row a key at a time and the list follows it, the
    // selection staying on the playing row; Enter plays it; the Menu key and Shift+F10 open
    // its menu, whose download item queues the track.
    void theRowsAreWorkedByKeyboard()
    {
        QCOMPARE(main()->section(), int(MainViewController::SectionAll));
        QTRY_VERIFY(list()->count() >= 30);
        list()->scrollToTop();
        // A track plays from the first row, so the panel covers the list's top.
        if (playing() && playing()->key() == list()->findAudioByRow(0)->key()) {
            ensurePlaying();
        } else {
            clickItem(rowItem(0));
        }
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(list()->findAudioByRow(0)), 20000);
        QTRY_COMPARE(find(QStringLiteral("trackList"))->property("topMargin").toReal(),
                     qreal(PlayerView::panelHeight()));
        list()->scrollToTop();
        QQuickItem *trackList = find(QStringLiteral("trackList"));

        // Ctrl+F, then Tab: the rows have the keyboard, the cursor on the playing row in sight.
        typeKey(Qt::Key_F, {}, Qt::ControlModifier);
        QTRY_VERIFY(find(QStringLiteral("searchField"))->hasActiveFocus());
        typeKey(Qt::Key_Tab);
        QVERIFY2(window()->activeFocusItem() == trackList, qPrintable(focusName()));
        QCOMPARE(list()->cursorRow(), 0);
        QVERIFY(cursorDrawnOn(0));
        shoot(QStringLiteral("main-keyboard-cursor-on-selected-320x568"));

        // Down, one key at a time, well past the rows a screen holds.
        for (int expected = 1; expected <= 14; ++expected) {
            typeKey(Qt::Key_Down);
            QCOMPARE(list()->cursorRow(), expected);
            QTRY_VERIFY2(wholeInSight(expected), qPrintable(QString::number(expected)));
            QVERIFY(cursorDrawnOn(expected));
            QVERIFY(!cursorDrawnOn(expected - 1) || !rowItem(expected - 1));
            QCOMPARE(list()->selectedRow(), 0);
            QVERIFY2(window()->activeFocusItem() == trackList, qPrintable(focusName()));
        }
        QVERIFY(!wholeInSight(0)); // the list did scroll
        shoot(QStringLiteral("main-keyboard-cursor-320x568"));
        for (int expected = 13; expected >= 11; --expected) {
            typeKey(Qt::Key_Up);
            QCOMPARE(list()->cursorRow(), expected);
            QTRY_VERIFY(wholeInSight(expected));
        }
        QVERIFY(isPlaying(list()->findAudioByRow(0)));
        QCOMPARE(list()->selectedRow(), 0);

        // Enter plays the cursor's row, through the network, and selects it.
        const AudioPtr chosen = list()->findAudioByRow(11);
        typeKey(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(chosen), 20000);
        QCOMPARE(list()->selectedRow(), 11);
        QCOMPARE(list()->cursorRow(), 11);
        QTRY_VERIFY(wholeInSight(11));

        // The Menu key on a row not on the device: its menu offers the download, reached with
        // the menu's own keys; the track is queued and the keyboard is back on the rows.
        int target = -1;
        for (int r = 12; r < list()->count() && target < 0; ++r) {
            if (list()->findAudioByRow(r)->state() == AudioState::None) {
                target = r;
            }
        }
        QVERIFY(target > 11);
        for (int r = 11; r < target; ++r) {
            typeKey(Qt::Key_Down);
        }
        QCOMPARE(list()->cursorRow(), target);
        const AudioPtr toDownload = list()->findAudioByRow(target);
        typeKey(Qt::Key_Menu);
        QTRY_VERIFY(openMenu("rowMenu"));
        QQuickItem *downloadItem = find(QStringLiteral("menuDownload"));
        if (!downloadItem) {
            downloadItem = window()->findChild<QQuickItem *>(QStringLiteral("menuDownload"));
        }
        QVERIFY(downloadItem && downloadItem->isVisible());
        QVERIFY(cursorDrawnOn(target)); // the row the menu is for stays marked
        shoot(QStringLiteral("main-keyboard-row-menu-320x568"));
        QVERIFY(highlightMenuItem("rowMenu", QStringLiteral("menuDownload")));
        typeKey(Qt::Key_Return);
        QTRY_VERIFY(!openMenu("rowMenu"));
        QTRY_VERIFY_WITH_TIMEOUT(
            toDownload->state() != AudioState::None ||
                CachedAudioLogic::instance().findAudio(toDownload->aid(), toDownload->owner_id()),
            10000);
        QTRY_VERIFY2(window()->activeFocusItem() == trackList, qPrintable(focusName()));
        QVERIFY(isPlaying(chosen)); // the menu played nothing
        QCOMPARE(list()->selectedRow(), 11);

        // Shift+F10 opens the menu of the row under the cursor too; Esc closes it untouched.
        typeKey(Qt::Key_Down);
        const int other = list()->cursorRow();
        QCOMPARE(other, target + 1);
        const AudioState stateBefore = list()->findAudioByRow(other)->state();
        typeKey(Qt::Key_F10, {}, Qt::ShiftModifier);
        QTRY_VERIFY(openMenu("rowMenu"));
        QCOMPARE(
            testsupport::findPopup(window(), QStringLiteral("rowMenu"))->property("row").toInt(),
            other);
        typeKey(Qt::Key_Escape);
        QTRY_VERIFY(!openMenu("rowMenu"));
        QTRY_VERIFY2(window()->activeFocusItem() == trackList, qPrintable(focusName()));
        QCOMPARE(list()->findAudioByRow(other)->state(), stateBefore);

        // The download finishes; the rows keep their cursor.
        QTRY_VERIFY_WITH_TIMEOUT(
            CachedAudioLogic::instance().findAudio(toDownload->aid(), toDownload->owner_id()),
            30000);
        SaveQueue::instance().waitForAcceptance();
        QTRY_VERIFY_WITH_TIMEOUT(SaveQueue::instance().queue().isEmpty(), 30000);
        m_downloads = CachedAudioLogic::instance().list()->size();
        QCOMPARE(list()->cursorRow(), other);
        focusNothing();
    }

    // Tab goes from the search field to the rows, then through the player panel's controls,
    // then the bar's, and back to the field; Shift+Tab the same way back. Without the panel
    // its controls are left out.
    void tabCyclesTheSearchFieldTheRowsAndThePanel()
    {
        QVERIFY(main()->playerView()->isShowed());
        QQuickItem *field = find(QStringLiteral("searchField"));
        QQuickItem *trackList = find(QStringLiteral("trackList"));
        QQuickItem *panel = find(QStringLiteral("playerView"));
        QVERIFY(field && trackList && panel);
        auto within = [](QQuickItem *item, QQuickItem *root) {
            for (; item; item = item->parentItem()) {
                if (item == root) {
                    return true;
                }
            }
            return false;
        };
        // The stops from the field round to it again, with the key given.
        auto cycle = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
            QList<QQuickItem *> stops;
            typeKey(Qt::Key_F, {}, Qt::ControlModifier);
            if (!field->hasActiveFocus()) {
                return stops;
            }
            stops << field;
            for (int i = 0; i < 20; ++i) {
                typeKey(key, {}, modifiers);
                QQuickItem *now = window()->activeFocusItem();
                if (now == field || !now) {
                    break;
                }
                stops << now;
            }
            return stops;
        };
        for (const bool panelShown : {true, false}) {
            if (!panelShown) {
                main()->stop();
                QTRY_VERIFY(!panel->isVisible());
            }
            const QList<QQuickItem *> forward = cycle(Qt::Key_Tab, {});
            QVERIFY(forward.size() >= 3);
            QCOMPARE(window()->activeFocusItem(), field); // round again
            QCOMPARE(forward.at(1), trackList);
            int i = 2;
            int inPanel = 0;
            for (; i < forward.size() && within(forward.at(i), panel); ++i) {
                ++inPanel;
            }
            // The panel's play button and repeat switch at least, and only while it shows.
            QVERIFY2(panelShown ? inPanel >= 2 : inPanel == 0,
                     qPrintable(QString::number(inPanel)));
            if (panelShown) {
                QCOMPARE(forward.at(2), find(QStringLiteral("playButton")));
                // A look at the play button's ring.
                typeKey(Qt::Key_Tab);
                typeKey(Qt::Key_Tab);
                QCOMPARE(window()->activeFocusItem(), forward.at(2));
                shoot(QStringLiteral("main-keyboard-tab-play-320x568"));
            }
            // The rest: the bar's controls, nothing of the list or the panel again.
            for (; i < forward.size(); ++i) {
                QVERIFY2(!within(forward.at(i), trackList) && !within(forward.at(i), panel),
                         qPrintable(QDebug::toString(forward.at(i))));
            }
            // Shift+Tab (as the window system sends it, and as Tab with Shift): the same stops
            // the other way round.
            for (const Qt::Key key : {Qt::Key_Backtab, Qt::Key_Tab}) {
                const QList<QQuickItem *> backward = cycle(key, Qt::ShiftModifier);
                QList<QQuickItem *> expected{field};
                for (int k = forward.size() - 1; k >= 1; --k) {
                    expected << forward.at(k);
                }
                QVERIFY2(backward == expected,
                         qPrintable(QDebug::toString(backward) + QStringLiteral(" instead of ") +
                                    QDebug::toString(expected)));
            }
        }
        // A look at the rings: the rows, then the play button.
        typeKey(Qt::Key_F, {}, Qt::ControlModifier);
        typeKey(Qt::Key_Tab);
        QVERIFY(trackList->hasActiveFocus());
        // The cursor left out of sight below comes to the rows in sight.
        QVERIFY(list()->cursorRow() >= 0);
        QVERIFY(cursorDrawnOn(list()->cursorRow()));
        QVERIFY(wholeInSight(list()->cursorRow()));
        shoot(QStringLiteral("main-keyboard-tab-rows-320x568"));
        typeKey(Qt::Key_Escape);
        focusNothing();
        // Playing again for the tests after this one.
        list()->didSelectRow(0);
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(list()->findAudioByRow(0)), 20000);
    }

    // The bar's section menu is a Tab stop: Enter opens it, Down goes to a section, Enter
    // chooses it.
    void theSectionMenuIsWorkedByKeyboard()
    {
        QCOMPARE(main()->section(), int(MainViewController::SectionAll));
        typeKey(Qt::Key_F, {}, Qt::ControlModifier);
        for (int i = 0; i < 10 && window()->activeFocusItem() &&
                        window()->activeFocusItem()->objectName() != QLatin1String("sectionMenu");
             ++i) {
            typeKey(Qt::Key_Tab);
        }
        QVERIFY2(window()->activeFocusItem() == find(QStringLiteral("sectionMenu")),
                 qPrintable(focusName()));
        shoot(QStringLiteral("main-keyboard-section-menu-focus-320x568"));
        typeKey(Qt::Key_Return);
        QObject *popup = testsupport::findPopup(window(), QStringLiteral("sectionMenuPopup"));
        QVERIFY(popup);
        QTRY_VERIFY(popup->property("opened").toBool());
        const int downloads = main()->menuItems().indexOf(qtTrId("DOWNLOADS"));
        QVERIFY(downloads > 0);
        for (int i = 0; i < 5 && popup->property("keyIndex").toInt() != downloads; ++i) {
            typeKey(Qt::Key_Down);
        }
        QCOMPARE(popup->property("keyIndex").toInt(), downloads);
        shoot(QStringLiteral("main-keyboard-section-menu-open-320x568"));
        typeKey(Qt::Key_Return);
        QTRY_COMPARE(main()->section(), int(MainViewController::SectionDownloads));
        QTRY_VERIFY(!popup->property("visible").toBool());
        QTRY_COMPARE(list()->count(), m_downloads);
        main()->menuDidSelectItem(MainViewController::SectionAll);
        QTRY_VERIFY(list()->count() >= 30);
        focusNothing();
    }

    // On the albums screen: Up and Down over the albums (the list following), the Menu key and
    // Shift+F10 open the album's menu, Enter opens the album.
    void theAlbumsAreWorkedByKeyboard()
    {
        const int kept = AlbumsLogic::instance().albumList().size();
        QVERIFY(kept >= 1);
        const QString wanted = AlbumsLogic::instance().albumList().first()->title();
        // Enough albums to scroll.
        for (int i = 1; i <= 11; ++i) {
            QVERIFY(AlbumsLogic::instance().createAlbumWithName(QStringLiteral("Keys %1").arg(i)) >
                    0);
        }
        const int albums = kept + 11;
        QTRY_COMPARE(AlbumsLogic::instance().albumList().size(), albums);
        // The next tests find the albums as they were, whatever happens here.
        auto removeTheExtraAlbums = qScopeGuard([kept] {
            for (int row = AlbumsLogic::instance().albumList().size() - 1; row >= kept; --row) {
                AlbumsLogic::instance().deleteAlbum(row);
            }
        });
        main()->menuDidSelectItem(MainViewController::SectionAlbum);
        QTRY_VERIFY(main()->albums()->isPresented());
        QTRY_VERIFY(find(QStringLiteral("albumSheet")) &&
                    find(QStringLiteral("albumSheet"))->y() == 0.0);
        QQuickItem *albumList = find(QStringLiteral("albumList"));
        QVERIFY(albumList);
        QTRY_COMPARE(albumList->property("count").toInt(), albums);
        QTRY_VERIFY2(albumList->hasActiveFocus(), qPrintable(focusName()));
        QQuickItem *toolbar = find(QStringLiteral("albumToolbar"));
        auto albumRow = [this](int row) { return find(QStringLiteral("albumRow_%1").arg(row)); };
        auto ringOn = [&](int row) {
            QQuickItem *item = albumRow(row);
            QQuickItem *ring = item ? findIn(item, QStringLiteral("albumCursorRing")) : nullptr;
            return ring && ring->isVisible();
        };
        // Whole in sight below the toolbar.
        auto albumInSight = [&](int row) {
            QQuickItem *item = albumRow(row);
            if (!item) {
                return false;
            }
            const qreal top = item->mapToScene({0, 0}).y();
            return top >= toolbar->mapToScene({0, toolbar->height()}).y() - 0.5 &&
                   top + item->height() <=
                       albumList->mapToScene({0, albumList->height()}).y() + 0.5;
        };
        for (int expected = 0; expected < albums; ++expected) {
            typeKey(Qt::Key_Down);
            QCOMPARE(albumList->property("currentIndex").toInt(), expected);
            QTRY_VERIFY2(albumInSight(expected), qPrintable(QString::number(expected)));
            QVERIFY(ringOn(expected));
        }
        QVERIFY(!albumInSight(0));
        shoot(QStringLiteral("albums-keyboard-cursor-320x568"));
        for (int expected = albums - 2; expected >= 0; --expected) {
            typeKey(Qt::Key_Up);
            QCOMPARE(albumList->property("currentIndex").toInt(), expected);
            QTRY_VERIFY(albumInSight(expected));
        }
        QVERIFY(main()->albums()->isPresented());

        // The album's menu, by either key; Esc closes it and the keyboard is on the albums.
        auto menuOpen = [&] {
            QQuickItem *row = albumRow(albumList->property("currentIndex").toInt());
            auto *menu = row ? row->property("menu").value<QObject *>() : nullptr;
            return menu && menu->property("opened").toBool();
        };
        for (const auto &[key, modifiers] :
             {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers{}},
              std::pair{Qt::Key_F10, Qt::KeyboardModifiers{Qt::ShiftModifier}}}) {
            typeKey(key, {}, modifiers);
            QTRY_VERIFY(menuOpen());
            QVERIFY(ringOn(0));
            if (key == Qt::Key_Menu) {
                shoot(QStringLiteral("albums-keyboard-menu-320x568"));
            }
            typeKey(Qt::Key_Escape);
            QTRY_VERIFY(!menuOpen());
            QTRY_VERIFY2(albumList->hasActiveFocus(), qPrintable(focusName()));
            QVERIFY(main()->albums()->isPresented());
        }

        // Tab goes round the albums, the section menu and the add button, nothing of the
        // screen below; Shift+Tab the other way.
        const QList<QQuickItem *> round{find(QStringLiteral("albumSectionMenu")),
                                        find(QStringLiteral("albumAdd")), albumList};
        for (QQuickItem *expected : round) {
            typeKey(Qt::Key_Tab);
            QVERIFY2(expected && expected->hasActiveFocus(), qPrintable(focusName()));
        }
        typeKey(Qt::Key_Tab);
        shoot(QStringLiteral("albums-keyboard-tab-menu-320x568"));
        for (QQuickItem *expected : {albumList, round.at(1), round.at(0)}) {
            typeKey(Qt::Key_Backtab, {}, Qt::ShiftModifier);
            QVERIFY2(expected->hasActiveFocus(), qPrintable(focusName()));
        }
        typeKey(Qt::Key_Backtab, {}, Qt::ShiftModifier);
        QVERIFY2(albumList->hasActiveFocus(), qPrintable(focusName()));
        QCOMPARE(albumList->property("currentIndex").toInt(), 0);

        // Enter opens the album under the cursor.
        typeKey(Qt::Key_Return);
        QTRY_VERIFY(!main()->albums()->isPresented());
        QTRY_COMPARE(main()->title(), wanted);
        QCOMPARE(main()->section(), int(MainViewController::SectionAlbum));

        main()->menuDidSelectItem(MainViewController::SectionAll);
        QTRY_VERIFY(list()->count() >= 30);
        removeTheExtraAlbums.dismiss();
        for (int row = albums - 1; row >= kept; --row) {
            AlbumsLogic::instance().deleteAlbum(row);
        }
        QTRY_COMPARE(AlbumsLogic::instance().albumList().size(), kept);
        QCOMPARE(AlbumsLogic::instance().albumList().first()->title(), wanted);
        focusNothing();
    }

    // The window resized and moved here opens so in a second process over the same home.
    void aRestartOpensTheWindowAsItWasLeft()
    {
        const QSize size(352, 600);
        const QPoint place(24, 12);
        window()->resize(size);
        window()->setFramePosition(place);
        QTRY_COMPARE(Preferences::standard().integerForKey(QStringLiteral("window/width")),
                     size.width());
        QTRY_COMPARE(Preferences::standard().integerForKey(QStringLiteral("window/y")), place.y());
        QProcess restart;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TUNEBOX_E2E_PHASE"), QStringLiteral("window"));
        env.insert(QStringLiteral("TUNEBOX_API_BASE"), m_server->baseUrl());
        env.insert(QStringLiteral("TUNEBOX_OAUTH_BASE"), m_server->baseUrl());
        env.insert(QStringLiteral("TUNEBOX_E2E_WINDOW"), QStringLiteral("%1,%2,%3,%4")
                                                             .arg(size.width())
                                                             .arg(size.height())
                                                             .arg(place.x())
                                                             .arg(place.y()));
        restart.setProcessEnvironment(env);
        restart.setProcessChannelMode(QProcess::MergedChannels);
        restart.start(QCoreApplication::applicationFilePath(), {});
        const bool finished = restart.waitForFinished(120000);
        const QByteArray output = restart.readAll();
        QVERIFY2(finished && restart.exitStatus() == QProcess::NormalExit &&
                     restart.exitCode() == 0,
                 output.constData());
        // The rest of the run at the narrow layout's size.
        window()->resize(320, 568);
        QTRY_COMPARE(Preferences::standard().integerForKey(QStringLiteral("window/width")), 320);
    }

    // A second process over the same home: signed in, on the downloads, with the album and the
    // switch as this one left them, before any answer of the network.
    void aRestartFindsEverythingAsItWas()
    {
        Preferences::standard().synchronize();
        QProcess restart;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TUNEBOX_E2E_PHASE"), QStringLiteral("restart"));
        env.insert(QStringLiteral("TUNEBOX_API_BASE"), m_server->baseUrl());
        env.insert(QStringLiteral("TUNEBOX_OAUTH_BASE"), m_server->baseUrl());
        env.insert(QStringLiteral("TUNEBOX_E2E_DOWNLOADS"), QString::number(m_downloads));
        env.insert(QStringLiteral("TUNEBOX_E2E_AUTOSAVE"),
                   UserLogic::instance().autosave() ? QStringLiteral("1") : QStringLiteral("0"));
        restart.setProcessEnvironment(env);
        restart.setProcessChannelMode(QProcess::MergedChannels);
        // No answer of the network comes while the second process looks at its first screen.
        const demo::DemoFaults faults = m_server->faults();
        demo::DemoFaults slow = faults;
        slow.latencyMs = 60000;
        m_server->setFaults(slow);
        restart.start(QCoreApplication::applicationFilePath(), {});
        const bool finished = restart.waitForFinished(120000);
        m_server->setFaults(faults);
        QVERIFY(finished);
        const QByteArray output = restart.readAll();
        QVERIFY2(restart.exitStatus() == QProcess::NormalExit && restart.exitCode() == 0,
                 output.constData());
    }

    // Through the drawn settings screen and its confirmation, while a track plays.
    void signOutStopsAndShowsTheSignInScreen()
    {
        QCOMPARE(testsupport::webEngineHelpers(), 0);
        QVERIFY(playing());
        if (!main()->player()->isPlay()) {
            main()->playerDidPlayOrPause();
        }
        QTRY_VERIFY(main()->player()->isPlay());
        const QString failed = testsupport::signOutThroughSettings(window());
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QTRY_COMPARE(
            AppDelegate::instance().navigationController()->viewControllers(),
            QList<ViewController *>{AppDelegate::instance().returnOrCreateAuthViewController()});
        QVERIFY(!main()->player()->isPlay());
        QVERIFY(!main()->playerView()->currentAudio());
        QTRY_VERIFY(!main()->playerView()->isShowed());
        QCOMPARE(list()->selectedRow(), -1);
        // The downloads stay.
        QCOMPARE(CachedAudioLogic::instance().list()->size(), m_downloads);
        // The sign-in page brought the web engine up (its page is used by the next test).
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::webEngineHelpers() > 0, 20000);
    }

    void signingInAgainKeepsDownloadsAndAlbums()
    {
        QVERIFY(testsupport::signInThroughThePages(window(), m_server->options()));
        QTRY_COMPARE_WITH_TIMEOUT(AppDelegate::instance().navigationController()->viewControllers(),
                                  QList<ViewController *>{main()}, 20000);
        QVERIFY(UserLogic::instance().isAuth());
        QCOMPARE(CachedAudioLogic::instance().list()->size(), m_downloads);
        QCOMPARE(AlbumsLogic::instance().albumList().size(), 1);
        QCOMPARE(AlbumsLogic::instance().albumList().first()->title(), QStringLiteral("Road trip"));
    }

    void anAlbumIsDeletedWithItsDeleteButton()
    {
        main()->menuDidSelectItem(MainViewController::SectionAlbum);
        QTRY_VERIFY(main()->albums()->isPresented());
        // The main screen's view was built anew after the sign-in; so is its albums page.
        QTRY_VERIFY(find(QStringLiteral("albumSheet")) &&
                    find(QStringLiteral("albumSheet"))->y() == 0.0);
        QTRY_VERIFY(find(QStringLiteral("albumRow_0")));
        QQuickItem *row = find(QStringLiteral("albumRow_0"));
        QVERIFY(row);
        const QPoint start = row->mapToScene(QPointF(220, 30)).toPoint();
        QTest::mousePress(window(), Qt::LeftButton, {}, start);
        for (int dx = 10; dx <= 120; dx += 10) {
            QTest::mouseMove(window(), start - QPoint(dx, 0));
        }
        QTest::mouseRelease(window(), Qt::LeftButton, {}, start - QPoint(120, 0));
        QTRY_VERIFY(find(QStringLiteral("albumDelete")));
        clickItem(find(QStringLiteral("albumDelete")));
        QTRY_VERIFY(AlbumsLogic::instance().albumList().isEmpty());
        // The track stays downloaded.
        QCOMPARE(CachedAudioLogic::instance().list()->size(), m_downloads);
        main()->menuDidSelectItem(MainViewController::SectionAll);
        QTRY_VERIFY(!main()->albums()->isPresented());
    }
};

// The second process of aRestartFindsEverythingAsItWas.
class RestartCheck : public QObject
{
    Q_OBJECT

    std::unique_ptr<QQmlApplicationEngine> m_engine;

private slots:
    void startsWhereTheLastRunEnded()
    {
        Config::setCurrent(Config::load({}));
        MainViewController::setRegionGateForTesting(1);
        m_engine = std::make_unique<QQmlApplicationEngine>();
        QVERIFY(launchShell(*m_engine));
        auto *main = qobject_cast<MainViewController *>(
            AppDelegate::instance().returnOrCreateMainViewController());
        QCOMPARE(AppDelegate::instance().navigationController()->viewControllers(),
                 QList<ViewController *>{main});
        // The stored downloads are the rows at once, before the network answers.
        QCOMPARE(main->section(), int(MainViewController::SectionDownloads));
        QCOMPARE(main->fullList()->count(), qEnvironmentVariableIntValue("TUNEBOX_E2E_DOWNLOADS"));
        // ... and they are drawn: a frame with the first row goes out while the server holds
        // its answers back.
        auto *window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().value(0));
        QVERIFY(window);
        int frames = 0;
        connect(window, &QQuickWindow::frameSwapped, this, [&frames] { ++frames; });
        QTRY_VERIFY_WITH_TIMEOUT(
            testsupport::findItem(window->contentItem(), QStringLiteral("trackRow0")), 10000);
        const int framesWithRow = frames;
        window->update();
        QTRY_VERIFY(frames > framesWithRow);
        QVERIFY(AudioLogic::instance().list()->isEmpty()); // no reply of the network yet
        // A signed-in start runs no web engine process, nor maps the web engine's libraries
        // (they come with the sign-in page's module).
        QCOMPARE(testsupport::webEngineHelpers(), 0);
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QVERIFY(!maps.readAll().contains("libQt6WebEngineCore"));
        QCOMPARE(AlbumsLogic::instance().albumList().size(), 1);
        QCOMPARE(AlbumsLogic::instance().albumList().first()->title(), QStringLiteral("Road trip"));
        QCOMPARE(UserLogic::instance().autosave(),
                 qEnvironmentVariable("TUNEBOX_E2E_AUTOSAVE") == QLatin1String("1"));
    }
};

// The second process of aRestartOpensTheWindowAsItWasLeft.
class WindowCheck : public QObject
{
    Q_OBJECT

    std::unique_ptr<QQmlApplicationEngine> m_engine;

private slots:
    void opensWithTheKeptGeometry()
    {
        Config::setCurrent(Config::load({}));
        MainViewController::setRegionGateForTesting(1);
        m_engine = std::make_unique<QQmlApplicationEngine>();
        QVERIFY(launchShell(*m_engine));
        auto *window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().value(0));
        QVERIFY(window);
        QTRY_VERIFY(window->isExposed());
        const QStringList kept = qEnvironmentVariable("TUNEBOX_E2E_WINDOW").split(QLatin1Char(','));
        QCOMPARE(kept.size(), 4);
        QCOMPARE(window->size(), QSize(kept[0].toInt(), kept[1].toInt()));
        QCOMPARE(window->framePosition(), QPoint(kept[2].toInt(), kept[3].toInt()));
        QVERIFY(!(window->windowStates() & Qt::WindowMaximized));
    }
};

int main(int argc, char *argv[])
{
    prepareWebEngine();
    QGuiApplication app(argc, argv);
    if (qEnvironmentVariable("TUNEBOX_E2E_PHASE") == QLatin1String("window")) {
        WindowCheck check;
        return QTest::qExec(&check, argc, argv);
    }
    if (qEnvironmentVariable("TUNEBOX_E2E_PHASE") == QLatin1String("restart")) {
        RestartCheck check;
        return QTest::qExec(&check, argc, argv);
    }
    MainScreenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_main_screen.moc"
