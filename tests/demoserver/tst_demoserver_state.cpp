// What the demo server keeps across a stop and a start with a state file, as a real network
// keeps it: the sessions it issued, the login cookie, the user's broadcast flag and status, and
// its port. Each restart is a new server over the same file, as a new process would be; the
// stand-alone program is restarted as a process of its own.
#include "DemoHttp.h"
#include "DemoServerFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>

#include <memory>

namespace {

// The same authorization query the browser flow uses, needed here for the login form post.
const QByteArray clientQuery =
    "client_id=3682744&scope=offline,audio,friends,nohttps,status,activity"
    "&redirect_uri=blank.html&display=mobile&response_type=token";

// Starts from the fixture's test options and changes only the state file path.
demo::DemoOptions optionsWithState(const QString &stateFile)
{
    demo::DemoOptions o = DemoServerFixture::testOptions();
    o.stateFile = stateFile;
    return o;
}

// Signs the method and parameters with the session and sends them as a GET on the given port.
DemoReply call(quint16 port, const QString &method, const QList<QPair<QString, QString>> &params,
               const demo::DemoSession &session)
{
    return DemoHttp(port).get(DemoServerFixture::signedTarget(method, params, session));
}

// Passes the session's own user_id as uid. The tests read its error code 0 as an accepted session
// and 5 as a session the server does not know.
DemoReply firstRequest(quint16 port, const demo::DemoSession &session)
{
    return call(port, QStringLiteral("execute.firstRequest"),
                {{QStringLiteral("uid"), QString::number(session.user_id)}}, session);
}

// Returns the permission bits of path masked to 0777, or -1 if stat fails; rw-r--r-- gives 0644.
int modeOf(const QString &path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

class TestDemoState : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // m_dir is replaced before each test function, so every function sees its own empty folder.
    QString stateFile() const { return m_dir->filePath(QStringLiteral("demo-network.json")); }
    // Files in the folder besides the state file: a temporary one left behind would show here.
    QStringList strayFiles() const
    {
        // Hidden is included so dot-prefixed temporary files are also counted.
        QStringList names = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(QStringLiteral("demo-network.json"));
        return names;
    }

private slots:
    // Replacing the unique_ptr deletes the previous QTemporaryDir and its folder, so no test
    // starts with an earlier state file.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void sessionsAndUserStateSurviveARestart()
    {
        demo::DemoSession session;
        QString cookie;
        quint16 port = 0;
        QString photo;
        {
            // The inner scope destroys the server at its closing brace, which stands in for the
            // end of a process.
            demo::DemoServer first(optionsWithState(stateFile()));
            QVERIFY(first.start());
            port = first.port();
            session = first.grantSession();
            // The broadcast flag and the status are changed so there is user state to compare
            // after the restart.
            QCOMPARE(call(port, QStringLiteral("audio.setBroadcast"),
                          {{QStringLiteral("enabled"), QStringLiteral("1")}}, session)
                         .errorCode(),
                     0);
            QCOMPARE(call(port, QStringLiteral("status.set"),
                          {{QStringLiteral("audio"), QStringLiteral("1000001_7")}}, session)
                         .errorCode(),
                     0);
            const demo::DemoOptions &o = first.options();
            const DemoReply login = DemoHttp(port).post(
                "/login", clientQuery + "&email=" + QUrl::toPercentEncoding(o.login) +
                              "&pass=" + QUrl::toPercentEncoding(o.password));
            QCOMPARE(login.status, 302);
            // Like a browser, keeps just the cookie's name=value before the first ';'.
            cookie = login.header("Set-Cookie").section(u';', 0, 0);
            QVERIFY(!cookie.isEmpty());
            photo = firstRequest(port, session)
                        .response()
                        .toObject()
                        .value(QStringLiteral("user"))
                        .toObject()
                        .value(QStringLiteral("photo_rec"))
                        .toString();
            QVERIFY(!photo.isEmpty());
        } // the server stops and goes, as at the end of a process

        // After the server is gone, the file must be owner-only, with no temporary file beside it.
        QCOMPARE(modeOf(stateFile()), 0600);
        QCOMPARE(strayFiles(), QStringList());
        demo::DemoServer second(optionsWithState(stateFile()));
        QVERIFY(second.start());
        // No port was given to start, so the port comes from the state file.
        QCOMPARE(second.port(), port);
        // The session issued before answers as before: no error 5.
        const DemoReply reply = firstRequest(port, session);
        QCOMPARE(reply.errorCode(), 0);
        const QJsonObject response = reply.response().toObject();
        QCOMPARE(response.value(QStringLiteral("broadcast")).toInt(), 1);
        // The address handed out before still leads to the photo.
        QCOMPARE(
            response.value(QStringLiteral("user")).toObject().value(QStringLiteral("photo_rec")),
            photo);
        // Only the path of the photo address is requested, on the same port.
        QCOMPARE(DemoHttp(port).get(QUrl(photo).path().toUtf8()).status, 200);
        QCOMPARE(second.broadcast(), true);
        QCOMPARE(second.statusAudio(), QStringLiteral("1000001_7"));
        // The login cookie is still known: the grant page, not the login form.
        const DemoReply authorize =
            DemoHttp(port).get("/authorize?" + clientQuery, {{"Cookie", cookie.toStdString()}});
        QCOMPARE(authorize.status, 200);
        QVERIFY(authorize.body.contains("id=\"allow\""));

        // A stop and a start of the same server keep them too.
        second.stop();
        // stop followed by start on the same object keeps the port and the sessions too.
        QVERIFY(second.start());
        QCOMPARE(second.port(), port);
        QCOMPARE(firstRequest(port, session).errorCode(), 0);
    }

    void aRevokedSessionStaysRevoked()
    {
        demo::DemoSession session;
        {
            demo::DemoServer first(optionsWithState(stateFile()));
            QVERIFY(first.start());
            session = first.grantSession();
            // Revoked before the server goes, so the revocation must be in the file; the session
            // gets error 5 after the restart.
            first.revokeSessions();
        }
        demo::DemoServer second(optionsWithState(stateFile()));
        QVERIFY(second.start());
        QCOMPARE(firstRequest(second.port(), session).errorCode(), 5);
    }

    void aTakenPortGivesAnotherAndTheSessionStays()
    {
        demo::DemoSession session;
        quint16 port = 0;
        {
            demo::DemoServer first(optionsWithState(stateFile()));
            QVERIFY(first.start());
            port = first.port();
            session = first.grantSession();
        }
        // Holding the stored port on localhost forces the next server to fall back to another
        // nonzero port.
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, port));

        demo::DemoServer second(optionsWithState(stateFile()));
        QVERIFY(second.start());
        QVERIFY(second.port() != 0);
        QVERIFY(second.port() != port);
        QCOMPARE(firstRequest(second.port(), session).errorCode(), 0);
        // Kept to show that the port actually bound, not the one first stored, is written back.
        const quint16 secondPort = second.port();
        second.stop();

        // The new port is the one preferred from now on.
        squatter.close();
        demo::DemoServer third(optionsWithState(stateFile()));
        QVERIFY(third.start());
        // The old port is free again once squatter closes, yet the third server takes the second's
        // port.
        QCOMPARE(third.port(), secondPort);
        QVERIFY(third.port() != port);
        QCOMPARE(firstRequest(third.port(), session).errorCode(), 0);
    }

    void anExplicitPortIsTakenAsGiven()
    {
        {
            demo::DemoServer first(optionsWithState(stateFile()));
            QVERIFY(first.start());
        }
        // Port 0 lets the system pick a free port. It is closed at once so the server can take it,
        // and the explicit argument must win over the stored port.
        QTcpServer probe; // a port that is free now
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 chosen = probe.serverPort();
        probe.close();
        demo::DemoServer second(optionsWithState(stateFile()));
        QVERIFY(second.start(QStringLiteral("127.0.0.1"), chosen));
        QCOMPARE(second.port(), chosen);
    }

    void anUnusableFileIsLoggedAndIgnored_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("folder");
        QTest::newRow("not JSON") << QByteArray("{\"version\": 1, \"sessions\": [") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("an array") << QByteArray("[1, 2]") << false;
        QTest::newRow("another version") << QByteArray("{\"version\": 99, \"port\": 1}") << false;
        QTest::newRow("a session without secret")
            << QByteArray("{\"version\": 1, \"sessions\": [{\"access_token\": \"abc\", "
                          "\"user_id\": 1000001}]}")
            << false;
        QTest::newRow("a port out of range")
            << QByteArray("{\"version\": 1, \"port\": 70000, \"sessions\": []}") << false;
        // The length is given because the literal holds a NUL byte, where a plain char*
        // constructor would stop.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe\x01garbage", 11) << false;
        // The state path is a directory, so both reading and every write fail.
        QTest::newRow("a folder in its place") << QByteArray() << true;
    }

    void anUnusableFileIsLoggedAndIgnored()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, folder);
        if (folder) {
            QVERIFY(QDir().mkdir(stateFile()));
        } else {
            QFile file(stateFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // QTest fails the function if an ignored message never arrives, so these lines also
        // require the warnings. Each is registered before the step that emits it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "state file .* (is not usable|cannot be read)")));
        demo::DemoServer server(optionsWithState(stateFile()));
        if (folder) { // and every write fails: logged, the server serves on
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("state file .* cannot be "
                                                                   "written")));
        }
        QVERIFY(server.start());
        // Uses the token from the "session without secret" row; nothing from a rejected file may
        // be accepted.
        const demo::DemoSession forged{QStringLiteral("abc"), QStringLiteral("s"), 1000001};
        QCOMPARE(firstRequest(server.port(), forged).errorCode(), 5);
        // The grant changes state, so another write is tried and another warning expected.
        if (folder) {
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("state file .* cannot be "
                                                                   "written")));
        }
        const demo::DemoSession session = server.grantSession();
        QCOMPARE(firstRequest(server.port(), session).errorCode(), 0);
        server.stop();
        if (folder) {
            // The folder is left as it was and no temporary file remains beside it.
            QVERIFY(QFileInfo(stateFile()).isDir());
            QCOMPARE(strayFiles(), QStringList());
            return;
        }
        // The next change wrote a whole, usable file in its place.
        QCOMPARE(modeOf(stateFile()), 0600);
        demo::DemoServer restarted(optionsWithState(stateFile()));
        QVERIFY(restarted.start());
        QCOMPARE(firstRequest(restarted.port(), session).errorCode(), 0);
        QCOMPARE(strayFiles(), QStringList());
    }

    void aFileOpenToOthersIsClosed()
    {
        {
            demo::DemoServer first(optionsWithState(stateFile()));
            QVERIFY(first.start());
            first.grantSession();
        }
        QVERIFY(QFile::setPermissions(stateFile(), QFile::ReadOwner | QFile::WriteOwner |
                                                       QFile::ReadGroup | QFile::ReadOther));
        QCOMPARE(modeOf(stateFile()), 0644);
        demo::DemoServer second(optionsWithState(stateFile()));
        // Only constructing the server, without start, tightens the mode back to 0600.
        QCOMPARE(modeOf(stateFile()), 0600);
    }

    // The stand-alone program: --state-file keeps the sessions across a stop by signal and a new
    // process, on the same port.
    void theProgramKeepsSessionsWithStateFile()
    {
        // Reads stdout until the first newline, trying up to 100 times at 200 ms each, and parses
        // that line as the port. It returns 0 if the start or the parse fails, since toUInt gives
        // 0 on bad text.
        auto startProgram = [this](QProcess &program) -> quint16 {
            program.start(QStringLiteral(TUNEBOX_DEMOSERVER_PROGRAM),
                          {QStringLiteral("--max-duration"), QStringLiteral("3"),
                           QStringLiteral("--state-file"), stateFile()});
            if (!program.waitForStarted(10000))
                return 0;
            QByteArray firstLine;
            for (int i = 0; i < 100 && !firstLine.contains('\n'); ++i) {
                program.waitForReadyRead(200);
                firstLine += program.readAllStandardOutput();
            }
            return quint16(firstLine.left(firstLine.indexOf('\n')).toUInt());
        };
        auto stopProgram = [](QProcess &program) {
            // Only a normal exit with code 0 within 10 seconds counts as a clean stop.
            program.terminate(); // SIGTERM, as a person's Ctrl+C or a test's kill
            return program.waitForFinished(10000) && program.exitStatus() == QProcess::NormalExit &&
                   program.exitCode() == 0;
        };

        QProcess first;
        const quint16 port = startProgram(first);
        QVERIFY2(port != 0, first.readAllStandardError().constData());
        // The control endpoint issues a session and returns token, secret and user_id as JSON.
        const DemoReply granted =
            DemoHttp(port).post("/control/session", "{}", {}, "application/json");
        QCOMPARE(granted.status, 200);
        const QJsonObject s = granted.json().object();
        const demo::DemoSession session{s.value(QStringLiteral("access_token")).toString(),
                                        s.value(QStringLiteral("secret")).toString(),
                                        s.value(QStringLiteral("user_id")).toInt()};
        QCOMPARE(firstRequest(port, session).errorCode(), 0);
        QVERIFY(stopProgram(first));

        QProcess second;
        // The new process must report the same port, taken from the state file.
        QCOMPARE(startProgram(second), port);
        QCOMPARE(firstRequest(port, session).errorCode(), 0);
        QVERIFY(stopProgram(second));

        // Without the option nothing is kept: a new process knows no session.
        QProcess plain;
        // With no state file the port is passed with --port, so the same address can be probed for
        // the session.
        plain.start(QStringLiteral(TUNEBOX_DEMOSERVER_PROGRAM),
                    {QStringLiteral("--port"), QString::number(port)});
        QVERIFY(plain.waitForStarted(10000));
        // Waits for a line or for the process to end, so a program that exits early fails here and
        // does not block the later readLine.
        QTRY_VERIFY_WITH_TIMEOUT(plain.canReadLine() || plain.state() != QProcess::Running, 10000);
        QCOMPARE(plain.readLine().trimmed().toUInt(), uint(port));
        // Same port, new process without state: the old session is unknown.
        QCOMPARE(firstRequest(port, session).errorCode(), 5);
        QVERIFY(stopProgram(plain));

        QProcess help;
        help.start(QStringLiteral(TUNEBOX_DEMOSERVER_PROGRAM), {QStringLiteral("--help")});
        QVERIFY(help.waitForFinished(10000));
        // The usage text must list the option with its argument.
        QVERIFY(help.readAllStandardOutput().contains("--state-file <path>"));
    }
};

QTEST_GUILESS_MAIN(TestDemoState)
#include "tst_demoserver_state.moc"
