/*
 * Serves the demo server over HTTP: it routes API, stream, page, photo and control requests to
 * their handlers, injects the configured faults and keeps a bounded request log. The API, stream,
 * page and photo routes are wrapped so that latency and drop faults apply before their handler
 * runs, and the wrapper then records the outcome under the shared mutex. The control endpoint
 * answers only loopback peers whose Host names this server, and reads or changes the fault
 * switches, the log, the state and the sessions. start() binds a port, preferring the one of the
 * last start when a state file is set, runs the accept loop on its own thread and waits for it to
 * come up. stop() wakes every sleeping handler, stops the HTTP layer, shuts the accepted sockets
 * and joins that thread.
 */
#include "Private.h"

#include "Log.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

#include <httplib.h>

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <optional>
#include <regex>
#include <variant>

namespace demo {

namespace detail {

Q_LOGGING_CATEGORY(lcDemo, "tunebox.demoserver")

QByteArray rawQuery(const httplib::Request &req)
{
    // The query is the undecoded text after the first '?' of the target, e.g. "/method/x?a=1&b=2"
    // gives "a=1&b=2"; a target without '?' gives an empty array.
    const auto q = req.target.find('?');
    if (q == std::string::npos)
        return {};
    return QByteArray::fromStdString(req.target.substr(q + 1));
}

// The result has two hex characters per byte, so 16 bytes give a 32-character text.
QString randomHex(int bytes)
{
    // Left uninitialized because the loop below overwrites every byte.
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char &c : raw)
        c = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

QByteArray toJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Fault names accumulate comma-separated in the order they happen, e.g. "latency" then "drop"
// gives "latency,drop".
void addFault(RequestRecord &rec, const char *fault)
{
    if (!rec.faults.isEmpty())
        rec.faults += u',';
    rec.faults += QLatin1String(fault);
}

} // namespace detail

using namespace detail;

namespace {

// record() drops the oldest entries once the log holds more than this many.
constexpr std::size_t maxLogEntries = 20000;
// Passed to set_payload_max_length in start().
constexpr std::size_t maxBodyBytes = 64 * 1024;

// Gives the port in host byte order for IPv4 and IPv6; any other family gives -1, which never
// equals a real port.
int portOf(const sockaddr_storage &a)
{
    if (a.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(a).sin_port);
    if (a.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(a).sin6_port);
    return -1;
}

// Calls fn(fd) for every connected socket of this process whose local port is localPort and,
// when remotePort >= 0, whose peer port is remotePort.
template <typename Fn> void forEachConnection(int localPort, int remotePort, Fn fn)
{
    // Walks the descriptors this process has open, as Linux lists them under /proc.
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return;
    while (dirent *entry = readdir(dir)) {
        bool ok = false;
        // The "." and ".." entries fail the number conversion and are skipped, as is the
        // descriptor of the directory being read.
        const int fd = QByteArray(entry->d_name).toInt(&ok);
        if (!ok || fd == dirfd(dir))
            continue;
        sockaddr_storage local{}, peer{};
        socklen_t localLen = sizeof local, peerLen = sizeof peer;
        // getsockname fails on files and pipes, so only sockets bound to localPort pass.
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLen) != 0 ||
            portOf(local) != localPort)
            continue;
        // A listening socket has no peer, so getpeername fails on it and the listener itself is
        // never passed to fn even though it shares the local port.
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLen) != 0)
            continue;
        if (remotePort >= 0 && portOf(peer) != remotePort)
            continue;
        fn(fd);
    }
    closedir(dir);
}

// The one text switch: the address a rewritten audio.getById reply carries.
constexpr const char *foreignUrlField = "foreign_url";

// The fault switches by the names the control endpoint uses.
struct FaultField
{
    const char *name;
    // Either width of counter fits, so one table can describe both the int and the qint64
    // switches.
    std::variant<int DemoFaults::*, qint64 DemoFaults::*> member;
};
// This table drives both faultsJson and applyFaultsJson, so a switch listed here can be read and
// set through the control endpoint without further code.
const FaultField faultFields[] = {
    {"latency_ms", &DemoFaults::latencyMs},
    {"api_error_count", &DemoFaults::apiErrorCount},
    {"api_error_code", &DemoFaults::apiErrorCode},
    {"empty_getbyid_count", &DemoFaults::emptyGetByIdCount},
    {"foreign_url_count", &DemoFaults::foreignUrlCount},
    {"non_json_count", &DemoFaults::nonJsonCount},
    {"drop_count", &DemoFaults::dropCount},
    {"stream_500_count", &DemoFaults::stream500Count},
    {"stream_cut_count", &DemoFaults::streamCutCount},
    {"stream_cut_after_bytes", &DemoFaults::streamCutAfterBytes},
    {"stream_bytes_per_second", &DemoFaults::streamBytesPerSecond},
    {"api_cut_count", &DemoFaults::apiCutCount},
    {"api_cut_after_bytes", &DemoFaults::apiCutAfterBytes},
    {"api_pad_bytes", &DemoFaults::apiPadBytes},
    {"api_pad_chunked", &DemoFaults::apiPadChunked},
    {"stream_endless_count", &DemoFaults::streamEndlessCount},
    {"stream_announce_count", &DemoFaults::streamAnnounceCount},
    {"stream_announce_bytes", &DemoFaults::streamAnnounceBytes},
};

// Each numeric switch is written as a qint64 whatever its width, followed by the foreign_url text.
QJsonObject faultsJson(const DemoFaults &f)
{
    QJsonObject o;
    for (const FaultField &field : faultFields) {
        std::visit([&](auto member) { o.insert(QLatin1String(field.name), qint64(f.*member)); },
                   field.member);
    }
    o.insert(QLatin1String(foreignUrlField), f.foreignUrl);
    return o;
}

// Applies the fields of a JSON object; returns an error text for unknown fields or values of
// the wrong kind.
QString applyFaultsJson(const QJsonObject &o, DemoFaults &f)
{
    // Keys are applied one by one and the first bad one returns, leaving f partly changed;
    // handleControl passes a copy and keeps it only when the text comes back empty.
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (it.key() == QLatin1String(foreignUrlField)) {
            if (!it.value().isString())
                return QStringLiteral("\"%1\" needs a text").arg(it.key());
            f.foreignUrl = it.value().toString();
            continue;
        }
        // The names in the table are distinct, so at most one candidate matches.
        const FaultField *field = nullptr;
        for (const FaultField &candidate : faultFields) {
            if (it.key() == QLatin1String(candidate.name))
                field = &candidate;
        }
        if (!field)
            return QStringLiteral("unknown fault switch \"%1\"").arg(it.key());
        // A value that is not a number reads as NaN, which fails the whole-number test below as
        // well as isDouble.
        const double v = it.value().toDouble(qQNaN());
        // A value beyond the switch's integer type would not convert to it.
        const double max = std::visit(
            [](auto member) {
                // For qint64 the bound stays at 1e15, where doubles still hold whole numbers
                // exactly; for an int it is 2147483647, so "latency_ms": 3e9 is refused with "from
                // -1 to 2147483647".
                return std::min(
                    1e15, double(std::numeric_limits<
                                 std::remove_reference_t<decltype(DemoFaults{}.*member)>>::max()));
            },
            field->member);
        // -1 is allowed because takeFault treats a negative count as one that never runs out.
        if (!it.value().isDouble() || v != std::floor(v) || v < -1 || v > max)
            return QStringLiteral("\"%1\" needs a whole number from -1 to %2")
                .arg(it.key())
                .arg(qint64(max));
        // The conversion is exact here since v is a whole number inside the member's range.
        std::visit(
            [&](auto member) { f.*member = std::remove_reference_t<decltype(f.*member)>(v); },
            field->member);
    }
    return {};
}

// Params become an array of [key, value] pairs, which keeps their order and any repeated keys.
QJsonObject recordJson(const RequestRecord &r)
{
    QJsonArray params;
    for (const auto &[k, v] : r.params)
        params.append(QJsonArray{k, v});
    return QJsonObject{{QStringLiteral("seq"), r.seq},
                       {QStringLiteral("method"), r.httpMethod},
                       {QStringLiteral("path"), r.path},
                       {QStringLiteral("api_method"), r.apiMethod},
                       {QStringLiteral("params"), params},
                       {QStringLiteral("status"), r.status},
                       {QStringLiteral("error_code"), r.errorCode},
                       {QStringLiteral("faults"), r.faults},
                       {QStringLiteral("range"), r.range}};
}

// Everything the log may show of a request: never a token, a signature or a form body.
RequestRecord describe(const httplib::Request &req)
{
    RequestRecord rec;
    rec.httpMethod = QString::fromStdString(req.method);
    rec.path = QString::fromUtf8(req.path);
    // Only GET and HEAD query strings are read; a body is never looked at, so form fields stay out
    // of the log.
    if (req.method == "GET" || req.method == "HEAD") {
        const Query q = parseQuery(rawQuery(req));
        for (const QueryPair &p : q.pairs) {
            // The key stays visible so the log shows a token or signature was sent, while its
            // value does not.
            const bool secret = p.key == "access_token" || p.key == "sig";
            rec.params.append({QString::fromUtf8(p.key),
                               secret ? QStringLiteral("(hidden)") : QString::fromUtf8(p.value)});
        }
    }
    // The Range header is kept as sent, and is empty when the request has none.
    rec.range = QString::fromStdString(req.get_header_value("Range"));
    return rec;
}

// Every plain-text reply ends with a newline.
void sendText(httplib::Response &res, int status, const QString &text)
{
    res.status = status;
    res.set_content(text.toStdString() + "\n", "text/plain; charset=utf-8");
}

} // namespace

// ---------------------------------------------------------------------------------------------

bool DemoServer::Private::pause(std::chrono::milliseconds duration)
{
    // Returns true when the whole duration passed and false as soon as stopping is set, at once if
    // it already is; stop() sets the flag under sleepMutex before notifying, so the wake-up is not
    // missed.
    std::unique_lock lock(sleepMutex);
    return !sleepCv.wait_for(lock, duration, [this] { return stopping.load(); });
}

// A count of 0 means off, a positive count fires that many times and then reads 0, and a negative
// count fires on every call; e.g. 2 fires twice. The lock makes two concurrent requests unable to
// both take the last one.
bool DemoServer::Private::takeFault(int DemoFaults::*counter)
{
    std::lock_guard lock(mutex);
    int &n = faults.*counter;
    if (n == 0)
        return false;
    if (n > 0)
        --n;
    return true;
}

// The sequence number is taken under the same lock as the push, so log order and seq order agree;
// clearing the log leaves nextSeq alone, so numbers keep rising.
void DemoServer::Private::record(RequestRecord rec)
{
    std::lock_guard lock(mutex);
    rec.seq = nextSeq++;
    log.push_back(std::move(rec));
    while (log.size() > maxLogEntries)
        log.pop_front();
}

QString DemoServer::Private::baseUrl() const
{
    QHostAddress address(host);
    if (address.isNull() || address == QHostAddress::AnyIPv4 || address == QHostAddress::Any)
        address = QHostAddress::LocalHost;
    if (address == QHostAddress::AnyIPv6)
        address = QHostAddress::LocalHostIPv6;
    const QString h = address.protocol() == QAbstractSocket::IPv6Protocol
                          ? u'[' + address.toString() + u']'
                          : address.toString();
    return QStringLiteral("http://%1:%2").arg(h).arg(port);
}

// The socket is found by the request's local and remote ports; shutting it down both ways makes
// the client see the connection end with no response at all.
void DemoServer::Private::dropConnection(const Request &req, Response &res)
{
    bool found = false;
    forEachConnection(req.local_port, req.remote_port, [&](int fd) {
        ::shutdown(fd, SHUT_RDWR);
        found = true;
    });
    if (!found) {
        // Without the socket at hand: announce a body and close before sending any of it.
        res.set_content_provider(1024, "application/octet-stream",
                                 [](size_t, size_t, httplib::DataSink &) { return false; });
    }
}

// A remote port of -1 matches every connected socket on the server's port; the listener is left
// alone as it has no peer.
void DemoServer::Private::shutDownAcceptedSockets()
{
    forEachConnection(port, -1, [](int fd) { ::shutdown(fd, SHUT_RDWR); });
}

void DemoServer::Private::installRoutes()
{
    // The role decides which faults apply: latency applies to every wrapped route, dropping only
    // to Api and Stream.
    enum Role { Api, Stream, Page, Other };
    using Handler = void (Private::*)(const Request &, Response &, RequestRecord &);
    // Wraps a member handler into an HTTP-layer handler that applies the latency and drop faults
    // and logs the result.
    auto route = [this](Role role, Handler handler) {
        return [this, role, handler](const Request &req, Response &res) {
            RequestRecord rec = describe(req);
            // The latency is read under the mutex, but the sleep runs without it so other requests
            // and the control endpoint are not held up.
            const int latency = [this] {
                std::lock_guard lock(mutex);
                return faults.latencyMs;
            }();
            if (latency > 0) {
                addFault(rec, "latency");
                // pause fails only when the server is stopping; the connection is then dropped and
                // this request leaves no log entry.
                if (!pause(std::chrono::milliseconds(latency)))
                    return dropConnection(req, res);
            }
            if ((role == Api || role == Stream) && takeFault(&DemoFaults::dropCount)) {
                addFault(rec, "drop");
                qCInfo(lcDemo, "dropping the connection of %s %s (fault switch)",
                       req.method.c_str(), req.path.c_str());
                // Logged first: a client that sees the connection close may read the log at
                // once.
                rec.status = 0;
                record(std::move(rec));
                dropConnection(req, res);
                return;
            }
            (this->*handler)(req, res, rec);
            // A handler that sets no status leaves it non-positive, and the HTTP layer then
            // answers 200, so the log shows 200 too.
            rec.status = res.status > 0 ? res.status : 200;
            record(std::move(rec));
        };
    };

    // Control requests skip the wrapper: no latency or drop fault reaches them and they leave no
    // log entry.
    auto control = [this](const Request &req, Response &res) { handleControl(req, res); };
    // Unmatched requests are answered 404 and logged, with no fault applied.
    auto unknown = [this](const Request &req, Response &res) {
        RequestRecord rec = describe(req);
        qCInfo(lcDemo, "no route for %s %s", req.method.c_str(), req.path.c_str());
        sendText(res, 404, QStringLiteral("Not found"));
        rec.status = res.status;
        record(std::move(rec));
    };
    // GET (and HEAD) routes, in the order they are tried; the error handler below uses them too.
    struct GetRoute
    {
        // The same pattern text registered with the HTTP layer, so the error handler matches paths
        // just as the router does.
        std::regex pattern;
        httplib::Server::Handler handler;
    };
    // Held by a shared pointer because the error handler keeps its own copy after this function
    // returns.
    auto getRoutes = std::make_shared<std::vector<GetRoute>>();
    httplib::Server &s = *http;
    // Registers the route with the HTTP layer and mirrors it in getRoutes, so both see the same
    // order, with ".*" last.
    auto get = [&](const char *pattern, httplib::Server::Handler handler) {
        s.Get(pattern, handler);
        getRoutes->push_back({std::regex(pattern), std::move(handler)});
    };
    get(R"(/method/([^/]*))", route(Api, &Private::handleApi));
    get(R"(/stream/([^/]*))", route(Stream, &Private::handleStream));
    get("/authorize", route(Page, &Private::handleAuthorize));
    get("/blank.html", route(Page, &Private::handleBlank));
    get(R"(/photo/([^/]*))", route(Other, &Private::handlePhoto));
    get(R"(/control/.*)", control);
    get(".*", unknown);
    // POST, PUT and DELETE routes; the catch-all ".*" of each method comes after the specific
    // ones.
    s.Post("/login", route(Page, &Private::handleLogin));
    s.Post("/grant", route(Page, &Private::handleGrant));
    s.Post(R"(/control/.*)", control);
    s.Delete(R"(/control/.*)", control);
    s.Post(".*", unknown);
    s.Put(".*", unknown);
    s.Delete(".*", unknown);

    // The HTTP layer answers 416 to a Range header it cannot parse, before any route sees the
    // request. Such a header asks for nothing that this server serves: a GET or HEAD goes to its
    // route as if it had none (a stream then sends its whole body), and into the log; any other
    // request keeps the 416 and is logged with it. A route's own answers have their matches set
    // and pass unchanged.
    using Outcome = httplib::Server::HandlerResponse;
    s.set_error_handler(httplib::Server::HandlerWithResponse([this, getRoutes](const Request &req,
                                                                               Response &res) {
        // Any other error passes through; a request with matches already went through a route that
        // chose 416 itself, as handleStream does for an unsatisfiable range.
        if (res.status != 416 || !req.matches.empty() || !req.has_header("Range"))
            return Outcome::Unhandled;
        // The HTTP layer hands out a const request, but the route handler reads its captures from
        // matches, so they are filled in here.
        auto &routed = const_cast<Request &>(req);
        if (req.method == "GET" || req.method == "HEAD") {
            for (const GetRoute &r : *getRoutes) {
                if (std::regex_match(routed.path, routed.matches, r.pattern)) {
                    qCInfo(lcDemo, "%s %s: unreadable Range \"%s\" ignored", req.method.c_str(),
                           req.path.c_str(), req.get_header_value("Range").substr(0, 64).c_str());
                    // Clearing the parsed ranges keeps the unreadable header from being applied to
                    // the answer.
                    routed.ranges.clear();
                    // -1 marks "no status set", so a handler that sets none is reported as 200,
                    // just as the router would do.
                    res.status = -1;
                    r.handler(req, res);
                    if (res.status == -1)
                        res.status = 200;
                    return Outcome::Handled;
                }
            }
        }
        qCInfo(lcDemo, "%s %s: unreadable Range \"%s\" refused with 416", req.method.c_str(),
               req.path.c_str(), req.get_header_value("Range").substr(0, 64).c_str());
        // No route ran for a refused request, so it is logged here with its 416.
        RequestRecord rec = describe(req);
        rec.status = res.status;
        record(std::move(rec));
        return Outcome::Unhandled;
    }));

    // The exception text goes only to the log; the client gets a plain 500.
    s.set_exception_handler([](const Request &req, Response &res, std::exception_ptr ep) {
        QString what = QStringLiteral("unknown exception");
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception &e) {
            what = QString::fromLocal8Bit(e.what());
        } catch (...) {
        }
        qCWarning(lcDemo, "%s %s failed: %s", req.method.c_str(), req.path.c_str(),
                  qPrintable(what));
        sendText(res, 500, QStringLiteral("Internal error"));
    });
}

// --- streams ---------------------------------------------------------------------------------

void DemoServer::Private::handleStream(const Request &req, Response &res, RequestRecord &rec)
{
    // The owner may be negative and each number has at most ten digits, e.g. "-5_12.mp3" gives
    // owner -5 and aid 12; a ten-digit value beyond int such as 9999999999 fails toInt and ends in
    // 404.
    static const QRegularExpression re(QStringLiteral(R"(^(-?\d{1,10})_(\d{1,10})\.mp3$)"));
    const auto m = re.match(QString::fromStdString(req.matches[1].str()));
    bool okOwner = false, okAid = false;
    const int owner = m.hasMatch() ? m.captured(1).toInt(&okOwner) : 0;
    const int aid = m.hasMatch() ? m.captured(2).toInt(&okAid) : 0;
    const DemoTrack *track = okOwner && okAid ? catalogue.find(owner, aid) : nullptr;
    // Ranges are answered here, not by the HTTP layer, so that they match the faults below. A
    // header the HTTP layer cannot parse arrives here without it (see the error handler).
    const_cast<Request &>(req).ranges.clear();
    if (!track) {
        qCInfo(lcDemo, "no track for stream %s", req.path.c_str());
        return sendText(res, 404, QStringLiteral("No such track"));
    }
    // Fault order: stream-500 is taken before encoding, and the endless and announce faults bypass
    // range handling entirely.
    if (takeFault(&DemoFaults::stream500Count)) {
        addFault(rec, "stream-500");
        return sendText(res, 500, QStringLiteral("Internal Server Error"));
    }
    // A missing or empty encoding is answered 500 without taking any further fault.
    const Mp3 body = mp3.get(*track);
    if (!body || body->isEmpty())
        return sendText(res, 500, QStringLiteral("The track could not be encoded"));
    if (takeFault(&DemoFaults::streamEndlessCount)) {
        addFault(rec, "stream-endless");
        // A length of -1 asks for a chunked stream with no end.
        return sendPaddedStream(res, body, -1);
    }
    if (takeFault(&DemoFaults::streamAnnounceCount)) {
        addFault(rec, "stream-announce");
        qint64 announced = 0;
        {
            std::lock_guard lock(mutex);
            // A negative announced size counts as 0.
            announced = std::max<qint64>(0, faults.streamAnnounceBytes);
        }
        return sendPaddedStream(res, body, announced);
    }
    const qint64 size = body->size();

    qint64 first = 0, length = size;
    res.set_header("Accept-Ranges", "bytes");
    // With a parsed range of first 100 and length 100 on a 1000-byte body, the reply is 206 with
    // "bytes 100-199/1000".
    if (const auto range = parseRange(req.get_header_value("Range"), size)) {
        if (!range->satisfiable) {
            res.status = 416;
            res.set_header("Content-Range", QStringLiteral("bytes */%1").arg(size).toStdString());
            return;
        }
        first = range->first;
        length = range->length;
        res.status = 206;
        res.set_header("Content-Range", QStringLiteral("bytes %1-%2/%3")
                                            .arg(first)
                                            .arg(first + length - 1)
                                            .arg(size)
                                            .toStdString());
    } else {
        res.status = 200;
    }

    // cutAfter -1 means no cut; a cut counts bytes from the start of this response, so within a
    // range it is measured from first, not from the start of the file.
    qint64 cutAfter = -1, rate = 0;
    {
        std::lock_guard lock(mutex);
        rate = faults.streamBytesPerSecond;
    }
    if (takeFault(&DemoFaults::streamCutCount)) {
        std::lock_guard lock(mutex);
        cutAfter = std::max<qint64>(0, faults.streamCutAfterBytes);
        addFault(rec, "stream-cut");
    }
    if (rate > 0)
        addFault(rec, "throttle");
    // About twenty writes a second: a rate of 8000 bytes/s gives 400-byte pieces each followed by
    // a 50 ms pause; rates below 20 give 1-byte pieces, and 64 KiB is the ceiling.
    const qint64 chunk = rate > 0 ? std::clamp<qint64>(rate / 20, 1, 64 * 1024) : 64 * 1024;

    res.set_content_provider(
        std::size_t(length), "audio/mpeg",
        [this, body, first, cutAfter, rate, chunk](size_t offset, size_t remaining,
                                                   httplib::DataSink &sink) {
            // Returning false aborts the response, so a stopping server ends its streams at the
            // next piece.
            if (stopping)
                return false;
            // Each piece is limited by what remains, the chunk size and the cut: with cutAfter
            // 1000 and offset 0 it sends 1000 bytes, and the next call at offset 1000 closes.
            qint64 n = std::min<qint64>(qint64(remaining), chunk);
            if (cutAfter >= 0) {
                if (qint64(offset) >= cutAfter)
                    return false; // closes the connection short of Content-Length
                n = std::min(n, cutAfter - qint64(offset));
            }
            // body is captured by value, so the data it holds stays with the provider for as long
            // as the response is being sent.
            if (!sink.write(body->constData() + first + qint64(offset), std::size_t(n)))
                return false;
            // A failed pause means stopping, so the stream ends there instead of finishing.
            if (rate > 0 && !pause(std::chrono::milliseconds(n * 1000 / rate)))
                return false;
            return true;
        });
}

// Sends the real body followed by zero bytes: length >= 0 fixes Content-Length, which cuts the
// body when shorter and pads it when longer (a 5000-byte body with length 10000 sends 5000 zeros
// after it); length -1 sends chunks with no end.
void DemoServer::Private::sendPaddedStream(Response &res, const detail::Mp3 &body, qint64 length)
{
    res.status = 200;
    qint64 rate = 0;
    {
        std::lock_guard lock(mutex);
        rate = faults.streamBytesPerSecond;
    }
    const qint64 chunk = rate > 0 ? std::clamp<qint64>(rate / 20, 1, 64 * 1024) : 64 * 1024;
    // Writes the next piece at offset; the bytes written, or -1 when the client has gone.
    auto piece = [this, body, rate, chunk](qint64 offset, qint64 remaining,
                                           httplib::DataSink &sink) {
        static const QByteArray zeros(64 * 1024, '\0');
        if (stopping)
            return qint64(-1);
        // Once the offset passes the body, pieces come from the start of the zero buffer; a piece
        // never exceeds 64 KiB, so that buffer is always long enough.
        const bool inBody = offset < body->size();
        const QByteArray &from = inBody ? *body : zeros;
        const qint64 start = inBody ? offset : 0;
        const qint64 n = std::min<qint64>({remaining, from.size() - start, chunk});
        if (!sink.write(from.constData() + start, std::size_t(n)))
            return qint64(-1);
        if (rate > 0 && !pause(std::chrono::milliseconds(n * 1000 / rate)))
            return qint64(-1);
        return n;
    };
    if (length >= 0) {
        res.set_content_provider(std::size_t(length), "audio/mpeg",
                                 [piece](size_t offset, size_t remaining, httplib::DataSink &sink) {
                                     return piece(qint64(offset), qint64(remaining), sink) >= 0;
                                 });
        return;
    }
    res.set_chunked_content_provider(
        "audio/mpeg", [piece, chunk, sent = qint64(0)](size_t, httplib::DataSink &sink) mutable {
            const qint64 n = piece(sent, chunk, sink);
            sent += std::max<qint64>(n, 0);
            return n >= 0;
        });
}

void DemoServer::Private::handlePhoto(const Request &req, Response &res, RequestRecord &)
{
    Q_UNUSED(req);
    // The avatar shows the first letter of each name; an empty name just contributes no letter.
    const QString initials = options.firstName.left(1) + options.lastName.left(1);
    const QString svg =
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"50\" height=\"50\">"
                       "<rect width=\"50\" height=\"50\" fill=\"#3682ad\"/>"
                       "<text x=\"25\" y=\"32\" font-size=\"20\" text-anchor=\"middle\" "
                       "fill=\"#fff\" font-family=\"sans-serif\">%1</text></svg>")
            .arg(htmlEscape(initials));
    res.set_content(svg.toStdString(), "image/svg+xml");
}

// --- control ---------------------------------------------------------------------------------

bool DemoServer::Private::namesThisServer(const std::string &hostHeader) const
{
    // The Host is parsed as a URL authority: a path, query, fragment or user info refuses it, and
    // a missing port counts as 80, so a plain "localhost" passes only when the server listens on
    // 80.
    const QUrl url(QStringLiteral("http://") + QString::fromStdString(hostHeader),
                   QUrl::StrictMode);
    if (hostHeader.empty() || !url.isValid() || !url.path().isEmpty() || url.hasQuery() ||
        url.hasFragment() || !url.userInfo().isEmpty() || url.port(80) != port)
        return false;
    const QString name = url.host();
    if (name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Only an address written out, never a name a DNS server could point here.
    const QHostAddress address(name);
    return !address.isNull() && (address.isLoopback() || address == QHostAddress(host));
}

bool DemoServer::Private::isJson(const std::string &contentType)
{
    // Only the media type before any parameters counts, case-insensitively, so "Application/JSON;
    // charset=utf-8" passes and an empty header fails.
    const QString type = QString::fromStdString(contentType).section(u';', 0, 0).trimmed();
    return type.compare(QLatin1String("application/json"), Qt::CaseInsensitive) == 0;
}

void DemoServer::Private::handleControl(const Request &req, Response &res)
{
    // The checks run in this order: loopback peer, then Host, then the body type, which only a
    // POST must carry.
    const QHostAddress peer(QString::fromStdString(req.remote_addr));
    if (!peer.isLoopback()) {
        qCWarning(lcDemo, "refused control request from %s", req.remote_addr.c_str());
        return sendText(res, 403, QStringLiteral("The control endpoint answers loopback only"));
    }
    // A page in a local browser reaches loopback too, through a name of its own that resolves
    // here (DNS rebinding), or by posting a form across origins: the Host must name this
    // server, and a body must be JSON, which a browser sends across origins only after asking
    // (a preflight this server never grants).
    if (!namesThisServer(req.get_header_value("Host"))) {
        qCWarning(lcDemo, "refused control request for host \"%s\"",
                  req.get_header_value("Host").substr(0, 64).c_str());
        return sendText(res, 403,
                        QStringLiteral("The control endpoint answers requests for %1 only")
                            .arg(QUrl(baseUrl()).authority()));
    }
    if (req.method == "POST" && !isJson(req.get_header_value("Content-Type"))) {
        qCWarning(lcDemo, "refused control request with a body of type \"%s\"",
                  req.get_header_value("Content-Type").substr(0, 64).c_str());
        return sendText(res, 415, QStringLiteral("Control requests carry application/json"));
    }
    auto reply = [&res](const QJsonObject &o) {
        res.set_content(toJson(o).toStdString(), "application/json; charset=utf-8");
    };
    auto bad = [&res](const QString &why) {
        qCInfo(lcDemo, "control: %s", qPrintable(why));
        res.status = 400;
        res.set_content(toJson({{QStringLiteral("error"), why}}).toStdString(),
                        "application/json; charset=utf-8");
    };
    const std::string &path = req.path;
    const bool get = req.method == "GET", post = req.method == "POST";

    if (path == "/control/faults" && get) {
        std::lock_guard lock(mutex);
        return reply(faultsJson(faults));
    }
    if (path == "/control/faults" && post) {
        QJsonParseError error;
        const QJsonDocument doc =
            QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &error);
        if (!doc.isObject())
            return bad(QStringLiteral("the body must be a JSON object of fault switches"));
        std::lock_guard lock(mutex);
        // Changes go to a copy that is kept only if every key is valid, so a rejected body leaves
        // all switches as they were; the lock is held throughout.
        DemoFaults changed = faults;
        if (const QString problem = applyFaultsJson(doc.object(), changed); !problem.isEmpty())
            return bad(problem);
        faults = changed;
        return reply(faultsJson(faults));
    }
    if (path == "/control/reset" && post) {
        std::lock_guard lock(mutex);
        // Resets every switch, foreign_url included, to the defaults of DemoFaults.
        faults = DemoFaults{};
        return reply(faultsJson(faults));
    }
    if (path == "/control/log" && get) {
        const Query q = parseQuery(rawQuery(req));
        bool ok = true;
        const QString sinceText = q.value("since");
        // A missing "since" counts as 0; a client passes the last seq it saw, e.g. since=41
        // returns entries from 42 on.
        const qint64 since = sinceText.isNull() ? 0 : sinceText.toLongLong(&ok);
        if (!ok)
            return bad(QStringLiteral("\"since\" must be a number"));
        QJsonArray requests;
        std::lock_guard lock(mutex);
        for (const RequestRecord &r : log) {
            if (r.seq > since)
                requests.append(recordJson(r));
        }
        return reply({{QStringLiteral("requests"), requests}});
    }
    // Either request empties the log; sequence numbers go on from where they were.
    if ((path == "/control/log" && req.method == "DELETE") ||
        (path == "/control/log/clear" && post)) {
        std::lock_guard lock(mutex);
        log.clear();
        return reply({{QStringLiteral("cleared"), true}});
    }
    if (path == "/control/state" && get) {
        std::lock_guard lock(mutex);
        return reply({{QStringLiteral("base_url"), baseUrl()},
                      {QStringLiteral("user_id"), options.userId},
                      {QStringLiteral("client_id"), options.clientId},
                      {QStringLiteral("broadcast"), broadcast ? 1 : 0},
                      {QStringLiteral("status_audio"), statusAudio},
                      {QStringLiteral("sessions"), tokens.size()},
                      {QStringLiteral("own_count"), int(catalogue.own().size())},
                      {QStringLiteral("recommend_count"), int(catalogue.recommends().size())},
                      {QStringLiteral("catalogue_count"), int(catalogue.all().size())}});
    }
    if (path == "/control/session" && post) {
        // The new session's token, secret and user id are returned as grant() gives them.
        const DemoSession s = grant();
        return reply({{QStringLiteral("access_token"), s.access_token},
                      {QStringLiteral("secret"), s.secret},
                      {QStringLiteral("user_id"), s.user_id}});
    }
    qCInfo(lcDemo, "control: no route for %s %s", req.method.c_str(), path.c_str());
    sendText(res, 404,
             QStringLiteral("Control routes: GET/POST /control/faults, POST "
                            "/control/reset, GET/DELETE /control/log, GET "
                            "/control/state, POST /control/session"));
}

// --- DemoServer ------------------------------------------------------------------------------

DemoServer::DemoServer(const DemoOptions &options) : d(std::make_unique<Private>(options))
{
    d->loadState();
}

DemoServer::~DemoServer()
{
    // Stopping here joins the accept thread before Private and its state go away.
    stop();
}

bool DemoServer::start(const QString &host, quint16 port)
{
    // A running server answers true without rebinding, even when a different host or port is asked
    // for.
    if (d->http)
        return true;
    d->stopping = false;
    d->http = std::make_unique<httplib::Server>();
    // The worker count is clamped to 2..256 whatever the options say.
    const int threads = std::clamp(d->options.httpThreads, 2, 256);
    d->http->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    d->http->set_keep_alive_timeout(2);
    // The largest body a client sends is a small form or a JSON object of fault switches; the
    // HTTP layer would otherwise read a body of any size into memory (it limits only
    // form-encoded ones).
    d->http->set_payload_max_length(maxBodyBytes);
    // The HTTP layer would also set SO_REUSEPORT, letting a second server share a busy port.
    d->http->set_socket_options([](socket_t sock) {
        // Only SO_REUSEADDR is set, which replaces the HTTP layer's default socket options.
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    d->installRoutes();

    const std::string h = host.toStdString();
    int bound = -1;
    // The remembered port is used only when a state file is configured; it is read under the
    // mutex.
    const quint16 preferred = [this] {
        std::lock_guard lock(d->mutex);
        return d->options.stateFile.isEmpty() ? quint16(0) : d->preferredPort;
    }();
    // An explicit non-zero port always wins over the remembered one.
    if (port == 0 && preferred != 0) {
        // The port of the last start keeps the addresses handed out then (the user's photo)
        // valid; when another program holds it now, any free port does.
        if (d->http->bind_to_port(h, preferred))
            bound = preferred;
        else
            qCInfo(lcDemo, "port %u of the last start is taken; listening on another",
                   unsigned(preferred));
    }
    // bind_to_any_port returns the port it chose, or a non-positive value on failure.
    if (bound <= 0 && port == 0)
        bound = d->http->bind_to_any_port(h);
    else if (bound <= 0 && d->http->bind_to_port(h, port))
        bound = port;
    if (bound <= 0) {
        qCWarning(lcDemo, "cannot listen on %s port %u", h.c_str(), unsigned(port));
        // Dropping the server on failure lets a later start() try again from scratch.
        d->http.reset();
        return false;
    }
    d->host = host;
    d->port = quint16(bound);
    // The port is remembered and saved only when it differs from the preferred one, e.g. preferred
    // 8080 taken and 8123 bound saves 8123.
    if (bound != preferred) {
        {
            std::lock_guard lock(d->mutex);
            d->preferredPort = quint16(bound);
        }
        d->saveState();
    }
    // The thread borrows the server by raw pointer; stop() joins it before resetting http, so the
    // pointer outlives the thread.
    d->thread = std::thread([http = d->http.get()] { http->listen_after_bind(); });
    // stop() only reaches a server that has started its accept loop.
    for (int i = 0; i < 5000 && !d->http->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void DemoServer::stop()
{
    // Does nothing when not started, so a second stop() or the destructor after stop() returns at
    // once.
    if (!d->http)
        return;
    {
        // Set under sleepMutex so a pause() between checking the flag and waiting still sees the
        // notify.
        std::lock_guard lock(d->sleepMutex);
        d->stopping = true;
    }
    d->sleepCv.notify_all();
    // Sleepers are woken first, so stream providers return false and their workers can finish
    // while the HTTP layer stops.
    d->http->stop();
    // Idle keep-alive connections would otherwise hold their workers until they time out.
    d->shutDownAcceptedSockets();
    if (d->thread.joinable())
        d->thread.join();
    // With http reset and the port back to 0, start() can run again.
    d->http.reset();
    d->port = 0;
}

bool DemoServer::isRunning() const
{
    return d->http && d->http->is_running();
}

quint16 DemoServer::port() const
{
    // Reads 0 after stop() or a failed start().
    return d->port;
}

QString DemoServer::baseUrl() const
{
    return d->baseUrl();
}

const DemoOptions &DemoServer::options() const
{
    return d->options;
}

const std::vector<DemoTrack> &DemoServer::ownTracks() const
{
    return d->catalogue.own();
}

const std::vector<DemoTrack> &DemoServer::recommendedTracks() const
{
    return d->catalogue.recommends();
}

const std::vector<DemoTrack> &DemoServer::catalogueTracks() const
{
    return d->catalogue.all();
}

const DemoTrack *DemoServer::findTrack(int ownerId, int aid) const
{
    return d->catalogue.find(ownerId, aid);
}

QByteArray DemoServer::trackMp3(const DemoTrack &track) const
{
    const Mp3 body = d->mp3.get(track);
    // A failed encoding gives an empty array.
    return body ? *body : QByteArray();
}

DemoSession DemoServer::grantSession()
{
    return d->grant();
}

void DemoServer::revokeSessions()
{
    {
        std::lock_guard lock(d->mutex);
        d->tokens.clear();
        d->webSessions.clear();
    }
    // Saved after the lock is released.
    d->saveState();
}

DemoFaults DemoServer::faults() const
{
    std::lock_guard lock(d->mutex);
    return d->faults;
}

void DemoServer::setFaults(const DemoFaults &faults)
{
    std::lock_guard lock(d->mutex);
    // Replaces every switch at once, including counters that are partly used up.
    d->faults = faults;
}

QList<RequestRecord> DemoServer::requestLog() const
{
    std::lock_guard lock(d->mutex);
    // A copy taken under the lock, so it stays valid while requests keep logging.
    return QList<RequestRecord>(d->log.begin(), d->log.end());
}

void DemoServer::clearRequestLog()
{
    std::lock_guard lock(d->mutex);
    // Like the control endpoint, this leaves the sequence numbers running.
    d->log.clear();
}

bool DemoServer::broadcast() const
{
    std::lock_guard lock(d->mutex);
    return d->broadcast;
}

void DemoServer::setBroadcast(bool on)
{
    {
        std::lock_guard lock(d->mutex);
        d->broadcast = on;
    }
    // The new setting is saved after the lock is released.
    d->saveState();
}

QString DemoServer::statusAudio() const
{
    std::lock_guard lock(d->mutex);
    return d->statusAudio;
}

} // namespace demo
