// How long a play request takes until audio flows (the pipeline reaches PLAYING), for a file
// and for a stream from the demo server, against gst-launch-1.0 playbin on the same URL in the
// same run.
//
//   ./build/bench/playback/bench_playback [runs]
//
// gst-launch is a new process each time: its figure is taken from its own "Setting pipeline to
// PAUSED" line to the pipeline's PLAYING message (the pipeline's work), and also from the
// spawn (with process start and plugin registry).
//
// The first request of a run is measured apart, each in a fresh process of this program
// (--first-play): once as the application started before the media framework was warmed
// (GStreamer initialised on the main thread at start, plugins loaded by the first request), and
// once with warmUpMediaFramework() run at start, as the application does now. In both, the
// request comes a moment after the start, when the warm-up has finished.

#include "playback/AudioPlayer.h"
#include "playback/MediaPlayer.h"

#include "../support/BenchResult.h"
#include "PlaybackTestSupport.h"

#ifdef TUNEBOX_HAVE_DEMOSERVER
#include "demoserver/DemoServer.h"
#endif

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

using namespace tunebox;

namespace {

double median(QVector<double> v)
{
    if (v.isEmpty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Milliseconds from playWithUrl until the item's pipeline is PLAYING; -1 on failure.
double engineRun(const QUrl &url)
{
    AudioPlayer player;
    QEventLoop loop;
    double ms = -1;
    QElapsedTimer clock;
    QObject::connect(player.player(), &MediaPlayer::audioStartedFlowing, &loop, [&] {
        ms = clock.nsecsElapsed() / 1e6;
        loop.quit();
    });
    QObject::connect(player.player(), &MediaPlayer::itemFailedToPlay, &loop,
                     [&](MediaPlayerItem *, const QString &error) {
                         std::fprintf(stderr, "engine: %s\n", qPrintable(error));
                         loop.quit();
                     });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    clock.start();
    player.playWithUrl(
        url, std::make_shared<Audio>(1, 1, QStringLiteral("Bench"), QStringLiteral("Bench"), 0));
    loop.exec();
    player.stop();
    return ms;
}

struct LaunchTimes
{
    double pipelineMs = -1; // "Setting pipeline to PAUSED" to PLAYING
    double totalMs = -1;    // spawn to PLAYING
};

LaunchTimes gstLaunchRun(const QUrl &url)
{
    LaunchTimes times;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    double pausedAt = -1;
    QByteArray pending;
    // "new-state=(GstState)playing" (older GStreamer: GST_STATE_PLAYING)
    static const QRegularExpression playing(
        QStringLiteral(R"(from element "playbin\d*" \(state-changed\).*)"
                       R"(new-state=\(GstState\)(GST_STATE_)?playing)"),
        QRegularExpression::CaseInsensitiveOption);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::readyRead, &loop, [&] {
        const double now = clock.nsecsElapsed() / 1e6;
        pending += process.readAll();
        int nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(nl));
            pending.remove(0, nl + 1);
            if (pausedAt < 0 && line.startsWith(QLatin1String("Setting pipeline to PAUSED"))) {
                pausedAt = now;
            } else if (playing.match(line).hasMatch()) {
                times.totalMs = now;
                times.pipelineMs = pausedAt >= 0 ? now - pausedAt : -1;
                loop.quit();
            }
        }
    });
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    clock.start();
    process.start(QStringLiteral("stdbuf"),
                  {QStringLiteral("-oL"), QStringLiteral("gst-launch-1.0"), QStringLiteral("-m"),
                   QStringLiteral("playbin"),
                   QStringLiteral("uri=") + url.toString(QUrl::FullyEncoded),
                   QStringLiteral("audio-sink=") + MediaPlayer::audioSinkDescription()});
    loop.exec();
    process.kill();
    process.waitForFinished(5000);
    return times;
}

// A fresh process's first play request, warmed up or not (see the top).
int firstPlayChild(const QUrl &url, bool warm)
{
    if (warm) {
        std::atomic<bool> ready{false};
        warmUpMediaFramework([&ready] { ready = true; });
        for (int i = 0; i < 1000 && !ready; ++i) {
            QThread::msleep(10);
        }
    } else {
        ensureMediaFrameworkInitialised();
    }
    QThread::msleep(200); // a person presses play a moment after the start
    const double ms = engineRun(url);
    std::printf("%.3f\n", ms);
    return ms < 0 ? 1 : 0;
}

double firstPlay(const QUrl &url, bool warm, int runs, QVector<double> *all)
{
    for (int i = 0; i < runs; ++i) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--first-play"), url.toString(),
                     warm ? QStringLiteral("warm") : QStringLiteral("cold")});
        child.waitForFinished(30000);
        bool ok = false;
        const double ms = child.readAllStandardOutput().trimmed().toDouble(&ok);
        if (ok && ms >= 0) {
            *all << ms;
        }
    }
    return median(*all);
}

struct Figures
{
    double later = -1;     // median of the later requests in one process
    double firstCold = -1; // first request of a process, nothing warmed
    double firstWarm = -1; // first request of a process, warmed up at start
    double launch = -1;    // gst-launch-1.0, the pipeline's own time
};

Figures benchmark(const char *what, const QUrl &url, int runs)
{
    Figures figures;
    QVector<double> cold, warm;
    for (int i = 0; i < runs; ++i) { // alternately, so that both see the same machine
        firstPlay(url, false, 1, &cold);
        firstPlay(url, true, 1, &warm);
    }
    figures.firstCold = median(cold);
    figures.firstWarm = median(warm);
    engineRun(url); // this process's first playbin of this kind
    QVector<double> engine, launchPipeline, launchTotal;
    for (int i = 0; i < runs; ++i) {
        engine << engineRun(url);
        const LaunchTimes t = gstLaunchRun(url);
        launchPipeline << t.pipelineMs;
        launchTotal << t.totalMs;
    }
    const double e = median(engine), g = median(launchPipeline), gt = median(launchTotal);
    figures.later = e;
    figures.launch = g;
    std::printf("%-7s engine %7.1f ms   gst-launch pipeline %7.1f ms, "
                "with process start %7.1f ms   ratio %.2f\n",
                what, e, g, gt, g > 0 ? e / g : 0.0);
    std::printf("        first request of a run: %.1f ms warmed up at start, %.1f ms without "
                "(later requests %.1f ms)\n",
                figures.firstWarm, figures.firstCold, e);
    std::printf("        engine runs:");
    for (double v : std::as_const(engine)) {
        std::printf(" %.1f", v);
    }
    std::printf("\n        gst-launch runs:");
    for (double v : std::as_const(launchPipeline)) {
        std::printf(" %.1f", v);
    }
    std::printf("\n        first requests, warmed:");
    for (double v : std::as_const(warm)) {
        std::printf(" %.1f", v);
    }
    std::printf("\n        first requests, not warmed:");
    for (double v : std::as_const(cold)) {
        std::printf(" %.1f", v);
    }
    std::printf("\n");
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("TUNEBOX_AUDIO_SINK")) {
        qputenv("TUNEBOX_AUDIO_SINK", "fakesink sync=true");
    }
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--first-play") == 0) {
        return firstPlayChild(QUrl(QString::fromLocal8Bit(argv[2])), qstrcmp(argv[3], "warm") == 0);
    }
    ensureMediaFrameworkInitialised();
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    std::printf("sink: %s, %d runs each, medians\n",
                qPrintable(MediaPlayer::audioSinkDescription()), runs);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.mp3"));
    if (!testsupport::makeMp3(file, 30)) {
        std::fprintf(stderr, "cannot make the test file\n");
        return 1;
    }
    benchmark("file", QUrl::fromLocalFile(file), runs);

#ifdef TUNEBOX_HAVE_DEMOSERVER
    demo::DemoServer server;
    if (!server.start()) {
        std::fprintf(stderr, "the demo server did not start\n");
        return 1;
    }
    const demo::DemoTrack &track = server.ownTracks().front();
    server.trackMp3(track); // encoded once, before the clock runs
    const Figures stream = benchmark(
        "stream", QUrl(server.baseUrl() + QStringLiteral("/stream/%1.mp3").arg(track.key())), runs);
    benchsupport::printResult("stream start, play request to PLAYING", stream.later, stream.launch,
                              "ms", "gst-launch-1.0 playbin (pipeline only)");
    benchsupport::printResult("stream start, first request of a run", stream.firstWarm,
                              stream.launch, "ms", "gst-launch-1.0 playbin (pipeline only)");
#else
    std::printf("stream: skipped, built without the demo server\n");
#endif
    return 0;
}
