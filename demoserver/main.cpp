// tunebox-demoserver: the demo server as a process of its own.
#include "demoserver/DemoServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <csignal>
#include <cstdio>

namespace {

// One row of the option table: the long option name, the placeholder shown for its value in
// `--help`, and the help text.
struct Flag
{
    const char *name;
    const char *valueName;
    const char *help;
};

// Each row becomes a value-taking option in `main`. The defaults quoted in the help texts are not
// applied here; apart from host and port, an option left out keeps whatever `DemoOptions` already
// holds.
const Flag flags[] = {
    {"host", "address", "Address to listen on (default 127.0.0.1)."},
    {"port", "port",
     "Port to listen on; 0 picks a free one (default 0; with --state-file, the port "
     "of the last start when it is free). The first line of the output is the port."},
    {"state-file", "path",
     "Keep what a real network keeps across restarts in this file (mode 0600; it "
     "holds the session secrets): the sessions issued, the broadcast flag and status, "
     "and the port. A stop and a start with the same file keep every session valid. "
     "A file that cannot be used is logged and ignored. Default: nothing is kept."},
    {"seed", "n", "Seed of the generated catalogue (default 1)."},
    {"own", "n", "Number of the user's own tracks (default 95)."},
    {"recommend", "n", "Number of recommendations (default 60)."},
    {"catalogue", "n",
     "Size of the global catalogue, own and recommended tracks included "
     "(default 5000)."},
    {"max-duration", "seconds",
     "Every track lasts 1 to this many seconds, for tests (default "
     "0: durations of real songs)."},
    {"client-id", "id", "Client id that /authorize accepts (default 3682744)."},
    {"login", "login", "Login of the demo account (default demo@tunebox.local)."},
    {"password", "password", "Password of the demo account (default demo)."},
    {"user-id", "id", "User id of the demo account (default 1000001)."},
    {"threads", "n", "HTTP worker threads (default 32)."},
    {"latency", "ms", "Fault: wait this long before every answer."},
    {"api-error", "code[:count]",
     "Fault: the next <count> API calls answer error <code> "
     "(count -1, the default, is every call)."},
    {"empty-getbyid", "count",
     "Fault: the next <count> audio.getById calls answer an empty "
     "response (-1: every call)."},
    {"non-json", "count",
     "Fault: the next <count> API calls answer an HTML page (-1: every "
     "call)."},
    {"drop", "count",
     "Fault: the next <count> API or stream requests get their connection "
     "closed without a reply (-1: every request)."},
    {"stream-500", "count",
     "Fault: the next <count> stream requests answer 500 (-1: every "
     "request)."},
    {"stream-cut", "bytes[:count]",
     "Fault: the next <count> streams (default -1, every one) "
     "are cut after <bytes> bytes of body."},
    {"stream-rate", "bytes", "Fault: send stream bodies at this many bytes per second."},
};

// Prints the message with the program's prefix to stderr and ends the process with status 2.
// Argument errors therefore stop everything before the server is built.
[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "tunebox-demoserver: %s\n", qPrintable(message));
    std::exit(2);
}

// Parses the text with `toLongLong` and accepts it only inside [min, max]. For example, `--threads
// 1` fails with "needs a whole number from 2 to 256", and so does a non-number such as "4x".
qint64 number(const QString &text, const char *flag, qint64 min, qint64 max)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || v < min || v > max)
        fail(QStringLiteral("--%1 needs a whole number from %2 to %3, not \"%4\"")
                 .arg(QLatin1String(flag))
                 .arg(min)
                 .arg(max)
                 .arg(text));
    return v;
}

// "value[:count]" with the count -1 (every request) when left out.
QPair<qint64, int> valueAndCount(const QString &text, const char *flag, qint64 min, qint64 max)
{
    // "500:3" gives value 500 and count 3, and "500" gives count -1. A third part, as in "1:2:3",
    // is rejected.
    const QStringList parts = text.split(u':');
    if (parts.size() > 2)
        fail(QStringLiteral("--%1 takes value[:count]").arg(QLatin1String(flag)));
    const qint64 value = number(parts[0], flag, min, max);
    // The count may be -1 (every request) up to INT_MAX; it is checked under the same flag name,
    // so errors name the option the user typed.
    const int count = parts.size() == 2 ? int(number(parts[1], flag, -1, INT_MAX)) : -1;
    return {value, count};
}

} // namespace

// Options left unset keep the defaults of `DemoOptions`. Every number passes through `number`, so
// one bad value stops the process before any socket opens. Signals are blocked before the server
// exists, so its threads never take SIGINT or SIGTERM. The server is stopped only after `sigwait`
// returns.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tunebox-demoserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Emulates the network's OAuth pages, API and track streams on one loopback port.\n"
        "Control endpoint (loopback clients only): GET/POST /control/faults (JSON), POST "
        "/control/reset,\nGET/DELETE /control/log, GET /control/state, POST /control/session.\n"
        "Control requests name this server in Host (its address or localhost, with the port);\n"
        "POST requests carry Content-Type: application/json."));
    parser.addHelpOption();
    // Every row is registered with a value name, so each option expects an argument; none is a
    // bare switch.
    for (const Flag &f : flags)
        parser.addOption(QCommandLineOption(QString::fromLatin1(f.name), QString::fromUtf8(f.help),
                                            QString::fromLatin1(f.valueName)));
    // `QCommandLineParser::process` itself prints help or an error for an unknown option and
    // exits. The code below therefore sees only options from the table.
    parser.process(app);

    auto has = [&](const char *name) { return parser.isSet(QString::fromLatin1(name)); };
    auto text = [&](const char *name) { return parser.value(QString::fromLatin1(name)); };

    // Starts from the `DemoOptions` defaults; each `has` check below overrides one field only when
    // its flag was given.
    demo::DemoOptions o;
    if (has("seed"))
        o.seed = quint32(number(text("seed"), "seed", 0, UINT_MAX));
    if (has("own"))
        o.ownCount = int(number(text("own"), "own", 0, 1'000'000));
    if (has("recommend"))
        o.recommendCount = int(number(text("recommend"), "recommend", 0, 1'000'000));
    if (has("catalogue"))
        o.catalogueCount = int(number(text("catalogue"), "catalogue", 0, 1'000'000));
    if (has("max-duration"))
        o.maxDurationSeconds = int(number(text("max-duration"), "max-duration", 0, 3600));
    if (has("client-id"))
        o.clientId = text("client-id");
    if (has("login"))
        o.login = text("login");
    if (has("password"))
        o.password = text("password");
    if (has("user-id"))
        o.userId = int(number(text("user-id"), "user-id", 1, INT_MAX));
    // An empty `--state-file` is refused outright. A relative path is made absolute now, so the
    // file stays the same even if the working directory changes later.
    if (has("state-file")) {
        if (text("state-file").isEmpty())
            fail(QStringLiteral("--state-file needs a path"));
        o.stateFile = QFileInfo(text("state-file")).absoluteFilePath();
    }
    if (has("threads"))
        o.httpThreads = int(number(text("threads"), "threads", 2, 256));
    if (has("latency"))
        o.faults.latencyMs = int(number(text("latency"), "latency", 0, 600'000));
    // The range starts at 1 because an error code of 0 is what the API envelope treats as success.
    if (has("api-error")) {
        const auto [code, count] = valueAndCount(text("api-error"), "api-error", 1, INT_MAX);
        o.faults.apiErrorCode = int(code);
        o.faults.apiErrorCount = count;
    }
    if (has("empty-getbyid"))
        o.faults.emptyGetByIdCount =
            int(number(text("empty-getbyid"), "empty-getbyid", -1, INT_MAX));
    if (has("non-json"))
        o.faults.nonJsonCount = int(number(text("non-json"), "non-json", -1, INT_MAX));
    if (has("drop"))
        o.faults.dropCount = int(number(text("drop"), "drop", -1, INT_MAX));
    if (has("stream-500"))
        o.faults.stream500Count = int(number(text("stream-500"), "stream-500", -1, INT_MAX));
    if (has("stream-cut")) {
        // For example, "1000:2" cuts the next two streams after 1000 bytes of body, and "0" cuts
        // every stream before any body.
        const auto [bytes, count] = valueAndCount(text("stream-cut"), "stream-cut", 0, LLONG_MAX);
        o.faults.streamCutAfterBytes = bytes;
        o.faults.streamCutCount = count;
    }
    if (has("stream-rate"))
        o.faults.streamBytesPerSecond = number(text("stream-rate"), "stream-rate", 0, LLONG_MAX);
    // With no `--port`, 0 is passed on and the server chooses.
    const quint16 port = has("port") ? quint16(number(text("port"), "port", 0, 65535)) : 0;
    const QString host = has("host") ? text("host") : QStringLiteral("127.0.0.1");

    // The server's threads inherit this mask, so the signals reach sigwait below only.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    demo::DemoServer server(o);
    // A failed listen exits with status 2, like an argument error.
    if (!server.start(host, port))
        fail(QStringLiteral("cannot listen on %1 port %2").arg(host).arg(port));
    // The port is printed alone on the first line so a script can read it. It comes from
    // `server.port()`, not from `port`, so a request for 0 reports the port actually used.
    std::printf("%u\n", unsigned(server.port()));
    std::printf("Tunebox demo server at %s\nLog in as %s with the password %s. Ctrl+C stops.\n",
                qPrintable(server.baseUrl()), qPrintable(o.login), qPrintable(o.password));
    // Flushed at once because stdout sent to a pipe is block-buffered; a parent waiting for the
    // port line would otherwise stall.
    std::fflush(stdout);

    int signal = 0;
    // The main thread never runs a Qt event loop; it sleeps here until SIGINT or SIGTERM arrives
    // and `signal` holds which one.
    sigwait(&stopSignals, &signal);
    std::fprintf(stderr, "tunebox-demoserver: stopping on signal %d\n", signal);
    server.stop();
    return 0;
}
