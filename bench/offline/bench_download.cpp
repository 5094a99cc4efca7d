// A long track downloaded through SaveQueue against curl fetching the same stream from the
// same demo server. Prints wall times and this process's resident memory as the file grows.
#include "app/UserLogic.h"
#include "catalogue/AudioLogic.h"
#include "offline/CachedAudioLogic.h"
#include "offline/CircularProgress.h"
#include "offline/SaveQueue.h"
#include "offline/TrackFiles.h"
#include "platform/Config.h"

#include "demoserver/DemoServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace tunebox;

namespace {

qint64 rssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

double curlSeconds(const QString &url)
{
    QElapsedTimer t;
    t.start();
    QProcess::execute(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"),
                                               QStringLiteral("/dev/null"), url});
    return t.elapsed() / 1000.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("TUNEBOX_HOME", home.path().toUtf8());
    int megabytes = 50;
    const int at = app.arguments().indexOf(QStringLiteral("--mb"));
    if (at > 0 && at + 1 < app.arguments().size())
        megabytes = app.arguments().at(at + 1).toInt();

    // 32 kbit/s streams: 4000 bytes a second of audio.
    const int seconds = megabytes * 1000 * 1000 / 4000;
    demo::DemoOptions options;
    options.seed = 7;
    options.ownCount = 40;
    options.recommendCount = 5;
    options.catalogueCount = 100;
    options.maxDurationSeconds = seconds * 13 / 10;
    demo::DemoServer server(options);
    const auto &own = server.ownTracks();
    const auto longest = std::max_element(own.begin(), own.end(),
                                          [](auto &a, auto &b) { return a.duration < b.duration; });
    if (longest->duration < seconds) {
        std::fprintf(stderr, "no track of %d s in the catalogue\n", seconds);
        return 1;
    }

    // The server runs in this process (its executable caps durations at an hour); its copy of
    // the track is made before the first measurement, so what grows after it is ours.
    if (!server.start()) {
        std::fprintf(stderr, "the demo server did not start\n");
        return 1;
    }
    const QString base = server.baseUrl();
    const QString streamUrl = base + QStringLiteral("/stream/") + longest->key() + ".mp3";
    const demo::DemoSession session = server.grantSession();
    Config c = Config::current();
    c.apiBase = base;
    Config::setCurrent(c);
    UserLogic::instance().createUserWithToken(session.access_token, session.secret,
                                              session.user_id);

    std::printf("track %s: %d s of audio; warming the server's encoder...\n",
                qPrintable(longest->key()), longest->duration);
    std::fflush(stdout);
    server.trackMp3(*longest);
    const double curl1 = curlSeconds(streamUrl);
    CachedAudioLogic::instance(); // the store is open before the clock starts
    const qint64 rssBefore = rssKb();

    auto track = std::make_shared<Audio>(longest->aid, longest->owner_id, longest->artist,
                                         longest->title, longest->duration);
    const QString path = trackFilePath(track->owner_id(), track->aid());
    qint64 peak = rssBefore;
    QList<QPair<qint64, qint64>> samples; // bytes received, rss
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const qint64 rss = rssKb();
        peak = std::max(peak, rss);
        const qint64 done = qint64(SaveQueue::instance().largeProgressView()->progress() *
                                   SaveQueue::instance().dataLength());
        samples.append({done, rss});
    });
    sampler.start(20);
    QElapsedTimer t;
    t.start();
    bool ok = false;
    qint64 startedMs = -1;
    QObject::connect(&SaveQueue::instance(), &SaveQueue::progressViewChanged,
                     [&] { startedMs = t.elapsed(); });
    QObject::connect(&SaveQueue::instance(), &SaveQueue::transferEnded,
                     [&](const AudioPtr &, bool stored) {
                         ok = stored;
                         app.quit();
                     });
    SaveQueue::instance().addAudioToQueue(track);
    app.exec();
    const double ours = t.elapsed() / 1000.0;
    sampler.stop();
    const double curl2 = curlSeconds(streamUrl);
    const double curl = std::min(curl1, curl2);

    const qint64 size = QFileInfo(path).size();
    std::printf("file %.1f MB, stored %s\n", size / 1e6, ok ? "yes" : "NO");
    std::printf("SaveQueue: %.2f s (address resolution included); curl: %.2f s (best of %.2f, "
                "%.2f); ratio %.2f\n",
                ours, curl, curl1, curl2, ours / curl);
    std::printf("RESULT\tdownload of a long track\t%.2f\t%.2f\ts\tcurl\n", ours, curl);
    std::printf("of which the transfer itself (from the address to the record): %.2f s; "
                "ratio %.2f\n",
                ours - startedMs / 1000.0, (ours - startedMs / 1000.0) / curl);
    std::printf("resident memory: %lld kB before, peak %lld kB (+%lld kB)\n", rssBefore, peak,
                peak - rssBefore);
    for (double q : {0.25, 0.5, 0.75, 1.0}) {
        for (const auto &[bytes, rss] : samples) {
            if (bytes >= q * size * 0.999) {
                std::printf("  at %3.0f%% of the file: %lld kB\n", q * 100, rss);
                break;
            }
        }
    }
    return ok ? 0 : 1;
}
