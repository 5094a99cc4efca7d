// Inside of DemoServer: shared state, the HTTP server and the route handlers.
#pragma once

#include "Catalogue.h"
#include "demoserver/DemoServer.h"
#include "Mp3Store.h"
#include "Query.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace demo {

class DemoServer::Private
{
public:
    explicit Private(const DemoOptions &o) : options(o), catalogue(o), faults(o.faults) {}

    // What the API answers: a "response" value, or an error code with its message.
    struct ApiResult
    {
        QJsonValue response;
        int errorCode = 0;
        QString errorMsg;
    };
    struct ApiSession
    {
        QString secret;
        int userId = 0;
    };
    using Request = httplib::Request;
    using Response = httplib::Response;

    // Routing (DemoServer.cpp).
    void installRoutes();
    bool pause(std::chrono::milliseconds duration); // false when the server stops meanwhile
    bool takeFault(int DemoFaults::*counter);
    void record(RequestRecord record);
    void dropConnection(const Request &req, Response &res);
    void shutDownAcceptedSockets();
    void handleStream(const Request &req, Response &res, RequestRecord &rec);
    // The track's body followed by zeros: up to length bytes, or without end when length < 0.
    void sendPaddedStream(Response &res, const detail::Mp3 &body, qint64 length);
    void handlePhoto(const Request &req, Response &res, RequestRecord &rec);
    void handleControl(const Request &req, Response &res);
    // The Host header names this server: its port, and "localhost", a loopback address or the
    // address it listens on, written out.
    bool namesThisServer(const std::string &hostHeader) const;
    static bool isJson(const std::string &contentType);
    QString baseUrl() const;

    // API (Api.cpp).
    void handleApi(const Request &req, Response &res, RequestRecord &rec);
    // Sends an API answer's JSON, padded or cut as the fault switches say.
    void sendApiBody(Response &res, RequestRecord &rec, QByteArray json);
    ApiResult callMethod(const QString &name, const detail::Query &query,
                         const ApiSession &session);
    QJsonObject trackJson(const DemoTrack &t, bool withUrl) const;
    DemoSession grant();

    // OAuth pages (OAuth.cpp).
    void handleAuthorize(const Request &req, Response &res, RequestRecord &rec);
    void handleLogin(const Request &req, Response &res, RequestRecord &rec);
    void handleGrant(const Request &req, Response &res, RequestRecord &rec);
    void handleBlank(const Request &req, Response &res, RequestRecord &rec);
    bool hasWebSession(const Request &req) const;

    // What a restart keeps, in options.stateFile when it is set (State.cpp). loadState() runs
    // once, before the server starts; saveState() after every change of the kept state, outside
    // the lock of the state below.
    void loadState();
    void saveState();

    const DemoOptions options;
    const detail::Catalogue catalogue;
    detail::Mp3Store mp3;

    mutable std::mutex mutex; // guards the state below
    DemoFaults faults;
    QHash<QString, ApiSession> tokens;
    QSet<QString> webSessions;
    bool broadcast = false;
    QString statusAudio;
    quint16 preferredPort = 0; // the port of the last start, kept in the state file
    std::deque<RequestRecord> log;
    qint64 nextSeq = 1;

    std::mutex stateFileMutex; // one writer of the state file at a time

    std::unique_ptr<httplib::Server> http;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::mutex sleepMutex;
    std::condition_variable sleepCv;
    QString host;
    quint16 port = 0;
};

namespace detail {
// The raw query of a request target, as sent (still percent-encoded).
QByteArray rawQuery(const httplib::Request &req);
QString randomHex(int bytes);
QByteArray toJson(const QJsonObject &object);
void addFault(RequestRecord &rec, const char *fault);
} // namespace detail

} // namespace demo
