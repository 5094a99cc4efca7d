// The demo server: the network's OAuth pages, API and track streams on one loopback port.
//
//   demo::DemoServer server(options);
//   server.start();                      // 127.0.0.1, a free port (or the port kept in
//                                        // options.stateFile by the last start)
//   QString base = server.baseUrl();     // http://127.0.0.1:<port>
//
// Routes under the base URL:
//   GET  /authorize?client_id=..&scope=..&redirect_uri=blank.html&display=..&response_type=token
//   POST /login, POST /grant             (the forms of the login and grant pages)
//   GET  /blank.html                     (target of the "#access_token=..." redirect)
//   GET  /method/<name>?...&access_token=..&sig=..
//   GET  /stream/<owner>_<aid>.mp3       (HEAD and Range too)
//   GET  /photo/<uid>.svg
//   /control/...                         (faults, request log, state; loopback clients only,
//                                         Host naming this server, POST bodies as JSON)
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <vector>

namespace demo {

// Fault switches. A count is the number of coming requests it applies to: 0 is off, -1 means
// every request until the switch is changed.
struct DemoFaults
{
    int latencyMs = 0;         // added before every API, OAuth and stream answer
    int apiErrorCount = 0;     // the next N API calls answer {"error": {"error_code": ...}}
    int apiErrorCode = 6;      // the code they answer
    int emptyGetByIdCount = 0; // the next N audio.getById calls answer {"response": []}
    int foreignUrlCount = 0;   // the next N audio.getById calls answer foreignUrl as the
    QString foreignUrl;        // tracks' "url", as a rewritten reply would
    int nonJsonCount = 0;      // the next N API calls answer an HTML page (status 200)
    int dropCount = 0;         // the next N API or stream requests: connection closed, no reply
    int stream500Count = 0;    // the next N stream requests answer 500
    int streamCutCount = 0;    // the next N stream requests are cut ...
    qint64 streamCutAfterBytes = 0;  // ... after this many body bytes
    qint64 streamBytesPerSecond = 0; // stream bodies are sent at this rate; 0 = as fast as possible
    int apiCutCount = 0;             // the next N API answers are cut ...
    qint64 apiCutAfterBytes = 0;     // ... after this many body bytes (the length announces all)
    qint64 apiPadBytes = 0;          // API answers end in this many spaces (still valid JSON)
    int apiPadChunked = 0;           // 1: padded answers are sent chunked, without a length
    int streamEndlessCount = 0;      // the next N stream bodies come without a length and never
                                     // end: zeros follow the track until the client hangs up
    int streamAnnounceCount = 0;     // the next N stream answers announce ...
    qint64 streamAnnounceBytes = 0;  // ... this length, and zeros follow the track up to it

    bool operator==(const DemoFaults &) const = default;
};

struct DemoOptions
{
    quint32 seed = 1;
    int ownCount = 95;          // the user's own tracks
    int recommendCount = 60;    // the recommendations
    int catalogueCount = 5000;  // the global catalogue; contains every own and recommended track
    int maxDurationSeconds = 0; // 0: durations of real songs; else every track lasts 1..max s
    QString clientId = QStringLiteral("3682744");
    QString login = QStringLiteral("demo@tunebox.local");
    QString password = QStringLiteral("demo");
    int userId = 1000001;
    QString firstName = QStringLiteral("Demo");
    QString lastName = QStringLiteral("Listener");
    int httpThreads = 32;
    DemoFaults faults;
    // Where the server keeps, across restarts, what a real network keeps: the sessions it
    // issued, the broadcast flag and status that the API changed, and its port. Read when the
    // server is made and rewritten (mode 0600, whole) at every change; a file that cannot be
    // used is logged and ignored. Empty: nothing is kept.
    QString stateFile;
};

// What a grant hands to the client: the values of the "/blank.html#..." redirect.
struct DemoSession
{
    QString access_token;
    QString secret;
    int user_id = 0;
};

struct DemoTrack
{
    int aid = 0;
    int owner_id = 0;
    QString artist; // with HTML entities, as the network sends them
    QString title;
    int duration = 0; // seconds; the length of the stream's audio
    int popularity = 0;

    QString key() const { return QStringLiteral("%1_%2").arg(owner_id).arg(aid); }
};

// One request as the server saw it. Secrets (access_token, sig, form bodies) never appear.
struct RequestRecord
{
    qint64 seq = 0;
    QString httpMethod;
    QString path;                          // percent-decoded path
    QString apiMethod;                     // "audio.get" for /method/audio.get
    QList<QPair<QString, QString>> params; // decoded query pairs in the order sent
    int status = 0;                        // HTTP status; 0 when the connection was dropped
    int errorCode = 0;                     // the API error code answered, 0 for none
    QString faults;                        // fault switches applied, comma-separated
    QString range;                         // the Range header of a stream request
};

class DemoServer
{
public:
    explicit DemoServer(const DemoOptions &options = {});
    ~DemoServer();
    DemoServer(const DemoServer &) = delete;
    DemoServer &operator=(const DemoServer &) = delete;

    // Listens on host:port and serves on background threads. Port 0: the port of the last
    // start kept in the state file when there is one and it is free, else any free port.
    bool start(const QString &host = QStringLiteral("127.0.0.1"), quint16 port = 0);
    void stop();
    bool isRunning() const;
    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:<port>"

    const DemoOptions &options() const;

    // The generated catalogue (immutable for the server's life).
    const std::vector<DemoTrack> &ownTracks() const;
    const std::vector<DemoTrack> &recommendedTracks() const;
    const std::vector<DemoTrack> &catalogueTracks() const;
    const DemoTrack *findTrack(int ownerId, int aid) const;
    // The MP3 body that /stream/ answers for a track (made on first use, then cached).
    QByteArray trackMp3(const DemoTrack &track) const;

    // A fresh grant as "Allow" on the grant page makes it, without the pages.
    DemoSession grantSession();
    void revokeSessions(); // every API session and login cookie; the state file forgets them

    DemoFaults faults() const;
    void setFaults(const DemoFaults &faults);

    QList<RequestRecord> requestLog() const;
    void clearRequestLog();

    // Server-side state that the API changes.
    bool broadcast() const; // audio.setBroadcast, read back by execute.firstRequest
    void setBroadcast(bool on);
    QString statusAudio() const; // the last status.set "audio" value, empty before

    class Private;

private:
    std::unique_ptr<Private> d;
};

} // namespace demo
