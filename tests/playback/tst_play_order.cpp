// The play order over a real list logic, the real player panel and the real engine playing MP3
// files: which row "next" and "previous" lead to, when a track restarts, when it repeats, and
// what an empty list does.

#include "PlaybackTestSupport.h"

#include "catalogue/BaseLogicController.h"
#include "platform/Preferences.h"
#include "playback/AudioPlayer.h"
#include "playback/MediaPlayer.h"
#include "playback/PlayOrder.h"
#include "session/UserLogic.h"
#include "ui/PlayerView.h"

#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <cmath>

using namespace tunebox;

namespace {

// The main screen's part, as small as the play order needs: a stop from the panel stops the
// engine; the end of a track asks the play order for the next one.
class Owner : public AudioPlayerViewDelegate, public AudioPlayerDelegate
{
public:
    // AudioPlayerViewDelegate
    void playerDidPlayOrPause() override {}
    void playerDidStop() override
    {
        ++stops;
        if (player) {
            player->stop();
        }
    }
    void needPrevToPlay(bool byUser) override { order->needPrevAudio(byUser); }
    void needAudioToPlay(bool byUser) override
    {
        if (!byUser) {
            ++ends;
        }
        order->needNextAudio(byUser);
    }
    // AudioPlayerDelegate
    void didUpdateCurrentTime(double, double) override {}
    void playerDidPauseOrPlay(bool) override {}

    AudioPlayer *player = nullptr;
    PlayOrder *order = nullptr;
    int stops = 0;
    int ends = 0;
};

// The list-logic base showing its full list, or the filter results while a filter is set (as
// the downloaded-track list does).
class ListLogic : public BaseLogicController
{
protected:
    AudioList composeList() const override { return filteredList(); }
};

} // namespace

class PlayOrderTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QTemporaryDir m_media;
    std::unique_ptr<AudioPlayer> m_player;
    std::unique_ptr<PlayerView> m_panel;
    std::unique_ptr<ListLogic> m_logic;
    std::unique_ptr<PlayOrder> m_order;
    std::shared_ptr<Owner> m_owner;
    QStringList m_events; // "select:<row>" and "play:<aid>", in order

    static AudioPtr track(int aid, int duration = 20)
    {
        return std::make_shared<Audio>(aid, 3, QStringLiteral("Artist %1").arg(aid),
                                       QStringLiteral("Title %1").arg(aid), duration);
    }
    // Each track has a file of its own (so the engine's item tells which track it holds):
    // tracks of 2 seconds or less a copy of the short tone, the others of the 20-second one.
    QUrl fileFor(const AudioPtr &audio) const
    {
        const QString path = m_media.filePath(QStringLiteral("t%1.mp3").arg(audio->aid()));
        if (!QFile::exists(path)) {
            QFile::copy(m_media.filePath(audio->duration() <= 2 ? "short.mp3" : "tone20.mp3"),
                        path);
        }
        return QUrl::fromLocalFile(path);
    }
    // The engine holds the track's item as its current one.
    bool landed(const AudioPtr &audio) const
    {
        const MediaPlayerItemPtr item = m_player->player()->currentItem();
        return item && item->asset()->url() == fileFor(audio);
    }
    void setRows(const AudioVector &rows) { m_logic->setFullList(makeAudioList(rows)); }
    void setRepeat(bool on) { UserLogic::instance().currentUser().setBool("repeat", on); }
    double position() const { return m_player->player()->currentTime().seconds(); }

    // What the main screen does with a record: the panel shows it and the engine plays it.
    void startPlaying(const AudioPtr &audio)
    {
        m_panel->setCurrentPlaying(audio);
        m_panel->showWithDuration(PlayerView::ShowDuration, true);
        m_player->playWithUrl(fileFor(audio), audio);
    }
    // Loads the track, paused at exactly `seconds` (the engine's own position reading).
    void loadPausedAt(const AudioPtr &audio, double seconds)
    {
        startPlaying(audio);
        QTRY_VERIFY(landed(audio));
        QTRY_VERIFY(m_player->player()->isAudioFlowing());
        m_player->pause();
        m_player->player()->seekToTime(MediaTime{qint64(std::llround(seconds * 1000)), 1000});
        // Exactly: the 10-second rule compares with no tolerance.
        QTRY_VERIFY2(position() == seconds, qPrintable(QString::number(position(), 'f', 9)));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QVERIFY(m_media.isValid());
        qputenv("TUNEBOX_HOME", m_home.path().toUtf8());
        QVERIFY(testsupport::makeMp3(m_media.filePath("tone20.mp3"), 20.0));
        QVERIFY(testsupport::makeMp3(m_media.filePath("short.mp3"), 1.5));
    }

    void init()
    {
        setRepeat(false);
        m_events.clear();
        m_player = std::make_unique<AudioPlayer>();
        m_panel = std::make_unique<PlayerView>();
        m_logic = std::make_unique<ListLogic>();
        m_panel->setPlayer(m_player.get());
        m_order = std::make_unique<PlayOrder>([this] { return m_logic.get(); }, m_panel.get());
        m_owner = std::make_shared<Owner>();
        m_owner->player = m_player.get();
        m_owner->order = m_order.get();
        m_panel->setDelegate(m_owner);
        m_player->setDelegate(m_owner);
        m_order->setSelectRow(
            [this](int row) { m_events << QStringLiteral("select:%1").arg(row); });
        m_order->setTryPlay([this](const AudioPtr &audio) {
            m_events << QStringLiteral("play:%1").arg(audio->aid());
            startPlaying(audio);
        });
    }

    void cleanup()
    {
        // The last track asked for has landed before the engine goes; then what the loads
        // posted is delivered and the pipelines' teardown runs, all while the application
        // object lives (a load still in flight at exit would be torn down after it).
        if (const AudioPtr last = m_player->audio()) {
            QTRY_VERIFY(landed(last));
        }
        m_order.reset();
        m_panel.reset();
        m_player.reset();
        m_logic.reset();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QThreadPool::globalInstance()->waitForDone();
    }

    // Every step from every row stays within the rows; only "this track again" from outside
    // the rows has no row (the caller restarts the loaded track then).
    void targetRowStaysWithinTheRows()
    {
        for (int count = 1; count <= 4; ++count) {
            for (int row = -1; row <= count; ++row) {
                for (int step : {-1, 0, 1, 2, -3}) {
                    const int target = PlayOrder::targetRow(step, row, count);
                    const bool outside = row < 0 || row >= count;
                    if (step == 0 && outside) {
                        QCOMPARE(target, -1);
                    } else {
                        QVERIFY2(target >= 0 && target < count,
                                 qPrintable(QStringLiteral("count %1 row %2 step %3 -> %4")
                                                .arg(count)
                                                .arg(row)
                                                .arg(step)
                                                .arg(target)));
                    }
                }
            }
        }
    }

    void table_data()
    {
        QTest::addColumn<int>("rowCount");
        QTest::addColumn<int>("playing"); // its row; -1 nothing plays; -2 a track not in rows
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("physic");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<double>("at"); // the engine's position when asked
        // "row N": row N is selected and started; "again": the loaded track starts over,
        // nothing selected; "stop": the panel hides and playback stops.
        QTest::addColumn<QString>("outcome");

        QTest::newRow("one row, next: the same row anew")
            << 1 << 0 << "next" << true << false << 5.0 << "row 0";
        QTest::newRow("middle, next") << 4 << 1 << "next" << true << false << 5.0 << "row 2";
        QTest::newRow("last row, next wraps to the first")
            << 4 << 3 << "next" << true << false << 5.0 << "row 0";
        QTest::newRow("middle, previous") << 4 << 2 << "prev" << true << false << 5.0 << "row 1";
        QTest::newRow("first row, previous wraps to the last")
            << 4 << 0 << "prev" << true << false << 5.0 << "row 3";
        QTest::newRow("last row, previous after 10 s: the same track")
            << 4 << 3 << "prev" << true << false << 15.0 << "row 3";
        QTest::newRow("previous at exactly 10.0 s goes back")
            << 4 << 2 << "prev" << true << false << 10.0 << "row 1";
        QTest::newRow("previous at 10.001 s restarts")
            << 4 << 2 << "prev" << true << false << 10.001 << "row 2";
        QTest::newRow("ended, repeat on: again")
            << 4 << 2 << "next" << false << true << 5.0 << "again";
        QTest::newRow("ended, repeat off: next row")
            << 4 << 2 << "next" << false << false << 5.0 << "row 3";
        QTest::newRow("ended on the last, repeat off: wraps")
            << 4 << 3 << "next" << false << false << 5.0 << "row 0";
        QTest::newRow("a person's next with repeat on moves on")
            << 4 << 1 << "next" << true << true << 5.0 << "row 2";
        QTest::newRow("a person's previous with repeat on moves on")
            << 4 << 1 << "prev" << true << true << 5.0 << "row 0";
        QTest::newRow("nothing plays, next: the first row")
            << 4 << -1 << "next" << true << false << 0.0 << "row 0";
        QTest::newRow("not among the rows, next: the first row")
            << 4 << -2 << "next" << true << false << 5.0 << "row 0";
        // The choices for a track that is not among the rows.
        QTest::newRow("not among the rows, previous: the last row")
            << 4 << -2 << "prev" << true << false << 5.0 << "row 3";
        QTest::newRow("not among the rows, previous after 10 s: again")
            << 4 << -2 << "prev" << true << false << 12.0 << "again";
        QTest::newRow("nothing plays, previous: the last row")
            << 4 << -1 << "prev" << true << false << 0.0 << "row 3";
        QTest::newRow("empty rows, next: stop")
            << 0 << -2 << "next" << true << false << 5.0 << "stop";
        QTest::newRow("empty rows, ended with repeat on: stop")
            << 0 << -2 << "next" << false << true << 5.0 << "stop";
        QTest::newRow("empty rows, previous: stop")
            << 0 << -2 << "prev" << true << false << 15.0 << "stop";
    }

    void table()
    {
        QFETCH(int, rowCount);
        QFETCH(int, playing);
        QFETCH(QString, request);
        QFETCH(bool, physic);
        QFETCH(bool, repeat);
        QFETCH(double, at);
        QFETCH(QString, outcome);

        AudioVector rows;
        for (int i = 0; i < rowCount; ++i) {
            rows << track(100 + i);
        }
        setRows(rows);
        const AudioPtr current = playing >= 0    ? rows[playing]
                                 : playing == -2 ? track(999)
                                                 : nullptr;
        if (current) {
            loadPausedAt(current, at);
        }
        setRepeat(repeat);
        m_events.clear();

        if (request == QLatin1String("next")) {
            m_order->needNextAudio(physic);
        } else {
            m_order->needPrevAudio(physic);
        }

        if (outcome.startsWith(QLatin1String("row "))) {
            const int row = outcome.mid(4).toInt();
            QCOMPARE(m_events, (QStringList{QStringLiteral("select:%1").arg(row),
                                            QStringLiteral("play:%1").arg(rows[row]->aid())}));
            QCOMPARE(m_panel->currentAudio(), rows[row]);
            // The engine really plays that row's track, from its start.
            QTRY_VERIFY(landed(rows[row]));
            QTRY_VERIFY(m_player->isPlay() && m_player->player()->isAudioFlowing());
            QVERIFY(position() < 5.0);
        } else if (outcome == QLatin1String("again")) {
            QVERIFY(m_events.isEmpty());
            QCOMPARE(m_player->audio(), current);
            QVERIFY(m_player->isPlay());
            QTRY_VERIFY(position() < at - 1); // from the start again, and playing
            QVERIFY(m_panel->isShowed());
        } else {
            QCOMPARE(outcome, QStringLiteral("stop"));
            QVERIFY(m_events.isEmpty());
            QCOMPARE(m_owner->stops, 1);
            QVERIFY(!m_panel->isShowed());
            QVERIFY(!m_player->player()->currentItem());
            QVERIFY(!m_player->isPlay());
        }
    }

    // A track that ends by itself repeats with "repeat" on, and otherwise gives way to the
    // next row (here wrapping from the last to the first).
    void trackEndsByItself_data()
    {
        QTest::addColumn<bool>("repeat");
        QTest::newRow("repeat on") << true;
        QTest::newRow("repeat off") << false;
    }

    void trackEndsByItself()
    {
        QFETCH(bool, repeat);
        const AudioVector rows{track(1), track(2), track(3, 1)}; // the last one is short
        setRows(rows);
        setRepeat(repeat);
        startPlaying(rows[2]);
        QTRY_VERIFY(m_player->player()->isAudioFlowing());
        if (repeat) {
            QTRY_COMPARE_WITH_TIMEOUT(m_owner->ends, 2, 15000); // it played through twice
            QVERIFY(m_events.isEmpty());
            QCOMPARE(m_panel->currentAudio(), rows[2]);
            QCOMPARE(m_player->audio(), rows[2]);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(m_events, (QStringList{"select:0", "play:1"}), 15000);
            QCOMPARE(m_owner->ends, 1);
            QTRY_VERIFY(landed(rows[0]));
            QTRY_VERIFY(m_player->isPlay());
        }
    }

    // The rows are read at every request: a filter set (or a reorder) between two requests
    // is followed, and the panel's swipes arrive here through the owner.
    void rowsAreReadAtEveryRequest()
    {
        AudioVector rows;
        for (int i = 0; i < 6; ++i) {
            rows << track(10 + i);
        }
        rows[1]->setArtist(QStringLiteral("Kino"));
        rows[4]->setArtist(QStringLiteral("Kino"));
        setRows(rows);
        loadPausedAt(rows[1], 3.0);
        m_events.clear();

        m_logic->search(QStringLiteral("kino"), m_logic->fullList()); // rows: 11, 14
        m_panel->handleSwipeRight();
        QCOMPARE(m_events, (QStringList{"select:1", "play:14"}));
        QTRY_VERIFY(landed(rows[4]));
        m_events.clear();
        m_panel->handleSwipeRight(); // wraps within the filtered rows
        QCOMPARE(m_events, (QStringList{"select:0", "play:11"}));
        QTRY_VERIFY(landed(rows[1]));

        m_logic->search(QString(), m_logic->fullList()); // the full list again
        m_events.clear();
        m_panel->handleSwipeLeft();
        QCOMPARE(m_events, (QStringList{"select:0", "play:10"}));

        // Reordered rows: the playing track is found at its new place.
        QTRY_VERIFY(landed(rows[0]));
        AudioVector reversed(rows.rbegin(), rows.rend());
        setRows(reversed);
        m_events.clear();
        m_panel->handleSwipeRight();
        QCOMPARE(m_events, (QStringList{"select:0", "play:15"}));
    }
};

QTEST_MAIN(PlayOrderTest)
#include "tst_play_order.moc"
