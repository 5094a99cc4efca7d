// Error texts of GStreamer and of Qt's network stack name the whole URL, query included. What
// the player and the download queue log or hand on must not carry the credentials of that URL.
#include "api/Connectivity.h"
#include "catalogue/Audio.h"
#include "offline/DownloadProgress.h"
#include "offline/SaveQueue.h"
#include "platform/Dispatch.h"
#include "playback/MediaPlayer.h"

#include "DemoServerFixture.h"

#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace tunebox;

namespace {

QMutex g_logMutex;
QStringList g_log;
void captureConsole(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    QMutexLocker lock(&g_logMutex);
    g_log << msg;
}
QString loggedText()
{
    QMutexLocker lock(&g_logMutex);
    return g_log.join(QLatin1Char('\n'));
}

const QString kToken = QStringLiteral("tok7c41e9a05b2d");
const QString kSig = QStringLiteral("f00dfeed1234abcd");

} // namespace

class ErrorTextsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<DemoServerFixture> m_demo;
    QString m_closedBase; // a loopback port nobody listens on
    int m_nextAid = 1;

    // The address of a fault row, with credentials in its query.
    QUrl urlFor(const QString &fault)
    {
        demo::DemoFaults faults;
        QString base = m_demo->baseUrl();
        QString path = QStringLiteral("/stream/%1.mp3").arg(m_demo->server().ownTracks()[0].key());
        if (fault == QLatin1String("missing")) {
            path = QStringLiteral("/stream/1_999999.mp3");
        } else if (fault == QLatin1String("500")) {
            faults.stream500Count = 1;
        } else if (fault == QLatin1String("dropped")) {
            faults.dropCount = -1; // a client may retry once on a fresh connection
        } else if (fault == QLatin1String("cut")) {
            faults.streamCutCount = -1;
            faults.streamCutAfterBytes = 1000;
        } else if (fault == QLatin1String("refused")) {
            base = m_closedBase;
        }
        m_demo->setFaults(faults);
        return QUrl(base + path + QStringLiteral("?access_token=%1&sig=%2").arg(kToken, kSig));
    }

    // A cut stream still plays what came, so the player has no row for it.
    static void addFaultRows(bool withCut)
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("no such stream (404)") << "missing";
        QTest::newRow("answered 500") << "500";
        QTest::newRow("connection dropped") << "dropped";
        if (withCut) {
            QTest::newRow("body cut short") << "cut";
        }
        QTest::newRow("connection refused") << "refused";
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("TUNEBOX_HOME", m_home.path().toUtf8());
        qInstallMessageHandler(captureConsole);
        m_demo = std::make_unique<DemoServerFixture>();
        QVERIFY(m_demo->isRunning());
        demo::DemoServer closed;
        QVERIFY(closed.start());
        m_closedBase = closed.baseUrl();
        closed.stop();
    }

    void init()
    {
        QMutexLocker lock(&g_logMutex);
        g_log.clear();
    }

    void cleanup() { m_demo->resetFaults(); }

    void playerFailure_data() { addFaultRows(false); }

    // Both the failed load and the player's failure report: they reach the log.
    void playerFailure()
    {
        QFETCH(QString, fault);
        MediaAssetPtr asset = MediaAsset::assetWithUrl(urlFor(fault));
        std::atomic<bool> loaded{false};
        asset->loadValuesAsynchronouslyForKeys({MediaAsset::PlayableKey},
                                               [&loaded] { loaded = true; });
        QTRY_VERIFY_WITH_TIMEOUT(loaded.load(), 30000);
        QString error;
        QCOMPARE(asset->statusOfValueForKey(MediaAsset::PlayableKey, &error),
                 MediaAsset::KeyValueStatusFailed);

        MediaPlayer player;
        QSignalSpy failed(&player, &MediaPlayer::itemFailedToPlay);
        player.replaceCurrentItemWithPlayerItem(MediaPlayerItem::playerItemWithAsset(asset));
        player.play();
        QTRY_COMPARE(failed.size(), 1);
        const QString reported = failed.first().at(1).toString();

        for (const QString &text : {error, reported, loggedText()}) {
            QVERIFY2(!text.contains(kToken), qPrintable(text));
            QVERIFY2(!text.contains(kSig), qPrintable(text));
        }
    }

    void downloadFailure_data() { addFaultRows(true); }

    // The queue's failure line names why the transfer failed, without the credentials. A
    // transfer the network never answered takes the application offline: the track waits
    // instead of failing, and its line says why.
    void downloadFailure()
    {
        QFETCH(QString, fault);
        const bool offline = fault == QLatin1String("dropped") || fault == QLatin1String("refused");
        const QUrl url = urlFor(fault);
        SaveQueue &queue = SaveQueue::instance();
        // Resolvers answer on the main thread.
        queue.setUrlResolver([url](const AudioPtr &, std::function<void(const QUrl &)> done) {
            postToMain([done, url] { done(url); });
        });
        queue.setRecorder([](const AudioPtr &) { return true; });
        QSignalSpy ended(&queue, &SaveQueue::transferEnded);
        const int aid = m_nextAid++;
        const AudioPtr track =
            std::make_shared<Audio>(aid, 1, QStringLiteral("Artist"), QStringLiteral("Title"), 3);
        queue.addAudioToQueue(track);
        const QString line = offline ? QStringLiteral("SaveQueue: 1_%1 waits for the network: ")
                                     : QStringLiteral("download of 1_%1 failed: ");
        QTRY_VERIFY_WITH_TIMEOUT(loggedText().contains(line.arg(aid)), 30000);
        if (offline) {
            QVERIFY(!Connectivity::instance().isOnline());
            QCOMPARE(ended.size(), 0);
            QVERIFY(queue.cancel(*track));
            m_demo->resetFaults();
            // Signed out here: the light request is not sent, and nothing is left to wait for.
            Connectivity::instance().retryNow();
            QTRY_VERIFY(Connectivity::instance().isOnline());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(ended.size() == 1, 30000);
            QCOMPARE(ended.first().at(1).toBool(), false);
        }

        const QString log = loggedText();
        QVERIFY2(!log.contains(kToken), qPrintable(log));
        QVERIFY2(!log.contains(kSig), qPrintable(log));
    }

    void cleanupTestCase() { qInstallMessageHandler(nullptr); }
};

QTEST_MAIN(ErrorTextsTest)
#include "tst_error_texts.moc"
