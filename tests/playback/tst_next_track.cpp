// The next track without a gap, on the main screen: while a row plays, the row its end leads to
// is prepared (its address resolved ahead, a download's file as it is) and the pipeline plays on
// with it without stopping. The selection, the panel, the now-playing text, the status
// broadcast and the kept resume point move when it sounds, not when it is prepared. A change
// of what comes next before the hand-off prepares again; an address that fails or has expired
// falls back to the end as it went before; offline only downloads are prepared. The real
// engine decoding to a fakesink, the real store, the demo server on loopback.

#include "PlaybackTestSupport.h"

#include "DemoServerFixture.h"

#include "api/Connectivity.h"
#include "catalogue/AudioLogic.h"
#include "catalogue/DisplayText.h"
#include "offline/AlbumsLogic.h"
#include "offline/CachedAudioLogic.h"
#include "offline/SaveQueue.h"
#include "offline/TrackFiles.h"
#include "platform/Config.h"
#include "platform/Preferences.h"
#include "playback/AudioPlayer.h"
#include "playback/MediaPlayer.h"
#include "playback/NextTrackPreparer.h"
#include "playback/NowPlaying.h"
#include "session/UserLogic.h"
#include "ui/FullListTableView.h"
#include "ui/MainViewController.h"
#include "ui/PlayerView.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace tunebox;

class NextTrackTest : public QObject
{
    Q_OBJECT

    // What the screen shows and keeps at one moment.
    struct Moment
    {
        AudioPtr engine;
        AudioPtr panel;
        int selectedRow = -1;
        QString nowPlaying;
        int resumeAid = 0;
        QString status;
        int starts = 0;      // of the next track (each start shows the track-change notice)
        bool queued = false; // the next track waits for its download (autosave)
    };

    QTemporaryDir m_home;
    std::unique_ptr<DemoServerFixture> m_demo;
    std::unique_ptr<MainViewController> m_screen;

    static demo::DemoOptions options()
    {
        demo::DemoOptions o = DemoServerFixture::testOptions();
        o.maxDurationSeconds = 8; // room before a track's end for the changes below
        return o;
    }
    FullListTableView *list() const { return m_screen->fullList(); }
    AudioPlayer *player() const { return m_screen->player(); }
    NextTrackPreparer *preparer() const { return m_screen->nextTrackPreparer(); }
    AudioPtr rowAudio(int row) const { return list()->findAudioByRow(row); }
    int rowOf(const AudioPtr &audio) const
    {
        return audio && list()->logic() ? list()->logic()->findRowIndex(*audio) : -1;
    }
    Preferences &prefs() { return UserLogic::instance().currentUser(); }

    Moment now(const AudioPtr &next, int starts)
    {
        NowPlaying *center = NowPlaying::defaultCenter();
        return {player()->audio(),
                m_screen->playerView()->currentAudio(),
                list()->selectedRow(),
                center ? center->nowPlayingInfo().value(NowPlaying::TitleKey).toString()
                       : QString(),
                prefs().objectForKey(QStringLiteral("resume/aid")).toInt(),
                m_demo->server().statusAudio(),
                starts,
                SaveQueue::instance().isset(*next) || next->state() != AudioState::None};
    }
    static QString statusOf(const AudioPtr &audio)
    {
        return QStringLiteral("_%1").arg(audio->aid());
    }

    // A row, from `from` on, that is not downloaded, lasts at least five seconds and has a row
    // after it.
    int longRow(int from = 0) const
    {
        for (int row = from; row + 1 < list()->count(); ++row) {
            const AudioPtr a = rowAudio(row);
            if (a->duration() >= 5 && a->state() == AudioState::None) {
                return row;
            }
        }
        return -1;
    }
    // The row after the playing track in the rows shown now, wrapping (the first row when it
    // is not among them).
    AudioPtr rowAfterPlaying() const
    {
        const int row = rowOf(m_screen->playerView()->currentAudio());
        return rowAudio(row < 0 || row + 1 >= list()->count() ? 0 : row + 1);
    }
    int resolutionsOf(const AudioPtr &audio) const
    {
        int n = 0;
        for (const demo::RequestRecord &r : m_demo->requestLog()) {
            n += r.apiMethod == QLatin1String("audio.getById") &&
                 r.params.contains({QStringLiteral("audios"), audio->key()});
        }
        return n;
    }
    void play(int row)
    {
        list()->didSelectRow(row);
        QTRY_VERIFY_WITH_TIMEOUT(
            player()->audio() == rowAudio(row) && player()->player()->isAudioFlowing(), 10000);
    }
    // The track as the download queue leaves it: the server's MP3 and its entity.
    void storeDownload(const AudioPtr &audio)
    {
        const demo::DemoTrack *t = m_demo->server().findTrack(audio->owner_id(), audio->aid());
        QVERIFY(t);
        QFile file(trackFilePath(audio->owner_id(), audio->aid()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(m_demo->server().trackMp3(*t)) > 0);
        file.close();
        QVERIFY(CachedAudioLogic::instance().createCachedFromAudio(audio));
        QTRY_COMPARE(audio->state(), AudioState::Saved);
    }
    void goOffline()
    {
        m_demo->setFaults({.dropCount = -1});
        auto done = std::make_shared<bool>(false);
        AudioLogic::instance().firstRequest([done] { *done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(*done, 15000);
        QTRY_VERIFY(!Connectivity::instance().isOnline());
    }
    void goOnline()
    {
        m_demo->resetFaults();
        Connectivity::instance().retryNow();
        QTRY_VERIFY_WITH_TIMEOUT(Connectivity::instance().isOnline(), 10000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("TUNEBOX_HOME", m_home.path().toUtf8());
        m_demo = std::make_unique<DemoServerFixture>(options());
        QVERIFY(m_demo->isRunning());
        Config config = Config::defaults();
        config.apiBase = m_demo->baseUrl();
        config.oauthBase = m_demo->baseUrl();
        Config::setCurrent(config);
        const demo::DemoSession session = m_demo->server().grantSession();
        UserLogic::instance().createUserWithToken(session.access_token, session.secret,
                                                  session.user_id);
        CachedAudioLogic::instance();
        AlbumsLogic::instance();
        MainViewController::setRegionGateForTesting(1);
        m_screen = std::make_unique<MainViewController>();
        m_screen->menuDidSelectItem(MainViewController::SectionAll);
        QTRY_VERIFY_WITH_TIMEOUT(list()->count() > 20, 15000);
        QVERIFY(longRow() >= 0);
    }

    void init()
    {
        m_screen->stop();
        m_demo->resetFaults();
        m_demo->clearRequestLog();
        prefs().setBool(QStringLiteral("repeat"), false);
        m_screen->playerView()->setRepeat(false);
        prefs().setBool(QStringLiteral("vkbroadcast"), false);
        prefs().setBool(QStringLiteral("autosave"), false);
        preparer()->setMaxAddressAge(NextTrackPreparer::DefaultMaxAddressAge);
        if (m_screen->section() != MainViewController::SectionAll) {
            m_screen->menuDidSelectItem(MainViewController::SectionAll);
        }
        QTRY_VERIFY(list()->count() > 20);
    }

    // The row after plays on without a stop: its address was resolved ahead, once, and the
    // engine never stopped in between (no pause, no end reported, the rate never dropped); the
    // position starts again near 0. Until it sounds, everything shows and keeps the first
    // track; when it sounds, all of it moves at once.
    void theNextRowFollowsWithoutAStop_data()
    {
        QTest::addColumn<bool>("autosave");
        QTest::newRow("autosave off") << false;
        // The next track is queued for download when it sounds, as a start at the end would.
        QTest::newRow("autosave on") << true;
    }

    void theNextRowFollowsWithoutAStop()
    {
        QFETCH(bool, autosave);
        prefs().setBool(QStringLiteral("vkbroadcast"), true);
        const int row = longRow();
        const AudioPtr first = rowAudio(row);
        const AudioPtr next = rowAudio(row + 1);
        int nextStarts = 0;
        QList<Moment> atPrepared, atTaken, atSounding;
        QSignalSpy rates(player()->player(), &MediaPlayer::rateChanged);
        QSignalSpy plays(m_screen->playerView(), &PlayerView::playingChanged);
        int ratesAtSounding = -1;
        int playsAtSounding = -1;
        double positionAtSounding = -1;
        QUrl itemAtSounding;
        QObject watch; // the connections end with the case
        connect(player(), &AudioPlayer::trackStarted, &watch,
                [&](const AudioPtr &audio) { nextStarts += audio == next; });
        connect(preparer(), &NextTrackPreparer::prepared, &watch, [&] {
            if (atSounding.isEmpty()) { // (the track after it is prepared in its turn)
                atPrepared << now(next, nextStarts);
            }
        });
        connect(player(), &AudioPlayer::nextTrackTaken, &watch,
                [&] { atTaken << now(next, nextStarts); });
        connect(player(), &AudioPlayer::trackAdvanced, &watch, [&] {
            atSounding << now(next, nextStarts);
            ratesAtSounding = int(rates.size());
            playsAtSounding = int(plays.size());
            positionAtSounding = player()->player()->currentTime().seconds();
            itemAtSounding = player()->player()->currentItem()->asset()->url();
        });

        prefs().setBool(QStringLiteral("autosave"), autosave);
        play(row);
        const int playsAtStart = int(plays.size());
        QTRY_COMPARE_WITH_TIMEOUT(m_demo->server().statusAudio().endsWith(statusOf(first)), true,
                                  10000);
        QTRY_COMPARE_WITH_TIMEOUT(preparer()->preparedAudio(), next, 10000);
        QTRY_VERIFY(!preparer()->preparedUrl().isEmpty());
        const QUrl address = preparer()->preparedUrl();
        QCOMPARE(address.scheme(), QStringLiteral("http"));
        QCOMPARE(player()->nextTrack(), next);
        QCOMPARE(resolutionsOf(next), 1);

        QTRY_COMPARE_WITH_TIMEOUT(atSounding.size(), 1, 15000);
        // Prepared and taken: nothing moved yet.
        QVERIFY(!atPrepared.isEmpty());
        QCOMPARE(atTaken.size(), 1);
        for (const Moment &m : atPrepared + atTaken) {
            QCOMPARE(m.engine, first);
            QCOMPARE(m.panel, first);
            QCOMPARE(m.selectedRow, row);
            QCOMPARE(m.nowPlaying, displayLine(first->title()));
            QVERIFY(m.resumeAid != next->aid());
            QVERIFY(!m.status.endsWith(statusOf(next)));
            QCOMPARE(m.starts, 0);
            QVERIFY(!m.queued);
        }
        // Sounding: everything is the next track's.
        const Moment &s = atSounding.first();
        QCOMPARE(s.engine, next);
        QCOMPARE(s.panel, next);
        QCOMPARE(s.selectedRow, row + 1);
        QCOMPARE(s.nowPlaying, displayLine(next->title()));
        QCOMPARE(s.resumeAid, next->aid());
        QCOMPARE(s.starts, 1);
        QCOMPARE(s.queued, autosave);
        // No stop on the way, and the position is the new track's.
        QCOMPARE(ratesAtSounding, 1); // 1 at the first start, never 0 since
        QCOMPARE(playsAtSounding, playsAtStart);
        // (not on from where the first track ended, five seconds or more in; a busy machine may
        // run this a moment late)
        QVERIFY2(positionAtSounding >= 0 && positionAtSounding < 2.0,
                 qPrintable(QString::number(positionAtSounding)));
        QTRY_VERIFY_WITH_TIMEOUT(m_demo->server().statusAudio().endsWith(statusOf(next)), 10000);
        if (!autosave) { // (the download queue asks for the address it downloads from)
            QCOMPARE(resolutionsOf(next), 1); // its start asked nothing more
        }
        QCOMPARE(itemAtSounding, address); // played from the address resolved ahead
        prefs().setBool(QStringLiteral("autosave"), false);
    }

    // A track longer than the time prepared ahead has its next prepared only when it comes
    // that near its end (here the record says 100 s; the stream's real length is a few
    // seconds, so the first position report is near enough).
    void aLongTrackPreparesItsNextNearItsEnd()
    {
        const int row = longRow();
        const AudioPtr first = rowAudio(row);
        const int length = first->duration();
        first->setDuration(100);
        QSignalSpy started(player(), &AudioPlayer::trackStarted);
        QSignalSpy reports(m_screen->playerView(), &PlayerView::timeLostChanged);
        list()->didSelectRow(row);
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 10000);
        QCoreApplication::processEvents(); // what the start has queued
        QVERIFY(!preparer()->preparedAudio());
        QVERIFY(!player()->nextTrack());
        reports.clear();
        QTRY_COMPARE_WITH_TIMEOUT(player()->nextTrack(), rowAudio(row + 1), 10000);
        QVERIFY(!reports.isEmpty()); // a position report came first
        first->setDuration(length);
    }

    // A change of what comes next before the pipeline takes the prepared track drops it and
    // prepares what comes next now; that is what plays on, without a stop.
    void aChangeBeforeTheHandOffPreparesAgain_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("repeat switched on: the same track") << "repeat on";
        QTest::newRow("repeat switched off: the next row") << "repeat off";
        QTest::newRow("the list shuffled") << "shuffle";
        QTest::newRow("another section shown") << "section";
        QTest::newRow("another track chosen") << "tap";
    }

    void aChangeBeforeTheHandOffPreparesAgain()
    {
        QFETCH(QString, change);
        const int row = longRow();
        const AudioPtr first = rowAudio(row);
        if (change == QLatin1String("repeat off")) {
            m_screen->playerView()->setRepeat(true);
        }
        QSignalSpy advanced(player(), &AudioPlayer::trackAdvanced);
        play(row);
        const AudioPtr before = change == QLatin1String("repeat off") ? first : rowAudio(row + 1);
        QTRY_COMPARE_WITH_TIMEOUT(player()->nextTrack(), before, 10000);

        AudioPtr expected;
        AudioPtr sounding = first; // the track whose end is awaited
        if (change == QLatin1String("repeat on")) {
            m_screen->playerView()->setRepeat(true);
            expected = first;
        } else if (change == QLatin1String("repeat off")) {
            m_screen->playerView()->setRepeat(false);
            expected = rowAudio(row + 1);
        } else if (change == QLatin1String("shuffle")) {
            const AudioList order = list()->logic()->list();
            m_screen->shuffle();
            QTRY_VERIFY(list()->logic()->list() != order && rowOf(first) >= 0 &&
                        rowAudio(0) != order->at(0));
            expected = rowAfterPlaying();
        } else if (change == QLatin1String("section")) {
            m_screen->menuDidSelectItem(MainViewController::SectionRecommends);
            QTRY_VERIFY(list()->count() > 0);
            expected = rowAfterPlaying();
        } else {
            const int other = longRow(row + 3);
            QVERIFY(other > row);
            play(other);
            sounding = rowAudio(other);
            expected = rowAudio(other + 1);
        }
        QVERIFY(expected);
        QTRY_COMPARE_WITH_TIMEOUT(preparer()->preparedAudio(), expected, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(player()->nextTrack(), expected, 10000);
        QSignalSpy rates(player()->player(), &MediaPlayer::rateChanged);
        QSignalSpy started(player(), &AudioPlayer::trackStarted);
        QTRY_COMPARE_WITH_TIMEOUT(advanced.size(), 1, 15000);
        QCOMPARE(advanced.at(0).at(0).value<AudioPtr>(), expected);
        // A new track starts (its notice, its status); the same one again does not.
        QCOMPARE(started.size(), expected == sounding ? 0 : 1);
        QCOMPARE(player()->audio(), expected);
        QCOMPARE(m_screen->playerView()->currentAudio(), expected);
        QCOMPARE(list()->selectedRow(), rowOf(expected));
        QVERIFY(player()->isPlay());
        QCOMPARE(rates.size(), 0); // never stopped
    }

    // Once the pipeline has taken the next track, a change no longer touches it; a track chosen
    // then starts as any chosen track does, and stays: the taken one does not take over.
    void aTrackChosenAfterTheHandOffPlays()
    {
        const int row = longRow();
        QSignalSpy taken(player(), &AudioPlayer::nextTrackTaken);
        play(row);
        QTRY_COMPARE_WITH_TIMEOUT(taken.size(), 1, 15000);
        const int other = longRow(row + 3);
        QVERIFY(other > row);
        const AudioPtr chosen = rowAudio(other);
        QSignalSpy started(player(), &AudioPlayer::trackStarted);
        list()->didSelectRow(other);
        // Its own item (the pipeline that took the next track may play it meanwhile).
        QTRY_VERIFY_WITH_TIMEOUT(
            !started.isEmpty() && started.last().at(0).value<AudioPtr>() == chosen, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(player()->audio() == chosen &&
                                     player()->player()->currentTime().seconds() > 1.5,
                                 15000);
        QVERIFY(player()->isPlay());
        QCOMPARE(m_screen->playerView()->currentAudio(), chosen);
        QCOMPARE(list()->selectedRow(), other);
        QCOMPARE(preparer()->preparedAudio(), rowAudio(other + 1));
    }

    // A prepared address that fails when the pipeline plays on with it, or that has expired
    // before the end: the end goes as it did before (the play order starts the next row, whose
    // address is asked for again) and the next row plays.
    void aFailedOrExpiredAddressFallsBack_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("its stream answers 500") << "fails";
        QTest::newRow("it has expired") << "expired";
    }

    void aFailedOrExpiredAddressFallsBack()
    {
        QFETCH(QString, how);
        if (how == QLatin1String("expired")) {
            preparer()->setMaxAddressAge(std::chrono::milliseconds(1));
        }
        const int row = longRow();
        const AudioPtr next = rowAudio(row + 1);
        QSignalSpy advanced(player(), &AudioPlayer::trackAdvanced);
        play(row);
        QTRY_COMPARE_WITH_TIMEOUT(player()->nextTrack(), next, 10000);
        const int asked = resolutionsOf(next);
        if (how == QLatin1String("fails")) {
            m_demo->setFaults({.stream500Count = 1});
        }
        QTRY_VERIFY_WITH_TIMEOUT(player()->audio() == next && player()->isPlay() &&
                                     player()->player()->isAudioFlowing(),
                                 20000);
        QCOMPARE(advanced.size(), 0);
        QVERIFY(resolutionsOf(next) > asked); // asked for again at the end
        QCOMPARE(m_screen->playerView()->currentAudio(), next);
        QCOMPARE(list()->selectedRow(), row + 1);
    }

    // Offline only downloaded rows play: the next downloaded one is prepared from its file
    // (nothing is asked of the network) and played on with; the rows between are skipped.
    void offlineTheNextDownloadIsPrepared()
    {
        int row = -1;
        for (int r = 0; r + 2 < list()->count(); ++r) {
            if (rowAudio(r)->duration() >= 4 && rowAudio(r + 2)->duration() >= 2) {
                row = r;
                break;
            }
        }
        QVERIFY(row >= 0);
        const AudioPtr first = rowAudio(row);
        const AudioPtr skipped = rowAudio(row + 1);
        const AudioPtr next = rowAudio(row + 2);
        storeDownload(first);
        storeDownload(next);
        QCOMPARE(skipped->state(), AudioState::None);
        goOffline();
        m_demo->clearRequestLog();
        QSignalSpy advanced(player(), &AudioPlayer::trackAdvanced);
        play(row);
        QTRY_COMPARE_WITH_TIMEOUT(player()->nextTrack(), next, 10000);
        QVERIFY(preparer()->preparedUrl().isLocalFile());
        QTRY_COMPARE_WITH_TIMEOUT(advanced.size(), 1, 15000);
        QCOMPARE(player()->audio(), next);
        QCOMPARE(list()->selectedRow(), row + 2);
        QCOMPARE(resolutionsOf(next) + resolutionsOf(skipped), 0);
        m_screen->stop();
        goOnline();
    }

    void cleanupTestCase()
    {
        m_screen.reset();
        m_demo->resetFaults();
    }
};

QTEST_MAIN(NextTrackTest)
#include "tst_next_track.moc"
