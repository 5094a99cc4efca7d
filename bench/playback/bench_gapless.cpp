// The gap between two tracks: wall time from the last buffer of one track to the first buffer
// of the next reaching the audio sink (a synchronised fakesink's handoff), when a track ends
// by itself and the play order starts the next row. For a pair of rows streamed from the demo
// server and a pair of downloaded rows, with the next track prepared and played on in the same
// pipeline, against the end as it went before (end of stream, the play order, the address,
// a new pipeline) in the same run, the two alternating.
//
//   ./build/bench/playback/bench_gapless [runs]
//
// A gap played on without a stop is about the length of the last buffer of the first track
// (one MP3 frame, 26 ms), which the sink holds for its time; the output shows that too.

#include "platform/Preferences.h"
#include "playback/NextTrackPreparer.h"
#include "ui/FullListTableView.h"
#include "ui/MainViewController.h"

#include "../support/BenchResult.h"
#include "../support/PlaybackBench.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace tunebox;
using benchsupport::median;
using benchsupport::printRuns;
using benchsupport::SinkBuffers;
using benchsupport::waitMs;

namespace {

constexpr int kLatencyMs = 100;

struct Gap
{
    double ms = -1;           // last buffer of the first track to the first of the next
    double lastBufferMs = -1; // the length of that last buffer
};

// Plays the row and waits for the next one to sound; the gap between them.
Gap measure(MainViewController &screen, int row, bool prepared)
{
    screen.stop();
    waitMs(700); // the last pipeline has paused; the tap stands alone
    screen.nextTrackPreparer()->setEnabled(prepared);
    SinkBuffers &sink = SinkBuffers::instance();
    sink.clear();
    screen.tableDidPlay(screen.fullList()->findAudioByRow(row));
    if (!benchsupport::spinUntil([&] { return !sink.gapsMs().isEmpty(); }, 30000)) {
        return {};
    }
    const QVector<SinkBuffers::Buffer> buffers = sink.buffers();
    Gap gap;
    for (int i = 1; i < buffers.size(); ++i) {
        if (buffers[i].startsStream) {
            gap.ms = (buffers[i].wallNs - buffers[i - 1].wallNs) / 1e6;
            gap.lastBufferMs = buffers[i - 1].durationNs / 1e6;
            break;
        }
    }
    screen.stop();
    return gap;
}

// The first row from which two rows of at least minSeconds follow, of the kind wanted
// (downloaded or not).
int pairOfRows(FullListTableView &list, int from, bool downloaded, int minSeconds)
{
    for (int row = from; row + 1 < list.count(); ++row) {
        const AudioPtr a = list.findAudioByRow(row);
        const AudioPtr b = list.findAudioByRow(row + 1);
        const auto fits = [&](const AudioPtr &t) {
            return t && t->duration() >= minSeconds &&
                   (t->state() == AudioState::Saved) == downloaded;
        };
        if (fits(a) && fits(b)) {
            return row;
        }
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("TUNEBOX_AUDIO_SINK", benchsupport::kHandoffSink);
    QTemporaryDir home;
    qputenv("TUNEBOX_HOME", home.path().toUtf8());
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    if (!SinkBuffers::instance().install()) {
        std::fprintf(stderr, "the sink's handoff signal cannot be watched\n");
        return 1;
    }

    demo::DemoOptions options;
    options.maxDurationSeconds = 6; // tracks of 1 to 6 s
    benchsupport::SignedInDemo demo(options);
    if (!demo.ok()) {
        std::fprintf(stderr, "the demo server did not start\n");
        return 1;
    }
    UserLogic::instance().currentUser().setBool(QStringLiteral("repeat"), false);
    UserLogic::instance().currentUser().setBool(QStringLiteral("autosave"), false);
    // Two downloaded tracks next to each other among the own rows.
    const auto &own = demo.server().ownTracks();
    int storedFrom = -1;
    for (int i = 0; i + 1 < int(own.size()); ++i) {
        if (own[i].duration >= 3 && own[i + 1].duration >= 3) {
            storedFrom = i;
            break;
        }
    }
    if (storedFrom < 0 || !demo.storeDownload(own[storedFrom]) ||
        !demo.storeDownload(own[storedFrom + 1])) {
        std::fprintf(stderr, "the downloaded tracks could not be stored\n");
        return 1;
    }

    MainViewController screen;
    screen.menuDidSelectItem(MainViewController::SectionAll);
    FullListTableView &list = *screen.fullList();
    benchsupport::spinUntil([&] {
        const AudioPtr a = list.findAudioByRow(storedFrom + 1);
        return list.count() > storedFrom + 2 && a && a->state() == AudioState::Saved;
    });
    const int fileRow = pairOfRows(list, 0, true, 3);
    const int streamRow = pairOfRows(list, 0, false, 3);
    if (fileRow < 0 || streamRow < 0) {
        std::fprintf(stderr, "no pair of rows to play (%d rows)\n", list.count());
        return 1;
    }
    // The first start of a kind loads what its pipeline plugs; not measured.
    measure(screen, streamRow, true);
    measure(screen, fileRow, true);

    QVector<double> streamOurs, streamBefore, fileOurs, fileBefore, slowOurs, slowBefore,
        lastBuffers;
    for (int i = 0; i < runs; ++i) {
        const Gap a = measure(screen, streamRow, true);
        const Gap b = measure(screen, streamRow, false);
        const Gap c = measure(screen, fileRow, true);
        const Gap d = measure(screen, fileRow, false);
        // A network farther away than loopback: every answer of the server comes 100 ms late.
        demo.server().setFaults({.latencyMs = kLatencyMs});
        const Gap e = measure(screen, streamRow, true);
        const Gap f = measure(screen, streamRow, false);
        demo.server().setFaults({});
        streamOurs << a.ms;
        streamBefore << b.ms;
        fileOurs << c.ms;
        fileBefore << d.ms;
        slowOurs << e.ms;
        slowBefore << f.ms;
        lastBuffers << a.lastBufferMs << c.lastBufferMs << e.lastBufferMs;
    }
    std::printf("sink: %s, %d runs each, medians\n",
                qPrintable(MediaPlayer::audioSinkDescription()), runs);
    std::printf("streamed    gap %7.1f ms   the end as before %7.1f ms\n", median(streamOurs),
                median(streamBefore));
    std::printf("downloaded  gap %7.1f ms   the end as before %7.1f ms\n", median(fileOurs),
                median(fileBefore));
    std::printf("streamed, %d ms latency  gap %7.1f ms   the end as before %7.1f ms\n", kLatencyMs,
                median(slowOurs), median(slowBefore));
    std::printf("the last buffer of the first track lasts %.1f ms (median)\n", median(lastBuffers));
    printRuns("streamed runs", streamOurs);
    printRuns("streamed runs, the end as before", streamBefore);
    printRuns("streamed runs, 100 ms latency", slowOurs);
    printRuns("streamed runs, 100 ms latency, the end as before", slowBefore);
    printRuns("downloaded runs", fileOurs);
    printRuns("downloaded runs, the end as before", fileBefore);
    benchsupport::printResult("gap to the next track, streamed (median)", median(streamOurs),
                              median(streamBefore), "ms",
                              "end of stream, play order, address, new pipeline");
    benchsupport::printResult("gap to the next track, streamed, 100 ms latency (median)",
                              median(slowOurs), median(slowBefore), "ms",
                              "the same, each server answer 100 ms late");
    benchsupport::printResult("gap to the next track, downloaded (median)", median(fileOurs),
                              median(fileBefore), "ms", "end of stream, play order, new pipeline");
    return 0;
}
