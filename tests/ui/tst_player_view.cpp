// The player panel: its controller without drawing (time texts, the scrub lock, showing and
// hiding, the repeat switch, what the delegate hears), then the drawn panel offscreen, driven
// with mouse and keys, over the real engine playing a real MP3; screenshots for people.

#include "../playback/PlaybackTestSupport.h"

#include "platform/AudioSession.h"
#include "platform/Preferences.h"
#include "playback/AudioPlayer.h"
#include "playback/MediaPlayer.h"
#include "session/UserLogic.h"
#include "ui/PlayerView.h"
#include "ui/QmlRegistration.h"

#include <QAccessible>
#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <gst/gst.h>

#include <cmath>

using namespace tunebox;

namespace {

// What the panel told its owner, in order, and whether the panel still showed at a stop.
class RecordingViewDelegate : public AudioPlayerViewDelegate
{
public:
    void playerDidPlayOrPause() override { events << QStringLiteral("playOrPause"); }
    void playerDidStop() override
    {
        events << QStringLiteral("stop");
        shownAtStop << (panel && panel->isShowed());
    }
    void needPrevToPlay(bool byUser) override
    {
        events << (byUser ? QStringLiteral("prev:yes") : QStringLiteral("prev:no"));
    }
    void needAudioToPlay(bool byUser) override
    {
        events << (byUser ? QStringLiteral("next:yes") : QStringLiteral("next:no"));
    }

    PlayerView *panel = nullptr;
    QStringList events;
    QVector<bool> shownAtStop;
};

// Hands the engine's position reports to the panel, as the main screen does, and counts the
// reports that came while a scrub held the panel.
class PanelFeed : public AudioPlayerDelegate
{
public:
    explicit PanelFeed(PlayerView *panel) : m_panel(panel) {}
    void didUpdateCurrentTime(double currentTime, double duration) override
    {
        if (m_panel->updateLocked()) {
            ++whileLocked;
        }
        m_panel->updateCurrentTime(float(currentTime), float(duration));
    }
    void needAudioToPlay(bool) override {}
    void playerDidPauseOrPlay(bool playing) override { m_panel->updatePlayIcon(playing); }

    int whileLocked = 0;

private:
    PlayerView *m_panel;
};

double positionOf(AudioPlayer &player)
{
    return player.player()->currentTime().seconds();
}

} // namespace

class PlayerViewTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QTemporaryDir m_media;
    QString m_shots;
    std::unique_ptr<QQmlEngine> m_engine; // one for all: the palette singleton is per engine

    Preferences &prefs() { return UserLogic::instance().currentUser(); }
    static AudioPtr track(int aid, const QString &artist, const QString &title, int duration)
    {
        return std::make_shared<Audio>(aid, 7, artist, title, duration);
    }
    // The stored value as a fresh reader of the preferences file sees it.
    bool repeatOnDisk()
    {
        QSettings file(prefs().fileName(), QSettings::IniFormat);
        return file.value(QStringLiteral("repeat")).toBool();
    }

    // The drawn panel over a list that binds its inset, in a window of the given width.
    struct Scene
    {
        QQmlEngine &engine;
        std::unique_ptr<QObject> root;
        std::unique_ptr<QQuickItem> panel;
        QQuickWindow *window = nullptr;
        QQuickItem *list = nullptr;

        QQuickItem *find(const char *name) const
        {
            // The panel is made apart from the window's scene and only shown in it.
            QQuickItem *item = panel->findChild<QQuickItem *>(QLatin1String(name));
            return item ? item : window->findChild<QQuickItem *>(QLatin1String(name));
        }
        // The centre of an item, in window coordinates.
        QPoint centre(const char *name) const
        {
            QQuickItem *item = find(name);
            return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        }
        void drag(QPoint from, QPoint to)
        {
            QTest::mousePress(window, Qt::LeftButton, {}, from);
            const QPoint step = (to - from) / 4;
            for (int i = 1; i <= 4; ++i) {
                QTest::mouseMove(window, from + step * i);
            }
            QTest::mouseRelease(window, Qt::LeftButton, {}, to);
        }
    };

    std::unique_ptr<Scene> makeScene(PlayerView &view, int width, int height)
    {
        auto scene = std::make_unique<Scene>(Scene{*m_engine});
        scene->engine.rootContext()->setContextProperty(QStringLiteral("panelController"), &view);
        QQmlComponent window(&scene->engine);
        // A plain list of rows under the panel: its top margin follows the panel's inset.
        window.setData(R"(
            import QtQuick
            import Tunebox
            Window {
                visible: true
                color: "white"
                property alias host: host
                Item {
                    id: host
                    anchors.fill: parent
                    clip: true
                    ListView {
                        id: list
                        objectName: "coveredList"
                        anchors.fill: parent
                        topMargin: panelController.contentTopInset
                        model: 12
                        currentIndex: 0
                        Connections {
                            target: panelController
                            // The selected row into view below the panel, with the least movement.
                            function onInsetsApplied() {
                                const row = list.itemAtIndex(list.currentIndex)
                                if (!row)
                                    return
                                if (row.y - list.topMargin < list.contentY)
                                    list.contentY = row.y - list.topMargin
                                else if (row.y + row.height > list.contentY + list.height)
                                    list.contentY = row.y + row.height - list.height
                            }
                        }
                        delegate: Rectangle {
                            width: ListView.view.width
                            height: ThemePalette.rowHeight
                            color: index === 0 ? ThemePalette.selectionColor : "white"
                            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: "#e3e3e3" }
                            Text {
                                x: 15; y: 10
                                text: "Исполнитель " + (index + 1)
                                font.family: ThemePalette.boldFontFamily
                                font.bold: true; font.pixelSize: 15
                                color: index === 0 ? "white" : "#222222"
                            }
                            Text {
                                x: 15; y: 32
                                text: "Название трека номер " + (index + 1)
                                font.family: ThemePalette.regularFontFamily
                                font.pixelSize: 12
                                color: index === 0 ? "white" : "#777777"
                            }
                        }
                    }
                }
            })",
                       QUrl());
        scene->root.reset(window.create());
        if (!scene->root) {
            qWarning("%s", qPrintable(window.errorString()));
            return nullptr;
        }
        scene->window = qobject_cast<QQuickWindow *>(scene->root.get());
        scene->window->resize(width, height);
        QQmlComponent panel(&scene->engine, QUrl(QStringLiteral("qrc:/Tunebox/PlayerView.qml")));
        QObject *made = panel.createWithInitialProperties(
            {{QStringLiteral("controller"), QVariant::fromValue(&view)}});
        if (!made) {
            qWarning("%s", qPrintable(panel.errorString()));
            return nullptr;
        }
        scene->panel.reset(qobject_cast<QQuickItem *>(made));
        scene->panel->setParentItem(scene->root->property("host").value<QQuickItem *>());
        scene->list = scene->find("coveredList");
        return scene;
    }

    void shoot(Scene &scene, const QString &name)
    {
        const QImage image = scene.window->grabWindow();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(m_shots + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QVERIFY(m_media.isValid());
        qputenv("TUNEBOX_HOME", m_home.path().toUtf8());
        m_shots = qEnvironmentVariable("TUNEBOX_SHOTS_DIR",
                                       QDir::currentPath() + QStringLiteral("/screenshots"));
        QDir().mkpath(m_shots);
        QVERIFY(testsupport::makeMp3(m_media.filePath(QStringLiteral("tone20.mp3")), 20.0));
        installTranslations();
        m_engine = std::make_unique<QQmlEngine>();
        registerQmlTypes(*m_engine);
    }

    void cleanupTestCase() { m_engine.reset(); }

    void init()
    {
        prefs().setBool(QStringLiteral("repeat"), false);
        AudioSession::instance().setCategory(AudioSession::CategoryAmbient);
    }

    // ---- the controller, without drawing ----

    void timeTexts_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("text");
        QTest::newRow("length 185 remaining") << 185 << "-"
                                              << "-03:05";
        QTest::newRow("nothing elapsed") << 0 << ""
                                         << "00:00";
        QTest::newRow("187 with prefix") << 187 << "-"
                                         << "-03:07";
        QTest::newRow("one hour and more") << 3723 << ""
                                           << "1:02:03";
        QTest::newRow("negative reads zero") << -4 << ""
                                             << "00:00";
        QTest::newRow("negative with prefix") << -1 << "-"
                                              << "-00:00";
        QTest::newRow("exactly 9") << 9 << ""
                                   << "00:09";
        QTest::newRow("exactly 10") << 10 << ""
                                    << "00:10";
        QTest::newRow("59 seconds") << 59 << ""
                                    << "00:59";
        QTest::newRow("one minute") << 60 << ""
                                    << "01:00";
        QTest::newRow("last without hours") << 3599 << "-"
                                            << "-59:59";
        QTest::newRow("exactly one hour") << 3600 << ""
                                          << "1:00:00";
        QTest::newRow("hours are a plain number") << 25 * 3600 + 61 << ""
                                                  << "25:01:01";
    }

    void timeTexts()
    {
        QFETCH(int, seconds);
        QFETCH(QString, prefix);
        QFETCH(QString, text);
        QCOMPARE(PlayerView::timerText(seconds, prefix), text);
        PlayerView view;
        view.updateTimerField(seconds, PlayerView::TimeField::TimeLost, prefix);
        QCOMPARE(view.timeLost(), text);
        view.updateTimerField(seconds, PlayerView::TimeField::TimeLeft, prefix);
        QCOMPARE(view.timeLeft(), text);
    }

    void showingATrack()
    {
        PlayerView view;
        view.updateCurrentTime(50, 100);
        const AudioPtr audio =
            track(1, QStringLiteral("Rock &amp; Roll"), QStringLiteral("Don&#039;t stop"), 185);
        view.setCurrentPlaying(audio);
        QCOMPARE(view.currentAudio(), audio);
        QCOMPARE(view.timeLeft(), QStringLiteral("-03:05"));
        QCOMPARE(view.timeLost(), QStringLiteral("00:00"));
        QCOMPARE(view.artist(), QStringLiteral("Rock & Roll"));
        QCOMPARE(view.title(), QStringLiteral("Don't stop"));
        QCOMPARE(view.progress(), 0.0);
        QCOMPARE(view.progressAnimationMs(), PlayerView::ResetAnimationMs);
        QCOMPARE(AudioSession::instance().category(), AudioSession::CategoryPlayback);
        // Clearing the record leaves what is drawn alone.
        view.setCurrentAudio(nullptr);
        QVERIFY(!view.currentAudio());
        QCOMPARE(view.title(), QStringLiteral("Don't stop"));
        // A text from the network with line breaks shows as one line.
        view.setCurrentPlaying(
            track(2, QStringLiteral("Two\nlines"), QStringLiteral("  Night\r\nand   day "), 60));
        QCOMPARE(view.artist(), QStringLiteral("Two lines"));
        QCOMPARE(view.title(), QStringLiteral("Night and day"));
    }

    void progressReports_data()
    {
        QTest::addColumn<float>("elapsed");
        QTest::addColumn<float>("length");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("lost");
        QTest::addColumn<qreal>("fill");
        QTest::newRow("start") << 0.f << 185.f << "-03:05"
                               << "00:00" << 0.0;
        QTest::newRow("remaining truncated") << 0.9f << 185.f << "-03:04"
                                             << "00:00" << 0.9 / 185;
        QTest::newRow("elapsed truncated") << 59.75f << 185.f << "-02:05"
                                           << "00:59" << 59.75 / 185;
        QTest::newRow("half") << 50.f << 100.f << "-00:50"
                              << "00:50" << 0.5;
        QTest::newRow("past the end") << 101.f << 100.f << "-00:00"
                                      << "01:41" << 1.0;
        QTest::newRow("unknown length") << 3.f << 0.f << "-00:00"
                                        << "00:03" << 0.0;
        QTest::newRow("long track") << 3723.5f << 4000.f << "-04:36"
                                    << "1:02:03" << 3723.5 / 4000;
    }

    void progressReports()
    {
        QFETCH(float, elapsed);
        QFETCH(float, length);
        QFETCH(QString, left);
        QFETCH(QString, lost);
        QFETCH(qreal, fill);
        PlayerView view;
        view.updateCurrentTime(elapsed, length);
        QCOMPARE(view.timeLeft(), left);
        QCOMPARE(view.timeLost(), lost);
        QVERIFY2(std::abs(view.progress() - fill) < 1e-6,
                 qPrintable(QString::number(view.progress())));
        QCOMPARE(view.progressAnimationMs(), PlayerView::ProgressAnimationMs);
    }

    void playIcon()
    {
        PlayerView view;
        QCOMPARE(view.playImage(), QUrl(QStringLiteral("qrc:/images/pause.svg")));
        view.updatePlayIcon(false);
        QCOMPARE(view.playImage(), QUrl(QStringLiteral("qrc:/images/play.svg")));
        view.updatePlayIcon(true);
        QCOMPARE(view.playImage(), QUrl(QStringLiteral("qrc:/images/pause.svg")));
    }

    // A held press locks out the engine's reports; the first report after the press moves the
    // fill again. Outside the ends the fill stops at the edge while the texts do not.
    void scrubLock()
    {
        PlayerView view;
        view.setCurrentPlaying(track(1, "A", "B", 100));
        view.updateCurrentTime(10, 100);
        QSignalSpy lockSpy(&view, &PlayerView::updateLockedChanged);

        view.longTapRecognizer(PlayerView::GestureBegan, 50, 200);
        QVERIFY(view.updateLocked());
        QCOMPARE(view.progress(), 0.25);
        QCOMPARE(view.progressAnimationMs(), 0); // the fill follows the finger at once
        QCOMPARE(view.timeLost(), QStringLiteral("00:25"));
        QCOMPARE(view.timeLeft(), QStringLiteral("-01:15"));

        view.updateCurrentTime(90, 100); // ignored while held
        QCOMPARE(view.progress(), 0.25);
        QCOMPARE(view.timeLost(), QStringLiteral("00:25"));

        view.longTapRecognizer(PlayerView::GestureChanged, 300, 200); // beyond the right end
        QCOMPARE(view.progress(), 1.0);
        QCOMPARE(view.timeLeft(), QStringLiteral("-00:00"));
        QCOMPARE(view.timeLost(), QStringLiteral("02:30"));
        view.longTapRecognizer(PlayerView::GestureChanged, -100, 200); // beyond the left end
        QCOMPARE(view.progress(), 0.0);
        QCOMPARE(view.timeLost(), QStringLiteral("00:00"));
        QCOMPARE(view.timeLeft(), QStringLiteral("-02:30"));

        // No engine: the press ends without a seek, and unlocks.
        view.longTapRecognizer(PlayerView::GestureEnded, 150, 200);
        QVERIFY(!view.updateLocked());
        QCOMPARE(view.progress(), 0.75);
        QCOMPARE(lockSpy.count(), 2);

        view.updateCurrentTime(30, 100); // the first report after the press
        QCOMPARE(view.progress(), 0.3);
        QCOMPARE(view.timeLost(), QStringLiteral("00:30"));

        // A cancelled press unlocks as well.
        view.longTapRecognizer(PlayerView::GestureBegan, 20, 200);
        QVERIFY(view.updateLocked());
        view.longTapRecognizer(PlayerView::GestureCancelled, 0, 200);
        QVERIFY(!view.updateLocked());
        view.updateCurrentTime(40, 100);
        QCOMPARE(view.timeLost(), QStringLiteral("00:40"));
    }

    void showingAndHiding()
    {
        PlayerView view;
        QVERIFY(!view.isShowed()); // hidden when made
        QCOMPARE(view.contentTopInset(), 0.0);
        QSignalSpy applied(&view, &PlayerView::insetsApplied);

        view.showWithDuration(PlayerView::ShowDuration, true);
        QVERIFY(view.isShowed());
        QCOMPARE(view.contentTopInset(), 60.0);
        QCOMPARE(view.showAnimationMs(), 200);
        QCOMPARE(AudioSession::instance().category(), AudioSession::CategoryPlayback);
        QCOMPARE(applied.count(), 1);

        // Shown again: still shown, the insets are applied again.
        view.showWithDuration(PlayerView::ShowDuration, true);
        QVERIFY(view.isShowed());
        QCOMPARE(view.contentTopInset(), 60.0);
        QCOMPARE(applied.count(), 2);

        view.showWithDuration(PlayerView::HideDuration, false);
        QVERIFY(!view.isShowed());
        QCOMPARE(view.contentTopInset(), 0.0);
        QCOMPARE(view.showAnimationMs(), 100);
        QCOMPARE(AudioSession::instance().category(), AudioSession::CategoryAmbient);
        QCOMPARE(applied.count(), 3);

        // Another list under a hidden panel: nothing to apply; under a shown one: applied.
        QObject list;
        view.setAndUpdateTableView(&list);
        QCOMPARE(view.tableView(), &list);
        QCOMPARE(applied.count(), 3);
        view.showWithDuration(PlayerView::ShowDuration, true);
        QObject other;
        view.setAndUpdateTableView(&other);
        QCOMPARE(applied.count(), 5);
        QVERIFY(view.isShowed());
    }

    // The delegate hears each gesture once; a swipe up and stop() hide the panel first.
    void gesturesReachTheDelegate()
    {
        PlayerView view;
        auto delegate = std::make_shared<RecordingViewDelegate>();
        delegate->panel = &view;
        // Without a delegate the gestures are dropped quietly.
        view.handleSwipeRight();
        view.handleSingleTap();
        view.setDelegate(delegate);
        view.showWithDuration(PlayerView::ShowDuration, true);

        view.handleSingleTap();
        view.handleSwipeRight();
        view.handleSwipeLeft();
        QVERIFY(view.isShowed());
        view.handleSwipeUpFrom();
        QVERIFY(!view.isShowed());
        QCOMPARE(view.showAnimationMs(), 200);
        view.showWithDuration(PlayerView::ShowDuration, true);
        view.stop();
        QVERIFY(!view.isShowed());
        QCOMPARE(AudioSession::instance().category(), AudioSession::CategoryAmbient);
        QCOMPARE(delegate->events,
                 (QStringList{"playOrPause", "next:yes", "prev:yes", "stop", "stop"}));
        QCOMPARE(delegate->shownAtStop, (QVector<bool>{false, false}));
    }

    void repeatSwitch()
    {
        PlayerView view;
        QVERIFY(!view.repeatOn());
        QCOMPARE(view.repeatImage(), QUrl(QStringLiteral("qrc:/images/repeat_small.svg")));
        view.repeatTap();
        QVERIFY(view.repeatOn());
        QCOMPARE(view.repeatImage(), QUrl(QStringLiteral("qrc:/images/repeat_small_selected.svg")));
        QVERIFY(prefs().boolForKey(QStringLiteral("repeat")));
        QVERIFY(repeatOnDisk());
        view.repeatTap();
        QVERIFY(!view.repeatOn());
        QCOMPARE(view.repeatImage(), QUrl(QStringLiteral("qrc:/images/repeat_small.svg")));
        QVERIFY(!prefs().boolForKey(QStringLiteral("repeat")));
        QVERIFY(!repeatOnDisk());

        // A new panel starts from the stored value; showing reads it again (a sign-out in
        // between removes it).
        prefs().setBool(QStringLiteral("repeat"), true);
        PlayerView built;
        QVERIFY(built.repeatOn());
        prefs().removeObjectForKey(QStringLiteral("repeat"));
        built.showWithDuration(PlayerView::ShowDuration, true);
        QVERIFY(!built.repeatOn());
    }

    // The release seeks the engine to the same fraction of the loaded item; a press that ends
    // beyond the right end seeks no further than the end.
    void scrubSeeksTheEngine()
    {
        AudioPlayer player;
        PlayerView view;
        view.setPlayer(&player);
        const AudioPtr audio = track(2, "Tone", "Twenty", 20);
        view.setCurrentPlaying(audio);
        // No item loaded yet: nothing to seek.
        view.longTapRecognizer(PlayerView::GestureBegan, 100, 200);
        view.longTapRecognizer(PlayerView::GestureEnded, 100, 200);
        QVERIFY(!view.updateLocked());

        player.playWithUrl(QUrl::fromLocalFile(m_media.filePath("tone20.mp3")), audio);
        QTRY_VERIFY(player.player()->isAudioFlowing());
        QTRY_VERIFY(!std::isnan(player.player()->currentItem()->duration().seconds()));
        player.pause();
        view.longTapRecognizer(PlayerView::GestureBegan, 20, 200);
        view.longTapRecognizer(PlayerView::GestureChanged, 130, 200);
        view.longTapRecognizer(PlayerView::GestureEnded, 150, 200);
        QTRY_COMPARE(positionOf(player), 15.0);

        view.longTapRecognizer(PlayerView::GestureBegan, 20, 200);
        view.longTapRecognizer(PlayerView::GestureCancelled, 0, 200);
        QCOMPARE(positionOf(player), 15.0); // a cancelled press does not seek

        view.longTapRecognizer(PlayerView::GestureBegan, 50, 200);
        view.longTapRecognizer(PlayerView::GestureEnded, 500, 200);
        QTRY_VERIFY(positionOf(player) >= 19.9);
        QVERIFY(positionOf(player) <= 20.1);
    }

    // The square button as other screens use it: its line on each edge, its tap from the
    // mouse, the keyboard and a screen reader, its accessible role and name.
    void imageElement_data()
    {
        QTest::addColumn<int>("edge");
        QTest::addColumn<QRectF>("line"); // null: no line
        QTest::newRow("none") << -1 << QRectF();
        QTest::newRow("left") << int(Qt::LeftEdge) << QRectF(0, 0, 1, 40);
        QTest::newRow("right") << int(Qt::RightEdge) << QRectF(39, 0, 1, 40);
        QTest::newRow("top") << int(Qt::TopEdge) << QRectF(0, 0, 40, 1);
        QTest::newRow("bottom") << int(Qt::BottomEdge) << QRectF(0, 39, 40, 1);
    }

    void imageElement()
    {
        QFETCH(int, edge);
        QFETCH(QRectF, line);
        QQmlComponent component(m_engine.get());
        component.setData(QStringLiteral(R"(
            import QtQuick
            import Tunebox
            Window {
                width: 100; height: 100; visible: true
                property int taps: 0
                property alias element: e
                ImageElement {
                    id: e
                    x: 30; y: 30; width: 40; height: 40
                    source: "qrc:/images/play.svg"
                    lineEdge: %1
                    lineColor: "red"
                    fillColor: "#333333"
                    accessibleName: "Play it"
                    onTapped: taps++
                }
            })")
                              .arg(edge)
                              .toUtf8(),
                          QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto *element = root->property("element").value<QQuickItem *>();
        auto *lineItem = element->findChild<QQuickItem *>(QStringLiteral("imageElementLine"));
        QCOMPARE(lineItem->isVisible(), !line.isNull());
        if (!line.isNull()) {
            QCOMPARE(QRectF(lineItem->position(), lineItem->size()), line);
            QCOMPARE(lineItem->property("color").value<QColor>(), QColor(Qt::red));
        }
        // The image at its natural size, centred.
        auto *image = element->findChild<QQuickItem *>(QStringLiteral("imageElementImage"));
        QCOMPARE(image->size(), QSizeF(22, 22));
        QCOMPARE(image->position(), QPointF(9, 9));
        QCOMPARE(QQmlProperty::read(element, "Accessible.name", qmlContext(element)).toString(),
                 QStringLiteral("Play it"));
        QCOMPARE(QQmlProperty::read(element, "Accessible.role", qmlContext(element)).toInt(),
                 int(QAccessible::Button));

        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(50, 50));
        QTRY_COMPARE(root->property("taps").toInt(), 1);
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(10, 10)); // outside
        element->forceActiveFocus();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_Return);
        QTest::keyClick(window, Qt::Key_Space);
        QCOMPARE(root->property("taps").toInt(), 3);
    }

    // A screen's QML file next to the panel's makes the panel by its plain name: PlayerView is
    // the view, in the views' folder and in the module alike; its controller's C++ type is
    // PlayerViewController there.
    void panelByName()
    {
        PlayerView view;
        m_engine->rootContext()->setContextProperty(QStringLiteral("probeController"), &view);
        QQmlComponent component(m_engine.get());
        component.setData(R"(
            import QtQuick
            import Tunebox
            Item {
                width: 400; height: 200
                property PlayerViewController panelController: probeController
                PlayerView { objectName: "named"; controller: parent.panelController }
            })",
                          QUrl(QStringLiteral("qrc:/Tunebox/PanelProbe.qml")));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *panel = root->findChild<QQuickItem *>(QStringLiteral("named"));
        QVERIFY(panel);
        QCOMPARE(panel->width(), 400.0);
        QCOMPARE(panel->property("controller").value<PlayerView *>(), &view);
    }

    // ---- the drawn panel ----

    // Drags right, left and up over the drawn panel, and the three shortcuts.
    void dragsAndKeys()
    {
        PlayerView view;
        auto delegate = std::make_shared<RecordingViewDelegate>();
        delegate->panel = &view;
        view.setDelegate(delegate);
        view.setCurrentPlaying(track(3, "Artist", "Title", 185));
        const std::unique_ptr<Scene> scene = makeScene(view, 320, 240);
        QVERIFY(scene);
        QVERIFY(QTest::qWaitForWindowExposed(scene->window));
        QQuickItem *panel = scene->panel.get();
        QCOMPARE(panel->width(), 320.0);
        QCOMPARE(panel->y(), -60.0);
        QVERIFY(!panel->isVisible());

        view.showWithDuration(PlayerView::ShowDuration, true);
        QTRY_COMPARE(panel->y(), 0.0);
        QCOMPARE(scene->list->property("topMargin").toReal(), 60.0);

        // From the buttons (no hold there): each drag is a swipe, no tap.
        scene->drag({30, 30}, {130, 34});
        QCOMPARE(delegate->events, QStringList{"next:yes"});
        scene->drag({290, 30}, {190, 26});
        QCOMPARE(delegate->events, (QStringList{"next:yes", "prev:yes"}));
        // A drag down is nothing; a short drag is nothing.
        scene->drag({30, 5}, {32, 55});
        scene->drag({290, 30}, {280, 30});
        QCOMPARE(delegate->events.size(), 2);

        // Over the middle: a drag that starts moving at once is a swipe. The hold is made long
        // here so that a slow machine cannot turn the drag into a scrub.
        panel->setProperty("scrubHoldMs", 60000);
        scene->drag({160, 30}, {250, 30});
        QCOMPARE(delegate->events.last(), QStringLiteral("next:yes"));
        QVERIFY(!view.updateLocked());

        scene->window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(scene->window));
        QTest::keyClick(scene->window, Qt::Key_Left, Qt::ControlModifier);
        QTest::keyClick(scene->window, Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(delegate->events.mid(3), (QStringList{"prev:yes", "next:yes"}));

        QTest::keyClick(scene->window, Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(delegate->events.last(), QStringLiteral("stop"));
        QVERIFY(!view.isShowed());
        QTRY_COMPARE(panel->y(), -60.0);
        QTRY_VERIFY(!panel->isVisible());
        QCOMPARE(scene->list->property("topMargin").toReal(), 0.0);
        // Hidden: the shortcuts are off.
        QTest::keyClick(scene->window, Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(delegate->events.size(), 6);

        // A drag up on the shown panel stops, the panel hiding first.
        view.showWithDuration(PlayerView::ShowDuration, true);
        QTRY_COMPARE(panel->y(), 0.0);
        scene->drag({30, 50}, {34, 5});
        QCOMPARE(delegate->events.last(), QStringLiteral("stop"));
        QCOMPARE(delegate->shownAtStop, (QVector<bool>{false, false}));
        QTRY_COMPARE(panel->y(), -60.0);
    }

    // The two buttons, the panel following a wider window, and the repeat switch persisting.
    void buttons()
    {
        PlayerView view;
        auto delegate = std::make_shared<RecordingViewDelegate>();
        view.setDelegate(delegate);
        view.setCurrentPlaying(track(4, "Artist", "Title", 185));
        const std::unique_ptr<Scene> scene = makeScene(view, 320, 240);
        QVERIFY(scene);
        QVERIFY(QTest::qWaitForWindowExposed(scene->window));
        view.showWithDuration(PlayerView::ShowDuration, true);
        QTRY_COMPARE(scene->panel->y(), 0.0);

        QQuickItem *play = scene->find("playButton");
        QCOMPARE(QQmlProperty::read(play, "Accessible.name", qmlContext(play)).toString(),
                 QStringLiteral("Pause"));
        // A screen reader on the middle area hears the track, not only the times.
        QQuickItem *middle = scene->find("playerMiddle");
        const QString told =
            QQmlProperty::read(middle, "Accessible.description", qmlContext(middle)).toString();
        QVERIFY2(told.startsWith(QStringLiteral("Title, Artist, ")), qPrintable(told));
        QTest::mouseClick(scene->window, Qt::LeftButton, {}, scene->centre("playButton"));
        QTRY_COMPARE(delegate->events, QStringList{"playOrPause"});
        view.updatePlayIcon(false);
        QCOMPARE(QQmlProperty::read(play, "Accessible.name", qmlContext(play)).toString(),
                 QStringLiteral("Play"));

        QQuickItem *repeat = scene->find("repeatButton");
        QCOMPARE(repeat->x(), 260.0);
        QTest::mouseClick(scene->window, Qt::LeftButton, {}, scene->centre("repeatButton"));
        QTRY_VERIFY(view.repeatOn());
        QVERIFY(repeatOnDisk());
        QCOMPARE(repeat->property("source").toUrl(),
                 QUrl(QStringLiteral("qrc:/images/repeat_small_selected.svg")));
        QCOMPARE(delegate->events.size(), 1); // the switch tells no one

        // The keyboard reaches the focused button.
        repeat->forceActiveFocus();
        scene->window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(scene->window));
        QTest::keyClick(scene->window, Qt::Key_Space);
        QTRY_VERIFY(!view.repeatOn());
        QVERIFY(!repeatOnDisk());

        // A wider window: the panel, its middle and the switch follow.
        scene->window->resize(700, 240);
        QTRY_COMPARE(scene->panel->width(), 700.0);
        QCOMPARE(repeat->x(), 640.0);
        QCOMPARE(scene->find("playerMiddle")->width(), 580.0);
    }

    // Press and hold on the middle of the drawn panel, drag, release: the real engine seeks,
    // and its reports do not move the fill while the press is held.
    void scrubOnTheDrawnPanel()
    {
        AudioPlayer player;
        PlayerView view;
        auto feed = std::make_shared<PanelFeed>(&view);
        player.setDelegate(feed);
        view.setPlayer(&player);
        const AudioPtr audio = track(5, "Tone", "Twenty seconds", 20);
        view.setCurrentPlaying(audio);
        const std::unique_ptr<Scene> scene = makeScene(view, 320, 240);
        QVERIFY(scene);
        QVERIFY(QTest::qWaitForWindowExposed(scene->window));
        view.showWithDuration(PlayerView::ShowDuration, true);
        player.playWithUrl(QUrl::fromLocalFile(m_media.filePath("tone20.mp3")), audio);
        QTRY_VERIFY(player.player()->isAudioFlowing());
        QTRY_VERIFY(!std::isnan(player.player()->currentItem()->duration().seconds()));

        QQuickItem *middle = scene->find("playerMiddle");
        const qreal left = middle->mapToScene({0, 0}).x();
        const qreal width = middle->width(); // 200
        const QPoint start(int(left + width * 0.25), 30);
        const QPoint end(int(left + width * 0.75), 30);

        QTest::mousePress(scene->window, Qt::LeftButton, {}, start);
        QTRY_VERIFY(view.updateLocked()); // held long enough to scrub
        QTest::mouseMove(scene->window, end);
        QCOMPARE(view.progress(), 0.75);
        QCOMPARE(view.timeLost(), QStringLiteral("00:15"));
        QQuickItem *fill = scene->find("playerProgress");
        QCOMPARE(fill->width(), 150.0); // at once, no animation
        // An engine report while held changes nothing.
        QTRY_VERIFY(feed->whileLocked > 0);
        QCOMPARE(view.progress(), 0.75);
        QTest::mouseRelease(scene->window, Qt::LeftButton, {}, end);
        QVERIFY(!view.updateLocked());
        QTRY_VERIFY(positionOf(player) >= 15.0);
        QVERIFY(positionOf(player) < 18.0);
        // The next report moves the fill again, from the new place.
        QTRY_VERIFY(view.timeLost() != QStringLiteral("00:15"));
        QVERIFY(view.progress() >= 0.75);
        player.stop();
    }

    // The volume control on the drawn panel at 320 px: the button between the times opens the
    // slider under the panel, the slider and the keys set the real engine's level, and the
    // pipeline gets its cube.
    void volumeControl()
    {
        AudioPlayer player;
        PlayerView view;
        auto feed = std::make_shared<PanelFeed>(&view);
        player.setDelegate(feed);
        view.setPlayer(&player);
        const AudioPtr audio = track(8, QStringLiteral("Кино"), QStringLiteral("Кукушка"), 20);
        view.setCurrentPlaying(audio);
        const std::unique_ptr<Scene> scene = makeScene(view, 320, 240);
        QVERIFY(scene);
        QVERIFY(QTest::qWaitForWindowExposed(scene->window));
        view.showWithDuration(PlayerView::ShowDuration, true);
        QTRY_COMPARE(scene->panel->y(), 0.0);
        player.playWithUrl(QUrl::fromLocalFile(m_media.filePath("tone20.mp3")), audio);
        QTRY_VERIFY(player.player()->isAudioFlowing());
        const auto pipelineVolume = [&] {
            gdouble v = -1;
            g_object_get(player.player()->currentItem()->pipelineElement(), "volume", &v, nullptr);
            return v;
        };

        // The button sits between the two times, clear of them and of the buttons.
        QQuickItem *button = scene->find("volumeButton");
        QVERIFY(button);
        QCOMPARE(QQmlProperty::read(button, "Accessible.name", qmlContext(button)).toString(),
                 qtTrId("PLAYER_VOLUME"));
        const QRectF buttonRect =
            button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        for (const char *other :
             {"playerTimeLeft", "playerTimeLost", "playButton", "repeatButton", "playerArtist"}) {
            QQuickItem *item = scene->find(other);
            const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            QVERIFY2(!r.intersects(buttonRect), other);
        }

        // A tap opens the slider; it neither scrubs nor plays or pauses.
        QObject *popup = scene->panel->findChild<QObject *>(QStringLiteral("volumePopup"));
        QVERIFY(popup);
        QVERIFY(!popup->property("opened").toBool());
        QTest::mouseClick(scene->window, Qt::LeftButton, {}, scene->centre("volumeButton"));
        QTRY_VERIFY(popup->property("opened").toBool());
        QVERIFY(!view.updateLocked());
        QVERIFY(player.isPlay());
        QQuickItem *slider = scene->find("volumeSlider");
        QVERIFY(slider);
        QCOMPARE(slider->property("value").toDouble(), 1.0);
        shoot(*scene, QStringLiteral("player-320-volume"));

        // A click in the middle of the slider's track.
        const QPointF left = slider->mapToScene(QPointF(0, slider->height() / 2));
        const qreal span = slider->width();
        QTest::mouseClick(scene->window, Qt::LeftButton, {},
                          QPointF(left.x() + span * 0.5, left.y()).toPoint());
        QTRY_VERIFY(std::abs(player.volume() - 0.5) < 0.1);
        const double level = player.volume();
        QVERIFY(std::abs(pipelineVolume() - level * level * level) < 1e-6);

        // The keys, whatever has the focus: up and down by a step, clamped at the ends.
        QTest::keyClick(scene->window, Qt::Key_Escape); // closes the slider
        QTRY_VERIFY(!popup->property("opened").toBool());
        scene->window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(scene->window));
        player.setVolume(0.5);
        QTest::keyClick(scene->window, Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(player.volume(), 0.55);
        QTest::keyClick(scene->window, Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(scene->window, Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(std::abs(player.volume() - 0.45) < 1e-9);
        QVERIFY(std::abs(pipelineVolume() - 0.45 * 0.45 * 0.45) < 1e-6);
        // The slider follows a change made elsewhere.
        QTRY_VERIFY(std::abs(slider->property("value").toDouble() - 0.45) < 1e-9);
        player.setVolume(0.98);
        QTest::keyClick(scene->window, Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(player.volume(), 1.0);
        player.stop();
    }

    void screenshots_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("name");
        QTest::newRow("phone") << 320 << 568 << "320";
        QTest::newRow("wide") << 900 << 360 << "wide";
    }

    // Pictures of the panel for people to judge: playing, paused, repeat on.
    void screenshots()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, name);
        PlayerView view;
        view.setCurrentPlaying(track(6, QStringLiteral("Кино"),
                                     QStringLiteral("Группа крови &amp; Звезда по имени Солнце"),
                                     285));
        const std::unique_ptr<Scene> scene = makeScene(view, width, height);
        QVERIFY(scene);
        QVERIFY(QTest::qWaitForWindowExposed(scene->window));
        view.showWithDuration(PlayerView::ShowDuration, true);
        QTRY_COMPARE(scene->panel->y(), 0.0);
        view.updateCurrentTime(97.4f, 285.f);
        QQuickItem *fill = scene->find("playerProgress");
        const qreal full = scene->find("playerMiddle")->width();
        QTRY_VERIFY(std::abs(fill->width() - full * 97.4 / 285) < 0.5);
        shoot(*scene, QStringLiteral("player-%1-playing").arg(name));

        view.updatePlayIcon(false);
        view.updateCurrentTime(3723.f, 5400.f);
        QTRY_VERIFY(std::abs(fill->width() - full * 3723 / 5400) < 0.5);
        shoot(*scene, QStringLiteral("player-%1-paused").arg(name));

        view.updatePlayIcon(true);
        view.repeatTap();
        QVERIFY(view.repeatOn());
        QTRY_COMPARE(scene->find("repeatButton")->property("source").toUrl(), view.repeatImage());
        shoot(*scene, QStringLiteral("player-%1-repeat").arg(name));
        view.repeatTap();
    }
};

QTEST_MAIN(PlayerViewTest)
#include "tst_player_view.moc"
