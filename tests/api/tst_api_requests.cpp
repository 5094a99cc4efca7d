/*
 * Drives APIRequest against a local DemoServer and checks what reaches each reply block, the
 * server, the signedOut signal, the network activity indicator and the usage log. initTestCase
 * starts the server, points Config at it, creates a user from a granted session and starts the
 * usage reporter; init then resets faults, the request log, the API base and the sign-out count
 * before each test. Requests go out through send(), which wraps the method, the current user's
 * preferences, the parameters and an optional queue into an APIData. Since blocks can run off the
 * main thread, the tests wait on a Delivery or on atomics that the block sets. Faults set on the
 * server shape each reply, and cleanupTestCase scans everything the run printed or logged for the
 * session's credentials.
 */
#include "api/APIData.h"
#include "api/APIRequest.h"
#include "api/NetworkActivityIndicator.h"
#include "app/AppDelegate.h"
#include "platform/Config.h"
#include "platform/Dispatch.h"
#include "platform/OperationQueue.h"
#include "platform/Preferences.h"
#include "platform/UsageReporter.h"
#include "session/UserLogic.h"

#include "demoserver/DemoServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

using namespace tunebox;

namespace {

// Guards g_console, because a message handler runs on whichever thread logs, and reply blocks run
// on other threads.
QMutex g_logMutex;
// Holds every message logged after initTestCase installs the handler; cleanupTestCase searches it
// for credentials.
QStringList g_console;
// Installed in place of the default output and never forwards, so messages are kept here and not
// printed.
void captureConsole(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    QMutexLocker lock(&g_logMutex);
    g_console << msg;
}

// What one block received, and where.
struct Delivery
{
    // Atomic because the block sets it on its own thread while the test thread polls it with
    // QTRY_VERIFY; it is stored last, after the other fields, so a reader that sees true sees them
    // filled.
    std::atomic<bool> done{false};
    UrlResponse response;
    QByteArray body;
    UrlError error;
    bool onMain = true;
    OperationQueue *queue = nullptr;

    // The block captures this, so the Delivery must outlive the request; each test waits for done
    // before its Delivery leaves scope.
    APIRequest::Block block()
    {
        return [this](const UrlResponse &r, const QByteArray &b, const UrlError &e) {
            response = r;
            body = b;
            error = e;
            // Lets tests check where the block ran; connectionFailuresReachTheBlock expects false
            // here.
            onMain = isMainThread();
            // withoutASessionNothingIsSent compares this with the queue it handed to send.
            queue = OperationQueue::current();
            done = true;
        };
    }
    // A body that is not a JSON object yields an empty object, so the contains() checks on it
    // simply fail.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// Empty when the file cannot be opened; the tests read it before and after a call to find what
// that call added.
QByteArray usageLog()
{
    QFile f(UsageReporter::instance().logFilePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class ApiRequestsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    // Owned here and stopped in cleanupTestCase; requests go to its baseUrl unless a test points
    // the API base elsewhere.
    std::unique_ptr<demo::DemoServer> m_server;
    // The granted credentials: the user id is sent as uid, and token and secret are searched for
    // in every log.
    demo::DemoSession m_session;
    // Atomic because signedOut is connected with a direct connection, so the counting lambda runs
    // on whatever thread emits the signal.
    std::atomic<int> m_signOuts{0};
    // Not reset in init, so it sums over the whole run; invalidSessionSignsOutOncePerReply expects
    // it to be zero.
    std::atomic<int> m_signOutsOffMain{0};

    // The user created in initTestCase; withoutASessionNothingIsSent clears and restores its
    // secret.
    Preferences &prefs() { return UserLogic::instance().currentUser(); }

    void send(Delivery &d, const QString &method, ApiParams params,
              std::shared_ptr<OperationQueue> queue = nullptr)
    {
        // The block is the Delivery's, so the outcome lands in d on whatever thread APIRequest
        // calls it.
        APIRequest::executeRequestWithData(
            std::make_shared<APIData>(method, prefs(), std::move(params), std::move(queue)),
            d.block());
    }

    // Config is handled as a value: a copy is edited and set back whole, and requests sent after
    // this go to base, as the refused and indicator tests rely on.
    void useApiBase(const QString &base)
    {
        Config c = Config::current();
        c.apiBase = base;
        Config::setCurrent(c);
    }

private slots:
    void initTestCase()
    {
        // Set first, pointing at the temporary directory, before the user and the usage reporter
        // below are made.
        qputenv("TUNEBOX_HOME", m_home.path().toUtf8());
        qInstallMessageHandler(captureConsole);
        demo::DemoOptions options;
        options.maxDurationSeconds = 2;
        options.catalogueCount = 300;
        m_server = std::make_unique<demo::DemoServer>(options);
        // A failed check in initTestCase stops the whole test case, since nothing below works
        // without the server.
        QVERIFY(m_server->start());
        useApiBase(m_server->baseUrl());
        m_session = m_server->grantSession();
        // The session stored here is the one every request signs with and the one the logs are
        // searched for.
        UserLogic::instance().createUserWithToken(m_session.access_token, m_session.secret,
                                                  m_session.user_id);
        UsageReporter::instance().start(Config::current().usageToken);
        // DirectConnection runs the lambda on the emitting thread, so the check inside can tell a
        // sign-out emitted off the main thread; a queued connection would always run it on this
        // object's thread.
        connect(
            &AppDelegate::instance(), &AppDelegate::signedOut, this,
            [this] {
                ++m_signOuts;
                if (!isMainThread()) {
                    ++m_signOutsOffMain;
                }
            },
            Qt::DirectConnection);
    }

    void init()
    {
        // Empty faults: each test starts with a server that answers normally.
        m_server->setFaults({});
        m_server->clearRequestLog();
        // Undoes any earlier test that pointed the API base at a closed server.
        useApiBase(m_server->baseUrl());
        m_signOuts = 0;
    }

    void everyMethodIsAcceptedAsSigned_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<ApiParams>("params");
        const QString uid = QString::number(1000001);
        QTest::newRow("first request")
            << ApiMethod::FirstRequest << ApiParams{{QStringLiteral("uid"), uid}};
        QTest::newRow("own page") << ApiMethod::AudioGet
                                  << ApiParams{{QStringLiteral("uid"), uid},
                                               {QStringLiteral("count"), QStringLiteral("30")},
                                               {QStringLiteral("offset"), QStringLiteral("30")}};
        QTest::newRow("recommendations")
            << ApiMethod::AudioGetRecommendations
            << ApiParams{{QStringLiteral("uid"), uid},
                         {QStringLiteral("count"), QStringLiteral("30")},
                         {QStringLiteral("offset"), QStringLiteral("0")}};
        // Search terms full of characters that need escaping in a query (ampersand, plus, equals,
        // question mark, slash, percent, hash, quotes, non-ASCII letters); the server must receive
        // each one exactly.
        for (const QString &q :
             {QStringLiteral("AC/DC & Friends + 1=1?"), QString::fromUtf8("Кино группа"),
              QStringLiteral("50% #1 \"x\"")}) {
            QTest::newRow(qPrintable(QStringLiteral("search ") + q))
                << ApiMethod::AudioSearch
                << ApiParams{{QStringLiteral("q"), q},
                             {QStringLiteral("count"), QStringLiteral("30")},
                             {QStringLiteral("offset"), QStringLiteral("0")},
                             {QStringLiteral("sort"), QStringLiteral("2")}};
        }
        QTest::newRow("broadcast on")
            << ApiMethod::AudioSetBroadcast
            << ApiParams{{QStringLiteral("enabled"), QStringLiteral("1")}};
    }

    void everyMethodIsAcceptedAsSigned()
    {
        QFETCH(QString, method);
        QFETCH(ApiParams, params);
        Delivery d;
        // Sent unsigned by hand; the server accepting it shows that APIRequest signed it.
        send(d, method, params);
        QTRY_VERIFY(d.done.load());
        QVERIFY2(!d.error.isError(), qPrintable(d.error.description));
        // The body is printed when the check fails, so a server complaint is visible.
        QVERIFY2(d.json().contains(QLatin1String("response")), d.body.constData());

        // The server saw every value as it was given, in the order given.
        const QList<demo::RequestRecord> log = m_server->requestLog();
        // init cleared the log, so a retry or a second call would show up here as an extra record.
        QCOMPARE(log.size(), 1);
        QCOMPARE(log.first().apiMethod, method);
        // Compared by position: parameters must arrive in the given order, each value equal to its
        // string form.
        for (qsizetype i = 0; i < params.size(); ++i) {
            QCOMPARE(log.first().params.at(i).first, params.at(i).first);
            QCOMPARE(log.first().params.at(i).second, params.at(i).second.toString());
        }
    }

    void trackLookupAndStatusUseTheTrackKey()
    {
        const demo::DemoTrack &track = m_server->ownTracks().front();
        Delivery byId;
        send(byId, ApiMethod::AudioGetById, {{QStringLiteral("audios"), track.key()}});
        QTRY_VERIFY(byId.done.load());
        const QJsonArray found = byId.json().value(QLatin1String("response")).toArray();
        QCOMPARE(found.size(), 1);
        // The lookup by key must return a url built on that same key.
        QVERIFY(
            found.first().toObject().value(QLatin1String("url")).toString().contains(track.key()));

        Delivery status;
        // The audio id joins the owner's uid and the track's aid with an underscore; uid 1000001
        // and aid 5 would give 1000001_5.
        const QString audio = QStringLiteral("%1_%2").arg(m_session.user_id).arg(track.aid);
        send(status, ApiMethod::StatusSet, {{QStringLiteral("audio"), audio}});
        QTRY_VERIFY(status.done.load());
        QVERIFY2(!status.json().contains(QLatin1String("error")), status.body.constData());
        // The server keeps the status, and it must equal the id that was sent.
        QCOMPARE(m_server->statusAudio(), audio);
    }

    void invalidSessionSignsOutOncePerReply()
    {
        demo::DemoFaults faults;
        // Two faulted replies with code 5, one for each of the requests below.
        faults.apiErrorCount = 2;
        faults.apiErrorCode = 5;
        m_server->setFaults(faults);
        Delivery a, b;
        send(a, ApiMethod::FirstRequest, {{QStringLiteral("uid"), 1}});
        send(b, ApiMethod::AudioGet, {{QStringLiteral("uid"), 1}});
        QTRY_VERIFY(a.done.load() && b.done.load());
        // The blocks still get the error envelope.
        QCOMPARE(a.json()
                     .value(QLatin1String("error"))
                     .toObject()
                     .value(QLatin1String("error_code"))
                     .toInt(),
                 5);
        QCOMPARE(b.json()
                     .value(QLatin1String("error"))
                     .toObject()
                     .value(QLatin1String("error_code"))
                     .toInt(),
                 5);
        // One sign-out per reply carrying code 5, two in all; the wait afterwards makes sure no
        // late third one arrives.
        QTRY_COMPARE(m_signOuts.load(), 2);
        QTest::qWait(100);
        QCOMPARE(m_signOuts.load(), 2);
        QCOMPARE(m_signOutsOffMain.load(), 0);
    }

    void otherErrorsAreOnlyLogged()
    {
        demo::DemoFaults faults;
        faults.apiErrorCount = 1;
        faults.apiErrorCode = 6;
        m_server->setFaults(faults);
        Delivery d;
        send(d, ApiMethod::AudioGet, {{QStringLiteral("uid"), 1}});
        QTRY_VERIFY(d.done.load());
        // An API error inside a 200 body is not a UrlError: the block gets the envelope with no
        // error flagged.
        QVERIFY(!d.error.isError());
        QCOMPARE(d.json()
                     .value(QLatin1String("error"))
                     .toObject()
                     .value(QLatin1String("error_code"))
                     .toInt(),
                 6);
        QTest::qWait(100);
        QCOMPARE(m_signOuts.load(), 0);
        // Error codes other than 5 still reach the usage log.
        QVERIFY(usageLog().contains("\"error_code\":6"));
    }

    void replyInspection_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("signOuts");
        // -1 means no error envelope was found; a body that is not JSON gives -1 as well.
        QTest::newRow("success") << QByteArray(R"({"response":[]})") << -1 << 0;
        QTest::newRow("not json") << QByteArray("<html>busy</html>") << -1 << 0;
        QTest::newRow("code 5") << QByteArray(R"({"error":{"error_code":5}})") << 5 << 1;
        QTest::newRow("code 6") << QByteArray(R"({"error":{"error_code":6}})") << 6 << 0;
        QTest::newRow("no error_code counts as 0")
            << QByteArray(R"({"error":{"error_msg":"?"}})") << 0 << 0;
    }

    void replyInspection()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, code);
        QFETCH(int, signOuts);
        // inspectReply is called directly with no request, and it alone must emit signedOut for
        // code 5.
        QCOMPARE(APIRequest::inspectReply(body), code);
        // QTRY waits for a sign-out that may come later; the short wait after it catches any
        // second one.
        QTRY_COMPARE(m_signOuts.load(), signOuts);
        QTest::qWait(50);
        QCOMPARE(m_signOuts.load(), signOuts);
    }

    void loggedErrorsHideTheEchoedCredentials()
    {
        // Adjacent raw strings join into one body that echoes the request parameters as key/value
        // pairs, two of them credentials.
        const QByteArray body = R"({"error":{"error_code":10,"request_params":[)"
                                R"({"key":"access_token","value":"ECHOEDTOKEN"},)"
                                R"({"key":"sig","value":"ECHOEDSIG"},{"key":"uid","value":"7"}]}})";
        QCOMPARE(APIRequest::inspectReply(body), 10);
        const QByteArray log = usageLog();
        // Pairs that are not credentials stay in the log exactly as sent.
        QVERIFY(log.contains(R"({"key":"uid","value":"7"})"));
        QVERIFY(!log.contains("ECHOEDTOKEN"));
        QVERIFY(!log.contains("ECHOEDSIG"));
    }

    // Error replies of every shape reach the request log as one line, never with the echoed
    // credentials, never past its size; bodies that are no error envelope leave it alone.
    void malformedErrorReplies_data()
    {
        // Must never reach the log, whatever the row.
        const QByteArray token = "ECHOEDTOKEN";
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("logged");
        QTest::addColumn<QByteArray>("kept"); // in the new line
        // Rows whose body must give -1 and leave the log untouched.
        const auto notLogged = [](const char *name, const QByteArray &body) {
            QTest::newRow(name) << body << -1 << false << QByteArray();
        };
        notLogged("empty", QByteArray());
        notLogged("truncated", "{\"error\":{\"error_code\":6,\"error_m");
        notLogged("invalid UTF-8", "{\"error\":{\"error_msg\":\"\xff\xfe\"}}");
        notLogged("number beyond double", R"({"error":{"error_code":1e400}})");
        // 100000 levels deep: the row requires -1 and an untouched log, so the call must return
        // normally.
        notLogged("100000 nested arrays", QByteArray(100000, '[') + QByteArray(100000, ']'));
        notLogged("100000 nested objects",
                  QByteArray("{\"error\":").repeated(100000) + "1" + QByteArray(100000, '}'));
        notLogged("not an envelope", R"({"response":{"error":{"error_code":6}}})");
        notLogged("an array", R"([{"error":{"error_code":6}}])");
        // An error member that is not an object gives code 0 and is logged inside an array, so
        // "busy" becomes ["busy"].
        QTest::newRow("error a text")
            << QByteArray(R"({"error":"busy"})") << 0 << true << QByteArray(R"(["busy"])");
        QTest::newRow("error null")
            << QByteArray(R"({"error":null})") << 0 << true << QByteArray("[null]");
        QTest::newRow("error an array")
            << QByteArray(R"({"error":[6,"x"]})") << 0 << true << QByteArray(R"([[6,"x"]])");
        // A code that is not an integer number counts as 0, yet the line keeps it as it was sent.
        QTest::newRow("code as text") << QByteArray(R"({"error":{"error_code":"5"}})") << 0 << true
                                      << QByteArray(R"("error_code":"5")");
        QTest::newRow("code with a fraction")
            << QByteArray(R"({"error":{"error_code":5.5}})") << 0 << true << QByteArray("5.5");
        QTest::newRow("code beyond 64 bits")
            << QByteArray(R"({"error":{"error_code":99999999999999999999999}})") << 0 << true
            << QByteArray("error_code");
        // A negative code is returned as it is.
        QTest::newRow("negative code")
            << QByteArray(R"({"error":{"error_code":-7}})") << -7 << true << QByteArray("-7");
        QTest::newRow("escaped lone surrogate")
            << QByteArray(R"({"error":{"error_code":6,"error_msg":"a\ud800b"}})") << 6 << true
            << QByteArray("error_msg");
        // 1000 levels are still parsed and logged, unlike the 100000-level rows above.
        QTest::newRow("1000 nested arrays")
            << "{\"error\":" + QByteArray(1000, '[') + QByteArray(1000, ']') + "}" << 0 << true
            << QByteArray(1000, '[');
        // 4 << 20 bytes of x: the log must stay within sizeLimit and still keep part of the
        // message.
        QTest::newRow("message of 4 MB")
            << "{\"error\":{\"error_code\":6,\"error_msg\":\"" + QByteArray(4 << 20, 'x') + "\"}}"
            << 6 << true << QByteArray("xxxx");
        // The echo of the request in a shape other than the usual array of pairs.
        const auto echo = [&](const QByteArray &head, const QByteArray &key,
                              const QByteArray &tail) {
            // Builds an error-10 envelope with the credential pair placed between head and tail;
            // head "request_params":[[ with tail ]] nests it one array deeper.
            return "{\"error\":{\"error_code\":10," + head + "{\"key\":\"" + key +
                   "\",\"value\":\"" + token + "\"}" + tail + "}}";
        };
        // The credential must be replaced by <hidden> wherever the pair sits.
        QTest::newRow("parameters an object")
            << echo("\"request_params\":{\"0\":", "access_token", "}") << 10 << true
            << QByteArray("<hidden>");
        QTest::newRow("parameters nested")
            << echo("\"request_params\":[[", "sig", "]]") << 10 << true << QByteArray("<hidden>");
        QTest::newRow("parameters elsewhere")
            << echo("\"echo\":{\"params\":[", "access_token", "]}") << 10 << true
            << QByteArray("<hidden>");
        // A numeric credential is hidden as well; malformedErrorReplies checks that its digits
        // never reach the log.
        QTest::newRow("credential value a number")
            << QByteArray(R"({"error":{"error_code":10,"request_params":[{"key":"sig","value":)"
                          "1234567890123}]}}")
            << 10 << true << QByteArray("<hidden>");
    }

    void malformedErrorReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, code);
        QFETCH(bool, logged);
        QFETCH(QByteArray, kept);
        // Snapshot taken so the test can tell what this call added.
        const QByteArray before = usageLog();
        QCOMPARE(APIRequest::inspectReply(body), code);
        const QByteArray log = usageLog();
        // Holds for every row, logged or not.
        QVERIFY(log.size() <= UsageReporter::instance().sizeLimit());
        QVERIFY(!log.contains("ECHOEDTOKEN"));
        QVERIFY(!log.contains("1234567890123"));
        if (!logged) {
            QCOMPARE(log, before);
            return;
        }
        // If the log no longer begins with the snapshot, the whole log is taken as added.
        const QByteArray added = log.startsWith(before) ? log.mid(before.size()) : log;
        // Exactly one line per error reply, however large or deeply nested.
        QCOMPARE(added.count('\n'), 1);
        QVERIFY(added.contains(kept));
        QCOMPARE(m_signOuts.load(), 0);
    }

    void connectionFailuresReachTheBlock_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("refused") << "refused";
        QTest::newRow("dropped") << "dropped";
        QTest::newRow("not json") << "html";
    }

    void connectionFailuresReachTheBlock()
    {
        QFETCH(QString, fault);
        demo::DemoFaults faults;
        // Stopping the server leaves its address with no listener, so connecting there is refused.
        if (fault == QLatin1String("refused")) {
            demo::DemoServer closed;
            QVERIFY(closed.start());
            const QString base = closed.baseUrl();
            closed.stop();
            useApiBase(base);
        } else if (fault == QLatin1String("dropped")) {
            faults.dropCount = -1; // the client may retry a GET once on a reused connection
        } else {
            // One reply that is not JSON; the request itself succeeds.
            faults.nonJsonCount = 1;
        }
        m_server->setFaults(faults);
        const qsizetype logBefore = usageLog().size();
        Delivery d;
        send(d, ApiMethod::AudioGet, {{QStringLiteral("uid"), 1}});
        // Long timeout, since a refused or dropped connection can take a while to be reported.
        QTRY_VERIFY_WITH_TIMEOUT(d.done.load(), 15000);
        // Blocks run off the main thread, failures included.
        QVERIFY(!d.onMain);
        if (fault == QLatin1String("html")) {
            QVERIFY(!d.error.isError());
            QVERIFY(d.body.contains("<"));
            QCOMPARE(usageLog().size(), logBefore); // a body that is not JSON is not logged
        } else {
            QVERIFY(d.error.isError());
            QVERIFY(!d.error.description.isEmpty());
            // What this request added to the log names the method and leaves out the token.
            const QByteArray added = usageLog().mid(logBefore);
            QVERIFY2(added.contains("audio.get"), added.constData());
            QVERIFY(!added.contains(m_session.access_token.toUtf8()));
        }
        QCOMPARE(m_signOuts.load(), 0);
    }

    void incompleteOrOversizedRepliesFail_data()
    {
        QTest::addColumn<qint64>("cutAfter"); // -1: not cut
        QTest::addColumn<qint64>("padBytes");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<bool>("fails");
        // One byte beyond what UrlLoader accepts.
        const qint64 over = UrlLoader::MaxBodyBytes + 1;
        QTest::newRow("cut right after the headers") << qint64(0) << qint64(0) << false << true;
        QTest::newRow("cut inside the body") << qint64(20) << qint64(0) << false << true;
        QTest::newRow("cut inside the padding") << qint64(4096) << qint64(100000) << false << true;
        // 1 MB of padding, within the limit, must arrive whole.
        QTest::newRow("a large whole body") << qint64(-1) << qint64(1 << 20) << false << false;
        QTest::newRow("announced beyond the limit") << qint64(-1) << over << false << true;
        // A chunked reply announces no length up front, so the limit has to hold while the body is
        // read.
        QTest::newRow("chunked beyond the limit") << qint64(-1) << over << true << true;
    }

    // A 200 answer whose body did not come whole, or is beyond the limit, reaches the block
    // as a connection failure with no body, and is logged as one.
    void incompleteOrOversizedRepliesFail()
    {
        QFETCH(qint64, cutAfter);
        QFETCH(qint64, padBytes);
        QFETCH(bool, chunked);
        QFETCH(bool, fails);
        demo::DemoFaults faults;
        // A cut is made only when cutAfter is 0 or more, so the byte count sent is never negative.
        faults.apiCutCount = cutAfter >= 0 ? 1 : 0;
        faults.apiCutAfterBytes = std::max<qint64>(0, cutAfter);
        faults.apiPadBytes = padBytes;
        faults.apiPadChunked = chunked ? 1 : 0;
        m_server->setFaults(faults);
        const qsizetype logBefore = usageLog().size();
        Delivery d;
        send(d, ApiMethod::AudioGet,
             {{QStringLiteral("uid"), m_session.user_id}, {QStringLiteral("count"), 1}});
        QTRY_VERIFY_WITH_TIMEOUT(d.done.load(), 20000);
        if (!fails) {
            QVERIFY2(!d.error.isError(), qPrintable(d.error.description));
            // trimmed() removes exactly the padding, so the padding is whitespace around the JSON:
            // the body must be the JSON plus every padding byte.
            QCOMPARE(d.body.size(), qsizetype(d.body.trimmed().size() + padBytes));
            QVERIFY(d.json().contains(QLatin1String("response")));
            return;
        }
        QVERIFY2(d.error.isError(), d.body.left(200).constData());
        // A failed reply hands over no partial body.
        QVERIFY(d.body.isEmpty());
        const QByteArray added = usageLog().mid(logBefore);
        // The log line begins with the method name and a colon.
        QVERIFY2(added.contains("audio.get: "), added.constData());
        QVERIFY(!added.contains(m_session.access_token.toUtf8()));
        QCOMPARE(m_signOuts.load(), 0);
    }

    // The block of one request may take its time: other requests go on meanwhile, also when
    // the slow one had a queue of its own that nobody else holds.
    void aSlowBlockHoldsUpNoOtherRequest()
    {
        // Starts at 0, so the slow block waits in tryAcquire until the release below, or 30 s at
        // most.
        QSemaphore proceed;
        std::atomic<bool> slowStarted{false};
        std::atomic<bool> slowEnded{false};
        APIRequest::executeRequestWithData(
            std::make_shared<APIData>(ApiMethod::AudioGet, prefs(),
                                      ApiParams{{QStringLiteral("uid"), m_session.user_id}}),
            [&](const UrlResponse &, const QByteArray &, const UrlError &) {
                slowStarted = true;
                proceed.tryAcquire(1, 30000);
                slowEnded = true;
            });
        QTRY_VERIFY(slowStarted.load());
        Delivery other;
        send(other, ApiMethod::AudioGet, {{QStringLiteral("uid"), m_session.user_id}});
        // Polled while the slow block is still held, so the other request must finish before the
        // release; its result is checked only after release, so a failed check never leaves the
        // slow block waiting.
        const bool otherWhileSlow = QTest::qWaitFor([&] { return other.done.load(); }, 10000);
        proceed.release();
        QTRY_VERIFY(slowEnded.load());
        QTRY_VERIFY(other.done.load());
        QVERIFY2(otherWhileSlow, "a request waited for the block of another one");
        QVERIFY(!other.error.isError());
    }

    void blocksRunOnTheirSerialQueueOneAfterAnother()
    {
        // The test expects this queue, made with 1, to run its blocks one at a time on its own
        // thread.
        auto queue = std::make_shared<OperationQueue>(1, QStringLiteral("test.replies"));
        std::atomic<int> inBlock{0};
        std::atomic<int> overlaps{0};
        std::atomic<int> wrongQueue{0};
        std::atomic<int> finished{0};
        demo::DemoFaults faults;
        // The latency lets replies pile up, so blocks would overlap if the queue ran them in
        // parallel.
        faults.latencyMs = 20;
        m_server->setFaults(faults);
        for (int i = 0; i < 8; ++i) {
            APIRequest::executeRequestWithData(
                std::make_shared<APIData>(ApiMethod::AudioGet, prefs(),
                                          ApiParams{{QStringLiteral("uid"), i}}, queue),
                [&, q = queue.get()](const UrlResponse &, const QByteArray &, const UrlError &) {
                    // inBlock above 1 means two blocks ran at the same time.
                    if (++inBlock > 1) {
                        ++overlaps;
                    }
                    if (OperationQueue::current() != q || isMainThread()) {
                        ++wrongQueue;
                    }
                    // Keeps each block busy long enough that a parallel run would show as an
                    // overlap.
                    QThread::msleep(10);
                    --inBlock;
                    ++finished;
                });
        }
        QTRY_COMPARE(finished.load(), 8);
        QCOMPARE(overlaps.load(), 0);
        QCOMPARE(wrongQueue.load(), 0);
    }

    void withoutASessionNothingIsSent()
    {
        // Saved so it can be restored; an empty secret means there is no session.
        const QString secret = prefs().stringForKey(QStringLiteral("secret"));
        prefs().setString(QStringLiteral("secret"), QString());
        auto queue = std::make_shared<OperationQueue>(1);
        Delivery d;
        send(d, ApiMethod::AudioGet, {{QStringLiteral("uid"), 1}}, queue);
        QTRY_VERIFY(d.done.load());
        // Restored before the checks, so a failing QCOMPARE does not leave the user without a
        // secret for later tests.
        prefs().setString(QStringLiteral("secret"), secret);
        // The block still runs, with NoSessionError, on the queue it was given.
        QCOMPARE(d.error.code, int(APIRequest::NoSessionError));
        QCOMPARE(d.queue, queue.get());
        // Nothing reached the server, and below, the indicator was not left on.
        QVERIFY(m_server->requestLog().isEmpty());
        QVERIFY(!NetworkActivityIndicator::instance().isVisible());
    }

    void indicatorIsOnWhileARequestIsInFlight()
    {
        demo::DemoFaults faults;
        // 300 ms of latency keeps the request in flight while the next lines look.
        faults.latencyMs = 300;
        m_server->setFaults(faults);
        QSignalSpy spy(&NetworkActivityIndicator::instance(),
                       &NetworkActivityIndicator::visibleChanged);
        Delivery d;
        send(d, ApiMethod::AudioGet, {{QStringLiteral("uid"), 1}});
        // Checked as soon as send returns: the indicator is on before any reply arrives.
        QVERIFY(NetworkActivityIndicator::instance().isVisible());
        QTRY_VERIFY(d.done.load());
        QVERIFY(!NetworkActivityIndicator::instance().isVisible());
        // Exactly two changes: on, then off.
        QTRY_COMPARE(spy.size(), 2);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(spy.at(1).at(0).toBool(), false);
    }

    void indicatorGoesOffAtTheFirstCompletion()
    {
        // Not counted: a fast failure switches it off while a slow request is still running.
        // Slow enough to still run after the fast one failed, also in a sanitized build.
        demo::DemoFaults faults;
        faults.latencyMs = 5000;
        m_server->setFaults(faults);
        Delivery slow, fast;
        send(slow, ApiMethod::AudioGet, {{QStringLiteral("uid"), 1}});
        // The fast request goes to an address nobody listens on and fails at once.
        demo::DemoServer closed;
        QVERIFY(closed.start());
        useApiBase(closed.baseUrl());
        closed.stop();
        send(fast, ApiMethod::AudioGet, {{QStringLiteral("uid"), 1}});
        QTRY_VERIFY(fast.done.load());
        QVERIFY(!slow.done.load());
        // Checked while the slow request is still pending.
        QVERIFY(!NetworkActivityIndicator::instance().isVisible());
        // Long timeout to cover the 5 s latency.
        QTRY_VERIFY_WITH_TIMEOUT(slow.done.load(), 30000);
        QVERIFY(!NetworkActivityIndicator::instance().isVisible());
    }

    void cleanupTestCase()
    {
        // Removed before the lock is taken: otherwise a message logged on this thread while
        // g_console is locked would call captureConsole and wait on the same non-recursive mutex.
        qInstallMessageHandler(nullptr);
        // Nothing this run printed or reported carries the session's credentials.
        QMutexLocker lock(&g_logMutex);
        const QString console = g_console.join(QLatin1Char('\n'));
        QVERIFY(!console.contains(m_session.access_token));
        QVERIFY(!console.contains(m_session.secret));
        const QByteArray log = usageLog();
        // The run must have written something, so an empty log cannot pass the checks below.
        QVERIFY(!log.isEmpty());
        QVERIFY(!log.contains(m_session.access_token.toUtf8()));
        QVERIFY(!log.contains(m_session.secret.toUtf8()));
        m_server->stop();
    }
};

// Makes a QCoreApplication rather than a GUI one: QTRY, the timers and the signals need an event
// loop, not windows.
QTEST_GUILESS_MAIN(ApiRequestsTest)
#include "tst_api_requests.moc"
