// The player engine with real decoding: what its delegate hears and when, around play
// requests, failures, seeking, interruptions, the end of a track and stop.

#include "PlaybackTestSupport.h"

#include "platform/AudioSession.h"
#include "playback/AudioPlayer.h"
#include "playback/MediaPlayer.h"
#include "playback/NowPlaying.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace tunebox;
using testsupport::RecordingDelegate;
using testsupport::TestHttpServer;

namespace {

struct Published
{
    AudioPtr audio;
    QString queue;
    bool onMain = true;
};
QMutex publishedMutex;
QVector<Published> published;

constexpr auto kPatternOptions =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;

void interrupt(quint32 state)
{
    AudioSession &session = AudioSession::instance();
    QVERIFY(session.listener());
    session.listener()(session.listenerClientData(), state);
}

} // namespace

class AudioPlayerTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    TestHttpServer m_http;
    std::unique_ptr<AudioPlayer> m_player;
    std::shared_ptr<RecordingDelegate> m_delegate;

    static int publishedCount()
    {
        QMutexLocker lock(&publishedMutex);
        return int(published.size());
    }
    QUrl file(const QString &name) const { return QUrl::fromLocalFile(m_dir.filePath(name)); }
    QUrl urlFor(const QString &where) const
    {
        if (where.startsWith(QLatin1Char('/'))) {
            return m_http.url(where);
        }
        if (where.startsWith(QLatin1String("file:"))) {
            return file(where.mid(5));
        }
        return QUrl(where);
    }
    static AudioPtr track(int aid, const QString &artist, const QString &title)
    {
        return std::make_shared<Audio>(aid, 5, artist, title, 3);
    }
    // Starts a long file and waits until it plays.
    void startLongTrack()
    {
        m_player->playWithUrl(file(QStringLiteral("tone20.mp3")), track(20, "A", "Long"));
        QTRY_COMPARE(m_delegate->stateEvents(), QStringList{"play"});
        QTRY_VERIFY(m_player->player()->isAudioFlowing());
        m_delegate->reset();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(testsupport::makeMp3(m_dir.filePath("tone3.mp3"), 3.0));
        QVERIFY(testsupport::makeMp3(m_dir.filePath("tone3b.mp3"), 3.0));
        QVERIFY(testsupport::makeMp3(m_dir.filePath("tone20.mp3"), 20.0));
        QVERIFY(testsupport::makeMp3(m_dir.filePath("short.mp3"), 1.2));
        QFile text(m_dir.filePath("notes.mp3"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(QByteArray("Plain text under an mp3 name.\n").repeated(300));
        text.close();
        const QByteArray mp3 = testsupport::readAll(m_dir.filePath("tone3.mp3"));
        m_http.setRoute("/ok.mp3", {200, "audio/mpeg", mp3});
        m_http.setRoute("/ok2.mp3", {200, "audio/mpeg", mp3});
        m_http.setRoute("/nolength.mp3", {200, "audio/mpeg", mp3, false});
        m_http.setRoute("/slow.mp3", {200, "audio/mpeg", mp3, true, 1500});
        m_http.setRoute(
            "/page.mp3",
            {200, "text/html", QByteArray("<html><body>Moved away</body></html>\n").repeated(50)});
        AudioPlayer::setStatusPublisher([](const AudioPtr &audio) {
            QMutexLocker lock(&publishedMutex);
            OperationQueue *queue = OperationQueue::current();
            published.append({audio, queue ? queue->label() : QString(), isMainThread()});
        });
    }

    void init()
    {
        m_player = std::make_unique<AudioPlayer>();
        m_delegate = std::make_shared<RecordingDelegate>();
        m_player->setDelegate(m_delegate);
        QMutexLocker lock(&publishedMutex);
        published.clear();
    }

    void cleanup()
    {
        QVERIFY2(!m_delegate->offMainThread, "the delegate was called off the main thread");
        m_player.reset();
    }

    void newEngineIsIdle()
    {
        QVERIFY(!m_player->player()->currentItem());
        QVERIFY(!m_player->audio());
        QVERIFY(!m_player->timer());
        QVERIFY(!m_player->isPlay());
        QVERIFY(!m_player->needPlayAfterInterrupted());
        QCOMPARE(m_player->dispatchQueue().label(), QStringLiteral("com.tunebox.PlayerQueue"));
        QCOMPARE(m_player->dispatchQueue().maxConcurrentOperationCount(), 1);
    }

    void playsAFileAndReportsTheTimeEverySecond()
    {
        const AudioPtr song = track(12, "Rock &amp; Roll", "Song");
        m_player->playWithUrl(file("tone20.mp3"), song);
        QCOMPARE(m_player->audio(), song);
        QVERIFY(!m_player->timer());
        QTRY_COMPARE(m_delegate->stateEvents(), QStringList{"play"});
        QVERIFY(m_player->isPlay());
        QVERIFY(m_player->timer());

        QTRY_VERIFY(m_delegate->times.size() >= 3);
        const auto &times = m_delegate->times;
        for (int i = 0; i < times.size(); ++i) {
            QVERIFY(qAbs(times[i].duration - 20.0) < 0.1);
            if (i > 0) {
                const double step = times[i].position - times[i - 1].position;
                QVERIFY2(step > 0.7 && step < 1.3, qPrintable(QString::number(step)));
            }
        }

        // The track went to the status publisher, on the engine's queue.
        {
            QMutexLocker lock(&publishedMutex);
            QCOMPARE(published.size(), 1);
            QCOMPARE(published[0].audio, song);
            QCOMPARE(published[0].queue, QStringLiteral("com.tunebox.PlayerQueue"));
            QVERIFY(!published[0].onMain);
        }

        // The media controls show its artist and title, entities decoded, its key and length.
        NowPlaying *center = NowPlaying::defaultCenter();
        QVERIFY(center);
        const QVariantMap expected{{NowPlaying::ArtistKey, "Rock & Roll"},
                                   {NowPlaying::TitleKey, "Song"},
                                   {NowPlaying::TrackKey, song->key()},
                                   {NowPlaying::DurationKey, double(song->duration())}};
        QCOMPARE(center->nowPlayingInfo(), expected);

        QSignalSpy infoChanges(center, &NowPlaying::nowPlayingInfoChanged);
        m_player->pause();
        QCOMPARE(m_delegate->stateEvents(), (QStringList{"play", "pause"}));
        QVERIFY(!m_player->isPlay());
        QVERIFY(!m_player->timer());
        m_player->play();
        QCOMPARE(m_delegate->stateEvents(), (QStringList{"play", "pause", "play"}));
        QVERIFY(m_player->timer());
        QVERIFY(m_player->isPlay());

        m_player->stop();
        QCOMPARE(m_delegate->stateEvents(), (QStringList{"play", "pause", "play", "pause"}));
        QVERIFY(!m_player->player()->currentItem());
        QVERIFY(!m_player->audio());
        QVERIFY(!m_player->timer());
        QVERIFY(!m_player->isPlay());
        QCOMPARE(infoChanges.size(), 0); // neither pause nor stop touch the media controls
    }

    void anUnplayableUrlEndsInNotPlaying_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("cause");
        QTest::newRow("missing file") << "file:gone.mp3"
                                      << "not found";
        QTest::newRow("text under an mp3 name") << "file:notes.mp3"
                                                << "text file";
        QTest::newRow("404") << "/nothing.mp3"
                             << "404";
        QTest::newRow("html page") << "/page.mp3"
                                   << "";
        QTest::newRow("other scheme") << "ftp://127.0.0.1/x.mp3"
                                      << "only file, http and https";
    }
    void anUnplayableUrlEndsInNotPlaying()
    {
        QFETCH(QString, where);
        QFETCH(QString, cause);
        const QString pattern = QStringLiteral("^AudioPlayer: cannot play .* \\(track 5_7\\): .*%1")
                                    .arg(QRegularExpression::escape(cause));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(pattern, kPatternOptions));
        m_player->playWithUrl(urlFor(where), track(7, "Nobody", "Nothing"));
        // The engine plays what it was given, hears the failure and says so (a 404 takes the
        // HTTP source a while to report, longer in a sanitized build).
        QTRY_COMPARE_WITH_TIMEOUT(m_delegate->stateEvents(), (QStringList{"play", "pause"}), 20000);
        QVERIFY(!m_player->isPlay());
        QVERIFY(!m_player->timer());
        QVERIFY(m_delegate->times.isEmpty());
        QCOMPARE(m_player->player()->currentItem()->status(), MediaPlayerItem::StatusFailed);

        // Trying again (the play button) fails the same way.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(pattern, kPatternOptions));
        m_player->play();
        QTRY_COMPARE(m_delegate->stateEvents(), (QStringList{"play", "pause", "play", "pause"}));
        QVERIFY(!m_player->isPlay());
        QVERIFY(!m_player->timer());
    }

    void aPlayRequestStopsTheReportsButNotTheSound()
    {
        startLongTrack();
        QTRY_VERIFY(!m_delegate->times.isEmpty());
        const MediaPlayerItemPtr old = m_player->player()->currentItem();

        m_player->playWithUrl(m_http.url("/slow.mp3"), track(3, "B", "Slow"));
        QVERIFY(!m_player->timer());
        const int reportsBefore = m_delegate->times.size();
        // The old track sounds on while the new one loads.
        QCOMPARE(m_player->player()->currentItem(), old);
        QVERIFY(m_player->isPlay());
        QVERIFY(m_player->player()->isAudioFlowing());

        QTRY_COMPARE_WITH_TIMEOUT(m_delegate->stateEvents(), QStringList{"play"}, 10000);
        QVERIFY(m_player->player()->currentItem() != old);
        QCOMPARE(m_player->player()->currentItem()->asset()->url(), m_http.url("/slow.mp3"));
        // Not one report came between the request and the new track's start.
        QCOMPARE(m_delegate->events.mid(reportsBefore), QStringList{"play"});
    }

    void reportsWaitUntilTheLengthIsKnown()
    {
        // A stream with no length: the parser cannot tell how long it lasts before its end.
        m_player->playWithUrl(m_http.url("/nolength.mp3"), track(4, "C", "Endless"));
        QTRY_COMPARE(m_delegate->stateEvents(), QStringList{"play"});
        QVERIFY(m_player->timer());
        QTRY_VERIFY(m_player->player()->currentTime().seconds() > 2.2); // two ticks went by
        QVERIFY(m_delegate->times.isEmpty());
        QVERIFY(!m_player->player()->currentItem()->duration().isValid());
    }

    void seekingGoesToTheNearestWholeSecond_data()
    {
        QTest::addColumn<float>("target");
        QTest::addColumn<double>("expected");
        QTest::addColumn<bool>("playing");
        QTest::newRow("12.6 while paused") << 12.6f << 13.0 << false;
        QTest::newRow("12.4 while paused") << 12.4f << 12.0 << false;
        QTest::newRow("0.4 to the start") << 0.4f << 0.0 << false;
        QTest::newRow("0 while playing") << 0.0f << 0.0 << true;
        QTest::newRow("7.5 while playing") << 7.5f << 8.0 << true;
        QTest::newRow("before the start") << -3.0f << 0.0 << false;
    }
    void seekingGoesToTheNearestWholeSecond()
    {
        QFETCH(float, target);
        QFETCH(double, expected);
        QFETCH(bool, playing);
        startLongTrack();
        // Away from every target first, so that a seek that does nothing cannot pass.
        m_player->player()->seekToTime(MediaTime::makeWithSeconds(10.0, 1));
        QTRY_VERIFY(m_player->player()->currentTime().seconds() >= 9.95);
        if (!playing) {
            m_player->pause();
        }
        const std::shared_ptr<MainLoopTimer> timer = m_player->timer();
        m_delegate->reset();

        m_player->seekTo(target);
        const double slack = playing ? 0.6 : 0.05;
        QTRY_VERIFY2(m_player->player()->currentTime().seconds() >= expected - 0.05 &&
                         m_player->player()->currentTime().seconds() <= expected + slack,
                     qPrintable(QString::number(m_player->player()->currentTime().seconds())));
        // Nothing else moves.
        QCOMPARE(m_player->isPlay(), playing);
        QCOMPARE(m_player->timer(), timer);
        QCOMPARE(m_delegate->stateEvents(), QStringList{});
    }

    void interruptions_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("heard");
        QTest::addColumn<bool>("playingAfter");
        QTest::addColumn<bool>("flagAfter");
        QTest::newRow("while playing: pause, then resume")
            << QStringList{"begin", "end"} << QStringList{"pause", "play"} << true << true;
        QTest::newRow("the flag outlives the resume")
            << QStringList{"begin", "end", "begin", "end"}
            << QStringList{"pause", "play", "pause", "play"} << true << true;
        QTest::newRow("while paused by the user: stays paused")
            << QStringList{"pause", "begin", "end"} << QStringList{"pause", "pause"} << false
            << false;
        QTest::newRow("a user pause cancels the resume")
            << QStringList{"begin", "pause", "end"} << QStringList{"pause", "pause"} << false
            << false;
        QTest::newRow("unknown states are ignored") << QStringList{"7", "begin", "42", "end"}
                                                    << QStringList{"pause", "play"} << true << true;
    }
    void interruptions()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, heard);
        QFETCH(bool, playingAfter);
        QFETCH(bool, flagAfter);
        startLongTrack();
        for (const QString &step : steps) {
            if (step == QLatin1String("begin")) {
                interrupt(kAudioSessionBeginInterruption);
            } else if (step == QLatin1String("end")) {
                interrupt(kAudioSessionEndInterruption);
            } else if (step == QLatin1String("pause")) {
                m_player->pause();
            } else {
                interrupt(step.toUInt());
            }
        }
        QCOMPARE(m_delegate->stateEvents(), heard);
        QCOMPARE(m_player->isPlay(), playingAfter);
        QCOMPARE(bool(m_player->timer()), playingAfter);
        QCOMPARE(m_player->needPlayAfterInterrupted(), flagAfter);
    }

    void theSoundServersCorkIsAnInterruption()
    {
        startLongTrack();
        GstElement *pipeline = m_player->player()->currentItem()->pipelineElement();
        gst_element_post_message(
            pipeline, gst_message_new_request_state(GST_OBJECT(pipeline), GST_STATE_PAUSED));
        QTRY_COMPARE(m_delegate->stateEvents(), QStringList{"pause"});
        QVERIFY(!m_player->isPlay());
        QVERIFY(m_player->needPlayAfterInterrupted());
        gst_element_post_message(
            pipeline, gst_message_new_request_state(GST_OBJECT(pipeline), GST_STATE_PLAYING));
        QTRY_COMPARE(m_delegate->stateEvents(), (QStringList{"pause", "play"}));
        QVERIFY(m_player->isPlay());
        QTRY_VERIFY(m_player->player()->isAudioFlowing());
    }

    void theEndOfATrackIsReportedOnce()
    {
        m_player->playWithUrl(file("short.mp3"), track(1, "D", "Short"));
        QTRY_COMPARE(m_delegate->ends, QVector<bool>{false});
        QVERIFY(!m_player->timer());
        QVERIFY(!m_player->isPlay());
        QCOMPARE(m_delegate->stateEvents(), (QStringList{"play", "next:no"}));
        // The finished item stays current.
        QVERIFY(m_player->player()->currentItem());

        // The next request is the point by which a second report would have come.
        m_player->playWithUrl(file("tone3.mp3"), track(2, "D", "Next"));
        QTRY_COMPARE(m_delegate->stateEvents(), (QStringList{"play", "next:no", "play"}));
        QCOMPARE(m_delegate->ends, QVector<bool>{false});
    }

    void repeatingSeeksToTheStartAndPlays()
    {
        m_player->playWithUrl(file("short.mp3"), track(1, "D", "Short"));
        QTRY_COMPARE(m_delegate->ends.size(), 1);
        m_player->seekTo(0);
        m_player->play();
        QTRY_COMPARE_WITH_TIMEOUT(m_delegate->ends.size(), 2, 8000);
        QCOMPARE(m_delegate->stateEvents(), (QStringList{"play", "next:no", "play", "next:no"}));
    }

    void stopBeforeAnythingLoadedStillSaysNo()
    {
        m_player->stop();
        m_player->pause();
        m_player->clear();
        QCOMPARE(m_delegate->stateEvents(), (QStringList{"pause", "pause"}));
        QVERIFY(!m_player->isPlay());
    }

    void onlyTheLatestRequestPlays_data()
    {
        QTest::addColumn<bool>("thenStop");
        QTest::newRow("a later track wins over an earlier slow one") << false;
        QTest::newRow("stop cancels a loading track") << true;
    }
    void onlyTheLatestRequestPlays()
    {
        QFETCH(bool, thenStop);
        const int answeredBefore = m_http.answered("/slow.mp3");
        m_player->playWithUrl(m_http.url("/slow.mp3"), track(3, "B", "Slow"));
        if (thenStop) {
            m_player->stop();
            QCOMPARE(m_delegate->stateEvents(), QStringList{"pause"});
        } else {
            m_player->playWithUrl(file("tone20.mp3"), track(20, "A", "Long"));
            QTRY_COMPARE(m_delegate->stateEvents(), QStringList{"play"});
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_http.answered("/slow.mp3"), answeredBefore + 1, 10000);
        // Asserting that something does not happen needs a little time after its cause.
        QTest::qWait(800);
        QCOMPARE(m_delegate->stateEvents(), thenStop ? QStringList{"pause"} : QStringList{"play"});
        if (thenStop) {
            QVERIFY(!m_player->player()->currentItem());
            QVERIFY(!m_player->isPlay());
        } else {
            QCOMPARE(m_player->player()->currentItem()->asset()->url(), file("tone20.mp3"));
        }
        // Every request still went to the status publisher.
        QMutexLocker lock(&publishedMutex);
        QCOMPARE(published.size(), thenStop ? 1 : 2);
    }

    // A pause that comes while the next track loads (a media key right after "previous")
    // holds that track: it loads paused, and play starts it.
    void aPauseWhileTheNextTrackLoadsHoldsIt()
    {
        startLongTrack();
        const int answeredBefore = m_http.answered("/slow.mp3");
        m_player->playWithUrl(m_http.url("/slow.mp3"), track(3, "B", "Slow"));
        QVERIFY(m_player->isPlay()); // the long track still sounds while the next one loads
        m_player->pause();
        QVERIFY(!m_player->isPlay());
        QTRY_COMPARE_WITH_TIMEOUT(m_http.answered("/slow.mp3"), answeredBefore + 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_player->player()->currentItem()->asset()->url(),
                                  m_http.url("/slow.mp3"), 10000);
        QTest::qWait(500);
        QVERIFY(!m_player->isPlay());
        QCOMPARE(m_delegate->stateEvents(), (QStringList{"pause", "pause"}));
        NowPlaying *center = NowPlaying::defaultCenter();
        QVERIFY(center);
        QCOMPARE(center->playbackStatus(), NowPlaying::Paused);
        m_player->play();
        QVERIFY(m_player->isPlay());
        QTRY_VERIFY_WITH_TIMEOUT(m_player->player()->isAudioFlowing(), 10000);
    }

    void theMediaControlsFollowTheItemThatBecameCurrent()
    {
        NowPlaying *center = NowPlaying::defaultCenter();
        QVERIFY(center);
        m_player->playWithUrl(file("tone20.mp3"), track(20, "First Artist", "First"));
        QTRY_COMPARE(center->nowPlayingInfo().value(NowPlaying::TitleKey).toString(),
                     QStringLiteral("First"));
        m_player->playWithUrl(m_http.url("/slow.mp3"), track(3, "Second Artist", "Second"));
        QCOMPARE(center->nowPlayingInfo().value(NowPlaying::TitleKey).toString(),
                 QStringLiteral("First")); // still loading
        QTRY_COMPARE_WITH_TIMEOUT(center->nowPlayingInfo().value(NowPlaying::TitleKey).toString(),
                                  QStringLiteral("Second"), 10000);
        QCOMPARE(center->nowPlayingInfo().value(NowPlaying::ArtistKey).toString(),
                 QStringLiteral("Second Artist"));
        QCOMPARE(m_delegate->stateEvents(), (QStringList{"play", "play"}));
    }

    // Playing on without a gap: the next track set while one plays is taken by the pipeline
    // before the end and sounds on its heels. The engine never stops in between: the delegate
    // hears no pause and no end, the rate never drops, and the position starts again near 0
    // for the new track, whose record, item and now-playing text take over when it sounds.
    void theNextTrackFollowsWithoutAStop_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("file to file") << "file:tone3.mp3"
                                      << "file:tone3b.mp3";
        QTest::newRow("stream to stream") << "/ok.mp3"
                                          << "/ok2.mp3";
        QTest::newRow("file to stream") << "file:tone3.mp3"
                                        << "/ok2.mp3";
        QTest::newRow("the same address again (repeat)") << "file:tone3.mp3"
                                                         << "file:tone3.mp3";
    }

    void theNextTrackFollowsWithoutAStop()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        NowPlaying *center = NowPlaying::defaultCenter();
        QVERIFY(center);
        const AudioPtr a = track(1, "First Artist", "First");
        const AudioPtr b = first == second ? a : track(2, "Second Artist", "Second");
        QSignalSpy rates(m_player->player(), &MediaPlayer::rateChanged);
        QSignalSpy taken(m_player.get(), &AudioPlayer::nextTrackTaken);
        QSignalSpy advanced(m_player.get(), &AudioPlayer::trackAdvanced);
        QSignalSpy started(m_player.get(), &AudioPlayer::trackStarted);
        m_player->playWithUrl(urlFor(first), a);
        QTRY_VERIFY_WITH_TIMEOUT(m_player->player()->isAudioFlowing(), 10000);
        m_player->setNextTrack(urlFor(second), b);
        QCOMPARE(m_player->nextTrack(), b);

        QTRY_COMPARE_WITH_TIMEOUT(taken.size(), 1, 10000);
        QCOMPARE(taken.at(0).at(0).value<AudioPtr>(), b);
        QVERIFY(!m_player->nextTrack());
        QCOMPARE(m_player->handedTrack(), b);
        QCOMPARE(m_player->audio(), a); // not sounding yet
        QCOMPARE(advanced.size(), 0);

        QSignalSpy seeked(center, &NowPlaying::seeked);
        QTRY_COMPARE_WITH_TIMEOUT(advanced.size(), 1, 10000);
        QCOMPARE(advanced.at(0).at(0).value<AudioPtr>(), b);
        if (b == a) {
            // The same track again is no new track: no start (no notice, no status), but the
            // media controls hear of the jump to its start.
            QCOMPARE(started.size(), 1);
            QCOMPARE(seeked.size(), 1);
            QCOMPARE(seeked.at(0).at(0).toDouble(), 0.0);
        } else {
            QCOMPARE(started.size(), 2);
            QCOMPARE(started.at(1).at(0).value<AudioPtr>(), b);
            QCOMPARE(seeked.size(), 0);
        }
        // The status follows the track that sounds, from the engine's queue.
        QTRY_COMPARE(publishedCount(), b == a ? 1 : 2);
        {
            QMutexLocker lock(&publishedMutex);
            QCOMPARE(published.last().audio, b);
            QCOMPARE(published.last().queue, AudioPlayer::queueLabel());
        }
        QCOMPARE(m_player->audio(), b);
        QVERIFY(!m_player->handedTrack());
        QCOMPARE(m_player->player()->currentItem()->asset()->url(), urlFor(second));
        QVERIFY(m_player->isPlay());
        // From the start again, not on from the 3 s of the track before (this thread may hear
        // of the start late on a busy machine).
        const double position = m_player->player()->currentTime().seconds();
        QVERIFY2(position >= 0 && position < 1.5, qPrintable(QString::number(position)));
        QCOMPARE(center->nowPlayingInfo().value(NowPlaying::TitleKey).toString(), b->title());
        QCOMPARE(center->playbackStatus(), NowPlaying::Playing);
        // Reports go on for the new track with its length.
        m_delegate->times.clear();
        QTRY_VERIFY_WITH_TIMEOUT(!m_delegate->times.isEmpty(), 5000);
        QVERIFY(m_delegate->times.last().position < 2.5);
        QVERIFY(qAbs(m_delegate->times.last().duration - 3.0) < 0.3);
        // Then it ends as any track: the first and only end the delegate hears.
        QTRY_COMPARE_WITH_TIMEOUT(m_delegate->stateEvents(), (QStringList{"play", "next:no"}),
                                  10000);
        QCOMPARE(rates.size(), 2); // 1 at the start, 0 at the very end
        QCOMPARE(rates.at(0).at(0).toDouble(), 1.0);
    }

    // What keeps the next track from being played on with: it was withdrawn, replaced, or its
    // address expired before the pipeline asked for it. The end then comes as always. Withdrawn
    // just as the pipeline took it (before this thread heard of it), the pipeline plays it on,
    // but the engine takes the track that sounded to have ended when it starts: the end is
    // reported then, not at the end of the withdrawn one (20 s later).
    void aNextTrackNotHandedLetsTheTrackEnd_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("withdrawn") << "withdrawn";
        QTest::newRow("expired") << "expired";
        QTest::newRow("replaced by a play request") << "play request";
        QTest::newRow("withdrawn as the pipeline took it") << "withdrawn as taken";
    }

    void aNextTrackNotHandedLetsTheTrackEnd()
    {
        QFETCH(QString, how);
        QSignalSpy advanced(m_player.get(), &AudioPlayer::trackAdvanced);
        const AudioPtr a = track(1, "A", "First");
        const AudioPtr b = track(2, "B", "Second");
        m_player->playWithUrl(file("tone3.mp3"), a);
        QTRY_VERIFY_WITH_TIMEOUT(m_player->player()->isAudioFlowing(), 10000);
        if (how == QLatin1String("expired")) {
            m_player->setNextTrack(file("tone20.mp3"), b, std::chrono::steady_clock::now());
        } else {
            m_player->setNextTrack(file("tone20.mp3"), b);
        }
        QCOMPARE(m_player->player()->nextUrl(), file("tone20.mp3"));
        const AudioPtr last = how == QLatin1String("play request") ? track(3, "C", "Third") : a;
        if (how == QLatin1String("withdrawn")) {
            m_player->setNextTrack({}, nullptr);
            QVERIFY(!m_player->nextTrack());
            QVERIFY(m_player->player()->nextUrl().isEmpty());
        } else if (how == QLatin1String("play request")) {
            m_player->playWithUrl(file("short.mp3"), last);
            QVERIFY(!m_player->nextTrack());
        } else if (how == QLatin1String("withdrawn as taken")) {
            // This thread does not run its events until the pipeline has taken the address
            // (on its streaming thread); then the withdrawal comes before the notice of it.
            QElapsedTimer limit;
            limit.start();
            while (!m_player->player()->nextUrl().isEmpty() && limit.elapsed() < 10000) {
                QThread::msleep(2);
            }
            QVERIFY(m_player->player()->nextUrl().isEmpty());
            m_player->setNextTrack({}, nullptr);
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_delegate->ends.size(), 1, 10000);
        QCOMPARE(advanced.size(), 0);
        QCOMPARE(m_player->audio(), last);
        QVERIFY(!m_player->handedTrack());
    }

    // A next address that cannot be played (expired at the server, refused, not audio) once
    // the pipeline took it: the engine reports the end of the track that sounded, once, so
    // that its owner starts the next one as it would have without the hand-off.
    void aFailingNextAddressEndsTheTrackAsAlways()
    {
        QSignalSpy advanced(m_player.get(), &AudioPlayer::trackAdvanced);
        QSignalSpy taken(m_player.get(), &AudioPlayer::nextTrackTaken);
        const AudioPtr a = track(1, "A", "First");
        m_player->playWithUrl(file("tone3.mp3"), a);
        QTRY_VERIFY_WITH_TIMEOUT(m_player->player()->isAudioFlowing(), 10000);
        m_player->setNextTrack(m_http.url("/gone.mp3"), track(2, "B", "Second"));
        QTRY_COMPARE_WITH_TIMEOUT(taken.size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_delegate->stateEvents(), (QStringList{"play", "next:no"}),
                                  10000);
        QCOMPARE(advanced.size(), 0);
        QCOMPARE(m_player->audio(), a);
        QVERIFY(!m_player->handedTrack());
        QVERIFY(!m_player->isPlay());
        // A new request plays as always.
        m_player->playWithUrl(file("short.mp3"), track(3, "C", "Third"));
        QTRY_VERIFY_WITH_TIMEOUT(m_player->player()->isAudioFlowing(), 10000);
        QCOMPARE(m_delegate->ends.size(), 1);
    }
};

QTEST_MAIN(AudioPlayerTest)
#include "tst_audioplayer.moc"
