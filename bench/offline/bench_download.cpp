// A long track downloaded through SaveQueue against curl fetching the same stream from the
// same demo server into a file on the same disk, and against a bare QNetworkAccessManager
// download (what Qt's HTTP alone costs). The server runs in a child process of its own, so
// that the CPU time of this process is the client's only (--server-here puts it back in, as
// the tests have it); the clients take turns, round after round, and the medians are compared.
// Prints wall time and CPU time (user + system) per megabyte of each, the ratios, and this
// process's resident memory as the file grows.
#include "catalogue/AudioLogic.h"
#include "offline/CachedAudioLogic.h"
#include "offline/DownloadProgress.h"
#include "offline/SaveQueue.h"
#include "offline/TrackFiles.h"
#include "platform/Config.h"
#include "session/UserLogic.h"

#include "demoserver/DemoServer.h"

#include "../support/BenchResult.h"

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
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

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

double seconds(const timeval &tv)
{
    return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

double cpuOf(const rusage &ru)
{
    return seconds(ru.ru_utime) + seconds(ru.ru_stime);
}

double selfCpu()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return cpuOf(ru);
}

// One download: wall time and CPU time of the client, in seconds.
struct Cost
{
    double wall = 0;
    double cpu = 0;
};

// curl writing the body to a file beside ours; its CPU time comes from wait4. With sync, the
// file is also flushed to the disk (fdatasync) before the clock stops, as QSaveFile does on
// commit.
Cost curlRun(const QString &url, const QString &path, bool sync)
{
    const QByteArray u = url.toUtf8(), p = path.toUtf8();
    const char *argv[] = {"curl", "-s", "-o", p.constData(), u.constData(), nullptr};
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
        return {-1, -1};
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    Cost cost{0, cpuOf(ru)};
    if (sync) {
        const double before = selfCpu();
        const int fd = ::open(p.constData(), O_WRONLY);
        if (fd >= 0) {
            ::fdatasync(fd);
            ::close(fd);
        }
        cost.cpu += selfCpu() - before;
    }
    cost.wall = t.elapsed() / 1000.0;
    QFile::remove(path);
    return cost;
}

// The same GET through a QNetworkAccessManager of its own, every readyRead written to a plain
// file: no temporary file, no progress, no queue.
Cost bareQtRun(QNetworkAccessManager &network, const QUrl &url, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return {-1, -1};
    const double cpu0 = selfCpu();
    QElapsedTimer t;
    t.start();
    QNetworkReply *reply = network.get(QNetworkRequest(url));
    QObject::connect(reply, &QNetworkReply::readyRead,
                     [&] { file.write(reply->read(reply->bytesAvailable())); });
    QObject::connect(reply, &QNetworkReply::finished, [&] {
        file.write(reply->readAll());
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    file.close();
    Cost cost{t.elapsed() / 1000.0, selfCpu() - cpu0};
    reply->deleteLater();
    QFile::remove(path);
    return cost;
}

struct QueueRun
{
    Cost whole;      // from the hand-over to the record, the address resolution included
    double transfer; // wall time from the address to the record
    bool stored = false;
    qint64 rssBefore = 0;
    qint64 peakRss = 0;
    QList<QPair<qint64, qint64>> samples; // bytes received, rss
};

QueueRun queueRun(const AudioPtr &track)
{
    QueueRun run;
    SaveQueue &queue = SaveQueue::instance();
    run.rssBefore = run.peakRss = rssKb();
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const qint64 rss = rssKb();
        run.peakRss = std::max(run.peakRss, rss);
        const qint64 done = qint64(queue.largeProgressView()->progress() * queue.dataLength());
        run.samples.append({done, rss});
    });
    sampler.start(20);
    const double cpu0 = selfCpu();
    QElapsedTimer t;
    t.start();
    qint64 startedMs = -1;
    const auto started =
        QObject::connect(&queue, &SaveQueue::progressViewChanged, [&] { startedMs = t.elapsed(); });
    const auto ended =
        QObject::connect(&queue, &SaveQueue::transferEnded, [&](const AudioPtr &, bool stored) {
            run.stored = stored;
            QCoreApplication::quit();
        });
    queue.addAudioToQueue(track);
    QCoreApplication::exec();
    run.whole = {t.elapsed() / 1000.0, selfCpu() - cpu0};
    run.transfer = (t.elapsed() - startedMs) / 1000.0;
    QObject::disconnect(started);
    QObject::disconnect(ended);
    sampler.stop();
    return run;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The demo server with the track of the given size encoded; fields gets the base address, the
// stream address, the track and a session.
std::unique_ptr<demo::DemoServer> startServer(int megabytes, QStringList *fields)
{
    // 32 kbit/s streams: 4000 bytes a second of audio.
    const int seconds = megabytes * 1000 * 1000 / 4000;
    demo::DemoOptions options;
    options.seed = 7;
    options.ownCount = 40;
    options.recommendCount = 5;
    options.catalogueCount = 100;
    options.maxDurationSeconds = seconds * 13 / 10;
    auto server = std::make_unique<demo::DemoServer>(options);
    const auto &own = server->ownTracks();
    const auto longest = std::max_element(own.begin(), own.end(),
                                          [](auto &a, auto &b) { return a.duration < b.duration; });
    if (longest->duration < seconds) {
        std::fprintf(stderr, "no track of %d s in the catalogue\n", seconds);
        return nullptr;
    }
    if (!server->start()) {
        std::fprintf(stderr, "the demo server did not start\n");
        return nullptr;
    }
    server->trackMp3(*longest); // encoded before the first measurement
    const demo::DemoSession session = server->grantSession();
    const QString base = server->baseUrl();
    *fields = {base,
               base + QStringLiteral("/stream/") + longest->key() + ".mp3",
               QString::number(longest->aid),
               QString::number(longest->owner_id),
               QString::number(longest->duration),
               session.access_token,
               session.secret,
               QString::number(session.user_id)};
    return server;
}

// --serve: the demo server in this child process. Prints the fields on one line and serves
// until its standard input closes.
int serve(QCoreApplication &app, int megabytes)
{
    QStringList fields;
    const auto server = startServer(megabytes, &fields);
    if (!server)
        return 1;
    std::printf("%s\n", qPrintable(fields.join(QLatin1Char('\t'))));
    std::fflush(stdout);
    std::thread watch([&app] {
        while (std::getchar() != EOF) {
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    watch.detach();
    return app.exec();
}

int intArgument(const QStringList &args, const QString &name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at > 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int megabytes = intArgument(args, QStringLiteral("--mb"), 50);
    const int rounds = std::max(1, intArgument(args, QStringLiteral("--runs"), 5));
    if (args.contains(QStringLiteral("--serve")))
        return serve(app, megabytes);

    QTemporaryDir home;
    qputenv("TUNEBOX_HOME", home.path().toUtf8());
    std::printf("starting the demo server and encoding the track...\n");
    std::fflush(stdout);
    // --server-here: the server in this process, as the tests have it; its threads then count
    // in this process's CPU time.
    const bool here = args.contains(QStringLiteral("--server-here"));
    std::unique_ptr<demo::DemoServer> local;
    QProcess server;
    QStringList f;
    if (here) {
        local = startServer(megabytes, &f);
        if (!local)
            return 1;
    } else {
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--serve"), QStringLiteral("--mb"), QString::number(megabytes)});
        if (!server.waitForReadyRead(600000)) {
            std::fprintf(stderr, "the demo server did not answer\n");
            return 1;
        }
        f = QString::fromUtf8(server.readLine()).trimmed().split(QLatin1Char('\t'));
    }
    if (f.size() != 8) {
        std::fprintf(stderr, "unexpected line from the demo server\n");
        return 1;
    }
    const QString streamUrl = f[1];
    Config c = Config::current();
    c.apiBase = f[0];
    Config::setCurrent(c);
    UserLogic::instance().createUserWithToken(f[5], f[6], f[7].toInt());
    CachedAudioLogic::instance(); // the store is open before the clock starts
    const int aid = f[2].toInt(), ownerId = f[3].toInt(), duration = f[4].toInt();
    const QString path = trackFilePath(ownerId, aid);
    const QString beside = path + QStringLiteral(".curl");
    std::printf("track %d_%d: %d s of audio; %d rounds, the clients taking turns\n", ownerId, aid,
                duration, rounds);
    std::fflush(stdout);

    QNetworkAccessManager bareNetwork;
    QList<double> curlWall, curlCpu, syncWall, syncCpu, qtWall, qtCpu, ourWall, ourCpu, ourTransfer;
    QueueRun first;
    qint64 size = 0;
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < 4; ++i) {
            switch ((round + i + 3) % 4) { // SaveQueue first: the cold start is ours
            case 0: {
                const Cost cost = curlRun(streamUrl, beside, false);
                curlWall << cost.wall;
                curlCpu << cost.cpu;
                break;
            }
            case 1: {
                const Cost cost = curlRun(streamUrl, beside, true);
                syncWall << cost.wall;
                syncCpu << cost.cpu;
                break;
            }
            case 2: {
                const Cost cost = bareQtRun(bareNetwork, QUrl(streamUrl), beside);
                qtWall << cost.wall;
                qtCpu << cost.cpu;
                break;
            }
            case 3: {
                auto track = std::make_shared<Audio>(aid, ownerId, QStringLiteral("Artist"),
                                                     QStringLiteral("Title"), duration);
                QueueRun run = queueRun(track);
                ok = ok && run.stored;
                size = QFileInfo(path).size();
                QFile::remove(path);
                ourWall << run.whole.wall;
                ourCpu << run.whole.cpu;
                ourTransfer << run.transfer;
                if (ourWall.size() == 1)
                    first = run;
                break;
            }
            }
        }
    }
    if (!here) {
        server.closeWriteChannel();
        server.waitForFinished(10000);
    }

    const double mb = size / 1e6;
    std::printf("file %.1f MB, stored %s every time\n", mb, ok ? "yes" : "NOT");
    std::printf("medians of %d runs          wall s   CPU ms/MB\n", rounds);
    const auto row = [mb](const char *name, const QList<double> &wall, const QList<double> &cpu) {
        std::printf("  %-26s %6.3f", name, median(wall));
        if (cpu.isEmpty())
            std::printf("        -    runs (wall s):");
        else
            std::printf("   %6.2f    runs (wall s/CPU ms/MB):", median(cpu) * 1000 / mb);
        for (qsizetype i = 0; i < wall.size(); ++i) {
            if (cpu.isEmpty())
                std::printf(" %.3f", wall[i]);
            else
                std::printf(" %.3f/%.1f", wall[i], cpu[i] * 1000 / mb);
        }
        std::printf("\n");
    };
    row("curl to a file", curlWall, curlCpu);
    row("curl to a file + fdatasync", syncWall, syncCpu);
    row("bare QNetworkAccessManager", qtWall, qtCpu);
    row("SaveQueue", ourWall, ourCpu);
    row("SaveQueue, transfer only", ourTransfer, {});
    const double cw = median(curlWall), cc = median(curlCpu);
    std::printf("SaveQueue / curl: wall %.2f (transfer only %.2f; against curl + fdatasync "
                "%.2f), CPU %.2f\n",
                median(ourWall) / cw, median(ourTransfer) / cw, median(ourWall) / median(syncWall),
                median(ourCpu) / cc);
    std::printf("bare Qt / curl: wall %.2f, CPU %.2f\n", median(qtWall) / cw, median(qtCpu) / cc);
    benchsupport::printResult("download of a long track, wall (median)", median(ourWall), cw, "s",
                              "curl to a file");
    benchsupport::printResult("download, CPU per MB (median)", median(ourCpu) * 1000 / mb,
                              cc * 1000 / mb, "ms/MB", "curl to a file");
    std::printf("resident memory in the first SaveQueue run: %lld kB before, peak %lld kB "
                "(+%lld kB)\n",
                first.rssBefore, first.peakRss, first.peakRss - first.rssBefore);
    for (double q : {0.25, 0.5, 0.75, 1.0}) {
        for (const auto &[bytes, rss] : std::as_const(first.samples)) {
            if (bytes >= q * size * 0.999) {
                std::printf("  at %3.0f%% of the file: %lld kB\n", q * 100, rss);
                break;
            }
        }
    }
    return ok ? 0 : 1;
}
