// From a tap on a row (the main screen's tableDidPlay) to the first buffer rendered at the audio
// sink, for a track streamed from the demo server and for a downloaded one, against the start
// as it was (every stream address waited 0.5 s, the engine started after the panel's 0.2 s
// slide-in) in the same run, the two alternating.
//
//   ./build/bench/playback/bench_click_to_sound [runs]
//
// The sink is "fakesink sync=true signal-handoffs=true"; its handoff signal marks a rendered
// buffer. Each tap stands alone: the taps are more than half a second apart.

#include "playback/MediaPlayer.h"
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

// One tap: milliseconds from the tap to the first rendered buffer; -1 when none came.
double tapToSound(MainViewController &screen, const AudioPtr &audio, bool fixedWaits)
{
    screen.stop();
    waitMs(700); // the last pipeline has paused; the tap stands alone
    screen.setFixedStartWaits(fixedWaits);
    SinkBuffers &sink = SinkBuffers::instance();
    sink.clear();
    const qint64 tapped = sink.now();
    screen.tableDidPlay(audio);
    benchsupport::spinUntil([&] { return sink.firstWallNs() >= 0; });
    const qint64 at = sink.firstWallNs();
    return at < 0 ? -1 : (at - tapped) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("TUNEBOX_AUDIO_SINK", benchsupport::kHandoffSink);
    QTemporaryDir home;
    qputenv("TUNEBOX_HOME", home.path().toUtf8());
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    if (!SinkBuffers::instance().install()) {
        std::fprintf(stderr, "the sink's handoff signal cannot be watched\n");
        return 1;
    }

    benchsupport::SignedInDemo demo;
    if (!demo.ok()) {
        std::fprintf(stderr, "the demo server did not start\n");
        return 1;
    }
    const demo::DemoTrack &streamed = demo.server().ownTracks().at(0);
    demo.server().trackMp3(streamed); // encoded once, before the clock runs
    const AudioPtr stored = demo.storeDownload(demo.server().ownTracks().at(1));
    if (!stored) {
        std::fprintf(stderr, "the downloaded track could not be stored\n");
        return 1;
    }

    MainViewController screen;
    const AudioPtr stream = benchsupport::SignedInDemo::record(streamed);
    // The first start of a kind loads what its pipeline plugs; not measured.
    tapToSound(screen, stream, false);
    tapToSound(screen, stored, false);

    QVector<double> streamNow, streamFixed, fileNow, fileFixed;
    for (int i = 0; i < runs; ++i) {
        streamNow << tapToSound(screen, stream, false);
        streamFixed << tapToSound(screen, stream, true);
        fileNow << tapToSound(screen, stored, false);
        fileFixed << tapToSound(screen, stored, true);
    }
    screen.stop();
    std::printf("sink: %s, %d runs each, medians\n",
                qPrintable(MediaPlayer::audioSinkDescription()), runs);
    std::printf("stream      tap to first buffer %7.1f ms   with the fixed waits %7.1f ms\n",
                median(streamNow), median(streamFixed));
    std::printf("downloaded  tap to first buffer %7.1f ms   with the fixed waits %7.1f ms\n",
                median(fileNow), median(fileFixed));
    printRuns("stream runs", streamNow);
    printRuns("stream runs, fixed waits", streamFixed);
    printRuns("downloaded runs", fileNow);
    printRuns("downloaded runs, fixed waits", fileFixed);
    benchsupport::printResult("tap to sound, streamed row (median)", median(streamNow),
                              median(streamFixed), "ms",
                              "the same with the fixed 0.5 s and 0.2 s waits");
    benchsupport::printResult("tap to sound, downloaded row (median)", median(fileNow),
                              median(fileFixed), "ms", "the same with the fixed 0.2 s wait");
    return 0;
}
