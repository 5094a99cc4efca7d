// The API host: /method/<name> with the signature check, the reply envelope and the methods.
#include "Private.h"

#include "Log.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRegularExpression>

#include <httplib.h>

#include <climits>
#include <optional>

namespace demo {

using namespace detail;

namespace {

// API error codes this file raises itself; `failure` turns each into its message through
// `messageFor`.
constexpr int errUnknownMethod = 3;
constexpr int errSignature = 4;
constexpr int errAuthorization = 5;
constexpr int errParameter = 100;
constexpr int errAudioAccess = 201;

// Maps a code to the fixed English text of the reply. Any code not listed, such as one set with
// `--api-error 777`, gets the generic "Error". Codes 15 and 201 share a text.
const char *messageFor(int code)
{
    switch (code) {
    case 1:
        return "Unknown error occurred";
    case 3:
        return "Unknown method passed";
    case 4:
        return "Incorrect signature";
    case 5:
        return "User authorization failed";
    case 6:
        return "Too many requests per second";
    case 9:
        return "Flood control";
    case 10:
        return "Internal server error";
    case 15:
        return "Access denied";
    case 100:
        return "One of the parameters specified was missing or invalid";
    case 201:
        return "Access denied";
    default:
        return "Error";
    }
}

using ApiResult = DemoServer::Private::ApiResult;

// The detail, when given, follows the standard text after a colon. For example, `failure(100, "q
// is missing")` yields "One of the parameters specified was missing or invalid: q is missing".
ApiResult failure(int code, const QString &detail = {})
{
    ApiResult r;
    r.errorCode = code;
    r.errorMsg = QLatin1String(messageFor(code));
    if (!detail.isEmpty())
        r.errorMsg += QStringLiteral(": ") + detail;
    return r;
}

ApiResult success(const QJsonValue &response)
{
    ApiResult r;
    r.response = response;
    return r;
}

// Reads the integer parameter `key`; an absent one is `fallback`, or an error when required.
std::optional<int> intParam(const Query &q, const char *key, std::optional<int> fallback, int min,
                            int max, ApiResult &error)
{
    // A parameter that is present but empty is not absent: it fails the digit pattern below and
    // becomes an error instead of taking the fallback.
    const QString text = q.value(key);
    if (text.isNull()) {
        if (!fallback)
            error = failure(errParameter, QStringLiteral("%1 is missing").arg(QLatin1String(key)));
        return fallback;
    }
    // At most ten digits with an optional minus, so `toLongLong` cannot overflow before the range
    // check. "30" passes, while "3e1", "+5" and an eleven-digit number are refused.
    static const QRegularExpression digits(QStringLiteral("^-?\\d{1,10}$"));
    bool ok = digits.match(text).hasMatch();
    const qint64 v = ok ? text.toLongLong(&ok) : 0;
    if (!ok || v < min || v > max) {
        error = failure(errParameter, QStringLiteral("%1 must be a whole number from %2 to %3")
                                          .arg(QLatin1String(key))
                                          .arg(min)
                                          .arg(max));
        // Callers read later parameters only when earlier ones succeeded, so `error` keeps the
        // first problem found.
        return std::nullopt;
    }
    return int(v);
}

// "owner_aid" as the network writes track keys.
std::optional<QPair<int, int>> trackKey(const QString &text)
{
    // The owner may be negative, as group ids are; the aid may not. "-12345_456000017" gives
    // (-12345, 456000017). A ten-digit part beyond the int range makes `toInt` fail, which yields
    // `nullopt`.
    static const QRegularExpression re(QStringLiteral("^(-?\\d{1,10})_(\\d{1,10})$"));
    const auto m = re.match(text);
    bool okOwner = false, okAid = false;
    const int owner = m.hasMatch() ? m.captured(1).toInt(&okOwner) : 0;
    const int aid = m.hasMatch() ? m.captured(2).toInt(&okAid) : 0;
    if (!okOwner || !okAid)
        return std::nullopt;
    return QPair<int, int>(owner, aid);
}

// A success is `{"response": ...}`. An error also echoes `request_params`: oauth=1, the method,
// then every received pair in order except `access_token` and `sig`, so neither appears in the
// reply.
QJsonObject envelope(const ApiResult &r, const QString &method, const Query &q)
{
    if (r.errorCode == 0)
        return {{QStringLiteral("response"), r.response}};
    QJsonArray params{QJsonObject{{QStringLiteral("key"), QStringLiteral("oauth")},
                                  {QStringLiteral("value"), QStringLiteral("1")}},
                      QJsonObject{{QStringLiteral("key"), QStringLiteral("method")},
                                  {QStringLiteral("value"), method}}};
    for (const QueryPair &p : q.pairs) {
        if (p.key == "access_token" || p.key == "sig")
            continue;
        params.append(QJsonObject{{QStringLiteral("key"), QString::fromUtf8(p.key)},
                                  {QStringLiteral("value"), QString::fromUtf8(p.value)}});
    }
    return {{QStringLiteral("error"), QJsonObject{{QStringLiteral("error_code"), r.errorCode},
                                                  {QStringLiteral("error_msg"), r.errorMsg},
                                                  {QStringLiteral("request_params"), params}}}};
}

} // namespace

// The `url` field is added only when `withUrl` is set; it points at this server's own `/stream/`
// route for the track's key.
QJsonObject DemoServer::Private::trackJson(const DemoTrack &t, bool withUrl) const
{
    QJsonObject o{{QStringLiteral("aid"), t.aid},
                  {QStringLiteral("owner_id"), t.owner_id},
                  {QStringLiteral("artist"), t.artist},
                  {QStringLiteral("title"), t.title},
                  {QStringLiteral("duration"), t.duration}};
    if (withUrl)
        o.insert(QStringLiteral("url"),
                 baseUrl() + QStringLiteral("/stream/") + t.key() + QStringLiteral(".mp3"));
    return o;
}

// The new token is entered in the table under the mutex before `saveState` runs, so a saved state
// includes the session just issued.
DemoSession DemoServer::Private::grant()
{
    DemoSession s;
    s.access_token = randomHex(32);
    s.secret = randomHex(9);
    s.user_id = options.userId;
    {
        std::lock_guard lock(mutex);
        tokens.insert(s.access_token, {s.secret, s.user_id});
    }
    saveState();
    return s;
}

// The order of checks is fixed. The non-JSON and api-error faults come first, so they strike even
// unsigned or unauthenticated calls. Then come query parsing, the token, the signature, the method
// itself, and finally the `audio.getById` faults applied to its result.
void DemoServer::Private::handleApi(const Request &req, Response &res, RequestRecord &rec)
{
    // The method name is the first capture of the route's pattern.
    const QString method = QString::fromStdString(req.matches[1].str());
    rec.apiMethod = method;
    const QByteArray raw = rawQuery(req);
    const Query query = parseQuery(raw);

    // This reply bypasses `reply`, so `rec.errorCode` is never set for it and the body is HTML,
    // not an envelope.
    if (takeFault(&DemoFaults::nonJsonCount)) {
        addFault(rec, "non-json");
        res.set_content("<html><head><title>502 Bad Gateway</title></head><body><center><h1>"
                        "502 Bad Gateway</h1></center><hr><center>nginx</center></body></html>\n",
                        "text/html");
        return;
    }
    auto reply = [&](const ApiResult &r) {
        rec.errorCode = r.errorCode;
        sendApiBody(res, rec, toJson(envelope(r, method, query)));
    };
    // The code is read under the mutex because the faults can be changed through the control
    // endpoint while worker threads answer requests.
    if (takeFault(&DemoFaults::apiErrorCount)) {
        addFault(rec, "api-error");
        int code;
        {
            std::lock_guard lock(mutex);
            code = faults.apiErrorCode;
        }
        return reply(failure(code));
    }
    if (!query.ok()) {
        qCInfo(lcDemo, "%s: %s", qPrintable(method), qPrintable(query.problem));
        return reply(failure(errParameter, query.problem));
    }

    const QString token = query.value("access_token");
    std::optional<ApiSession> session;
    {
        std::lock_guard lock(mutex);
        const auto it = tokens.constFind(token);
        // An empty token counts as absent, whatever the table holds.
        if (!token.isEmpty() && it != tokens.cend())
            session = *it;
    }
    if (!session) {
        qCInfo(lcDemo, "%s: %s access_token", qPrintable(method),
               token.isEmpty() ? "no" : "unknown");
        return reply(failure(errAuthorization, token.isEmpty()
                                                   ? QStringLiteral("no access_token passed.")
                                                   : QStringLiteral("invalid access_token.")));
    }

    // The signature covers "/method/<name>?", the decoded pairs in the order sent without the
    // sig pair, and the session's secret.
    QByteArray signedText = "/method/" + method.toUtf8() + '?';
    // For example, "uid=1000001&access_token=abc&sig=…" is signed as
    // "/method/audio.get?uid=1000001&access_token=abc" followed by the secret. A pair sent without
    // "=" is signed as its bare key.
    bool firstPair = true;
    for (const QueryPair &p : query.pairs) {
        if (p.key == "sig")
            continue;
        if (!firstPair)
            signedText += '&';
        firstPair = false;
        signedText += p.key;
        if (p.hasValue)
            signedText += '=' + p.value;
    }
    signedText += session->secret.toUtf8();
    const QByteArray expected =
        QCryptographicHash::hash(signedText, QCryptographicHash::Md5).toHex();
    // Exactly one `sig` pair is required; a second one fails even if one of them matches. The MD5
    // hex is lowercase and compared exactly, so an uppercase signature is refused.
    if (query.count("sig") != 1 || query.value("sig").toLatin1() != expected) {
        qCInfo(lcDemo, "%s: %s signature", qPrintable(method),
               query.count("sig") == 0 ? "no" : "incorrect");
        return reply(failure(errSignature));
    }

    ApiResult result = callMethod(method, query, *session);
    // This fault and the next act only on a successful `audio.getById`. Both can fire in one call;
    // the URL rewrite then runs over the already-emptied array.
    if (result.errorCode == 0 && method == QLatin1String("audio.getById") &&
        takeFault(&DemoFaults::emptyGetByIdCount)) {
        addFault(rec, "empty-getbyid");
        result.response = QJsonArray();
    }
    if (result.errorCode == 0 && method == QLatin1String("audio.getById") &&
        takeFault(&DemoFaults::foreignUrlCount)) {
        addFault(rec, "foreign-url");
        QString url;
        {
            std::lock_guard lock(mutex);
            url = faults.foreignUrl;
        }
        QJsonArray rewritten;
        for (const QJsonValue &track : result.response.toArray()) {
            QJsonObject o = track.toObject();
            o.insert(QStringLiteral("url"), url);
            rewritten.append(o);
        }
        result.response = rewritten;
    }
    // Only method errors are logged here; the earlier checks log their own cause.
    if (result.errorCode != 0)
        qCInfo(lcDemo, "%s: error %d, %s", qPrintable(method), result.errorCode,
               qPrintable(result.errorMsg));
    reply(result);
}

// With no padding and no cut, the JSON goes out as ordinary content. Otherwise a content provider
// sends it in pieces.
void DemoServer::Private::sendApiBody(Response &res, RequestRecord &rec, QByteArray json)
{
    qint64 pad = 0, cutAfter = -1;
    bool chunked = false;
    {
        std::lock_guard lock(mutex);
        // Negative pad or cut settings count as 0.
        pad = std::max<qint64>(0, faults.apiPadBytes);
        chunked = faults.apiPadChunked != 0;
    }
    if (takeFault(&DemoFaults::apiCutCount)) {
        std::lock_guard lock(mutex);
        cutAfter = std::max<qint64>(0, faults.apiCutAfterBytes);
        addFault(rec, "api-cut");
    }
    const char *type = "application/json; charset=utf-8";
    if (pad == 0 && cutAfter < 0) {
        res.set_content(json.toStdString(), type);
        return;
    }
    if (pad > 0)
        addFault(rec, chunked ? "api-pad-chunked" : "api-pad");
    // The body is the JSON followed by `pad` spaces, made piece by piece as it is sent. Each
    // call writes the next piece and returns its size, or -1 to close the connection.
    const qint64 total = json.size() + pad;
    auto body = std::make_shared<const QByteArray>(std::move(json));
    // The JSON is held by a shared pointer, so it outlives this call for as long as the provider
    // lives. For example, 100 bytes of JSON with 200000 bytes of pad go out as 100, 65536, 65536,
    // 65536 and 3392 bytes. A cut at 50 sends 50 bytes and then closes.
    auto write = [this, body, total, cutAfter](qint64 offset, httplib::DataSink &sink) -> qint64 {
        // A server that is stopping ends the body at once instead of finishing it.
        if (stopping || offset >= total || (cutAfter >= 0 && offset >= cutAfter))
            return -1; // a cut closes the connection short of the announced length
        qint64 n = std::min<qint64>(64 * 1024, total - offset);
        if (cutAfter >= 0)
            n = std::min(n, cutAfter - offset);
        bool ok;
        if (offset < body->size()) {
            n = std::min(n, body->size() - offset);
            ok = sink.write(body->constData() + offset, std::size_t(n));
        } else {
            const std::string spaces(std::size_t(n), ' ');
            ok = sink.write(spaces.data(), spaces.size());
        }
        return ok ? n : -1;
    };
    // Chunked mode is used only with padding; a cut alone falls through to the sized provider. The
    // provider's own offset argument is ignored, and the shared `sent` counter tracks progress
    // across calls. `done` ends the body once `total` bytes are out.
    if (chunked && pad > 0) {
        auto sent = std::make_shared<qint64>(0);
        res.set_chunked_content_provider(type,
                                         [write, sent, total](size_t, httplib::DataSink &sink) {
                                             const qint64 n = write(*sent, sink);
                                             if (n < 0)
                                                 return false;
                                             *sent += n;
                                             if (*sent >= total)
                                                 sink.done();
                                             return true;
                                         });
        return;
    }
    // Announces `total` as the length, so a cut leaves the client with fewer bytes than promised.
    res.set_content_provider(std::size_t(total), type,
                             [write](size_t offset, size_t, httplib::DataSink &sink) {
                                 return write(qint64(offset), sink) >= 0;
                             });
}

DemoServer::Private::ApiResult DemoServer::Private::callMethod(const QString &name, const Query &q,
                                                               const ApiSession &session)
{
    ApiResult error;
    // Returns the slice [offset, offset+count) clipped to the list. With 95 own tracks, offset 90
    // and count 30 give 5 tracks; an offset past the end gives an empty array.
    auto tracks = [this](const std::vector<DemoTrack> &list, int offset, int count,
                         bool withUrl = false) {
        QJsonArray a;
        for (qsizetype i = offset; i < qsizetype(list.size()) && i < qsizetype(offset) + count; ++i)
            a.append(trackJson(list[std::size_t(i)], withUrl));
        return a;
    };
    // The demo network has one user; other users' lists are closed to the session.
    auto ownUid = [&]() -> bool {
        const auto uid = intParam(q, "uid", std::nullopt, INT_MIN, INT_MAX, error);
        if (!uid)
            return false;
        if (*uid != session.userId) {
            error = failure(errAudioAccess,
                            QStringLiteral("no access to the audio of user %1").arg(*uid));
            return false;
        }
        return true;
    };

    // Answers the user, the broadcast flag, and the first 30 own tracks and recommendations in one
    // reply. `uid` must be the session's user.
    if (name == QLatin1String("execute.firstRequest")) {
        if (!ownUid())
            return error;
        bool on;
        {
            std::lock_guard lock(mutex);
            on = broadcast;
        }
        const QJsonObject user{{QStringLiteral("uid"), session.userId},
                               {QStringLiteral("first_name"), options.firstName},
                               {QStringLiteral("last_name"), options.lastName},
                               {QStringLiteral("photo_rec"),
                                baseUrl() + QStringLiteral("/photo/%1.svg").arg(session.userId)}};
        return success(
            QJsonObject{{QStringLiteral("user"), user},
                        {QStringLiteral("broadcast"), on ? 1 : 0},
                        {QStringLiteral("audio"), tracks(catalogue.own(), 0, 30)},
                        {QStringLiteral("recommends"), tracks(catalogue.recommends(), 0, 30)}});
    }
    if (name == QLatin1String("audio.get") || name == QLatin1String("audio.getRecommendations")) {
        if (!ownUid())
            return error;
        // `count` defaults to 30 and may be 0 to 6000; `offset` defaults to 0.
        const auto count = intParam(q, "count", 30, 0, 6000, error);
        const auto offset = count ? intParam(q, "offset", 0, 0, INT_MAX, error) : std::nullopt;
        if (!count || !offset)
            return error;
        const auto &list =
            name == QLatin1String("audio.get") ? catalogue.own() : catalogue.recommends();
        return success(tracks(list, *offset, *count));
    }
    if (name == QLatin1String("audio.search")) {
        const QString text = q.value("q");
        if (text.trimmed().isEmpty())
            return failure(errParameter, QStringLiteral("q is missing"));
        const auto count = intParam(q, "count", 30, 0, 300, error);
        const auto offset = count ? intParam(q, "offset", 0, 0, INT_MAX, error) : std::nullopt;
        const auto sort = offset ? intParam(q, "sort", 0, 0, 2, error) : std::nullopt;
        if (!count || !offset || !sort)
            return error;
        // The array starts with the total number of matches, followed by the requested page. For
        // example, 45 matches with offset 40 and count 30 give [45, five tracks].
        const auto found = catalogue.search(text, Catalogue::Sort(*sort));
        QJsonArray a{int(found.size())};
        for (qsizetype i = *offset; i < qsizetype(found.size()) && i < qsizetype(*offset) + *count;
             ++i)
            a.append(trackJson(*found[std::size_t(i)], false));
        return success(a);
    }
    // Up to 100 keys, each trimmed. One malformed key fails the whole call, while well-formed keys
    // with no track are skipped silently. The tracks found carry stream URLs.
    if (name == QLatin1String("audio.getById")) {
        const QString audios = q.value("audios");
        if (audios.isEmpty())
            return failure(errParameter, QStringLiteral("audios is missing"));
        const QStringList keys = audios.split(u',');
        if (keys.size() > 100)
            return failure(errParameter, QStringLiteral("audios holds more than 100 tracks"));
        QJsonArray a;
        for (const QString &k : keys) {
            const auto key = trackKey(k.trimmed());
            if (!key)
                return failure(errParameter,
                               QStringLiteral("audios must be owner_aid pairs joined by commas"));
            if (const DemoTrack *t = catalogue.find(key->first, key->second))
                a.append(trackJson(*t, true));
        }
        return success(a);
    }
    // An absent `audio` clears the status. A present one must be a well-formed key but need not
    // name a catalogue track.
    if (name == QLatin1String("status.set")) {
        const QString audio = q.value("audio");
        if (!audio.isNull() && !trackKey(audio))
            return failure(errParameter, QStringLiteral("audio must be an owner_aid pair"));
        {
            std::lock_guard lock(mutex);
            statusAudio = audio.isNull() ? QString() : audio;
        }
        saveState();
        return success(1);
    }
    // Only the exact strings "0" and "1" are accepted, so "true" or " 1" fail with error 100.
    if (name == QLatin1String("audio.setBroadcast")) {
        const QString enabled = q.value("enabled");
        if (enabled != QLatin1String("0") && enabled != QLatin1String("1"))
            return failure(errParameter, QStringLiteral("enabled must be 0 or 1"));
        const bool on = enabled == QLatin1String("1");
        {
            std::lock_guard lock(mutex);
            broadcast = on;
        }
        saveState();
        return success(QJsonObject{{QStringLiteral("enabled"), on ? 1 : 0}});
    }
    // The unknown name is cut to 64 characters before it goes into the message.
    return failure(errUnknownMethod, name.left(64));
}

} // namespace demo
