// Cold start and memory, signed in with 10,000 downloads.
//
//   ./build/bench/startup/bench_cold_start [runs] [--app PATH] [--versus PATH]...
//
// --versus PATH also starts another build of the program (an earlier one, say) in the same runs,
// alternately with this one, and prints its median and the ratio of the two; it may be given
// more than once.
//
// Cold start: from the moment this program starts the process to the first frame that shows
// rows (the process marks it on stderr, TUNEBOX_BENCH_MARK_FIRST_ROWS), for Tunebox and for a
// bare Qt Quick window with one ListView of 10,000 strings, started alternately the same way in
// the same run; medians. Offscreen (QT_QPA_PLATFORM=offscreen) unless QT_QPA_PLATFORM is set.
//
// Memory: the proportional set size (PSS, /proc/<pid>/smaps_rollup) summed over the process and
// all its descendants (the web engine's helpers), idle after a signed-in start, and again in a
// start whose first request finds the session revoked, after the sign-in screen has been shown.
//
// The home is made here: the offline store with 10,000 downloads and an empty file for each,
// Tunebox.ini with the session and secrets.json. The network is a demo server on loopback.
#include "offline/OfflineStore.h"
#include "offline/TrackFiles.h"
#include "platform/ObjectStore.h"
#include "platform/Preferences.h"
#include "session/UserLogic.h"

#include "demoserver/DemoServer.h"

#include "../support/BenchResult.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <unistd.h>

using namespace tunebox;

namespace {

constexpr int kDownloads = 10000;

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

double median(QList<double> v)
{
    if (v.isEmpty()) {
        return -1;
    }
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool makeSignedInHome(const demo::DemoSession &session)
{
    ObjectStore store(OfflineStore::defaultPath(), OfflineStore::model());
    if (!store.open()) {
        return false;
    }
    QSqlQuery q(store.context().database());
    q.exec(QStringLiteral("BEGIN"));
    q.prepare(QStringLiteral("INSERT INTO CachedAudio (aid, artist, title, duration, album_id, "
                             "owner_id) VALUES (?, ?, ?, ?, ?, ?)"));
    for (int i = 0; i < kDownloads; ++i) {
        const int aid = 456000000 + i;
        q.addBindValue(aid);
        q.addBindValue(QStringLiteral("Исполнитель &amp; %1").arg(i % 997));
        q.addBindValue(QStringLiteral("Track title number %1").arg(i));
        q.addBindValue(90 + i % 330);
        q.addBindValue(-1);
        q.addBindValue(session.user_id);
        if (!q.exec()) {
            return false;
        }
        QFile file(trackFilePath(session.user_id, aid));
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
    }
    q.exec(QStringLiteral("COMMIT"));
    q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    UserLogic::instance().createUserWithToken(session.access_token, session.secret,
                                              session.user_id);
    Preferences::standard().synchronize();
    return true;
}

// The process and its descendants, from /proc.
QList<int> processTree(int root)
{
    QMultiHash<int, int> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const int pid = entry.toInt(&isPid);
        if (!isPid) {
            continue;
        }
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray text = stat.readAll();
        // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1) {
            children.insert(fields.at(1).toInt(), pid);
        }
    }
    QList<int> tree{root};
    for (int i = 0; i < tree.size(); ++i) {
        tree += children.values(tree.at(i));
    }
    return tree;
}

struct TreeMemory
{
    double pssMiB = 0;
    double rssMiB = 0;
    int processes = 0;
    int webEngineHelpers = 0;
};

TreeMemory measureTree(int root)
{
    TreeMemory m;
    for (int pid : processTree(root)) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly)) {
            continue;
        }
        ++m.processes;
        for (const QByteArray &line : rollup.readAll().split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() >= 2 && f.at(0) == "Pss:") {
                m.pssMiB += f.at(1).toDouble() / 1024;
            } else if (f.size() >= 2 && f.at(0) == "Rss:") {
                m.rssMiB += f.at(1).toDouble() / 1024;
            }
        }
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("QtWebEngineProc")) {
            ++m.webEngineHelpers;
        }
    }
    return m;
}

class Launch
{
public:
    Launch(const QString &program, const QProcessEnvironment &env)
    {
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setReadChannel(QProcess::StandardError); // the mark comes there
        m_startedNs = monotonicNs();
        m_process.start(program, {});
    }
    ~Launch()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    int pid() const { return int(m_process.processId()); }

    // Milliseconds from the start to the first frame with rows; -1 when none came in time.
    double waitForRows(int timeoutMs = 30000)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(100);
            m_stderr += m_process.readAllStandardError();
            const int at = m_stderr.indexOf("FIRST_ROWS_MONOTONIC_NS ");
            const int end = at >= 0 ? m_stderr.indexOf('\n', at) : -1;
            if (end > at) {
                const qint64 ns = m_stderr.mid(at + 24, end - at - 24).trimmed().toLongLong();
                return (ns - m_startedNs) / 1e6;
            }
        }
        std::fprintf(stderr, "no frame with rows from %s:\n%s\n", qPrintable(m_process.program()),
                     m_stderr.right(2000).constData());
        return -1;
    }
    // Lets the process run on for ms, its output drained.
    void idle(int ms)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < ms) {
            m_process.waitForReadyRead(50);
            m_stderr += m_process.readAllStandardError();
        }
    }

private:
    QProcess m_process;
    qint64 m_startedNs = 0;
    QByteArray m_stderr;
};

void printMemory(const char *what, const TreeMemory &m)
{
    std::printf("%-48s PSS %7.1f MiB, RSS %7.1f MiB, %d processes, %d web engine helpers\n", what,
                m.pssMiB, m.rssMiB, m.processes, m.webEngineHelpers);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    QString appPath = QStringLiteral(TUNEBOX_APP_PATH);
    const int appAt = args.indexOf(QStringLiteral("--app"));
    if (appAt > 0 && appAt + 1 < args.size()) {
        appPath = args.at(appAt + 1);
        args.remove(appAt, 2);
    }
    QStringList versusPaths;
    for (int at = args.indexOf(QStringLiteral("--versus")); at > 0 && at + 1 < args.size();
         at = args.indexOf(QStringLiteral("--versus"))) {
        versusPaths << args.at(at + 1);
        args.remove(at, 2);
    }
    const int runs = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 7;

    QTemporaryDir home;
    // BENCH_KEEP_HOME=1: only makes the signed-in home and leaves it, to start the application
    // over it by hand (its server is gone then: the first requests fail, the rows still show).
    const bool keepHome = qEnvironmentVariableIsSet("BENCH_KEEP_HOME");
    if (keepHome) {
        home.setAutoRemove(false);
        std::printf("home: %s\n", qPrintable(home.path()));
    }
    qputenv("TUNEBOX_HOME", home.path().toUtf8());
    qputenv("TUNEBOX_SECRET_STORE", "file");
    demo::DemoServer server;
    if (!server.start()) {
        std::fprintf(stderr, "the demo server did not start\n");
        return 1;
    }
    if (!makeSignedInHome(server.grantSession())) {
        std::fprintf(stderr, "the home with %d downloads could not be made\n", kDownloads);
        return 1;
    }
    if (keepHome) {
        return 0;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM"))) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    env.insert(QStringLiteral("TUNEBOX_HOME"), home.path());
    env.insert(QStringLiteral("TUNEBOX_SECRET_STORE"), QStringLiteral("file"));
    env.insert(QStringLiteral("TUNEBOX_API_BASE"), server.baseUrl());
    env.insert(QStringLiteral("TUNEBOX_OAUTH_BASE"), server.baseUrl());
    env.insert(QStringLiteral("TUNEBOX_BENCH_MARK_FIRST_ROWS"), QStringLiteral("1"));
    // A person in the region the downloads are offered in: the first screen lists them.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8"));
    env.insert(QStringLiteral("TUNEBOX_AUDIO_SINK"), QStringLiteral("fakesink sync=true"));
    if (!env.contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX")) && getuid() == 0) {
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    }
    const QString baselinePath = QStringLiteral(TUNEBOX_BASELINE_PATH);
    std::printf("platform %s, %d downloads, %d runs each (after one unmeasured start of each), "
                "medians\n",
                qPrintable(env.value(QStringLiteral("QT_QPA_PLATFORM"))), kDownloads, runs);

    // The programs start in turn, each run beginning one further along the list: on a busy
    // machine a program's place in the run shows in its times (the one started right after the
    // bare list came out slower, whichever it was), so no program keeps the same place.
    const QStringList programs = QStringList{baselinePath, appPath} + versusPaths;
    QList<QList<double>> times(programs.size());
    for (int run = -1; run < runs; ++run) {
        QList<double> these(programs.size());
        for (qsizetype k = 0; k < programs.size(); ++k) {
            const qsizetype i = (std::max(run, 0) + k) % programs.size();
            Launch launch(programs.at(i), env);
            these[i] = launch.waitForRows();
        }
        if (run >= 0 && std::all_of(these.cbegin(), these.cend(), [](double v) { return v > 0; })) {
            for (qsizetype i = 0; i < programs.size(); ++i) {
                times[i] << these.at(i);
            }
        }
    }
    const QList<double> baseline = times.at(0);
    const QList<double> ours = times.at(1);
    const QList<QList<double>> versus = times.mid(2);
    std::printf("cold start to the first frame with rows: Tunebox %.1f ms, bare ListView %.1f "
                "ms; ratio %.2f\n",
                median(ours), median(baseline), median(ours) / median(baseline));
    std::printf("  Tunebox runs:");
    for (double v : std::as_const(ours)) {
        std::printf(" %.0f", v);
    }
    std::printf("\n  ListView runs:");
    for (double v : std::as_const(baseline)) {
        std::printf(" %.0f", v);
    }
    std::printf("\n");
    for (qsizetype i = 0; i < versusPaths.size(); ++i) {
        const QString &path = versusPaths.at(i);
        std::printf("  %s runs:", qPrintable(path));
        for (double v : std::as_const(versus.at(i))) {
            std::printf(" %.0f", v);
        }
        std::printf("\ncold start to the first frame with rows: %s %.1f ms, %s %.1f ms; "
                    "ratio %.3f\n",
                    qPrintable(appPath), median(ours), qPrintable(path), median(versus.at(i)),
                    median(ours) / median(versus.at(i)));
        benchsupport::printResult("cold start to rows against the other build", median(ours),
                                  median(versus.at(i)), "ms", qPrintable(path));
    }
    benchsupport::printResult("cold start to rows, 10,000 downloads", median(ours),
                              median(baseline), "ms", "bare Qt Quick ListView, 10,000 strings");

    // Memory, after the start has settled (the network's first answer included).
    TreeMemory bare, signedIn, signInShown;
    {
        Launch launch(baselinePath, env);
        launch.waitForRows();
        launch.idle(3000);
        bare = measureTree(launch.pid());
    }
    {
        Launch launch(appPath, env);
        launch.waitForRows();
        launch.idle(3000);
        signedIn = measureTree(launch.pid());
    }
    {
        // The first request answers "session invalid" (code 5): the application signs out and
        // shows the sign-in page.
        demo::DemoFaults faults;
        faults.apiErrorCount = 1;
        faults.apiErrorCode = 5;
        server.setFaults(faults);
        Launch launch(appPath, env);
        launch.waitForRows();
        QElapsedTimer waited;
        waited.start();
        while (measureTree(launch.pid()).webEngineHelpers == 0 && waited.elapsed() < 20000) {
            launch.idle(200);
        }
        launch.idle(4000); // the page loaded and settled
        signInShown = measureTree(launch.pid());
        server.setFaults({});
    }
    printMemory("bare ListView, idle", bare);
    printMemory("Tunebox signed in, idle", signedIn);
    printMemory("Tunebox after the sign-in screen was shown", signInShown);
    benchsupport::printResult("memory (PSS, all processes), signed in, idle", signedIn.pssMiB,
                              bare.pssMiB, "MiB", "bare Qt Quick ListView, 10,000 strings");
    benchsupport::printResult("memory (PSS, all processes), sign-in screen shown",
                              signInShown.pssMiB, bare.pssMiB, "MiB",
                              "bare Qt Quick ListView, 10,000 strings");
    std::printf("RESULT_INFO\tweb engine helpers: signed in %d, sign-in screen %d\n",
                signedIn.webEngineHelpers, signInShown.webEngineHelpers);
    return 0;
}
