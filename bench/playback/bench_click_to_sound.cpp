// From a tap on a row (the main screen's tableDidPlay) to the first buffer rendered at the audio
// sink, for a track streamed from the demo server and for a downloaded one, against the start
// as it was (every stream address waited 0.5 s, the engine started after the panel's 0.2 s
// slide-in) in the same run, the two alternating.
//
//   ./build/bench/playback/bench_click_to_sound [runs]
//
// The sink is "fakesink sync=true signal-handoffs=true"; its handoff signal marks a rendered
// buffer. Each tap stands alone: the taps are more than half a second apart.

#include "app/UserLogic.h"
#include "catalogue/AudioLogic.h"
#include "offline/AlbumsLogic.h"
#include "offline/CachedAudioLogic.h"
#include "offline/TrackFiles.h"
#include "platform/Config.h"
#include "platform/MediaPlayer.h"
#include "playback/AudioPlayer.h"
#include "ui/MainViewController.h"

#include "../support/BenchResult.h"

#include "demoserver/DemoServer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

using namespace tunebox;

namespace {

std::atomic<qint64> g_firstHandoff{-1}; // the clock's nanoseconds at the first rendered buffer
QElapsedTimer g_clock;

gboolean onHandoff(GSignalInvocationHint *, guint, const GValue *, gpointer)
{
    qint64 none = -1;
    g_firstHandoff.compare_exchange_strong(none, g_clock.nsecsElapsed());
    return TRUE; // stay installed
}

bool hookSinkHandoffs()
{
    ensureMediaFrameworkInitialised();
    GstElement *probe = gst_element_factory_make("fakesink", nullptr);
    if (!probe) {
        return false;
    }
    const guint signal = g_signal_lookup("handoff", G_OBJECT_TYPE(probe));
    gst_object_unref(gst_object_ref_sink(probe));
    if (!signal) {
        return false;
    }
    g_signal_add_emission_hook(signal, 0, onHandoff, nullptr, nullptr);
    return true;
}

double median(QVector<double> v)
{
    if (v.isEmpty()) {
        return -1;
    }
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One tap: milliseconds from the tap to the first rendered buffer; -1 when none came.
double tapToSound(MainViewController &screen, const AudioPtr &audio, bool fixedWaits)
{
    screen.stop();
    waitMs(700); // the last pipeline has paused; the tap stands alone
    screen.setFixedStartWaits(fixedWaits);
    g_firstHandoff = -1;
    const qint64 tapped = g_clock.nsecsElapsed();
    screen.tableDidPlay(audio);
    QElapsedTimer limit;
    limit.start();
    while (g_firstHandoff.load() < 0 && limit.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    const qint64 at = g_firstHandoff.load();
    return at < 0 ? -1 : (at - tapped) / 1e6;
}

void printRuns(const char *what, const QVector<double> &runs)
{
    std::printf("        %s:", what);
    for (double v : runs) {
        std::printf(" %.1f", v);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("TUNEBOX_AUDIO_SINK", "fakesink sync=true signal-handoffs=true");
    QTemporaryDir home;
    qputenv("TUNEBOX_HOME", home.path().toUtf8());
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    g_clock.start();
    if (!hookSinkHandoffs()) {
        std::fprintf(stderr, "the sink's handoff signal cannot be watched\n");
        return 1;
    }

    demo::DemoServer server;
    if (!server.start()) {
        std::fprintf(stderr, "the demo server did not start\n");
        return 1;
    }
    Config config = Config::defaults();
    config.apiBase = server.baseUrl();
    config.oauthBase = server.baseUrl();
    Config::setCurrent(config);
    const demo::DemoSession session = server.grantSession();
    UserLogic::instance().createUserWithToken(session.access_token, session.secret,
                                              session.user_id);
    AlbumsLogic::instance();

    const auto record = [](const demo::DemoTrack &t) {
        return std::make_shared<Audio>(t.aid, t.owner_id, t.artist, t.title, t.duration);
    };
    const demo::DemoTrack &streamed = server.ownTracks().at(0);
    const demo::DemoTrack &downloaded = server.ownTracks().at(1);
    server.trackMp3(streamed); // encoded once, before the clock runs
    {
        QFile file(trackFilePath(downloaded.owner_id, downloaded.aid));
        if (!file.open(QIODevice::WriteOnly) || file.write(server.trackMp3(downloaded)) <= 0) {
            std::fprintf(stderr, "cannot store the downloaded track\n");
            return 1;
        }
    }
    const AudioPtr stored = record(downloaded);
    CachedAudioLogic::instance().createCachedFromAudio(stored);
    for (int i = 0;
         i < 500 && !CachedAudioLogic::instance().findAudio(stored->aid(), stored->owner_id());
         ++i) {
        waitMs(10);
    }
    if (!CachedAudioLogic::instance().findAudio(stored->aid(), stored->owner_id())) {
        std::fprintf(stderr, "the download was not recorded\n");
        return 1;
    }

    MainViewController screen;
    const AudioPtr stream = record(streamed);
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
