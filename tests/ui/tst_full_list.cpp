// The track list's controllers without drawing: paging, the delete button, search, selection,
// download queueing, the album chooser, deletion, logic notices from other threads, insets and
// refresh. Real logics, the real download queue against the demo server and a real store file
// under a temporary TUNEBOX_HOME.
#include "offline/CachedAudio.h"
#include "offline/SaveQueue.h"
#include "ui/BaseViewCell.h"
#include "ui/CircularProgress.h"
#include "ui/FullListTableView.h"
#include "ui/TrackListModel.h"

#include "TrackListTestSupport.h"

#include <QAbstractItemModelTester>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <thread>

using namespace tunebox;
using namespace tunebox::test;

class FullListTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<DemoServerFixture> m_demo;
    int m_nextOwn = 0;

    // An own-list record of the demo server that no earlier case used.
    AudioPtr freshOwnTrack()
    {
        const AudioList rows = AudioLogic::instance().list();
        while (m_nextOwn < rows->size()) {
            AudioPtr a = rows->at(m_nextOwn++);
            if (a->state() == AudioState::None && !SaveQueue::instance().isset(*a) &&
                !CachedAudioLogic::instance().findAudio(a->aid(), a->owner_id())) {
                return a;
            }
        }
        return nullptr;
    }
    // Records tracks of the own list as downloads (the store and the downloads list).
    QList<AudioPtr> storeDownloads(int n)
    {
        QList<AudioPtr> stored;
        for (int i = 0; i < n; ++i) {
            AudioPtr a = freshOwnTrack();
            if (!a || !CachedAudioLogic::instance().createCachedFromAudio(a)) {
                return {};
            }
            stored << a;
        }
        return stored;
    }

private slots:
    void initTestCase()
    {
        m_demo = std::make_unique<DemoServerFixture>();
        QVERIFY(m_demo->isRunning());
        signInTo(*m_demo);
        QVERIFY(loadOwnList());
        CurrentLogic::setProvider([]() -> ILogicController * { return &AudioLogic::instance(); });
    }

    void init() { m_demo->resetFaults(); }

    // The cell's accessory for every state, inside and outside the region gate.
    void cellAccessory_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("regionOpen");
        QTest::addColumn<int>("accessory");
        QTest::addColumn<QString>("normal");
        QTest::addColumn<QString>("highlighted");
        QTest::addColumn<bool>("enabled");
        const int none = BaseViewCell::NoAccessory;
        const int button = BaseViewCell::ButtonAccessory;
        const int ring = BaseViewCell::ProgressAccessory;
        QTest::newRow("0 in the gate: tappable download") << 0 << true << button << "download"
                                                          << "download" << true;
        QTest::newRow("1 in the gate") << 1 << true << button << "queued"
                                       << "queue_highlight" << false;
        QTest::newRow("2 in the gate: the ring") << 2 << true << ring << "download_progress"
                                                 << "queue_highlight" << false;
        QTest::newRow("3 in the gate") << 3 << true << button << "success"
                                       << "success_highlight" << false;
        QTest::newRow("5 in the gate: empty button") << 5 << true << button << ""
                                                     << "" << false;
        QTest::newRow("0 outside: nothing") << 0 << false << none << "download"
                                            << "download" << true;
        QTest::newRow("3 outside: nothing") << 3 << false << none << "success"
                                            << "success_highlight" << false;
        QTest::newRow("2 outside: still the ring") << 2 << false << ring << "download_progress"
                                                   << "queue_highlight" << false;
        QTest::newRow("album row: nothing") << int(BaseViewCell::NoTrack) << true << none << ""
                                            << "" << false;
    }

    void cellAccessory()
    {
        QFETCH(int, state);
        QFETCH(bool, regionOpen);
        QFETCH(int, accessory);
        QFETCH(QString, normal);
        QFETCH(QString, highlighted);
        QFETCH(bool, enabled);
        BaseViewCell cell;
        cell.setRegionOpen(regionOpen);
        cell.setState(state);
        QCOMPARE(int(cell.accessory()), accessory);
        QCOMPARE(BaseViewCell::normalImageName(state), normal);
        QCOMPARE(BaseViewCell::highlightedImageName(state), highlighted);
        QCOMPARE(cell.accessoryEnabled(), enabled);
        // Our images are in the resources, and "none" has no size.
        if (normal.isEmpty()) {
            QCOMPARE(cell.imageSize(), QSizeF(0, 0));
        } else {
            QVERIFY(!cell.imageSize().isEmpty());
        }
        if (state == 2) {
            QCOMPARE(cell.imageSize(), QSizeF(13, 13)); // fits inside the 29 by 29 ring
        }
    }

    // loadMore exactly when row count - 15 comes into view, and again each time it does.
    void paging_data()
    {
        QTest::addColumn<bool>("remote");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<int>>("shown");
        QTest::addColumn<int>("pages");
        QTest::newRow("100 rows: only row 85, each time")
            << true << 100 << QList<int>{0, 84, 85, 86, 99, 85} << 2;
        QTest::newRow("15 rows: the first row") << true << 15 << QList<int>{0, 1, 14} << 1;
        QTest::newRow("14 rows: never") << true << 14 << QList<int>{0, 13, -1} << 0;
        QTest::newRow("a list that does not page") << false << 100 << QList<int>{85} << 0;
    }

    void paging()
    {
        QFETCH(bool, remote);
        QFETCH(int, rows);
        QFETCH(QList<int>, shown);
        QFETCH(int, pages);
        PagedListLogic paged;
        PlainListLogic plain;
        BaseLogicController &logic = remote ? static_cast<BaseLogicController &>(paged) : plain;
        logic.setFullList(makeAudioList(makeTracks(rows)));
        FullListTableView list(&logic);
        QCOMPARE(list.count(), rows);
        for (int row : shown) {
            list.willDisplayRow(row);
        }
        QCOMPARE(paged.loadMoreCalls, pages);
    }

    // The real own list: the row 15 before the end asks the network for the next page, and
    // the page is inserted below the rows shown (no reset, the view keeps its place).
    void pagingLoadsTheNextOwnPage()
    {
        AudioLogic &own = AudioLogic::instance();
        FullListTableView list(&own);
        const int before = list.count();
        QVERIFY(before >= 15);
        QSignalSpy resets(list.model(), &QAbstractItemModel::modelReset);
        QSignalSpy inserts(list.model(), &QAbstractItemModel::rowsInserted);
        m_demo->clearRequestLog();
        list.willDisplayRow(before - 15);
        QTRY_VERIFY_WITH_TIMEOUT(list.count() > before, 10000);
        QCOMPARE(m_demo->apiCalls(QStringLiteral("audio.get")).size(), 1);
        QCOMPARE(resets.size(), 0);
        QVERIFY(inserts.size() >= 1);
        QCOMPARE(list.model()->audioAt(0).get(), own.list()->at(0).get());
    }

    // Typing: the logic filters; a keystroke that keeps the same rows reloads nothing; the
    // filter ends when the field is emptied.
    void searchReloadsOnlyWhenTheRowsChange()
    {
        PlainListLogic logic;
        AudioVector rows = makeTracks(3);
        rows[0]->setArtist(QStringLiteral("Abba"));
        rows[1]->setArtist(QStringLiteral("Abbey Road"));
        rows[2]->setArtist(QStringLiteral("Queen"));
        logic.setFullList(makeAudioList(rows));
        FullListTableView list(&logic);
        QSignalSpy reloads(&list, &FullListTableView::reloaded);

        list.setSearchText(QStringLiteral("a"));
        QCOMPARE(reloads.size(), 1);
        QCOMPARE(reloads.last().at(1).toBool(), true); // the filter changed
        QCOMPARE(list.count(), 2);
        list.setSearchText(QStringLiteral("ab")); // the same two rows: the logic says NO
        list.setSearchText(QStringLiteral("abb"));
        QCOMPARE(reloads.size(), 1);
        QCOMPARE(list.count(), 2);
        list.setSearchText(QStringLiteral("abba"));
        QCOMPARE(reloads.size(), 2);
        QCOMPARE(list.count(), 1);
        list.setSearchText(QString());
        QCOMPARE(reloads.size(), 3);
        QCOMPARE(list.count(), 3);
    }

    // Keystroke by keystroke against a plain case-insensitive scan of the shown texts: typing
    // on (the last matches narrowed), deleting (earlier matches again), a text changed between
    // two keystrokes, and a keystroke that comes before the texts were prepared.
    void filterFollowsEveryKeystroke()
    {
        AudioVector rows = makeTracks(400);
        const QStringList words = {QStringLiteral("Rivers"), QString::fromUtf8("Ночь"),
                                   QStringLiteral("Rock &amp; Roll"), QStringLiteral("riv"),
                                   QStringLiteral("Don&#039;t")};
        for (int i = 0; i < rows.size(); ++i) {
            rows[i]->setArtist(words.at(i % words.size()) + QString::number(i % 7));
            rows[i]->setTitle(words.at((i / 3) % words.size()));
        }
        PlainListLogic logic;
        FullListTableView list(&logic);
        // Each keystroke rewrites the rows in place: the count's change must be announced as
        // removed or inserted rows, and the model must read consistently after each.
        QAbstractItemModelTester tester(list.model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy counts(&list, &FullListTableView::countChanged);
        logic.setFullList(makeAudioList(rows));
        list.reloadTable();
        auto expected = [&](const QString &text) {
            QList<const Audio *> kept;
            for (const AudioPtr &a : rows) {
                QString artist;
                QString title;
                a->foldedText(artist, title);
                if (text.isEmpty() || artist.contains(text, Qt::CaseInsensitive) ||
                    title.contains(text, Qt::CaseInsensitive)) {
                    kept << a.get();
                }
            }
            return kept;
        };
        auto shown = [&] {
            QList<const Audio *> now;
            for (const AudioPtr &a : *list.model()->rows()) {
                now << a.get();
            }
            return now;
        };
        // Typed before the texts were prepared off the main thread: the filter makes them.
        list.setSearchText(QStringLiteral("r"));
        QCOMPARE(shown(), expected(QStringLiteral("r")));
        QTRY_VERIFY(logic.isFilterIndexCurrent());

        const QStringList keystrokes = {QStringLiteral("ri"),
                                        QStringLiteral("riv"),
                                        QStringLiteral("rive"),
                                        QStringLiteral("river"),
                                        QStringLiteral("rive"),
                                        QStringLiteral("riv"),
                                        QStringLiteral("r"),
                                        QStringLiteral("ro"),
                                        QStringLiteral("rock & "),
                                        QStringLiteral("ROCK & R"),
                                        QString(),
                                        QString::fromUtf8("н"),
                                        QString::fromUtf8("НОЧЬ"),
                                        QStringLiteral("'"),
                                        QStringLiteral("don't")};
        for (const QString &text : keystrokes) {
            const int before = list.count();
            counts.clear();
            list.setSearchText(text);
            QCOMPARE(shown(), expected(text));
            QCOMPARE(list.model()->rowCount(), int(expected(text).size()));
            QCOMPARE(counts.isEmpty(), list.count() == before);
        }

        // A title changes between two keystrokes; the next keystroke sees it.
        list.setSearchText(QStringLiteral("riv"));
        rows[1]->setTitle(QStringLiteral("Rivulet"));
        rows[5]->setArtist(QStringLiteral("Nobody"));
        rows[5]->setTitle(QStringLiteral("Nothing"));
        list.setSearchText(QStringLiteral("rivu"));
        QCOMPARE(shown(), expected(QStringLiteral("rivu")));
        list.setSearchText(QStringLiteral("riv"));
        QCOMPARE(shown(), expected(QStringLiteral("riv")));
        QVERIFY(!shown().contains(rows[5].get()));

        // The rows shown outlive the full list they were taken from.
        const AudioList filtered = list.model()->rows();
        logic.setFullList(makeAudioList(makeTracks(3, 5000)));
        rows.clear();
        for (const AudioPtr &a : *filtered) {
            QVERIFY(a->title().contains(QStringLiteral("riv"), Qt::CaseInsensitive) ||
                    a->artist().contains(QStringLiteral("riv"), Qt::CaseInsensitive));
        }
    }

    // Before a logic change: the field empties and the filter ends, with no reload.
    void clearSearchDoesNotReload()
    {
        PlainListLogic logic;
        logic.setFullList(makeAudioList(makeTracks(5)));
        FullListTableView list(&logic);
        list.setSearchText(QStringLiteral("Artist3"));
        QCOMPARE(list.count(), 1);
        QSignalSpy reloads(&list, &FullListTableView::reloaded);
        QSignalSpy dismiss(&list, &FullListTableView::keyboardDismissRequested);
        list.clearSearch();
        QCOMPARE(list.searchText(), QString());
        QCOMPARE(logic.list()->size(), 5); // the logic's filter ended
        QCOMPARE(reloads.size(), 0);
        QCOMPARE(list.count(), 1); // the rows change with the next reloadTable
        QCOMPARE(dismiss.size(), 1);
        list.reloadTable();
        QCOMPARE(list.count(), 5);
    }

    // The playing track's row stays selected through reloads, filters and reorderings.
    void selectionFollowsThePlayingTrack()
    {
        PlainListLogic logic;
        const AudioVector rows = makeTracks(6);
        logic.setFullList(makeAudioList(rows));
        FullListTableView list(&logic);
        AudioPtr playing = std::make_shared<Audio>(rows[4]->aid(), rows[4]->owner_id(), QString(),
                                                   QString(), 0); // same track
        list.setPlayingAudio([&playing] { return playing; });
        list.reloadTable();
        QCOMPARE(list.selectedRow(), 4);

        list.setSearchText(QStringLiteral("Artist4"));
        QCOMPARE(list.selectedRow(), 0);
        list.setSearchText(QString());
        QCOMPARE(list.selectedRow(), 4);

        // New order from the logic (as a shuffle does), told from another thread.
        AudioVector reversed(rows.rbegin(), rows.rend());
        logic.setFullList(makeAudioList(reversed));
        std::thread([d = list.logicDelegate()] { d->didChangeContent(true); }).join();
        QTRY_COMPARE(list.selectedRow(), 1);

        list.setSearchText(QStringLiteral("Artist2")); // the playing track is filtered out
        QCOMPARE(list.selectedRow(), -1);
        list.setSearchText(QString());
        playing.reset(); // nothing plays
        list.reloadTable();
        QCOMPARE(list.selectedRow(), -1);
    }

    // A tap plays the row's track through the main screen; selectRow scrolls and selects.
    void tapsAndSelectRow()
    {
        PlainListLogic logic;
        logic.setFullList(makeAudioList(makeTracks(30)));
        FullListTableView list(&logic);
        RecordingMainController main;
        list.setMainController(&main);
        int stops = 0;
        list.setStopPlayback([&stops] { ++stops; });
        list.didSelectRow(7);
        QCOMPARE(main.played.size(), 1);
        QCOMPARE(main.played.at(0).get(), logic.list()->at(7).get());
        QCOMPARE(list.selectedRow(), 7);
        list.didSelectRow(30); // no record there: playback stops
        QCOMPARE(stops, 1);
        QCOMPARE(main.played.size(), 1);

        QSignalSpy position(&list, &FullListTableView::positionRequested);
        list.selectRow(25);
        QCOMPARE(position.size(), 1);
        QCOMPARE(position.at(0).at(0).toInt(), 25);
        QCOMPARE(list.selectedRow(), 25);
        list.selectRow(40); // not a row: ignored
        QCOMPARE(list.selectedRow(), 25);
        QCOMPARE(position.size(), 1);
    }

    // The keyboard's cursor: it starts on the playing row when that is in sight, else on the
    // first row in sight; moves within the rows; Enter plays its row; the selection stays on
    // the playing row until then; reloads keep it within the rows, a new filter or logic drops
    // it.
    void theKeyboardCursor()
    {
        PlainListLogic logic;
        const AudioVector rows = makeTracks(20);
        logic.setFullList(makeAudioList(rows));
        FullListTableView list(&logic);
        RecordingMainController main;
        list.setMainController(&main);
        AudioPtr playing = rows[3];
        list.setPlayingAudio([&playing] { return playing; });
        list.reloadTable();
        QCOMPARE(list.selectedRow(), 3);
        QCOMPARE(list.cursorRow(), -1);
        QSignalSpy moved(&list, &FullListTableView::cursorRowChanged);

        list.placeCursor(0, 7); // the playing row is in sight
        QCOMPARE(list.cursorRow(), 3);
        list.setCursorRow(5);
        list.placeCursor(2, 9); // a cursor in sight stays where it is
        QCOMPARE(list.cursorRow(), 5);
        // Out of sight (the list was scrolled): the first row in sight, the playing row being
        // out of sight too.
        list.placeCursor(10, 17);
        QCOMPARE(list.cursorRow(), 10);

        // Moves stop at either end; the selection does not follow.
        const struct
        {
            int delta;
            int expected;
        } moves[] = {{1, 11}, {-1, 10}, {-4, 6}, {100, 19}, {1, 19}, {-100, 0}, {-1, 0}, {5, 5}};
        for (const auto &m : moves) {
            list.moveCursor(m.delta);
            QCOMPARE(list.cursorRow(), m.expected);
            QCOMPARE(list.selectedRow(), 3);
        }
        QVERIFY(moved.size() >= 6);
        QVERIFY(main.played.isEmpty());

        // Enter plays the cursor's row through the main screen and selects it.
        list.activateCursor();
        QCOMPARE(main.played.size(), 1);
        QCOMPARE(main.played.at(0).get(), rows[5].get());
        QCOMPARE(list.selectedRow(), 5);
        // A tap moves the cursor to the row tapped.
        list.didSelectRow(8);
        QCOMPARE(list.cursorRow(), 8);

        // Without a cursor the first move takes the playing row, else the first.
        list.setCursorRow(-1);
        list.moveCursor(1);
        QCOMPARE(list.cursorRow(), 8);
        list.setCursorRow(40); // not a row: none
        QCOMPARE(list.cursorRow(), -1);
        playing.reset();
        list.reloadTable();
        list.moveCursor(-1);
        QCOMPARE(list.cursorRow(), 0);

        // Fewer rows after a content reload: the cursor stays within them.
        list.moveCursor(19);
        QCOMPARE(list.cursorRow(), 19);
        logic.setFullList(makeAudioList(AudioVector(rows.begin(), rows.begin() + 12)));
        list.reloadTable();
        QCOMPARE(list.cursorRow(), 11);
        // A new filter or another logic: other rows, no cursor.
        list.setSearchText(QStringLiteral("Artist1"));
        QCOMPARE(list.cursorRow(), -1);
        list.moveCursor(1);
        QCOMPARE(list.cursorRow(), 0);
        PlainListLogic other;
        list.setLogic(&other);
        QCOMPARE(list.cursorRow(), -1);
        list.reloadTable();
        list.moveCursor(1); // no rows: no cursor
        QCOMPARE(list.cursorRow(), -1);
        list.activateCursor();
        QCOMPARE(main.played.size(), 2);
    }

    // Swipes toggle the button on a row of the downloads, move it to another row after the
    // fade-out, and do nothing on the other lists.
    void deleteButtonToggling()
    {
        QVERIFY(!storeDownloads(3).isEmpty());
        CachedAudioLogic &downloads = CachedAudioLogic::instance();
        QTRY_VERIFY(downloads.list()->size() >= 3);
        FullListTableView list(&downloads);
        QVERIFY(list.canDelete());

        list.showOrHideDelete(1);
        QCOMPARE(list.editingRow(), 1);
        QCOMPARE(list.deleteButtonRow(), 1);
        QVERIFY(list.deleteButtonVisible());
        list.showOrHideDelete(1); // the same row again: fades out, then is gone
        QCOMPARE(list.editingRow(), -1);
        QCOMPARE(list.deleteButtonRow(), 1);
        QVERIFY(!list.deleteButtonVisible());
        QTRY_COMPARE(list.deleteButtonRow(), -1);

        list.showOrHideDelete(0);
        list.showOrHideDelete(2); // another row: moves there after the fade-out
        QCOMPARE(list.editingRow(), -1);
        QCOMPARE(list.deleteButtonRow(), 0);
        QTRY_COMPARE(list.editingRow(), 2);
        QCOMPARE(list.deleteButtonRow(), 2);
        QVERIFY(list.deleteButtonVisible());

        // A new download sorted above it (higher track id) moves the track down a row: the
        // button goes along with it.
        const AudioPtr editing = list.model()->audioAt(2);
        AudioPtr newer;
        for (const AudioPtr &a : *AudioLogic::instance().list()) {
            if (a->aid() > editing->aid() && a->state() == AudioState::None &&
                !downloads.findAudio(a->aid(), a->owner_id())) {
                newer = a;
                break;
            }
        }
        QVERIFY(newer);
        QVERIFY(downloads.createCachedFromAudio(newer));
        QTRY_COMPARE(list.editingRow(), 3);
        QCOMPARE(list.model()->audioAt(3)->aid(), editing->aid());

        PlainListLogic own;
        own.setFullList(makeAudioList(makeTracks(5)));
        FullListTableView ownList(&own);
        QVERIFY(!ownList.canDelete());
        ownList.showOrHideDelete(1);
        QCOMPARE(ownList.editingRow(), -1);
        QCOMPARE(ownList.deleteButtonRow(), -1);
    }

    // The delete button deletes the download; playback stops only when that track plays.
    void deletionStopsOnlyThePlayingTrack_data()
    {
        QTest::addColumn<QString>("playing");
        QTest::addColumn<int>("stops");
        QTest::newRow("the deleted track plays") << "deleted" << 1;
        QTest::newRow("same aid, other owner") << "same aid" << 1;
        QTest::newRow("another track plays") << "other" << 0;
        QTest::newRow("nothing plays") << "none" << 0;
    }

    void deletionStopsOnlyThePlayingTrack()
    {
        QFETCH(QString, playing);
        QFETCH(int, stops);
        const QList<AudioPtr> stored = storeDownloads(2);
        QCOMPARE(stored.size(), 2);
        CachedAudioLogic &downloads = CachedAudioLogic::instance();
        FullListTableView list(&downloads);
        QTRY_VERIFY(downloads.findRowIndex(*stored[0]) >= 0);
        list.reloadTable();
        const int row = downloads.findRowIndex(*stored[0]);
        QVERIFY(row >= 0);
        const AudioPtr target = list.model()->audioAt(row);

        AudioPtr current;
        if (playing == QLatin1String("deleted")) {
            current = stored[0];
        } else if (playing == QLatin1String("same aid")) {
            current = std::make_shared<Audio>(target->aid(), target->owner_id() + 1, QString(),
                                              QString(), 0);
        } else if (playing == QLatin1String("other")) {
            current = stored[1];
        }
        list.setPlayingAudio([current] { return current; });
        int stopped = 0;
        list.setStopPlayback([&stopped] { ++stopped; });

        list.showOrHideDelete(row);
        list.didDelete(row);
        QCOMPARE(list.editingRow(), -1);
        QTRY_VERIFY(!downloads.findAudio(target->aid(), target->owner_id()));
        QTRY_COMPARE(stopped, stops);
        QTRY_COMPARE(downloads.findRowIndex(*target), -1); // the row goes with the notice
        QTRY_COMPARE(list.model()->rows()->indexOf(target), -1);
        QCOMPARE(stopped, stops);
    }

    // The accessory queues a track in state 0 that has no downloaded copy; never otherwise.
    void accessoryQueuesDownloads()
    {
        AudioLogic &own = AudioLogic::instance();
        FullListTableView list(&own);
        // The download is slowed down so that its states can be seen.
        m_demo->setFaults({.streamBytesPerSecond = 40000});

        const AudioPtr fresh = freshOwnTrack();
        QVERIFY(fresh);
        list.reloadTable();
        list.accessoryTapped(list.model()->rows()->indexOf(fresh));
        QTRY_VERIFY(SaveQueue::instance().isset(*fresh) || fresh->state() == AudioState::Saved);
        QTRY_COMPARE_WITH_TIMEOUT(fresh->state(), AudioState::Saved, 30000);
        QVERIFY(CachedAudioLogic::instance().findAudio(fresh->aid(), fresh->owner_id()));
        QVERIFY(!list.canDownload(list.model()->rows()->indexOf(fresh)));

        // A downloaded copy exists while the row still reads 0: not queued again.
        fresh->setState(AudioState::None);
        list.accessoryTapped(list.model()->rows()->indexOf(fresh));
        SaveQueue::instance().waitForAcceptance();
        QVERIFY(!SaveQueue::instance().isset(*fresh));
        QCOMPARE(fresh->state(), AudioState::None);

        // A queued or stored track is not queued by its accessory.
        const AudioPtr queuedLooking = freshOwnTrack();
        QVERIFY(queuedLooking);
        const int row = list.model()->rows()->indexOf(queuedLooking);
        // The row menu's download item: as the accessory, inside the region gate only.
        list.setRegionOpen(true);
        QVERIFY(list.canDownload(row));
        list.setRegionOpen(false);
        QVERIFY(!list.canDownload(row));
        list.setRegionOpen(true);
        queuedLooking->setState(AudioState::Queued);
        QVERIFY(!list.canDownload(row));
        list.accessoryTapped(list.model()->rows()->indexOf(queuedLooking));
        SaveQueue::instance().waitForAcceptance();
        QVERIFY(!SaveQueue::instance().isset(*queuedLooking));
        queuedLooking->setState(AudioState::None);
    }

    // Press and hold: the album chooser only for a downloaded track; the chosen album goes to
    // the track pressed, also when the rows changed while the chooser was open.
    void longPressOpensTheAlbumChooserForDownloads()
    {
        const QList<AudioPtr> stored = storeDownloads(1);
        QCOMPARE(stored.size(), 1);
        AudioLogic &own = AudioLogic::instance();
        FullListTableView list(&own);
        RecordingMainController main;
        list.setMainController(&main);

        const AudioPtr none = freshOwnTrack();
        QVERIFY(none);
        list.handleLongPress(list.model()->rows()->indexOf(none));
        QCOMPARE(main.albumRequests.size(), 0);
        list.handleLongPress(list.count() + 3); // below no row
        QCOMPARE(main.albumRequests.size(), 0);

        const int row = list.model()->rows()->indexOf(stored[0]);
        QCOMPARE(stored[0]->state(), AudioState::Saved);
        list.handleLongPress(row);
        QCOMPARE(main.albumRequests.size(), 1);

        list.setSearchText(QStringLiteral("zzzz-no-such-track")); // the rows change meanwhile
        main.albumRequests.at(0)(7);
        list.setSearchText(QString());
        QTRY_COMPARE(CachedAudioLogic::instance()
                         .findCached(stored[0]->aid(), stored[0]->owner_id())
                         ->album_id(),
                     7);

        // A downloaded record (CachedAudio) counts whatever its state reads.
        FullListTableView downloadsList(&CachedAudioLogic::instance());
        downloadsList.setMainController(&main);
        const int cachedRow = CachedAudioLogic::instance().findRowIndex(*stored[0]);
        QVERIFY(cachedRow >= 0);
        QVERIFY(dynamic_cast<CachedAudio *>(downloadsList.model()->audioAt(cachedRow).get()));
        downloadsList.handleLongPress(cachedRow);
        QCOMPARE(main.albumRequests.size(), 2);
    }

    // A state notice from another thread redraws only the row of that track.
    void stateNoticesReachTheRowOnTheMainThread()
    {
        PlainListLogic logic;
        const AudioVector rows = makeTracks(10);
        logic.setFullList(makeAudioList(rows));
        FullListTableView list(&logic);
        QSignalSpy changed(list.model(), &QAbstractItemModel::dataChanged);
        Qt::HANDLE seenOn = nullptr;
        connect(list.model(), &QAbstractItemModel::dataChanged, this,
                [&seenOn] { seenOn = QThread::currentThreadId(); });
        std::thread([d = list.logicDelegate(), a = rows[6]] {
            a->setState(AudioState::Queued);
            d->didChangeAudioState(a);
        }).join();
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 6);
        QCOMPARE(seenOn, QThread::currentThreadId());
        QCOMPARE(list.model()->data(list.model()->index(6), TrackListModel::StateRole).toInt(), 1);

        // A track not among the rows: nothing.
        std::thread([d = list.logicDelegate()] {
            d->didChangeAudioState(std::make_shared<Audio>(999, 1, QString(), QString(), 0));
        }).join();
        QCoreApplication::processEvents();
        QCOMPARE(changed.size(), 1);
    }

    // A state set directly (a stored download reads 3) shows with the content notice that
    // follows, although the rows are the same records.
    void contentNoticeRedrawsStatesOfTheSameRows()
    {
        PlainListLogic logic;
        const AudioVector rows = makeTracks(4);
        logic.setFullList(makeAudioList(rows));
        FullListTableView list(&logic);
        QSignalSpy changed(list.model(), &QAbstractItemModel::dataChanged);
        QSignalSpy resets(list.model(), &QAbstractItemModel::modelReset);
        rows[2]->setState(AudioState::Saved);
        list.didChangeContent(true);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(changed.size(), 1);
        QVERIFY(changed.at(0).at(0).value<QModelIndex>().row() <= 2);
        QVERIFY(changed.at(0).at(1).value<QModelIndex>().row() >= 2);
        QCOMPARE(list.model()->data(list.model()->index(2), TrackListModel::StateRole).toInt(),
                 int(AudioState::Saved));
    }

    // A notice that arrives after the list is gone is dropped.
    void noticesAfterTheListIsGone()
    {
        PlainListLogic logic;
        std::shared_ptr<AudioLogicDelegate> delegate;
        {
            FullListTableView list(&logic);
            delegate = list.logicDelegate();
        }
        delegate->didChangeContent(true);
        QCoreApplication::processEvents(); // must not touch the list
        QVERIFY(delegate);
    }

    // The panel's height at the top; the keyboard's covered part at the bottom.
    void insetsFollowThePanelAndTheKeyboard()
    {
        PlainListLogic logic;
        FullListTableView list(&logic);
        QSignalSpy insets(&list, &FullListTableView::insetsChanged);
        list.setContentTopInset(60);
        const QRectF window(0, 0, 320, 568);
        list.keyboardChanged(QRectF(0, 352, 320, 260), window); // partly below the window
        QCOMPARE(list.contentTopInset(), 60.0);
        QCOMPARE(list.contentBottomInset(), 216.0);
        list.keyboardChanged(QRectF(), window); // down again
        QCOMPARE(list.contentBottomInset(), 0.0);
        QCOMPARE(list.contentTopInset(), 60.0);
        QCOMPARE(insets.size(), 3);
    }

    // A pull runs the main screen's handler once until it says it is done.
    void pullToRefresh()
    {
        PlainListLogic logic;
        FullListTableView list(&logic);
        list.pullToRefresh(); // no handler yet: nothing
        QVERIFY(!list.refreshing());
        int pulls = 0;
        list.setRefreshHandler([&pulls] { ++pulls; });
        list.pullToRefresh();
        list.pullToRefresh();
        QCOMPARE(pulls, 1);
        QVERIFY(list.refreshing());
        list.endRefreshing();
        QVERIFY(!list.refreshing());
        list.pullToRefresh();
        QCOMPARE(pulls, 2);
    }
};

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("TUNEBOX_HOME", home.path().toUtf8());
    QGuiApplication app(argc, argv);
    FullListTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_full_list.moc"
