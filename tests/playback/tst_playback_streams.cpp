// Streams from the demo server over real HTTP: what the engine's delegate hears for a whole
// stream and for the server's faults.

#include "DemoServerFixture.h"
#include "PlaybackTestSupport.h"

#include "playback/AudioPlayer.h"
#include "playback/MediaPlayer.h"

#include <QtTest>

using namespace tunebox;

// Registers DemoFaults with the meta-type system so that it can sit in a QTest data column and
// come back out through QFETCH.
Q_DECLARE_METATYPE(demo::DemoFaults)

class PlaybackStreamsTest : public QObject
{
    Q_OBJECT

private:
    // One server for every row of the test; each row sets its own faults before it plays.
    DemoServerFixture m_demo;

private slots:
    // Every row streams from this server, so the whole test stops here if the server failed to
    // start.
    void initTestCase() { QVERIFY(m_demo.isRunning()); }

    // Rows that end in "next:no" expect the track to play through; rows that end in "pause" expect
    // a failure and a logged warning that ends with the cause.
    void streams_data()
    {
        // Which of the own tracks that last two seconds or more; -1: one the server lacks.
        QTest::addColumn<int>("trackIndex");
        QTest::addColumn<demo::DemoFaults>("faults");
        QTest::addColumn<QStringList>("heard");
        QTest::addColumn<QString>("cause"); // of the logged failure, empty when it plays

        QTest::newRow("whole stream plays to its end")
            << 0 << demo::DemoFaults{} << QStringList{"play", "next:no"} << QString();
        QTest::newRow("a slow stream plays to its end")
            << 1 << demo::DemoFaults{.streamBytesPerSecond = 48000}
            << QStringList{"play", "next:no"} << QString();
        // The stream breaks once after 6000 bytes, yet the row expects the same events as an
        // unbroken stream.
        QTest::newRow("cut short once: the source asks for the rest")
            << 2 << demo::DemoFaults{.streamCutCount = 1, .streamCutAfterBytes = 6000}
            << QStringList{"play", "next:no"} << QString();
        QTest::newRow("answered 500") << 3 << demo::DemoFaults{.stream500Count = 1}
                                      << QStringList{"play", "pause"} << QStringLiteral("500");
        // The cause is empty here, so the warning pattern's tail becomes ".*" and any reason after
        // the track is accepted.
        QTest::newRow("connection dropped")
            << 4 << demo::DemoFaults{.dropCount = -1} << QStringList{"play", "pause"} << QString();
        QTest::newRow("unknown track")
            << -1 << demo::DemoFaults{} << QStringList{"play", "pause"} << QStringLiteral("404");
    }
    void streams()
    {
        QFETCH(int, trackIndex);
        QFETCH(demo::DemoFaults, faults);
        QFETCH(QStringList, heard);
        QFETCH(QString, cause);

        // Long enough for a report of the one-second timer.
        std::vector<demo::DemoTrack> tracks;
        // Keeps only tracks of two seconds or more, so each stream that plays lasts long enough
        // for at least one timer report.
        for (const demo::DemoTrack &t : m_demo.server().ownTracks()) {
            if (t.duration >= 2) {
                tracks.push_back(t);
            }
        }
        // A row's index must exist among the kept tracks; -1 always passes this check.
        QVERIFY(trackIndex < int(tracks.size()));
        // Index -1 builds a track with identifiers 999999, empty texts and length 0, and the 404
        // row expects the server not to know it.
        const demo::DemoTrack track =
            trackIndex >= 0 ? tracks[trackIndex] : demo::DemoTrack{999999, 999999, "", "", 0, 0};
        // The faults are set before the player exists, so the first request already meets them.
        m_demo.setFaults(faults);
        const bool fails = heard.last() == QLatin1String("pause");
        if (fails) {
            QTest::ignoreMessage(
                QtWarningMsg,
                QRegularExpression(QStringLiteral("^AudioPlayer: cannot play .*/stream/%1\\.mp3 "
                                                  "\\(track %1\\): .*%2")
                                       .arg(track.key(), cause),
                                   QRegularExpression::DotMatchesEverythingOption));
        }

        AudioPlayer player;
        auto delegate = std::make_shared<testsupport::RecordingDelegate>();
        player.setDelegate(delegate);
        player.playWithUrl(m_demo.url(QStringLiteral("/stream/%1.mp3").arg(track.key())),
                           std::make_shared<Audio>(track.aid, track.owner_id, track.artist,
                                                   track.title, track.duration));
        // Waits up to 30 seconds for the exact event list, which leaves room for the throttled
        // stream.
        QTRY_COMPARE_WITH_TIMEOUT(delegate->stateEvents(), heard, 30000);
        m_demo.resetFaults();
        // After the end or the failure the player is stopped, its timer is gone, and every
        // delegate call came on the main thread.
        QVERIFY(!player.isPlay());
        QVERIFY(!player.timer());
        QVERIFY(!delegate->offMainThread);
        if (fails) {
            // A failed stream makes no time reports.
            QVERIFY(delegate->times.isEmpty());
            return;
        }
        // The reports carried the track's length, and the position went to the end.
        QVERIFY(!delegate->times.isEmpty());
        for (const auto &t : std::as_const(delegate->times)) {
            QVERIFY2(qAbs(t.duration - track.duration) < 0.3,
                     qPrintable(QStringLiteral("%1 for %2").arg(t.duration).arg(track.duration)));
        }
        // A position within 0.3 s of the track's length shows that the slow and the broken streams
        // still reached the end.
        QVERIFY(player.player()->currentTime().seconds() > track.duration - 0.3);
    }
};

QTEST_MAIN(PlaybackStreamsTest)
#include "tst_playback_streams.moc"
