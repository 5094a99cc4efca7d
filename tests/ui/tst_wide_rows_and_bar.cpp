// The wide form of the track rows and the player bar, drawn offscreen in a window that holds
// both as the wide layout does (the list right of a 220 px side column, the bar at the foot),
// over the real main screen: its list, panel controller and engine, the demo server streaming
// real MP3s into GStreamer (a fakesink). Mouse and key events go one at a time, with the event
// loop running between them. Screenshots at 1280 x 800 land in $TUNEBOX_SHOTS (default
// /tmp/shots-ui-wide), named after the locale; CTest runs the binary under ru_RU and en_US.

#include "catalogue/AudioLogic.h"
#include "offline/CachedAudioLogic.h"
#include "platform/Config.h"
#include "platform/Preferences.h"
#include "playback/AudioPlayer.h"
#include "playback/MediaPlayer.h"
#include "session/UserLogic.h"
#include "ui/FullListTableView.h"
#include "ui/MainViewController.h"
#include "ui/PlayerView.h"
#include "ui/QmlRegistration.h"
#include "ui/TrackListModel.h"

#include "TrackListTestSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

#include "QuickItems.h"

using namespace tunebox;
using namespace tunebox::test;
using testsupport::centreOf;
using testsupport::findItem;

namespace {

// The wide layout's pieces as the window arranges them: a side column of 220 px (the
// sections' place), the list in the rest, the player bar at the foot while a track is loaded.
// Below 700 px the narrow form: the list alone, its rows as on the phone.
const char *kHost = R"(
import QtQuick
Window {
    id: win
    width: 1280; height: 800; visible: true; color: "white"
    readonly property bool wide: width >= 700
    property alias list: listView
    property alias bar: playerBar
    Rectangle {
        width: win.wide ? 220 : 0
        height: listView.height
        color: "#f2f2f4"
        Rectangle { x: parent.width - 1; width: 1; height: parent.height; color: "#e0e0e3" }
    }
    FullListTableView {
        id: listView
        x: win.wide ? 220 : 0
        width: win.width - x
        height: win.height - (playerBar.visible ? playerBar.height : 0)
        wide: win.wide
    }
    PlayerBar {
        id: playerBar
        y: win.height - height
        width: win.width
        height: implicitHeight
    }
}
)";

double positionOf(AudioPlayer *player)
{
    return player->player()->currentTime().seconds();
}

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Some pixel in the rectangle differs from white by more than a little (text drawn there).
bool inked(const QImage &image, const QRectF &area)
{
    const QRect r = area.toAlignedRect().intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::min({c.red(), c.green(), c.blue()}) < 200)
                return true;
        }
    }
    return false;
}

} // namespace

class WideLayoutTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<DemoServerFixture> m_demo;
    std::unique_ptr<MainViewController> m_screen;
    QQmlEngine *m_engine = nullptr;
    std::unique_ptr<QObject> m_root;
    QQuickWindow *m_window = nullptr;
    PlainListLogic m_made; // rows made here, for the table of lengths and the pictures
    QString m_shots;

    QQuickItem *list() const { return m_root->property("list").value<QQuickItem *>(); }
    QQuickItem *bar() const { return m_root->property("bar").value<QQuickItem *>(); }
    FullListTableView *rows() const { return m_screen->fullList(); }
    PlayerView *panel() const { return m_screen->playerView(); }
    AudioPlayer *engine() const { return m_screen->player(); }
    QQuickItem *row(int i) const
    {
        return findItem(m_window->contentItem(), QStringLiteral("trackRow%1").arg(i));
    }
    QQuickItem *inRow(int i, const char *name) const
    {
        return findItem(row(i), QLatin1String(name));
    }
    QQuickItem *inBar(const char *name) const { return findItem(bar(), QLatin1String(name)); }
    QString accessibleName(QQuickItem *item) const
    {
        return QQmlProperty::read(item, QStringLiteral("Accessible.name"), qmlContext(item))
            .toString();
    }

    void resize(int width, int height)
    {
        m_window->resize(width, height);
        QTRY_COMPARE(m_window->width(), width);
        QTRY_COMPARE(list()->width(), qreal(width >= 700 ? width - 220 : width));
        QTRY_VERIFY(row(0));
    }
    // Shows the logic's rows from the top, as a section change does.
    void show(ILogicController &logic)
    {
        rows()->clearSearch();
        rows()->setLogic(&logic);
        logic.setDelegate(rows()->logicDelegate());
        rows()->reloadTable();
        rows()->scrollToTop();
        QTRY_VERIFY(row(0));
        QTRY_COMPARE(findItem(list(), QStringLiteral("trackList"))->opacity(), 1.0);
    }
    void shoot(const QString &name)
    {
        QTRY_COMPARE(findItem(list(), QStringLiteral("trackList"))->opacity(), 1.0);
        const QImage image = m_window->grabWindow();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(QStringLiteral("%1/%2-%3x%4-%5.png")
                               .arg(m_shots, name)
                               .arg(m_window->width())
                               .arg(m_window->height())
                               .arg(QLocale::system().name())));
    }
    // A row of the own list on screen that lasts at least `seconds` (and the next one too,
    // with `pair`): long enough for a test to act while it plays.
    int longRow(int seconds, bool pair)
    {
        const AudioList own = rows()->model()->rows();
        for (int i = 0; i + 1 < std::min<qsizetype>(own->size(), 12); ++i) {
            if (own->at(i)->duration() >= seconds &&
                (!pair || own->at(i + 1)->duration() >= seconds))
                return i;
        }
        return -1;
    }
    // On the own list, plays a row found by longRow() and waits for the player bar; the row,
    // or -1 when there is none or it did not sound.
    int playLongRow(int seconds, bool pair)
    {
        m_screen->menuDidSelectItem(0);
        if (!QTest::qWaitFor([&] { return row(0) != nullptr; })) {
            return -1;
        }
        const int r = longRow(seconds, pair);
        if (r < 0 || !playRow(r) || !QTest::qWaitFor([&] { return bar()->isVisible(); })) {
            return -1;
        }
        return r;
    }
    // Clicks a row of the list and waits until it sounds.
    bool playRow(int r)
    {
        const AudioPtr audio = rows()->model()->audioAt(r);
        if (!row(r) || !audio)
            return false;
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(row(r)) - QPoint(200, 0));
        return QTest::qWaitFor(
            [&] {
                return engine()->audio() == audio && engine()->isPlay() &&
                       engine()->player()->isAudioFlowing() &&
                       !std::isnan(engine()->loadedDuration());
            },
            15000);
    }
    void stopPlayback()
    {
        if (panel()->isShowed())
            panel()->stop();
        QTRY_VERIFY(!bar()->isVisible());
        QTRY_VERIFY(!engine()->audio());
    }

private slots:
    void initTestCase()
    {
        m_shots = qEnvironmentVariable("TUNEBOX_SHOTS", QStringLiteral("/tmp/shots-ui-wide"));
        QDir().mkpath(m_shots);
        // Tracks of up to 40 s: long enough to scrub and skip while they play.
        demo::DemoOptions options = DemoServerFixture::testOptions();
        options.maxDurationSeconds = 40;
        m_demo = std::make_unique<DemoServerFixture>(options);
        QVERIFY(m_demo->isRunning());
        signInTo(*m_demo);
        for (const QString &key : UserLogic::resumeKeys())
            UserLogic::instance().currentUser().removeObjectForKey(key);
        UserLogic::instance().currentUser().setBool(QStringLiteral("repeat"), false);

        m_engine = new QQmlEngine(this);
        registerQmlTypes(*m_engine);
        installTranslations();
        m_screen = std::make_unique<MainViewController>();
        QVERIFY(loadOwnList());
        // In the wide layout the bar is below the list, not over it: the list keeps no room
        // for the panel at its top.
        panel()->setAndUpdateTableView(nullptr);

        QQmlComponent component(m_engine);
        component.setData(kHost, QUrl(QStringLiteral("qrc:/Tunebox/wide-test.qml")));
        m_root.reset(component.create());
        QVERIFY2(m_root, qPrintable(component.errorString()));
        m_window = qobject_cast<QQuickWindow *>(m_root.get());
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        list()->setProperty("controller", QVariant::fromValue<QObject *>(rows()));
        bar()->setProperty("controller", QVariant::fromValue<QObject *>(panel()));
        bar()->setProperty("mainController", QVariant::fromValue<QObject *>(m_screen.get()));
        m_screen->menuDidSelectItem(0);
        QTRY_VERIFY(row(0));
    }

    void cleanupTestCase()
    {
        if (m_screen && engine())
            engine()->stop();
        m_root.reset();
        m_screen.reset();
    }

    // ---- the rows ----

    void lengthTexts_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("unknown") << 0 << "";
        QTest::newRow("negative") << -3 << "";
        QTest::newRow("one second") << 1 << "0:01";
        QTest::newRow("59 s") << 59 << "0:59";
        QTest::newRow("a minute") << 60 << "1:00";
        QTest::newRow("3:05") << 185 << "3:05";
        QTest::newRow("just under an hour") << 3599 << "59:59";
        QTest::newRow("an hour") << 3600 << "1:00:00";
        QTest::newRow("61 min") << 3660 << "1:01:00";
        QTest::newRow("1:02:03") << 3723 << "1:02:03";
        QTest::newRow("ten hours") << 36000 << "10:00:00";
    }

    // The length as the model gives it to the rows.
    void lengthTexts()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(TrackListModel::lengthText(seconds), text);
        TrackListModel model;
        AudioVector one{
            std::make_shared<Audio>(1, 2, QStringLiteral("A"), QStringLiteral("T"), seconds)};
        model.setRows(makeAudioList(one));
        QCOMPARE(model.data(model.index(0), TrackListModel::DurationTextRole).toString(), text);
        QCOMPARE(model.roleNames().value(TrackListModel::DurationTextRole),
                 QByteArray("durationText"));
    }

    void barTimeTexts_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("bar");
        QTest::newRow("start") << "00:00"
                               << "0:00";
        QTest::newRow("seconds") << "00:09"
                                 << "0:09";
        QTest::newRow("minutes") << "03:07"
                                 << "3:07";
        QTest::newRow("ten minutes") << "10:00"
                                     << "10:00";
        QTest::newRow("remaining") << "-00:09"
                                   << "-0:09";
        QTest::newRow("remaining minutes") << "-12:09"
                                           << "-12:09";
        QTest::newRow("hours") << "1:02:03"
                               << "1:02:03";
        QTest::newRow("remaining hours") << "-1:02:03"
                                         << "-1:02:03";
    }

    // The bar writes the panel's times as the rows write lengths.
    void barTimeTexts()
    {
        QFETCH(QString, panel);
        QFETCH(QString, bar);
        QCOMPARE(PlayerView::withoutLeadingZero(panel), bar);
    }

    void wideRows_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("length");
        QTest::addColumn<bool>("oneLine");
        for (const int width : {1280, 720}) {
            const bool one = width == 1280;
            const QByteArray w = QByteArray::number(width);
            QTest::newRow(w + " px, no length") << width << 0 << "" << one;
            QTest::newRow(w + " px, 59 s") << width << 59 << "0:59" << one;
            QTest::newRow(w + " px, 61 min") << width << 3660 << "1:01:00" << one;
        }
    }

    // A row in the wide form: its length at the right, just before the download button, on
    // the row's line; the artist beside the title when the row is wide (1060 px of list), on
    // a line of its own below it when it is not (500 px). Read from the drawn pixels too.
    void wideRows()
    {
        QFETCH(int, windowWidth);
        QFETCH(int, seconds);
        QFETCH(QString, length);
        QFETCH(bool, oneLine);
        AudioVector made{std::make_shared<Audio>(7001, 1000001, QStringLiteral("Сплин"),
                                                 QStringLiteral("Выхода нет"), seconds),
                         std::make_shared<Audio>(7002, 1000001, QStringLiteral("Filler"),
                                                 QStringLiteral("Second row"), 200)};
        m_made.setFullList(makeAudioList(made));
        rows()->setRegionOpen(true);
        show(m_made);
        resize(windowWidth, 800);

        QQuickItem *title = inRow(0, "titleLine");
        QQuickItem *artist = inRow(0, "detailLine");
        QQuickItem *button = inRow(0, "accessoryButton");
        QVERIFY(title && artist && button);
        QQuickItem *lengthItem = findItem(row(0), QStringLiteral("lengthText"));
        QVERIFY(lengthItem); // the column is there (empty for an unknown length)
        QCOMPARE(lengthItem->property("text").toString(), length);
        QCOMPARE(title->property("text").toString(), QStringLiteral("Выхода нет"));
        QCOMPARE(artist->property("text").toString(), QStringLiteral("Сплин"));

        const QRectF rowRect = sceneRect(row(0));
        const QRectF lengthRect = sceneRect(lengthItem);
        const QRectF buttonRect = sceneRect(button);
        const QRectF titleRect = sceneRect(title);
        const QRectF artistRect = sceneRect(artist);
        // At the right, before the button, clear of the texts, inside the row.
        QVERIFY(lengthRect.right() <= buttonRect.left() - 8);
        QVERIFY(lengthRect.right() >= buttonRect.left() - 30);
        QVERIFY(lengthRect.left() > rowRect.left() + rowRect.width() / 2);
        QVERIFY(rowRect.contains(lengthRect));
        QVERIFY(titleRect.right() < lengthRect.left());
        QVERIFY(artistRect.right() < lengthRect.left());
        if (oneLine) {
            // Beside the title on its baseline, after it.
            QVERIFY(artistRect.left() >= titleRect.right() + 8);
            const qreal titleBase = titleRect.top() + title->property("baselineOffset").toReal();
            const qreal artistBase = artistRect.top() + artist->property("baselineOffset").toReal();
            QCOMPARE(artistBase, titleBase);
            QCOMPARE(lengthRect.top() + lengthItem->property("baselineOffset").toReal(), titleBase);
        } else {
            QVERIFY(artistRect.top() >= titleRect.bottom());
            QCOMPARE(artistRect.left(), titleRect.left());
        }

        // On screen: the length's ink is there exactly when there is a length, and the artist
        // is drawn where its item is.
        QTRY_VERIFY(m_window->grabWindow().width() == windowWidth);
        const QImage image = m_window->grabWindow();
        const QRectF lengthColumn(lengthRect.left(), rowRect.top() + 4, lengthRect.width(),
                                  rowRect.height() - 8);
        QCOMPARE(inked(image, lengthColumn), !length.isEmpty());
        QVERIFY(inked(image, artistRect));

        // A row too narrow for the whole title and artist: both cut, the title keeping the
        // larger part of the line.
        if (oneLine && seconds == 59) {
            AudioVector wordy{std::make_shared<Audio>(
                7003, 1000001, QStringLiteral("The Very Long Name of an Orchestra ").repeated(4),
                QStringLiteral("A Title That Goes On and On ").repeated(6), 59)};
            m_made.setFullList(makeAudioList(wordy));
            show(m_made);
            QQuickItem *longTitle = inRow(0, "titleLine");
            QQuickItem *longArtist = inRow(0, "detailLine");
            QTRY_VERIFY(longTitle->property("truncated").toBool());
            QVERIFY(longArtist->property("truncated").toBool());
            QVERIFY(longArtist->isVisible());
            QVERIFY(longTitle->width() > longArtist->width());
            // Clear of the length by a gap that keeps them apart.
            QVERIFY(sceneRect(longArtist).right() <=
                    sceneRect(findItem(row(0), QStringLiteral("lengthText"))).left() - 16);
        }
    }

    // The wide rows keep the narrow rows' gestures: a drag shows the delete button on a
    // download (the length stays before it), the right button opens the row's menu, a click
    // plays (the bar's tests start every track that way).
    void wideRowsKeepTheirGestures()
    {
        resize(1280, 800);
        rows()->setRegionOpen(true);
        const AudioList own = AudioLogic::instance().fullList();
        QVERIFY(own && own->size() > 20);
        const AudioPtr stored = own->at(20);
        if (!CachedAudioLogic::instance().findAudio(stored->aid(), stored->owner_id()))
            QVERIFY(CachedAudioLogic::instance().createCachedFromAudio(stored));
        show(CachedAudioLogic::instance());
        QTRY_VERIFY(rows()->count() >= 1);
        QTRY_VERIFY(inRow(0, "accessoryButton"));

        QQuickItem *item = row(0);
        const QPoint start = centreOf(item) - QPoint(45, 0);
        QTest::mousePress(m_window, Qt::LeftButton, {}, start);
        for (int step = 1; step <= 8; ++step)
            QTest::mouseMove(m_window, start + QPoint(-90 * step / 8, 0));
        QTest::mouseRelease(m_window, Qt::LeftButton, {}, start - QPoint(90, 0));
        QTRY_COMPARE(rows()->editingRow(), 0);
        QTRY_VERIFY(inRow(0, "deleteButton"));
        QTRY_COMPARE(inRow(0, "deleteButton")->opacity(), 1.0);
        QQuickItem *lengthItem = findItem(row(0), QStringLiteral("lengthText"));
        QVERIFY(lengthItem);
        QCOMPARE(lengthItem->property("text").toString(),
                 TrackListModel::lengthText(rows()->model()->audioAt(0)->duration()));
        QVERIFY(sceneRect(lengthItem).right() <= sceneRect(inRow(0, "deleteButton")).left() - 8);
        shoot(QStringLiteral("wide-delete-shown"));
        rows()->showOrHideDelete(0);
        QTRY_VERIFY(!inRow(0, "deleteButton"));

        QTest::mouseClick(m_window, Qt::RightButton, {}, centreOf(row(0)));
        QObject *menu = nullptr;
        QTRY_VERIFY((menu = m_root->findChild<QObject *>(QStringLiteral("rowMenu"))) &&
                    menu->property("opened").toBool());
        QVERIFY(findItem(m_window->contentItem(), QStringLiteral("menuDelete")));
        QMetaObject::invokeMethod(menu, "close");
        QTRY_VERIFY(!menu->property("visible").toBool());
        m_screen->menuDidSelectItem(0);
    }

    // The narrow form (a window below 700 px) is the phone's row: no length, the artist on its
    // own line below the title; going wide and back draws exactly the same pixels again.
    void narrowRowsStayAsTheyWere()
    {
        AudioVector made{std::make_shared<Audio>(7101, 1000001, QStringLiteral("Кино"),
                                                 QStringLiteral("Кукушка"), 401),
                         std::make_shared<Audio>(7102, 1000001, QStringLiteral("Artist"),
                                                 QStringLiteral("Title"), 59)};
        m_made.setFullList(makeAudioList(made));
        rows()->setRegionOpen(true);
        show(m_made);
        resize(320, 568);
        QCOMPARE(list()->property("wide").toBool(), false);
        QVERIFY(!findItem(row(0), QStringLiteral("lengthText")));
        QQuickItem *title = inRow(0, "titleLine");
        QQuickItem *artist = inRow(0, "detailLine");
        QQuickItem *button = inRow(0, "accessoryButton");
        QVERIFY(title && artist && button);
        QVERIFY(sceneRect(artist).top() >= sceneRect(title).bottom());
        QCOMPARE(sceneRect(artist).left(), sceneRect(title).left());
        QCOMPARE(sceneRect(title).left(), 15.0);
        // The texts reach to 10 px before the accessory's place.
        QVERIFY(sceneRect(title).right() <= sceneRect(button).left() - 10);
        QVERIFY(sceneRect(title).right() >= sceneRect(button).left() - 20);
        QCOMPARE(title->property("font").value<QFont>().pixelSize(), 18);
        QCOMPARE(artist->property("font").value<QFont>().pixelSize(), 13);
        QVERIFY(artist->property("font").value<QFont>().bold());
        const QImage before = m_window->grabWindow();

        resize(1280, 800);
        QTRY_VERIFY(findItem(row(0), QStringLiteral("lengthText")));
        resize(320, 568);
        QTRY_VERIFY(!findItem(row(0), QStringLiteral("lengthText")));
        QTRY_COMPARE(m_window->grabWindow(), before);
        resize(1280, 800);
    }

    // ---- the player bar ----

    // The bar is there only while a track is loaded (the list takes the room otherwise), and
    // shows the track's title and artist and its times.
    void barShowsWhileATrackIsLoaded()
    {
        resize(1280, 800);
        m_screen->menuDidSelectItem(0);
        QTRY_VERIFY(row(0));
        QVERIFY(!bar()->property("loaded").toBool());
        QVERIFY(!bar()->isVisible());
        QCOMPARE(list()->height(), 800.0);

        const int r = longRow(12, true);
        QVERIFY(r >= 0);
        QVERIFY(playRow(r));
        const AudioPtr audio = rows()->model()->audioAt(r);
        QTRY_VERIFY(bar()->isVisible());
        QVERIFY(bar()->property("loaded").toBool());
        const qreal height = bar()->height();
        QVERIFY(height >= 64 && height <= 72);
        QCOMPARE(list()->height(), 800.0 - height);
        QCOMPARE(sceneRect(bar()).bottom(), 800.0);
        QCOMPARE(inBar("barTitle")->property("text").toString(), panel()->title());
        QCOMPARE(inBar("barArtist")->property("text").toString(), panel()->artist());
        QVERIFY(!panel()->title().isEmpty());
        QTRY_VERIFY(inBar("barTimeLost")->property("text").toString() != QStringLiteral("0:00"));
        QCOMPARE(inBar("barTimeLost")->property("text").toString(), panel()->elapsedText());
        QCOMPARE(inBar("barTimeLeft")->property("text").toString(), panel()->remainingText());
        QVERIFY(panel()->timeLeft().startsWith(QLatin1Char('-')));
        QCOMPARE(engine()->audio(), audio);

        stopPlayback();
        QVERIFY(!bar()->property("loaded").toBool());
        QTRY_COMPARE(list()->height(), 800.0);
    }

    // Play/pause, previous and next do what the panel's tap and swipes (and the media keys)
    // do; repeat switches and is kept; the volume's slider opens above the bar and sets the
    // engine's level.
    void barButtons()
    {
        const int r = playLongRow(12, true);
        QVERIFY(r >= 0);
        const AudioPtr first = rows()->model()->audioAt(r);
        const AudioPtr second = rows()->model()->audioAt(r + 1);

        QQuickItem *play = inBar("barPlayButton");
        QCOMPARE(accessibleName(play), qtTrId("PLAYER_PAUSE"));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(play));
        QTRY_VERIFY(!engine()->isPlay());
        QTRY_COMPARE(accessibleName(play), qtTrId("PLAYER_PLAY"));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(play));
        QTRY_VERIFY(engine()->isPlay());
        QTRY_COMPARE(accessibleName(play), qtTrId("PLAYER_PAUSE"));

        QQuickItem *next = inBar("barNextButton");
        QCOMPARE(accessibleName(next), qtTrId("PLAYER_NEXT"));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(next));
        QTRY_COMPARE_WITH_TIMEOUT(engine()->audio(), second, 15000);
        QTRY_COMPARE(rows()->selectedRow(), r + 1);
        QTRY_COMPARE(inBar("barTitle")->property("text").toString(), panel()->title());
        QVERIFY(QTest::qWaitFor([&] { return engine()->player()->isAudioFlowing(); }, 15000));
        // Within the first ten seconds, previous goes back a row.
        QQuickItem *previous = inBar("barPreviousButton");
        QCOMPARE(accessibleName(previous), qtTrId("PLAYER_PREVIOUS"));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(previous));
        QTRY_COMPARE_WITH_TIMEOUT(engine()->audio(), first, 15000);
        QTRY_COMPARE(rows()->selectedRow(), r);

        QQuickItem *repeat = inBar("barRepeatButton");
        QCOMPARE(accessibleName(repeat), qtTrId("PLAYER_REPEAT_OFF"));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(repeat));
        QTRY_VERIFY(panel()->repeatOn());
        QVERIFY(UserLogic::instance().currentUser().boolForKey(QStringLiteral("repeat")));
        QCOMPARE(accessibleName(repeat), qtTrId("PLAYER_REPEAT_ON"));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(repeat));
        QTRY_VERIFY(!panel()->repeatOn());
        QVERIFY(!UserLogic::instance().currentUser().boolForKey(QStringLiteral("repeat")));

        // The volume: its slider opens above the bar, inside the window.
        QQuickItem *volume = inBar("volumeButton");
        QVERIFY(volume);
        QCOMPARE(accessibleName(volume), qtTrId("PLAYER_VOLUME"));
        QObject *popup = bar()->findChild<QObject *>(QStringLiteral("volumePopup"));
        QVERIFY(popup);
        engine()->setVolume(1.0);
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(volume));
        QTRY_VERIFY(popup->property("opened").toBool());
        auto *slider = popup->property("contentItem").value<QQuickItem *>();
        QVERIFY(slider);
        QCOMPARE(slider->objectName(), QStringLiteral("volumeSlider"));
        const QRectF popupRect = sceneRect(slider->parentItem());
        QVERIFY2(popupRect.bottom() <= sceneRect(bar()).top(),
                 qPrintable(QStringLiteral("%1 %2 %3 %4 / bar %5")
                                .arg(popupRect.x())
                                .arg(popupRect.y())
                                .arg(popupRect.width())
                                .arg(popupRect.height())
                                .arg(sceneRect(bar()).top())));
        QVERIFY(QRectF(0, 0, 1280, 800).contains(popupRect));
        shoot(QStringLiteral("bar-volume"));
        const QPointF left = slider->mapToScene(QPointF(0, slider->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          QPointF(left.x() + slider->width() * 0.3, left.y()).toPoint());
        QTRY_VERIFY(std::abs(engine()->volume() - 0.3) < 0.1);
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY(!popup->property("opened").toBool());
        engine()->setVolume(1.0);
        stopPlayback();
    }

    // A press on the scrub line puts the place there (the fill and both times follow at
    // once), a drag moves it, the release moves playback there; Left and Right on the focused
    // line move it by five seconds.
    void barScrub()
    {
        const int r = playLongRow(20, false);
        QVERIFY(r >= 0);
        const AudioPtr audio = rows()->model()->audioAt(r);
        const int length = audio->duration();

        QQuickItem *line = inBar("barScrubLine");
        QQuickItem *fill = inBar("barScrubFill");
        QVERIFY(line && fill);
        QVERIFY(line->width() > 300);
        const QRectF lineRect = sceneRect(line);
        const int y = int(lineRect.center().y());
        const QPoint start(int(lineRect.left() + lineRect.width() * 0.25), y);
        const QPoint end(int(lineRect.left() + lineRect.width() * 0.75), y);
        const auto fraction = [&](QPoint p) {
            return (p.x() - lineRect.left()) / lineRect.width();
        };
        const auto elapsedText = [&](double r) {
            return PlayerView::withoutLeadingZero(PlayerView::timerText(int(r * length), {}));
        };
        const auto remainingText = [&](double r) {
            return PlayerView::withoutLeadingZero(
                PlayerView::timerText(int(length - r * length), QStringLiteral("-")));
        };

        QTest::mousePress(m_window, Qt::LeftButton, {}, start);
        QTRY_VERIFY(panel()->updateLocked());
        QCOMPARE(inBar("barTimeLost")->property("text").toString(), elapsedText(fraction(start)));
        QCOMPARE(inBar("barTimeLeft")->property("text").toString(), remainingText(fraction(start)));
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(m_window, start + (end - start) * i / 4);
        QTRY_COMPARE(inBar("barTimeLost")->property("text").toString(), elapsedText(fraction(end)));
        QCOMPARE(inBar("barTimeLeft")->property("text").toString(), remainingText(fraction(end)));
        QTRY_VERIFY(std::abs(fill->width() - line->width() * fraction(end)) < 1.0);
        QTest::mouseRelease(m_window, Qt::LeftButton, {}, end);
        QVERIFY(!panel()->updateLocked());
        const double target = fraction(end) * engine()->loadedDuration();
        QTRY_VERIFY(std::abs(positionOf(engine()) - target) < 1.5);
        // The engine's next reports go on from there.
        QTRY_VERIFY(inBar("barTimeLost")->property("text").toString() != elapsedText(0));
        QVERIFY(panel()->progress() >= fraction(end) - 0.05);

        // By keyboard: five seconds back, then on.
        QQuickItem *scrub = inBar("barScrub");
        scrub->forceActiveFocus(Qt::TabFocusReason);
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        const double before = positionOf(engine());
        QTest::keyClick(m_window, Qt::Key_Left);
        // The fill and the times show the new place at once, before the engine's next report.
        const double full = engine()->loadedDuration();
        QVERIFY2(std::abs(panel()->progress() - (before - 5) / full) < 1.0 / full,
                 qPrintable(QString::number(panel()->progress())));
        QCOMPARE(inBar("barTimeLost")->property("text").toString(), panel()->elapsedText());
        QTRY_VERIFY(std::abs(positionOf(engine()) - (before - 5)) < 1.5);
        const double back = positionOf(engine());
        QTest::keyClick(m_window, Qt::Key_Right);
        QTRY_VERIFY(std::abs(positionOf(engine()) - (back + 5)) < 1.5);
        stopPlayback();
    }

    // Tab goes play, previous, next, the scrub line, repeat, volume; Shift+Tab back. Every
    // stop draws a focus ring and has a name.
    void barTabOrder()
    {
        QVERIFY(playLongRow(12, true) >= 0);
        engine()->pause();
        QTRY_VERIFY(!engine()->isPlay());
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));

        const QList<QQuickItem *> order = {inBar("barPlayButton"),   inBar("barPreviousButton"),
                                           inBar("barNextButton"),   inBar("barScrub"),
                                           inBar("barRepeatButton"), inBar("volumeButton")};
        for (QQuickItem *stop : order) {
            QVERIFY(stop);
            QVERIFY(!accessibleName(stop).isEmpty());
        }
        // Unfocused pictures of each stop, to see the ring come: the keyboard on the rows.
        findItem(list(), QStringLiteral("trackList"))->forceActiveFocus();
        QTRY_VERIFY(m_window->activeFocusItem() &&
                    !bar()->isAncestorOf(m_window->activeFocusItem()));
        QList<QImage> plain;
        const QImage whole = m_window->grabWindow();
        for (QQuickItem *stop : order)
            plain << whole.copy(sceneRect(stop).adjusted(-6, -6, 6, 6).toAlignedRect());

        order.first()->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(order.first()->hasActiveFocus());
        for (int i = 0; i < order.size(); ++i) {
            if (i > 0) {
                QTest::keyClick(m_window, Qt::Key_Tab);
                QTRY_VERIFY2(order.at(i)->hasActiveFocus(),
                             qPrintable(accessibleName(order.at(i))));
            }
            const QImage focused = m_window->grabWindow().copy(
                sceneRect(order.at(i)).adjusted(-6, -6, 6, 6).toAlignedRect());
            QVERIFY2(focused != plain.at(i), qPrintable(accessibleName(order.at(i))));
        }
        for (int i = order.size() - 2; i >= 0; --i) {
            QTest::keyClick(m_window, Qt::Key_Tab, Qt::ShiftModifier);
            QTRY_VERIFY2(order.at(i)->hasActiveFocus(), qPrintable(accessibleName(order.at(i))));
        }
        // Enter on the focused play button plays.
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY(engine()->isPlay());
        stopPlayback();
    }

    // ---- pictures ----

    // The wide list with lengths and the bar, at 1280 x 800: a selected (playing) row, a
    // stored one, a queued one, an hour-long mix and a track of unknown length; the bar paused
    // part-way; then the same list without the bar.
    void screenshots()
    {
        resize(1280, 800);
        const auto t = [](int aid, const char *artist, const char *title, int seconds) {
            return std::make_shared<Audio>(aid, 1000001, QString::fromUtf8(artist),
                                           QString::fromUtf8(title), seconds);
        };
        AudioVector made{
            t(7201, "Кино", "Группа крови", 285),
            t(7202, "Земфира", "Хочешь?", 217),
            t(7203, "Radiohead", "Everything In Its Right Place", 251),
            t(7204, "Сплин", "Выхода нет", 231),
            t(7205, "Boards of Canada", "Roygbiv", 151),
            t(7206, "Various Artists", "Deep Focus &amp; Ambient Study Mix (Continuous)", 3660),
            t(7207, "Portishead", "Glory Box", 307),
            t(7208, "Мумий Тролль", "Владивосток 2000", 0),
            t(7209, "Massive Attack", "Teardrop", 331),
            t(7210, "Аквариум", "Город золотой", 59),
            t(7211, "Daft Punk", "Something About Us", 232),
            t(7212, "The National", "Bloodbuzz Ohio", 276),
            t(7213, "Lorde", "Ribs", 258),
        };
        made.at(3)->setState(AudioState::Saved);
        made.at(6)->setState(AudioState::Saved);
        made.at(4)->setState(AudioState::Queued);
        m_made.setFullList(makeAudioList(made));
        rows()->setRegionOpen(QLocale::system().territory() == QLocale::Russia);
        show(m_made);
        // The bar shows the second row paused part-way (drawn from the panel's controller).
        panel()->setCurrentPlaying(made.at(1));
        panel()->showWithDuration(0, true);
        panel()->updatePlayIcon(false);
        panel()->updateCurrentTime(97.4f, 217.f);
        rows()->selectCurrent();
        QTRY_VERIFY(bar()->isVisible());
        QTRY_COMPARE(rows()->selectedRow(), 1);
        QTRY_VERIFY(std::abs(inBar("barScrubFill")->width() -
                             inBar("barScrubLine")->width() * 97.4 / 217) < 0.5);
        shoot(QStringLiteral("wide-list-bar"));
        // The focus on the scrub line, and on play.
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        inBar("barScrub")->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(inBar("barScrub")->hasActiveFocus());
        shoot(QStringLiteral("wide-bar-focus-scrub"));
        inBar("barPlayButton")->forceActiveFocus(Qt::TabFocusReason);
        panel()->updatePlayIcon(true);
        shoot(QStringLiteral("wide-bar-focus-play"));
        // The rows in the middle width: two lines, with lengths.
        resize(760, 600);
        shoot(QStringLiteral("wide-list-bar"));
        resize(720, 600);
        shoot(QStringLiteral("wide-list-bar"));
        resize(1280, 800);
        panel()->stop();
        QTRY_VERIFY(!bar()->isVisible());
        panel()->setCurrentAudio(nullptr);
        rows()->selectCurrent();
        shoot(QStringLiteral("wide-list"));
        rows()->setRegionOpen(true);
    }
};

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("TUNEBOX_HOME", home.path().toUtf8());
    QGuiApplication app(argc, argv);
    WideLayoutTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wide_rows_and_bar.moc"
