// Fault switches, the control endpoint and its request log, and bad input: the demo server
// fails on request and keeps serving whatever it is sent.
#include "DemoHttp.h"
#include "DemoServerFixture.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <thread>

// cleanup posts /control/reset after every test function and data row, so faults set by one row
// never reach the next.
class TestDemoFaults : public QObject
{
    Q_OBJECT

    std::unique_ptr<DemoServerFixture> demo;
    demo::DemoSession session;
    // The path and full body of the first own track's stream, fetched before any fault is set.
    // Later tests compare cut or throttled bodies against them.
    QByteArray streamPath;
    QByteArray streamBody;

    QByteArray signedCall(const QString &method, const QList<QPair<QString, QString>> &params)
    {
        return DemoServerFixture::signedTarget(method, params, session);
    }
    // A signed audio.getById for one own track. With no fault it returns a non-empty array, which
    // outcome() reports as "ok".
    QByteArray getById()
    {
        return signedCall(QStringLiteral("audio.getById"), {{"audios", trackKey()}});
    }
    // The first own track's key, which both the stream path and getById use.
    QString trackKey() const { return demo->server().ownTracks().front().key(); }

    // A null json, the default, sends a GET. Any non-null body, even "{}", is POSTed as
    // application/json.
    DemoReply control(const QByteArray &route, const QByteArray &json = {})
    {
        DemoHttp http(demo->port());
        return json.isNull() ? http.get(route) : http.post(route, json, {}, "application/json");
    }

    // What a client gets from an API call, in one word.
    static QString outcome(const DemoReply &r)
    {
        // Checked in this order: no whole response, a body that is not JSON, an error envelope, an
        // empty array, and otherwise "ok".
        if (!r.completed || r.status == 0)
            return QStringLiteral("dropped");
        if (r.json().isNull())
            return QStringLiteral("non-json");
        if (r.errorCode() != 0)
            return QStringLiteral("error %1").arg(r.errorCode());
        if (r.response().isArray() && r.response().toArray().isEmpty())
            return QStringLiteral("empty");
        return QStringLiteral("ok");
    }

    // Sends raw bytes and returns the status code of the answer, or 0 when none came. Bytes
    // that hold no complete request head are followed by hanging up.
    int raw(const QByteArray &bytes)
    {
        // Returns -1 when the connection fails within 3 seconds, which is distinct from 0, meaning
        // no answer.
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), demo->port());
        if (!socket.waitForConnected(3000))
            return -1;
        socket.write(bytes);
        socket.waitForBytesWritten(3000);
        if (!bytes.contains("\r\n\r\n"))
            socket.disconnectFromHost();
        // Read until the server hangs up or one whole response has arrived.
        QByteArray answer;
        // True once the head has arrived and the body reaches Content-Length. A missing header
        // counts as length 0. For example, a head ending at index 100 with "Content-Length: 20"
        // needs at least 124 bytes.
        auto whole = [&answer] {
            const qsizetype head = answer.indexOf("\r\n\r\n");
            if (head < 0)
                return false;
            // Case-insensitive, and the header must follow a CRLF, so only a header line matches.
            const QRegularExpression length(QStringLiteral("(?i)\r\ncontent-length: *(\\d+)"));
            const auto m = length.match(QString::fromLatin1(answer.left(head)));
            return answer.size() >= head + 4 + (m.hasMatch() ? m.captured(1).toLongLong() : 0);
        };
        // Each wait lasts up to a second. The loop ends on a whole response, a closed socket or a
        // second of silence.
        while (!whole() && socket.state() == QAbstractSocket::ConnectedState &&
               socket.waitForReadyRead(1000))
            answer += socket.readAll();
        // Picks up any bytes that arrived together with the close.
        answer += socket.readAll();
        if (!answer.startsWith("HTTP/1.1 "))
            return 0;
        // Bytes 9 to 11 of "HTTP/1.1 200 OK" hold the status code.
        return answer.mid(9, 3).toInt();
    }

private slots:
    void initTestCase()
    {
        demo = std::make_unique<DemoServerFixture>();
        QVERIFY(demo->isRunning());
        session = demo->grantSession();
        streamPath = "/stream/" + trackKey().toUtf8() + ".mp3";
        streamBody = DemoHttp(demo->port()).get(streamPath).body;
        // More than 2000 bytes leaves room for the 1000-byte cut and a measurable throttled
        // transfer.
        QVERIFY(streamBody.size() > 2000);
    }

    // Runs after each test function and after each data row.
    void cleanup() { QCOMPARE(control("/control/reset", "{}").status, 200); }

    // Each outcome is for one getById call, made in turn after the faults are set. A count is used
    // up one matching request at a time.
    void apiFaults_data()
    {
        QTest::addColumn<QByteArray>("faults");
        QTest::addColumn<QStringList>("outcomes");
        QTest::newRow("error 6, twice")
            << QByteArray(R"({"api_error_count": 2, "api_error_code": 6})")
            << QStringList{"error 6", "error 6", "ok"};
        QTest::newRow("error 5, once")
            << QByteArray(R"({"api_error_count": 1, "api_error_code": 5})")
            << QStringList{"error 5", "ok"};
        // A count of -1 never runs out. Only cleanup's reset ends it.
        QTest::newRow("error 10, until reset")
            << QByteArray(R"({"api_error_count": -1, "api_error_code": 10})")
            << QStringList{"error 10", "error 10", "error 10"};
        QTest::newRow("empty getById, once")
            << QByteArray(R"({"empty_getbyid_count": 1})") << QStringList{"empty", "ok"};
        QTest::newRow("non-JSON, twice")
            << QByteArray(R"({"non_json_count": 2})") << QStringList{"non-json", "non-json", "ok"};
        QTest::newRow("dropped, once")
            << QByteArray(R"({"drop_count": 1})") << QStringList{"dropped", "ok"};
    }

    void apiFaults()
    {
        QFETCH(QByteArray, faults);
        QFETCH(QStringList, outcomes);
        QCOMPARE(control("/control/faults", faults).status, 200);
        QStringList got;
        // Makes exactly one call per expected outcome, so a fault lasting longer or shorter than
        // its count changes the list.
        for (qsizetype i = 0; i < outcomes.size(); ++i)
            got.append(outcome(DemoHttp(demo->port()).get(getById())));
        QCOMPARE(got, outcomes);
    }

    void streamFaults_data()
    {
        QTest::addColumn<QByteArray>("faults");
        QTest::addColumn<int>("status");     // of the first request; 0: no answer
        QTest::addColumn<bool>("completed"); // the first response arrived whole
        QTest::addColumn<qint64>("bytes");   // body bytes of the first request; -1: not checked
        QTest::newRow("500 once") << QByteArray(R"({"stream_500_count": 1})") << 500 << true
                                  << qint64(-1);
        // The first response must hold exactly the stream's first 1000 bytes and be incomplete.
        QTest::newRow("cut after 1000 bytes")
            << QByteArray(R"({"stream_cut_count": 1, "stream_cut_after_bytes": 1000})") << 200
            << false << qint64(1000);
        // A dropped request gives no status and no body bytes.
        QTest::newRow("dropped once")
            << QByteArray(R"({"drop_count": 1})") << 0 << false << qint64(0);
    }

    void streamFaults()
    {
        QFETCH(QByteArray, faults);
        QFETCH(int, status);
        QFETCH(bool, completed);
        QFETCH(qint64, bytes);
        QCOMPARE(control("/control/faults", faults).status, 200);
        const DemoReply first = DemoHttp(demo->port()).get(streamPath);
        QCOMPARE(first.status, status);
        QCOMPARE(first.completed, completed);
        if (bytes >= 0) {
            QCOMPARE(first.body.size(), bytes);
            QCOMPARE(first.body, streamBody.left(bytes));
        }
        if (status == 200) // the announced length is the whole body's
            QCOMPARE(first.header("Content-Length").toLongLong(), streamBody.size());

        // Every row's count was 1, so the second request must be served whole.
        const DemoReply second = DemoHttp(demo->port()).get(streamPath);
        QCOMPARE(second.status, 200);
        QCOMPARE(second.body, streamBody);
    }

    void throttledStreamTakesItsTime()
    {
        // A rate of twice the body size per second makes the transfer last about 500 ms. For
        // example, a 4000-byte body gets 8000 bytes per second. The 400 ms bound leaves slack for
        // timing.
        const qint64 rate = streamBody.size() * 2; // half a second for the body
        QCOMPARE(control("/control/faults",
                         QStringLiteral(R"({"stream_bytes_per_second": %1})").arg(rate).toUtf8())
                     .status,
                 200);
        const DemoReply r = DemoHttp(demo->port()).get(streamPath);
        QCOMPARE(r.body, streamBody);
        QVERIFY2(r.elapsedMs >= 400, qPrintable(QString::number(r.elapsedMs)));
    }

    void latencyDelaysAnswers()
    {
        // Set through the fixture rather than the control endpoint. The delay must reach API
        // calls, streams and static pages alike.
        demo->setFaults({.latencyMs = 300});
        for (const QByteArray &target : {getById(), streamPath, QByteArray("/blank.html")}) {
            const DemoReply r = DemoHttp(demo->port()).get(target);
            QCOMPARE(r.status, 200);
            QVERIFY2(r.elapsedMs >= 300, target.constData());
        }
    }

    // Every body must be refused with 400 and an error message.
    void controlRefusesBadSettings_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not JSON") << QByteArray("drop please");
        QTest::newRow("not an object") << QByteArray("[1, 2]");
        QTest::newRow("unknown switch") << QByteArray(R"({"explode": 1})");
        QTest::newRow("text value") << QByteArray(R"({"drop_count": "3"})");
        QTest::newRow("below -1") << QByteArray(R"({"drop_count": -5})");
        QTest::newRow("fraction") << QByteArray(R"({"latency_ms": 1.5})");
        // 3000000000 is above the largest 32-bit int, 2147483647.
        QTest::newRow("count beyond int") << QByteArray(R"({"drop_count": 3000000000})");
        QTest::newRow("latency beyond int") << QByteArray(R"({"latency_ms": 1e12})");
    }

    void controlRefusesBadSettings()
    {
        QFETCH(QByteArray, body);
        // A known setting goes in first, so the check below can tell that a refused request leaves
        // it untouched rather than clearing it.
        demo->setFaults({.latencyMs = 1});
        // Object bodies get a valid pair spliced in front, so {"explode": 1} becomes
        // {"non_json_count": 3, "explode": 1}. Other bodies are sent as they are.
        const QByteArray mixed = body.startsWith('{') && body.size() > 2
                                     ? QByteArray(R"({"non_json_count": 3, )") + body.mid(1)
                                     : body;
        const DemoReply r = control("/control/faults", mixed);
        QCOMPARE(r.status, 400);
        QVERIFY(!r.json().object().value(QStringLiteral("error")).toString().isEmpty());
        // Nothing of a refused setting applies, not even its valid part.
        QCOMPARE(demo->faults(), (demo::DemoFaults{.latencyMs = 1}));
    }

    void controlReadsBackFaultsAndState()
    {
        // Settings POSTed to a route are read back by a GET on the same route and are also visible
        // through the fixture.
        QCOMPARE(
            control("/control/faults", R"({"stream_cut_count": 2, "stream_cut_after_bytes": 77})")
                .status,
            200);
        const QJsonObject faults = control("/control/faults").json().object();
        QCOMPARE(faults.value(QStringLiteral("stream_cut_count")).toInt(), 2);
        QCOMPARE(faults.value(QStringLiteral("stream_cut_after_bytes")).toInt(), 77);
        QCOMPARE(demo->faults().streamCutAfterBytes, 77);
        // Not a raw string: moc would read its "//" as the start of a comment.
        const QByteArray foreign = "{\"foreign_url_count\": 1, \"foreign_url\": \"file:///x\"}";
        QCOMPARE(control("/control/faults", foreign).status, 200);
        QCOMPARE(control("/control/faults").json().object().value("foreign_url").toString(),
                 QStringLiteral("file:///x"));
        // With foreign_url_count 1, the next getById reply carries the foreign URL instead of the
        // stream address.
        const QJsonArray rewritten = DemoHttp(demo->port()).get(getById()).response().toArray();
        QCOMPARE(rewritten.first().toObject().value("url").toString(), QStringLiteral("file:///x"));
        // A non-string foreign_url is refused.
        QCOMPARE(control("/control/faults", R"({"foreign_url": 5})").status, 400);

        const QJsonObject state = control("/control/state").json().object();
        // The state reports the same base URL the fixture uses.
        QCOMPARE(state.value(QStringLiteral("base_url")).toString(), demo->baseUrl());

        // A session granted through the control endpoint must work at once for a signed call.
        const QJsonObject granted = control("/control/session", "{}").json().object();
        const demo::DemoSession s{granted.value(QStringLiteral("access_token")).toString(),
                                  granted.value(QStringLiteral("secret")).toString(),
                                  granted.value(QStringLiteral("user_id")).toInt()};
        const DemoReply call =
            DemoHttp(demo->port())
                .get(DemoServerFixture::signedTarget(QStringLiteral("execute.firstRequest"),
                                                     {{"uid", QString::number(s.user_id)}}, s));
        QCOMPARE(outcome(call), QStringLiteral("ok"));
    }

    void requestLogShowsCallsButNoSecrets()
    {
        // Cleared first, so the log holds only the requests below.
        demo->clearRequestLog();
        const QList<QPair<QString, QString>> params{
            {"q", "AC/DC & Friends"}, {"count", "30"}, {"offset", "0"}, {"sort", "2"}};
        DemoHttp(demo->port()).get(signedCall(QStringLiteral("audio.search"), params));
        // The error is set after the search, so only the getById call fails.
        demo->setFaults({.apiErrorCount = 1, .apiErrorCode = 9});
        DemoHttp(demo->port()).get(getById());
        // A login form carrying a password, to check that form bodies stay out of the log.
        DemoHttp(demo->port()).post("/login", "email=demo&pass=TopSecret-42");

        const QList<demo::RequestRecord> search = demo->apiCalls(QStringLiteral("audio.search"));
        QCOMPARE(search.size(), 1);
        QList<QPair<QString, QString>> expected = params;
        // The token and sig appear after the sent pairs, in order, with their values replaced by
        // "(hidden)".
        expected.append(qMakePair(QStringLiteral("access_token"), QStringLiteral("(hidden)")));
        expected.append(qMakePair(QStringLiteral("sig"), QStringLiteral("(hidden)")));
        QCOMPARE(search[0].params, expected);
        QCOMPARE(search[0].status, 200);
        QCOMPARE(search[0].errorCode, 0);
        const QList<demo::RequestRecord> failed = demo->apiCalls(QStringLiteral("audio.getById"));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0].errorCode, 9);
        // The record names the fault that applied to that request.
        QCOMPARE(failed[0].faults, QStringLiteral("api-error"));
        // seq grows with the order of requests.
        QVERIFY(search[0].seq < failed[0].seq);

        const DemoReply log = control("/control/log");
        QCOMPARE(log.status, 200);
        const QJsonArray requests = log.json().object().value(QStringLiteral("requests")).toArray();
        QStringList paths;
        for (const QJsonValue &r : requests)
            paths.append(r.toObject().value(QStringLiteral("path")).toString());
        // The returned list holds just these three paths, so the log read itself does not appear
        // in it.
        QCOMPARE(paths, (QStringList{"/method/audio.search", "/method/audio.getById", "/login"}));
        QVERIFY(!log.body.contains(session.access_token.toUtf8()));
        QVERIFY(!log.body.contains("TopSecret-42"));
        // The same pairs and session give the same signature, so the last '='-separated piece is
        // the sig value the search request sent.
        const QByteArray sig = signedCall(QStringLiteral("audio.search"), params).split('=').last();
        QVERIFY(!log.body.contains(sig));

        // since returns only entries after the given seq. Nothing was logged after the last one.
        const qint64 last = requests.last().toObject().value(QStringLiteral("seq")).toInteger();
        const DemoReply since = control("/control/log?since=" + QByteArray::number(last));
        QVERIFY(since.json().object().value(QStringLiteral("requests")).toArray().isEmpty());
    }

    void controlAnswersLoopbackOnly()
    {
        // Picks a non-loopback IPv4 address that can reach a server bound to all interfaces.
        QHostAddress outside;
        for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
                outside = a;
        }
        if (outside.isNull())
            QSKIP("this machine has no address besides loopback");
        // A second server bound to all interfaces, so a request from the outside address reaches
        // it.
        DemoServerFixture wide(DemoServerFixture::testOptions(), QStringLiteral("0.0.0.0"));
        QVERIFY(wide.isRunning());
        DemoHttp fromOutside(wide.port(), outside.toString().toStdString());
        QCOMPARE(fromOutside.get("/control/state").status, 403);
        QCOMPARE(
            fromOutside.post("/control/faults", R"({"drop_count": -1})", {}, "application/json")
                .status,
            403);
        // The refused POST changed no fault.
        QCOMPARE(wide.faults(), demo::DemoFaults{});
        // Ordinary pages are still served to the outside address, and control still answers on
        // loopback.
        QCOMPARE(fromOutside.get("/blank.html").status, 200);
        QCOMPARE(DemoHttp(wide.port()).get("/control/state").status, 200);
    }

    void controlNeedsItsOwnHostAndJson_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("route");
        QTest::addColumn<QByteArray>("host"); // PORT stands for the server's port
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<int>("status");
        const QByteArray json = "application/json";
        QTest::newRow("own address") << QByteArray("POST") << QByteArray("/control/session")
                                     << QByteArray("127.0.0.1:PORT") << json << 200;
        QTest::newRow("localhost") << QByteArray("POST") << QByteArray("/control/faults")
                                   << QByteArray("LocalHost:PORT") << json << 200;
        QTest::newRow("JSON with a charset")
            << QByteArray("POST") << QByteArray("/control/session") << QByteArray("127.0.0.1:PORT")
            << QByteArray("application/json; charset=utf-8") << 200;
        // The Host header names something other than the loopback forms, so it is refused whatever
        // the name resolves to.
        QTest::newRow("a name that resolves here")
            << QByteArray("POST") << QByteArray("/control/session")
            << QByteArray("rebound.example:PORT") << json << 403;
        QTest::newRow("a name, reading")
            << QByteArray("GET") << QByteArray("/control/log") << QByteArray("rebound.example:PORT")
            << QByteArray() << 403;
        QTest::newRow("another port") << QByteArray("POST") << QByteArray("/control/faults")
                                      << QByteArray("127.0.0.1:1") << json << 403;
        // A Host without a port, or with a path appended, is refused like any other mismatch.
        QTest::newRow("no port") << QByteArray("POST") << QByteArray("/control/faults")
                                 << QByteArray("127.0.0.1") << json << 403;
        QTest::newRow("no host") << QByteArray("POST") << QByteArray("/control/session")
                                 << QByteArray() << json << 403;
        QTest::newRow("a path in the host") << QByteArray("POST") << QByteArray("/control/faults")
                                            << QByteArray("127.0.0.1:PORT/x") << json << 403;
        // A form or plain-text body is refused with 415 even when the host is right. Only JSON
        // content types pass.
        QTest::newRow("form") << QByteArray("POST") << QByteArray("/control/session")
                              << QByteArray("127.0.0.1:PORT")
                              << QByteArray("application/x-www-form-urlencoded") << 415;
        QTest::newRow("plain text")
            << QByteArray("POST") << QByteArray("/control/faults") << QByteArray("127.0.0.1:PORT")
            << QByteArray("text/plain") << 415;
        QTest::newRow("no type") << QByteArray("POST") << QByteArray("/control/faults")
                                 << QByteArray("127.0.0.1:PORT") << QByteArray() << 415;
    }

    // A page in a browser on this machine reaches loopback as well: through a name of its own
    // that it points here (DNS rebinding), or with a form posted across origins. Neither
    // changes a fault or gets a session.
    void controlNeedsItsOwnHostAndJson()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, route);
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, type);
        QFETCH(int, status);
        // Sessions are counted before and after, to see whether the raw request granted one.
        const int sessionsBefore =
            control("/control/state").json().object().value(QStringLiteral("sessions")).toInt();
        // POST rows ask for drop_count 2, so an accepted write shows up in demo->faults().
        const QByteArray body = method == "POST" ? QByteArray(R"({"drop_count": 2})") : "";
        QByteArray request = method + ' ' + route + " HTTP/1.1\r\nConnection: close\r\n";
        if (!host.isEmpty())
            request += "Host: " + host.replace("PORT", QByteArray::number(demo->port())) + "\r\n";
        if (!type.isEmpty())
            request += "Content-Type: " + type + "\r\n";
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        QCOMPARE(raw(request), status);

        const int sessionsAfter =
            control("/control/state").json().object().value(QStringLiteral("sessions")).toInt();
        // Only an accepted POST may change anything. The session route adds one session and the
        // faults route sets dropCount to 2.
        const bool changes = status == 200 && method == "POST";
        QCOMPARE(sessionsAfter - sessionsBefore, changes && route == "/control/session" ? 1 : 0);
        QCOMPARE(demo->faults().dropCount, changes && route == "/control/faults" ? 2 : 0);
    }

    void badInputKeepsItServing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status"); // -1: any 4xx answer or none
        // 4096 random bytes, different on each run.
        QByteArray junk(4096, Qt::Uninitialized);
        for (char &c : junk)
            c = char(QRandomGenerator::global()->bounded(256));
        const QByteArray end = " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        QTest::newRow("not HTTP") << QByteArray("HELLO THERE\r\n\r\n") << -1;
        QTest::newRow("binary junk") << junk << -1;
        QTest::newRow("hang up mid-line") << QByteArray("GET /method/aud") << -1;
        QTest::newRow("huge query")
            << "GET /method/audio.search?q=" + QByteArray(20000, 'a') + end << -1;
        QTest::newRow("huge header")
            << "GET /blank.html HTTP/1.1\r\nX-Big: " + QByteArray(20000, 'b') + "\r\n\r\n"
            << -1;
        // The explicit length of 15 keeps the NUL, where the literal alone would end.
        QTest::newRow("NUL in the path") << QByteArray("GET /method/a\0b", 15) + end << -1;
        // A broken escape in an API query still gets the JSON error envelope with HTTP 200.
        // brokenEscapeIsAParameterError checks its code.
        QTest::newRow("broken escape: API error envelope")
            << "GET /method/audio.get?uid=%zz&count=%" + end << 200;
        // The same kind of escape on /authorize gets a plain 400.
        QTest::newRow("broken escape in authorize") << "GET /authorize?client_id=%G0" + end << 400;
        QTest::newRow("unknown path") << "GET /nowhere" + end << 404;
        QTest::newRow("POST without length")
            << QByteArray("POST /login HTTP/1.1\r\nHost: x\r\n\r\n") << -1;
        // The Content-Length matches the body: 6 bytes for "email=" plus 1048570 'e' bytes.
        QTest::newRow("megabyte login form")
            << "POST /login HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 1048576\r\n"
               "Content-Type: application/x-www-form-urlencoded\r\n\r\nemail=" +
                   QByteArray(1048576 - 6, 'e')
            << 413;
        // Only form bodies have a limit of their own in the HTTP layer.
        QTest::newRow("megabyte body of another type")
            << "POST /login HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 1048576\r\n"
               "Content-Type: text/plain\r\n\r\n" +
                   QByteArray(1048576, 'e')
            << 413;
        // The JSON wrapper "{\"x\": \"" and "\"}" takes 9 bytes, so the body is exactly 1048576.
        QTest::newRow("megabyte fault switches")
            << "POST /control/faults HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
               "Content-Length: 1048576\r\nContent-Type: application/json\r\n\r\n{\"x\": \"" +
                   QByteArray(1048576 - 9, 'e') + "\"}"
            << 413;
    }

    void badInputKeepsItServing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        // Whatever the answer, the server must still serve a signed firstRequest afterwards.
        const int answered = raw(bytes);
        if (status == -1)
            QVERIFY2(answered == 0 || (answered >= 400 && answered < 500),
                     qPrintable(QString::number(answered)));
        else
            QCOMPARE(answered, status);

        const DemoReply after = DemoHttp(demo->port())
                                    .get(signedCall(QStringLiteral("execute.firstRequest"),
                                                    {{"uid", QString::number(session.user_id)}}));
        QCOMPARE(outcome(after), QStringLiteral("ok"));
    }

    // The application's network stack must see the faults as the failures they stand for.
    void qtClientSeesFaultsAsFailures_data()
    {
        QTest::addColumn<QByteArray>("faults");
        QTest::addColumn<bool>("stream");
        QTest::addColumn<int>("error");    // QNetworkReply::NetworkError
        QTest::addColumn<int>("requests"); // that reached the server
        // A cut stream must reach Qt as a closed connection, not as a short success.
        QTest::newRow("stream cut")
            << QByteArray(R"({"stream_cut_count": 1, "stream_cut_after_bytes": 500})") << true
            << int(QNetworkReply::RemoteHostClosedError) << 1;
        QTest::newRow("stream 500") << QByteArray(R"({"stream_500_count": 1})") << true
                                    << int(QNetworkReply::InternalServerError) << 1;
        // Qt sends a request once more when its connection closes before any answer.
        QTest::newRow("drop, retried by Qt")
            << QByteArray(R"({"drop_count": 1})") << false << int(QNetworkReply::NoError) << 2;
        QTest::newRow("drop every time") << QByteArray(R"({"drop_count": -1})") << false
                                         << int(QNetworkReply::RemoteHostClosedError) << 2;
        // Non-JSON still arrives as a successful HTTP reply. Detecting it is left to the
        // application.
        QTest::newRow("non-JSON") << QByteArray(R"({"non_json_count": 1})") << false
                                  << int(QNetworkReply::NoError) << 1;
    }

    void qtClientSeesFaultsAsFailures()
    {
        QFETCH(QByteArray, faults);
        QFETCH(bool, stream);
        QFETCH(int, error);
        QFETCH(int, requests);
        QCOMPARE(control("/control/faults", faults).status, 200);
        // Cleared after the faults POST, so only the client's own requests are counted.
        demo->clearRequestLog();

        QNetworkAccessManager nam;
        QNetworkReply *reply =
            nam.get(QNetworkRequest(stream ? demo->url(QString::fromUtf8(streamPath))
                                           : demo->url(QString::fromUtf8(getById()))));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // Up to 10 seconds, since the drop rows include Qt's second attempt.
        QVERIFY(finished.wait(10000));
        QCOMPARE(int(reply->error()), error);
        QCOMPARE(int(demo->requestLog().size()), requests);
        reply->deleteLater();
    }

    void stopEndsTransfersAndFreesThePort()
    {
        // A second fixture, so stopping it leaves the shared server running for the other tests.
        DemoServerFixture other;
        const quint16 port = other.port();
        demo::DemoServer clash;
        // While `other` holds the port, a second server cannot bind to it.
        QVERIFY(!clash.start(QStringLiteral("127.0.0.1"), port));

        // At 200 bytes per second the body of more than 2000 bytes takes over ten seconds, so the
        // transfer is still running when stop is called.
        other.setFaults({.streamBytesPerSecond = 200});
        DemoReply slow;
        // The client runs on its own thread because get blocks. QTRY_VERIFY waits until its
        // request appears in the log.
        std::thread client([&] { slow = DemoHttp(port).get(streamPath); });
        QTRY_VERIFY(!other.requestLog().isEmpty());
        QElapsedTimer timer;
        timer.start();
        other.server().stop();
        // stop must return within a second despite the open transfer.
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        client.join();
        // The client must end with an incomplete, shorter body.
        QVERIFY(!slow.completed);
        QVERIFY(slow.body.size() < streamBody.size());

        // After stop, the port can be bound again and serves pages.
        QVERIFY(clash.start(QStringLiteral("127.0.0.1"), port));
        QCOMPARE(DemoHttp(port).get("/blank.html").status, 200);
    }

    void brokenEscapeIsAParameterError()
    {
        // The call has no sig and an unknown token. Expecting 100 means the broken escape is
        // reported ahead of those checks.
        const DemoReply r = DemoHttp(demo->port()).get("/method/audio.get?uid=%zz&access_token=x");
        QCOMPARE(r.errorCode(), 100);
    }
};

// Runs without a GUI, since only sockets and QNetworkAccessManager are used.
QTEST_GUILESS_MAIN(TestDemoFaults)
#include "tst_demoserver_faults.moc"
