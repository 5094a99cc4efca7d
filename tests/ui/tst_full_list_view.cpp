// The track list drawn offscreen with the real engine: mouse drags, presses and clicks on the
// drawn rows; the download ring against the demo server; screenshots of every row state at
// phone width and in a wide window (saved under $TUNEBOX_SHOTS, default /tmp/shots-ui-list).
#include "offline/CachedAudio.h"
#include "offline/DownloadProgress.h"
#include "offline/SaveQueue.h"
#include "offline/TrackFiles.h"
#include "ui/CircularProgress.h"
#include "ui/FullListTableView.h"
#include "ui/QmlRegistration.h"
#include "ui/ThemePalette.h"
#include "ui/TrackListModel.h"

#include "TrackListTestSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <functional>

#include "QuickItems.h"

using namespace tunebox;
using namespace tunebox::test;

namespace {

using testsupport::centreOf;
using testsupport::findItem;

// The item lies whole inside the open menu's list (the list takes its height from its items
// one frame after they change, so an item may start outside it).
bool shownInMenu(QObject *menu, QQuickItem *entry)
{
    auto *items = menu->property("contentItem").value<QQuickItem *>();
    const QRectF area = items->mapRectToScene(QRectF(0, 0, items->width(), items->height()));
    return area.contains(entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height())));
}

} // namespace

class FullListViewTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<DemoServerFixture> m_demo;
    QQmlEngine *m_engine = nullptr;
    std::unique_ptr<QObject> m_root;
    QQuickWindow *m_window = nullptr;
    std::unique_ptr<FullListTableView> m_list;
    RecordingMainController m_main;
    AudioPtr m_playing;
    QString m_shots;

    QQuickItem *view() const { return m_root->property("view").value<QQuickItem *>(); }
    QQuickItem *row(int i) const
    {
        return findItem(m_window->contentItem(), QStringLiteral("trackRow%1").arg(i));
    }
    QQuickItem *inRow(int i, const char *name) const
    {
        return findItem(row(i), QLatin1String(name));
    }

    void show(ILogicController &logic)
    {
        m_list->clearSearch();
        m_list->setLogic(&logic);
        logic.setDelegate(m_list->logicDelegate());
        // As on the main screen, the downloads report to the list whatever it shows: a stored
        // download redraws its row in the own list through their change notice.
        CachedAudioLogic::instance().setDelegate(m_list->logicDelegate());
        m_list->reloadTable();
        QQuickItem *list = findItem(m_window->contentItem(), QStringLiteral("trackList"));
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        QTRY_VERIFY(row(0));
    }

    void drag(int r, int dx)
    {
        QQuickItem *item = row(r);
        QVERIFY(item);
        const QPoint start = centreOf(item) - QPoint(dx / 2, 0);
        QTest::mousePress(m_window, Qt::LeftButton, {}, start);
        for (int step = 1; step <= 8; ++step) {
            QTest::mouseMove(m_window, start + QPoint(dx * step / 8, 0));
        }
        QTest::mouseRelease(m_window, Qt::LeftButton, {}, start + QPoint(dx, 0));
    }

    void shoot(const QString &name)
    {
        for (const QSize size : {QSize(320, 568), QSize(820, 560)}) {
            m_window->resize(size);
            QTRY_COMPARE(view()->width(), qreal(size.width()));
            QTRY_VERIFY(row(0));
            QQuickItem *list = findItem(m_window->contentItem(), QStringLiteral("trackList"));
            QTRY_COMPARE(list->opacity(), 1.0); // the reload's fade has ended
            const QImage image = m_window->grabWindow();
            QVERIFY(!image.isNull());
            const QString path =
                QStringLiteral("%1/%2-%3.png").arg(m_shots, name).arg(size.width());
            QVERIFY(image.save(path));
        }
        m_window->resize(320, 568);
        QTRY_COMPARE(view()->width(), 320.0);
    }

    // The own list's rows that are on screen, not downloaded and not queued.
    QList<int> plainOwnRows(int wanted)
    {
        QList<int> rows;
        for (int i = 0; i < 7 && rows.size() < wanted; ++i) {
            const AudioPtr a = m_list->model()->audioAt(i);
            if (a && a->state() == AudioState::None && !SaveQueue::instance().isset(*a) &&
                !CachedAudioLogic::instance().findAudio(a->aid(), a->owner_id())) {
                rows << i;
            }
        }
        return rows;
    }

private slots:
    void initTestCase()
    {
        m_shots = qEnvironmentVariable("TUNEBOX_SHOTS", QStringLiteral("/tmp/shots-ui-list"));
        QDir().mkpath(m_shots);
        m_demo = std::make_unique<DemoServerFixture>();
        QVERIFY(m_demo->isRunning());
        signInTo(*m_demo);
        QVERIFY(loadOwnList());
        CurrentLogic::setProvider([]() -> ILogicController * { return &AudioLogic::instance(); });

        m_engine = new QQmlEngine(this);
        registerQmlTypes(*m_engine);
        installTranslations();
        QString error;
        m_root = testsupport::makeTrackListWindow(*m_engine, &error);
        QVERIFY2(m_root, qPrintable(error));
        m_window = qobject_cast<QQuickWindow *>(m_root.get());
        QVERIFY(QTest::qWaitForWindowExposed(m_window));

        m_list = std::make_unique<FullListTableView>();
        m_list->setRegionOpen(true);
        m_list->setMainController(&m_main);
        m_list->setPlayingAudio([this] { return m_playing; });
        view()->setProperty("controller", QVariant::fromValue<QObject *>(m_list.get()));
        show(AudioLogic::instance());
    }

    void init()
    {
        m_main.played.clear();
        m_main.albumRequests.clear();
    }

    void cleanupTestCase()
    {
        m_root.reset();
        m_list.reset();
    }

    // A drag across a row of the downloads shows the delete button, a drag on another row
    // moves it, a drag on its row hides it; the button deletes; no button on the own list.
    void dragShowsTheDeleteButtonOnDownloadsOnly()
    {
        // Three downloads to work on.
        const AudioList own = AudioLogic::instance().list();
        int made = 0;
        for (int i = 10; i < own->size() && made < 3; ++i) {
            if (!CachedAudioLogic::instance().findAudio(own->at(i)->aid(),
                                                        own->at(i)->owner_id())) {
                QVERIFY(CachedAudioLogic::instance().createCachedFromAudio(own->at(i)));
                ++made;
            }
        }
        show(AudioLogic::instance());
        drag(1, -90);
        QCOMPARE(m_list->deleteButtonRow(), -1);
        QVERIFY(!inRow(1, "deleteButton"));

        show(CachedAudioLogic::instance());
        QTRY_VERIFY(m_list->count() >= 3);
        drag(1, -90);
        QCOMPARE(m_list->editingRow(), 1);
        QTRY_VERIFY(inRow(1, "deleteButton"));
        QTRY_COMPARE(inRow(1, "deleteButton")->opacity(), 1.0);
        QVERIFY(!inRow(1, "accessoryButton")); // the button takes the accessory's place
        shoot(QStringLiteral("delete-shown"));

        drag(2, 90); // another row, the other way: the button moves there
        QTRY_COMPARE(m_list->editingRow(), 2);
        QTRY_VERIFY(!inRow(1, "deleteButton"));
        QTRY_COMPARE(inRow(2, "deleteButton")->opacity(), 1.0);
        QTRY_VERIFY(inRow(1, "accessoryButton")); // its accessory is back

        drag(2, -90); // the same row: hidden
        QTRY_VERIFY(!inRow(2, "deleteButton"));
        QCOMPARE(m_list->editingRow(), -1);

        // Shown again and pressed 10 px beside it: the download is deleted.
        drag(0, -90);
        QTRY_COMPARE(inRow(0, "deleteButton")->opacity(), 1.0);
        const AudioPtr target = m_list->model()->audioAt(0);
        QQuickItem *button = inRow(0, "deleteButton");
        const QPoint beside = button->mapToScene(QPointF(-10, button->height() / 2)).toPoint();
        QTest::mouseClick(m_window, Qt::LeftButton, {}, beside);
        QTRY_VERIFY(!CachedAudioLogic::instance().findAudio(target->aid(), target->owner_id()));
        QTRY_COMPARE(m_list->model()->rows()->indexOf(target), -1);
        QCOMPARE(m_main.played.size(), 0); // the press did not play the row
    }

    // Press and hold: nothing on a track in state 0; the album chooser on a downloaded one.
    void pressAndHoldOpensTheChooserForDownloadsOnly()
    {
        show(AudioLogic::instance());
        const QList<int> plain = plainOwnRows(1);
        QVERIFY(!plain.isEmpty());
        int stored = -1;
        for (int i = 0; i < 7 && stored < 0; ++i) {
            if (m_list->model()->audioAt(i)->state() == AudioState::Saved) {
                stored = i;
            }
        }
        if (stored < 0) {
            stored = plain.first() == 0 ? 1 : 0;
            QVERIFY(CachedAudioLogic::instance().createCachedFromAudio(
                m_list->model()->audioAt(stored)));
            m_list->reloadTable();
        }
        m_main.albumRequests.clear();
        m_main.played.clear();

        for (int r : {plain.first(), stored}) {
            QObject *tap = row(r)->findChild<QObject *>(QStringLiteral("rowTap"));
            QVERIFY(tap);
            QSignalSpy held(tap, SIGNAL(longPressed()));
            QTest::mousePress(m_window, Qt::LeftButton, {}, centreOf(row(r)) - QPoint(60, 0));
            QTRY_COMPARE(held.size(), 1);
            // The release carries the time held (QTest's event clock runs apart from the
            // real one).
            QTest::mouseRelease(m_window, Qt::LeftButton, {}, centreOf(row(r)) - QPoint(60, 0),
                                600);
            QCOMPARE(m_main.albumRequests.size(), r == stored ? 1 : 0);
        }
        QCOMPARE(m_main.played.size(), 0); // a hold is not a tap

        // A plain click plays the row.
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(row(plain.first())));
        QTRY_COMPARE(m_main.played.size(), 1);
        QCOMPARE(m_main.played.at(0).get(), m_list->model()->audioAt(plain.first()).get());
    }

    // A click on the download button queues the track; the ring of its row runs while the
    // (slowed) transfer does; the next track waits queued. Screenshots of every state.
    void accessoryClickQueuesAndTheRingRuns()
    {
        show(AudioLogic::instance());
        m_demo->setFaults({.streamBytesPerSecond = 12000});
        const QList<int> plain = plainOwnRows(4);
        QCOMPARE(plain.size(), 4);
        const AudioPtr first = m_list->model()->audioAt(plain[0]);
        const AudioPtr second = m_list->model()->audioAt(plain[1]);
        m_playing = m_list->model()->audioAt(plain[2]); // a selected row in the pictures
        m_list->selectCurrent();
        // A stored track among them for the pictures.
        QVERIFY(
            CachedAudioLogic::instance().createCachedFromAudio(m_list->model()->audioAt(plain[3])));
        QTRY_VERIFY(inRow(plain[3], "accessoryButton"));
        QTRY_COMPARE(m_list->model()
                         ->data(m_list->model()->index(plain[3]), TrackListModel::StateRole)
                         .toInt(),
                     int(AudioState::Saved));

        // 10 px outside the button still counts.
        QQuickItem *button = inRow(plain[0], "accessoryButton");
        QVERIFY(button);
        QTest::mouseClick(
            m_window, Qt::LeftButton, {},
            button->mapToScene(QPointF(button->width() + 10, button->height() / 2)).toPoint());
        QTRY_VERIFY(SaveQueue::instance().isset(*first));
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          centreOf(inRow(plain[1], "accessoryButton")));
        QCOMPARE(m_main.played.size(), 0); // the accessory does not play the row

        QTRY_COMPARE_WITH_TIMEOUT(first->state(), AudioState::Saving, 10000);
        QTRY_COMPARE(second->state(), AudioState::Queued);
        QTRY_VERIFY(inRow(plain[0], "progressRing"));
        QQuickItem *ring = inRow(plain[0], "progressRing");
        QTRY_VERIFY_WITH_TIMEOUT(ring->property("value").toReal() > 0.2, 15000);
        shoot(QStringLiteral("states"));

        // Outside the region gate only the ring stays.
        m_list->setRegionOpen(false);
        QTRY_VERIFY(!inRow(plain[1], "accessoryButton"));
        QVERIFY(inRow(plain[0], "progressRing"));
        shoot(QStringLiteral("outside-region"));
        m_list->setRegionOpen(true);

        QTRY_COMPARE_WITH_TIMEOUT(first->state(), AudioState::Saved, 30000);
        QTRY_VERIFY(!inRow(plain[0], "progressRing")); // redrawn with the store's notice
        // The second transfer takes the ring to its row.
        QTRY_COMPARE_WITH_TIMEOUT(second->state(), AudioState::Saving, 10000);
        QTRY_VERIFY(inRow(plain[1], "progressRing"));
        QTRY_VERIFY_WITH_TIMEOUT(inRow(plain[1], "progressRing")->property("value").toReal() > 0,
                                 15000);
        m_demo->resetFaults();
        QTRY_COMPARE_WITH_TIMEOUT(second->state(), AudioState::Saved, 30000);
        m_playing.reset();
    }

    // The right-click menu offers the same: the delete button on the downloads only, the album
    // chooser for a downloaded track only.
    void rightClickMenu()
    {
        show(CachedAudioLogic::instance());
        QTRY_VERIFY(m_list->count() >= 1);
        // Made by the first right-click.
        QVERIFY(!m_root->findChild<QObject *>(QStringLiteral("rowMenu")));
        QObject *menu = nullptr;
        // Opens the row's menu and chooses the item when it is offered; chosen says so.
        bool chosen = false;
        auto choose = [&](int r, const char *item) {
            chosen = false;
            QTest::mouseClick(m_window, Qt::RightButton, {}, centreOf(row(r)));
            QTRY_VERIFY((menu = m_root->findChild<QObject *>(QStringLiteral("rowMenu"))) &&
                        menu->property("opened").toBool());
            QQuickItem *entry = findItem(m_window->contentItem(), QLatin1String(item));
            if (!entry || !entry->isEnabled()) {
                QMetaObject::invokeMethod(menu, "close");
                QTRY_VERIFY(!menu->property("visible").toBool());
                return;
            }
            QTRY_VERIFY(shownInMenu(menu, entry));
            QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(entry));
            QTRY_VERIFY(!menu->property("visible").toBool());
            chosen = true;
        };
        choose(0, "menuDelete");
        QVERIFY(chosen);
        QCOMPARE(m_list->editingRow(), 0);
        QTRY_COMPARE(inRow(0, "deleteButton")->opacity(), 1.0);
        choose(0, "menuDelete"); // "hide the delete button"
        QVERIFY(chosen);
        QTRY_VERIFY(!inRow(0, "deleteButton"));
        choose(0, "menuAddToAlbum");
        QVERIFY(chosen);
        QCOMPARE(m_main.albumRequests.size(), 1);

        show(AudioLogic::instance());
        const QList<int> plain = plainOwnRows(1);
        QVERIFY(!plain.isEmpty());
        choose(plain.first(), "menuDelete"); // not offered on the own list
        QVERIFY(!chosen);
        choose(plain.first(), "menuAddToAlbum"); // not for a track in state 0
        QVERIFY(!chosen);
        QCOMPARE(m_main.albumRequests.size(), 1);
        QCOMPARE(m_list->deleteButtonRow(), -1);
        QCOMPARE(m_main.played.size(), 0);
    }

    // Dragging the list down past its top, or F5, asks the main screen to refresh; the
    // spinner shows until it says it is done.
    void pullToRefresh()
    {
        show(AudioLogic::instance());
        int pulls = 0;
        m_list->setRefreshHandler([&pulls] { ++pulls; });
        QQuickItem *first = row(0);
        const QPoint start = centreOf(first) - QPoint(60, 0);
        QTest::mousePress(m_window, Qt::LeftButton, {}, start);
        for (int step = 1; step <= 20; ++step) {
            QTest::mouseMove(m_window, start + QPoint(0, step * 12));
        }
        QTest::mouseRelease(m_window, Qt::LeftButton, {}, start + QPoint(0, 240));
        QTRY_COMPARE(pulls, 1);
        QVERIFY(findItem(m_window->contentItem(), QStringLiteral("refreshIndicator")));
        QTest::keyClick(m_window, Qt::Key_F5); // still refreshing: not again
        QCOMPARE(pulls, 1);
        m_list->endRefreshing();
        QTRY_VERIFY(!findItem(m_window->contentItem(), QStringLiteral("refreshIndicator")));
        QTest::keyClick(m_window, Qt::Key_F5);
        QTRY_COMPARE(pulls, 2);
        m_list->endRefreshing();
        QCOMPARE(m_main.played.size(), 0);
    }

    // Typing in the field filters the rows; Esc clears it; Ctrl+F comes back to it.
    void searchFieldFiltersAndEscClears()
    {
        show(AudioLogic::instance());
        QQuickItem *field = findItem(m_window->contentItem(), QStringLiteral("searchField"));
        QVERIFY(field);
        QTest::keyClick(m_window, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(field->hasActiveFocus());
        const QString artist = m_list->model()->audioAt(0)->artist().left(4);
        for (const QChar c : artist) {
            QTest::sendKeyEvent(QTest::Click, m_window, Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
        }
        QTRY_COMPARE(m_list->searchText(), artist);
        QVERIFY(m_list->count() >= 1);
        QVERIFY(m_list->count() < AudioLogic::instance().fullList()->size());
        shoot(QStringLiteral("search"));
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_COMPARE(m_list->searchText(), QString());
        QCOMPARE(m_list->count(), AudioLogic::instance().list()->size());
    }

    // A keystroke rewrites the rows in place, from the top below the field: the row items on
    // screen read their new tracks and the rows past the new count go. A row item that now
    // shows another track counts as shown anew: the row 15 before the end asks for the next
    // page, as when it first came into view. A content reload keeps the place scrolled to.
    void aKeystrokeRewritesTheRowsInPlace()
    {
        PagedListLogic paged;
        AudioVector rows = makeTracks(90); // "Artist<i>", "Title <i>": all contain "r"
        for (qsizetype i = 0; i < rows.size(); i += 4) {
            rows[i]->setArtist(QStringLiteral("Mirrors"));
        }
        paged.setFullList(makeAudioList(rows));
        show(paged);
        QQuickItem *list = findItem(m_window->contentItem(), QStringLiteral("trackList"));
        QQuickItem *field = findItem(m_window->contentItem(), QStringLiteral("searchField"));
        QVERIFY(list && field);
        const auto top = [list] {
            return list->property("originY").toReal() - list->property("topMargin").toReal();
        };
        const auto itemAt = [list](int r) {
            QQuickItem *item = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item),
                                      Q_ARG(int, r));
            return item;
        };
        const auto type = [this](const QString &text) {
            QTest::sendKeyEvent(QTest::Click, m_window, Qt::Key_unknown, text, Qt::NoModifier);
        };
        QTest::keyClick(m_window, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(field->hasActiveFocus());
        type(QStringLiteral("r"));
        QTRY_COMPARE(m_list->count(), 90);
        QTRY_VERIFY(itemAt(8));
        paged.loadMoreCalls = 0; // row 75 was never in view

        type(QStringLiteral("r")); // "rr": the 23 rows of "Mirrors"
        QTRY_COMPARE(m_list->count(), 23);
        QTRY_COMPARE(list->property("count").toInt(), 23);
        for (int r = 0; r < 10; ++r) {
            QQuickItem *item = itemAt(r);
            QVERIFY2(item, qPrintable(QStringLiteral("row %1").arg(r)));
            QCOMPARE(item->property("title").toString(), QStringLiteral("Title %1").arg(4 * r));
            QCOMPARE(item->property("detail").toString(), QStringLiteral("Mirrors"));
        }
        QVERIFY(!itemAt(23));
        QTRY_COMPARE(paged.loadMoreCalls, 1); // row 8 = 23 - 15 shows another track now

        // Scrolled down, the next keystroke starts again from the top.
        list->setProperty("contentY", top() + 8 * ThemePalette::rowHeight());
        QTest::keyClick(m_window, Qt::Key_Backspace);
        QTRY_COMPARE(m_list->count(), 90);
        QTRY_COMPARE(list->property("contentY").toReal(), top());
        QTRY_COMPARE(itemAt(1)->property("title").toString(), QStringLiteral("Title 1"));

        // A content reload (the same records in another order) keeps the place; one with
        // fewer rows than fill the screen shows them from the top.
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_COMPARE(m_list->searchText(), QString());
        const qreal scrolled = top() + 30 * ThemePalette::rowHeight();
        list->setProperty("contentY", scrolled);
        QTRY_VERIFY(itemAt(35));
        AudioVector reversed = rows;
        std::reverse(reversed.begin(), reversed.end());
        paged.setFullList(makeAudioList(reversed));
        paged.updateContent(false);
        QTRY_COMPARE(itemAt(35) ? itemAt(35)->property("title").toString() : QString(),
                     QStringLiteral("Title 54"));
        QCOMPARE(list->property("contentY").toReal(), scrolled);
        paged.setFullList(makeAudioList(rows.mid(0, 3)));
        paged.updateContent(false);
        QTRY_COMPARE(list->property("count").toInt(), 3);
        QTRY_COMPARE(list->property("contentY").toReal(), top());
        QCOMPARE(itemAt(2)->property("title").toString(), QStringLiteral("Title 2"));
        // Down from the field puts the keyboard on the rows, its row drawn at once.
        QTest::keyClick(m_window, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(field->hasActiveFocus());
        QCOMPARE(m_list->cursorRow(), -1);
        QTest::keyClick(m_window, Qt::Key_Down);
        QTRY_VERIFY(!field->hasActiveFocus());
        QCOMPARE(m_list->cursorRow(), 0);
        QTRY_VERIFY(itemAt(0)->property("cursorShown").toBool());
        // The row items the view keeps for later are hidden, out of the accessibility tree:
        // only the three rows show.
        auto *rowsArea = list->property("contentItem").value<QQuickItem *>();
        QStringList shownRows;
        for (QQuickItem *child : rowsArea->childItems()) {
            if (child->isVisible() && child->objectName().startsWith(QStringLiteral("trackRow"))) {
                shownRows << child->property("title").toString();
            }
        }
        shownRows.sort();
        QCOMPARE(shownRows, (QStringList{QStringLiteral("Title 0"), QStringLiteral("Title 1"),
                                         QStringLiteral("Title 2")}));
        show(AudioLogic::instance());
    }

    // On a selected row (the accent colour) the download button and the download's ring read:
    // the button is drawn light, the ring's track is clear and the part done is light grey
    // (227, 227, 227), while a plain row keeps the accent-coloured button and arc.
    void theSelectedRowShowsItsButtonAndRing()
    {
        // Made in the views' folder, where it finds BaseViewCell.
        QQmlComponent component(m_engine);
        component.setData(R"(
            import QtQuick
            Window {
                width: 320; height: 360; visible: true; color: "white"
                property QtObject ring
                Column {
                    width: 320
                    BaseViewCell { objectName: "plain0"; title: "Plain"; detail: "Download";
                                   trackState: 0; regionOpen: true }
                    BaseViewCell { objectName: "selected0"; title: "Selected"; detail: "Download";
                                   trackState: 0; regionOpen: true; selected: true }
                    BaseViewCell { objectName: "plain2"; title: "Plain"; detail: "Downloading";
                                   trackState: 2; progress: ring; ringShown: true }
                    BaseViewCell { objectName: "selected2"; title: "Selected"; detail: "Downloading";
                                   trackState: 2; progress: ring; ringShown: true; selected: true }
                    BaseViewCell { objectName: "selected1"; title: "Selected"; detail: "Queued";
                                   trackState: 1; regionOpen: true; selected: true }
                    BaseViewCell { objectName: "selected3"; title: "Selected"; detail: "Stored";
                                   trackState: 3; regionOpen: true; selected: true }
                }
            })",
                          QUrl(QStringLiteral("qrc:/Tunebox/cells.qml")));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        DownloadProgress transfer;
        transfer.setProgress(0.5, false); // done: the right half, clockwise from the top
        CircularProgress ring(&transfer);
        root->setProperty("ring", QVariant::fromValue<QObject *>(&ring));

        const QColor accent = ThemePalette::selectionColor();
        auto near = [](QColor a, QColor b) {
            return qAbs(a.red() - b.red()) <= 24 && qAbs(a.green() - b.green()) <= 24 &&
                   qAbs(a.blue() - b.blue()) <= 24;
        };
        auto cellItem = [&](const char *name) {
            return findItem(window->contentItem(), QLatin1String(name));
        };
        auto pixelsOf = [](const QImage &image, QQuickItem *item) {
            const QRect area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))
                                   .toAlignedRect()
                                   .intersected(image.rect());
            QList<QColor> pixels;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x)
                    pixels << image.pixelColor(x, y);
            }
            return pixels;
        };
        // Some pixel of the item is near-white (every channel at least 200).
        auto hasLight = [&](const QImage &image, QQuickItem *item) {
            const QList<QColor> pixels = pixelsOf(image, item);
            return std::any_of(pixels.cbegin(), pixels.cend(), [](const QColor &c) {
                return std::min({c.red(), c.green(), c.blue()}) >= 200;
            });
        };
        auto hasColour = [&](const QImage &image, QQuickItem *item, const QColor &colour) {
            const QList<QColor> pixels = pixelsOf(image, item);
            return std::any_of(pixels.cbegin(), pixels.cend(),
                               [&](const QColor &c) { return near(c, colour); });
        };
        // The ring's pixel at an angle, clockwise from the top, in the middle of its line.
        auto onRing = [&](const QImage &image, QQuickItem *ringBox, qreal degrees) {
            const qreal line = ringBox->property("lineWidth").toReal();
            const qreal r = (ringBox->width() - line) / 2;
            const qreal a = qDegreesToRadians(degrees);
            const QPointF p = ringBox->mapToScene(QPointF(ringBox->width() / 2 + r * std::sin(a),
                                                          ringBox->height() / 2 - r * std::cos(a)));
            return image.pixelColor(p.toPoint());
        };
        QTRY_VERIFY(cellItem("selected3"));

        // The download buttons: light on the selected row, accent-coloured on the plain one.
        QQuickItem *plainButton = findItem(cellItem("plain0"), QStringLiteral("accessoryButton"));
        QQuickItem *selectedButton =
            findItem(cellItem("selected0"), QStringLiteral("accessoryButton"));
        QVERIFY(plainButton && selectedButton);
        QTRY_VERIFY(hasLight(window->grabWindow(), selectedButton));

        // The rings: the part done at 3 o'clock, the rest at 9 o'clock.
        QQuickItem *plainRing = findItem(cellItem("plain2"), QStringLiteral("progressRing"));
        QQuickItem *selectedRing = findItem(cellItem("selected2"), QStringLiteral("progressRing"));
        QVERIFY(plainRing && selectedRing);
        const QColor light = ring.progressTintColor();
        QCOMPARE(light, QColor(227, 227, 227));
        QTRY_VERIFY(near(onRing(window->grabWindow(), selectedRing, 90), light));
        const QImage image = window->grabWindow();
        QVERIFY2(near(onRing(image, selectedRing, 270), accent),
                 qPrintable(onRing(image, selectedRing, 270).name())); // a clear track
        QVERIFY(near(onRing(image, plainRing, 90), ThemePalette::playColor()));
        QVERIFY(near(onRing(image, plainRing, 270), light));
        // The square over the selected ring is light too; the plain button stays accent-blue.
        QVERIFY(hasLight(image, findItem(selectedRing, QStringLiteral("ringImage"))));
        QVERIFY(hasColour(image, plainButton, accent));
        QVERIFY(image.save(m_shots + QStringLiteral("/selected-rows-320.png")));
    }

    // "Nothing found" is final only once the network's catalogue has answered: not while
    // the global search waits for its quiet time or for its answer. A failed answer ends the
    // wait too.
    void nothingFoundWaitsForTheGlobalSearch()
    {
        show(AudioLogic::instance());
        std::function<QQuickItem *(QQuickItem *)> label = [&](QQuickItem *item) -> QQuickItem * {
            if (item->objectName() == QLatin1String("nothingFound"))
                return item;
            for (QQuickItem *child : item->childItems()) {
                if (QQuickItem *found = label(child))
                    return found;
            }
            return nullptr;
        };
        QQuickItem *nothingFound = label(m_window->contentItem());
        QVERIFY(nothingFound);
        bool shownEarly = false;
        auto watch = connect(nothingFound, &QQuickItem::visibleChanged, this, [&] {
            if (nothingFound->isVisible() && m_list->searchPending())
                shownEarly = true;
        });

        // A text of no row here nor in the catalogue: empty, then "nothing found".
        m_list->setSearchText(QStringLiteral("Zqxwv"));
        QCOMPARE(m_list->count(), 0);
        QVERIFY(m_list->searchPending());
        QTest::qWait(50); // a frame with the empty rows
        QVERIFY(!nothingFound->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!m_list->searchPending(), 10000);
        QTRY_VERIFY(nothingFound->isVisible());
        QVERIFY(m_window->grabWindow().save(m_shots + QStringLiteral("/nothing-found-320.png")));

        // An artist of the catalogue that none of the user's rows has: the rows come after
        // the wait, and "nothing found" never shows.
        QString artist;
        const AudioList own = AudioLogic::instance().fullList();
        for (const demo::DemoTrack &t : m_demo->server().catalogueTracks()) {
            if (t.artist.size() < 4 || t.artist.contains(QLatin1Char('&')))
                continue;
            const bool inOwn = std::any_of(own->cbegin(), own->cend(), [&](const AudioPtr &a) {
                return a->artist().contains(t.artist, Qt::CaseInsensitive) ||
                       a->title().contains(t.artist, Qt::CaseInsensitive);
            });
            if (!inOwn) {
                artist = t.artist;
                break;
            }
        }
        QVERIFY(!artist.isEmpty());
        m_list->setSearchText(artist);
        QVERIFY(m_list->searchPending());
        QVERIFY(!nothingFound->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(m_list->count() >= 1, 10000);
        QVERIFY(!m_list->searchPending());
        QVERIFY(!nothingFound->isVisible());

        // The catalogue's answer fails: the wait ends all the same.
        m_demo->setFaults({.apiErrorCount = 1});
        m_list->setSearchText(QStringLiteral("Zqxwvu"));
        QVERIFY(m_list->searchPending());
        QTRY_VERIFY_WITH_TIMEOUT(!m_list->searchPending(), 10000);
        QTRY_VERIFY(nothingFound->isVisible());
        m_demo->resetFaults();
        QVERIFY(!shownEarly);
        disconnect(watch);
        m_list->setSearchText(QString());
        QTRY_VERIFY(!nothingFound->isVisible());
    }

    // Each download state reaches a row as the number the views compare with by name
    // (DownloadState.Saving and so on), and as no other name; its number is the one the
    // state always had.
    void everyDownloadStateReachesTheViewsByName_data()
    {
        QTest::addColumn<AudioState>("state");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("name");
        QTest::newRow("none") << AudioState::None << 0 << "None";
        QTest::newRow("queued") << AudioState::Queued << 1 << "Queued";
        QTest::newRow("saving") << AudioState::Saving << 2 << "Saving";
        QTest::newRow("saved") << AudioState::Saved << 3 << "Saved";
    }
    void everyDownloadStateReachesTheViewsByName()
    {
        QFETCH(AudioState, state);
        QFETCH(int, number);
        QFETCH(QString, name);
        auto audio =
            std::make_shared<Audio>(1, 2, QStringLiteral("Artist"), QStringLiteral("Title"), 60);
        audio->setState(state);
        QCOMPARE(audio->state(), state);
        TrackListModel model;
        model.setRows(std::make_shared<const AudioVector>(AudioVector{audio}));
        const QVariant shown = model.data(model.index(0), TrackListModel::StateRole);
        QCOMPARE(shown.toInt(), number);

        QQmlComponent component(m_engine);
        component.setData("import QtQml\nimport Tunebox\nQtObject {\n"
                          "    property var state\n"
                          "    readonly property var names: [\"None\", \"Queued\", \"Saving\", "
                          "\"Saved\"].filter(n => DownloadState[n] === state)\n}",
                          QUrl());
        std::unique_ptr<QObject> probe(
            component.createWithInitialProperties({{QStringLiteral("state"), shown}}));
        QVERIFY2(probe, qPrintable(component.errorString()));
        QCOMPARE(probe->property("names").toStringList(), QStringList{name});
    }

    // The row's menu cancels a waiting and a running download; a failed download shows a
    // warning on its row, which the menu or a tap on it tries again. Screenshots of the failed
    // row and of its open menu.
    void rowMenuCancelsAndRetriesDownloads()
    {
        show(AudioLogic::instance());
        SaveQueue &queue = SaveQueue::instance();
        QObject *menu = nullptr; // made by the first right-click
        auto openMenu = [&](int r) {
            QTest::mouseClick(m_window, Qt::RightButton, {}, centreOf(row(r)));
            return QTest::qWaitFor(
                [&] {
                    menu = m_root->findChild<QObject *>(QStringLiteral("rowMenu"));
                    return menu && menu->property("opened").toBool();
                },
                5000);
        };
        // Chooses the item of the open menu when it is offered, else closes the menu.
        auto pick = [&](const char *item) {
            QQuickItem *entry = findItem(m_window->contentItem(), QLatin1String(item));
            if (!entry) {
                QMetaObject::invokeMethod(menu, "close");
                const bool closed =
                    QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, 5000);
                Q_UNUSED(closed); // the next openMenu() tells whether it did
                return false;
            }
            if (!QTest::qWaitFor([&] { return shownInMenu(menu, entry); }, 5000))
                return false;
            QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(entry));
            return QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, 5000);
        };
        auto accessoryOf = [&](int r) { return inRow(r, "accessoryButton"); };
        // Empty while the row is being made again (the list reloads when a download is stored).
        auto imageOf = [](QQuickItem *button) {
            QQuickItem *content =
                button ? button->property("contentItem").value<QQuickItem *>() : nullptr;
            return content ? content->property("source").toUrl().toString() : QString();
        };

        const QList<int> plain = plainOwnRows(2);
        QCOMPARE(plain.size(), 2);
        const AudioPtr first = m_list->model()->audioAt(plain[0]);
        const AudioPtr second = m_list->model()->audioAt(plain[1]);
        m_demo->setFaults({.streamBytesPerSecond = 8000});
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(accessoryOf(plain[0])));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(accessoryOf(plain[1])));
        QTRY_COMPARE_WITH_TIMEOUT(first->state(), AudioState::Saving, 10000);
        QTRY_COMPARE(second->state(), AudioState::Queued);

        // The waiting one: no retry offered, cancel is; its download button comes back.
        QVERIFY(openMenu(plain[1]));
        QVERIFY(!findItem(m_window->contentItem(), QStringLiteral("menuRetryDownload")));
        QVERIFY(pick("menuCancelDownload"));
        QTRY_COMPARE(second->state(), AudioState::None);
        QVERIFY(!queue.isset(*second));
        QTRY_COMPARE(imageOf(accessoryOf(plain[1])), QStringLiteral("qrc:/images/download.svg"));
        // The running one: stopped, nothing on disk, nothing left in the queue.
        QVERIFY(openMenu(plain[0]));
        QVERIFY(m_window->grabWindow().save(m_shots + QStringLiteral("/menu-cancel-320.png")));
        QVERIFY(pick("menuCancelDownload"));
        QTRY_COMPARE(first->state(), AudioState::None);
        QVERIFY(queue.queue().isEmpty());
        QVERIFY(!QFile::exists(trackFilePath(first->owner_id(), first->aid())));
        QVERIFY(!queue.hasFailed(*first));
        QVERIFY(openMenu(plain[0]));
        QVERIFY(!pick("menuCancelDownload")); // not in the queue any more
        QCOMPARE(m_main.played.size(), 0);

        // A failed download: the warning on its row, named for assistive tools.
        m_demo->setFaults({.stream500Count = 2});
        QSignalSpy ended(&queue, &SaveQueue::transferEnded);
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(accessoryOf(plain[0])));
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 15000);
        QVERIFY(queue.hasFailed(*first));
        QCOMPARE(first->state(), AudioState::None);
        QTRY_COMPARE(imageOf(accessoryOf(plain[0])),
                     QStringLiteral("qrc:/images/download_failed.svg"));
        QCOMPARE(accessoryOf(plain[0])->property("text").toString(), qtTrId("STATE_FAILED"));
        QVERIFY(accessoryOf(plain[0])->isEnabled());
        QQmlExpression rowName(qmlContext(row(plain[0])), row(plain[0]),
                               QStringLiteral("Accessible.name"));
        QVERIFY2(rowName.evaluate().toString().endsWith(", " + qtTrId("STATE_FAILED")),
                 qPrintable(rowName.evaluate().toString()));
        shoot(QStringLiteral("failed-row"));

        // Its menu offers the retry, not the cancel.
        QVERIFY(openMenu(plain[0]));
        QVERIFY(!findItem(m_window->contentItem(), QStringLiteral("menuCancelDownload")));
        QTRY_VERIFY(findItem(m_window->contentItem(), QStringLiteral("menuRetryDownload")));
        QTRY_COMPARE(findItem(m_window->contentItem(), QStringLiteral("menuRetryDownload"))
                         ->property("opacity")
                         .toReal(),
                     1.0);
        const QImage withMenu = m_window->grabWindow();
        QVERIFY(withMenu.save(m_shots + QStringLiteral("/menu-retry-320.png")));
        QVERIFY(pick("menuRetryDownload"));
        // The retry ran (a second transfer ended) and failed once more on the second 500; it
        // can fail before the menu has closed, so the mark is not checked in between. Then a
        // tap on its warning tries again.
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 15000);
        QVERIFY(queue.hasFailed(*first));
        QTRY_COMPARE(imageOf(accessoryOf(plain[0])),
                     QStringLiteral("qrc:/images/download_failed.svg"));
        m_demo->resetFaults();
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(accessoryOf(plain[0])));
        QTRY_COMPARE_WITH_TIMEOUT(first->state(), AudioState::Saved, 30000);
        QVERIFY(!queue.hasFailed(*first));
        QTRY_COMPARE(imageOf(accessoryOf(plain[0])), QStringLiteral("qrc:/images/success.svg"));
        QCOMPARE(m_main.played.size(), 0);
    }
};

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("TUNEBOX_HOME", home.path().toUtf8());
    QGuiApplication app(argc, argv);
    FullListViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_full_list_view.moc"
