#include "api/APIData.h"
#include "api/APIRequest.h"
#include "api/Connectivity.h"
#include "app/AppDelegate.h"
#include "platform/Config.h"
#include "platform/OperationQueue.h"
#include "platform/UrlLoader.h"
#include "session/UserLogic.h"

#include "DemoServerFixture.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

using namespace tunebox;

namespace {

struct Outcome
{
    std::atomic<bool> done{false};
    UrlResponse response;
    UrlError error;
};

void useApiBase(const QString &base)
{
    Config c = Config::current();
    c.apiBase = base;
    Config::setCurrent(c);
}

} // namespace

class ConnectivityTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<demo::DemoServer> m_server;
    demo::DemoOptions m_options;
    NetworkHint *m_hint = nullptr;
    int m_signOuts = 0;

    Connectivity &connectivity() { return Connectivity::instance(); }

    // One own track through the request layer, as any list would ask for it.
    void request(Outcome &o)
    {
        auto data = std::make_shared<APIData>(
            ApiMethod::AudioGet, UserLogic::instance().currentUser(),
            ApiParams{{QStringLiteral("count"), 1}, {QStringLiteral("offset"), 0}});
        APIRequest::executeRequestWithData(
            data, [&o](const UrlResponse &r, const QByteArray &, const UrlError &e) {
                o.response = r;
                o.error = e;
                o.done = true;
            });
    }

    QList<demo::RequestRecord> probes() const
    {
        QList<demo::RequestRecord> calls;
        for (const demo::RequestRecord &r : m_server->requestLog()) {
            if (r.path == QStringLiteral("/method/audio.get"))
                calls.append(r);
        }
        return calls;
    }

    // Offline through a dropped request; the drop switch stays on.
    void goOffline()
    {
        m_server->setFaults({.dropCount = -1});
        Outcome o;
        request(o);
        QTRY_VERIFY(o.done.load());
        QTRY_VERIFY(!connectivity().isOnline());
    }

    void startServer()
    {
        m_server = std::make_unique<demo::DemoServer>(m_options);
        QVERIFY(m_server->start());
    }

private slots:
    void initTestCase()
    {
        qputenv("TUNEBOX_HOME", m_home.path().toUtf8());
        m_options = DemoServerFixture::testOptions();
        m_options.catalogueCount = 300;
        m_options.stateFile = m_home.filePath(QStringLiteral("demo-state.json"));
        startServer();
        useApiBase(m_server->baseUrl());
        const demo::DemoSession s = m_server->grantSession();
        UserLogic::instance().createUserWithToken(s.access_token, s.secret, s.user_id);
        m_hint = new NetworkHint;
        connectivity().setNetworkHint(m_hint);
        connect(&AppDelegate::instance(), &AppDelegate::signedOut, this, [this] { ++m_signOuts; });
    }

    void init()
    {
        if (!m_server->isRunning())
            startServer();
        m_server->setFaults({});
        // Every case starts online.
        if (!connectivity().isOnline())
            connectivity().retryNow();
        QTRY_VERIFY(connectivity().isOnline());
        m_server->clearRequestLog();
    }

    void cleanup() { QCOMPARE(m_signOuts, 0); }

    // Which outcomes of a request take the application offline: only those of the connection.
    void classification_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("offline");
        QTest::newRow("dropped before any byte") << 0 << true;
        QTest::newRow("API error 6") << 1 << false;
        QTest::newRow("not JSON") << 2 << false;
        QTest::newRow("cut after some bytes") << 3 << false;
        QTest::newRow("answered") << 4 << false;
    }
    void classification()
    {
        QFETCH(int, fault);
        QFETCH(bool, offline);
        demo::DemoFaults f;
        switch (fault) {
        case 0:
            // Qt sends a request again once when a kept connection closes on it.
            f.dropCount = -1;
            break;
        case 1:
            f.apiErrorCount = 1;
            break;
        case 2:
            f.nonJsonCount = 1;
            break;
        case 3:
            f.apiCutCount = 1;
            f.apiCutAfterBytes = 5;
            break;
        }
        m_server->setFaults(f);
        QSignalSpy changes(&connectivity(), &Connectivity::onlineChanged);
        Outcome o;
        request(o);
        QTRY_VERIFY(o.done.load());
        QCOMPARE(Connectivity::isConnectionFailure(o.response, o.error), offline);
        // The report is applied on the main thread after the block ran.
        QTRY_COMPARE(connectivity().isOnline(), !offline);
        QCOMPARE(changes.size(), offline ? 1 : 0);
    }

    // The failures that never reach a server: refused, name not resolved, timed out.
    void unreachable_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("refused") << QStringLiteral("refused");
        QTest::newRow("no such name") << QStringLiteral("http://tunebox-test.invalid/x");
        QTest::newRow("timed out") << QStringLiteral("silent");
    }
    void unreachable()
    {
        QFETCH(QString, target);
        QTcpServer silent; // listens, never answers
        QUrl url(target);
        if (target == QStringLiteral("refused")) {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            url = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closed.serverPort()));
        } else if (target == QStringLiteral("silent")) {
            QVERIFY(silent.listen(QHostAddress::LocalHost));
            url = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(silent.serverPort()));
        }
        Outcome o;
        UrlLoader::sendAsynchronousRequest(
            url, std::make_shared<OperationQueue>(1, QStringLiteral("test")),
            [&o](const UrlResponse &r, const QByteArray &, const UrlError &e) {
                o.response = r;
                o.error = e;
                o.done = true;
            },
            300);
        QTRY_VERIFY_WITH_TIMEOUT(o.done.load(), 20000);
        QVERIFY2(Connectivity::isConnectionFailure(o.response, o.error),
                 qPrintable(QStringLiteral("%1: %2").arg(o.error.code).arg(o.error.description)));
        // A request not sent for want of a session says nothing about the connection.
        QVERIFY(!Connectivity::isConnectionFailure({}, {APIRequest::NoSessionError, "x"}));
    }

    void backoffSteps()
    {
        QList<int> steps;
        int ms = 0;
        for (int i = 0; i < 8; ++i)
            steps << (ms = Connectivity::nextRetryMs(ms));
        QCOMPARE(steps, (QList<int>{2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
    }

    // Offline, the light request is tried after 2 s, then after 4 s; it is a signed request of
    // one own track. When it is answered the application is back online, once.
    void probesWithBackoff()
    {
        goOffline();
        QCOMPARE(connectivity().retryDelayMs(), 2000);
        m_server->clearRequestLog();
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(!probes().isEmpty(), 5000);
        QVERIFY2(clock.elapsed() >= 1500, qPrintable(QString::number(clock.elapsed())));
        const demo::RequestRecord first = probes().first();
        QVERIFY(first.params.contains({QStringLiteral("count"), QStringLiteral("1")}));
        QVERIFY(first.params.contains({QStringLiteral("sig"), QStringLiteral("(hidden)")}));
        QTRY_COMPARE(connectivity().retryDelayMs(), 4000);
        QVERIFY(!connectivity().isOnline());

        QSignalSpy changes(&connectivity(), &Connectivity::onlineChanged);
        m_server->setFaults({});
        clock.restart();
        QTRY_VERIFY_WITH_TIMEOUT(connectivity().isOnline(), 8000);
        QVERIFY2(clock.elapsed() >= 2000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().first().toBool(), true);
        QCOMPARE(probes().last().status, 200);
        QCOMPARE(probes().last().errorCode, 0); // signed and accepted
        QCOMPARE(connectivity().retryDelayMs(), 0);
    }

    // A network-up hint and F5 try at once, without waiting for the back-off step.
    void tryAtOnce_data()
    {
        QTest::addColumn<bool>("hint");
        QTest::newRow("network-up hint") << true;
        QTest::newRow("F5 or a pull") << false;
    }
    void tryAtOnce()
    {
        QFETCH(bool, hint);
        goOffline();
        // Let two tries fail so that the step is 8 s.
        QTRY_COMPARE_WITH_TIMEOUT(connectivity().retryDelayMs(), 8000, 10000);
        m_server->setFaults({});
        QElapsedTimer clock;
        clock.start();
        if (hint)
            emit m_hint->connectionUp();
        else
            connectivity().retryNow();
        QTRY_VERIFY_WITH_TIMEOUT(connectivity().isOnline(), 2000);
        QVERIFY(clock.elapsed() < 2000);
    }

    // A hint while the server still drops everything keeps the application offline and the
    // back-off going; nothing signs out.
    void hintWhileStillOffline()
    {
        goOffline();
        m_server->clearRequestLog();
        emit m_hint->connectionUp();
        // Well before the first step of 2 s.
        QTRY_VERIFY_WITH_TIMEOUT(!probes().isEmpty(), 1000);
        QTRY_COMPARE(connectivity().retryDelayMs(), 4000);
        QVERIFY(!connectivity().isOnline());
    }

    // The server stops (connection refused) and comes back with its sessions: offline, then
    // online at the next try, still signed in.
    void serverStoppedAndRestarted()
    {
        const quint16 port = m_server->port();
        m_server->stop();
        m_server.reset();
        Outcome o;
        request(o);
        QTRY_VERIFY(o.done.load());
        QCOMPARE(o.error.code, int(QNetworkReply::ConnectionRefusedError));
        QTRY_VERIFY(!connectivity().isOnline());

        startServer();
        QCOMPARE(m_server->port(), port);
        QElapsedTimer clock;
        clock.start();
        connectivity().retryNow();
        QTRY_VERIFY_WITH_TIMEOUT(connectivity().isOnline(), 2000);
        qInfo("back online %lld ms after F5 with the server back", clock.elapsed());
        QVERIFY(UserLogic::instance().isAuth());
        QCOMPARE(probes().last().errorCode, 0);
    }

    void cleanupTestCase() { connectivity().setNetworkHint(nullptr); }
};

QTEST_MAIN(ConnectivityTest)
#include "tst_connectivity.moc"
