#include "app/UserLogic.h"
#include "catalogue/AudioLogic.h"
#include "offline/CachedAudioLogic.h"
#include "offline/CircularProgress.h"
#include "offline/OfflineStore.h"
#include "offline/SaveQueue.h"
#include "offline/TrackFiles.h"
#include "platform/Config.h"
#include "platform/Dispatch.h"
#include "platform/Paths.h"
#include "platform/Preferences.h"
#include "platform/Reachability.h"

#include "DemoServerFixture.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using namespace tunebox;

namespace {

QMutex g_logMutex;
QStringList g_log;
void captureConsole(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    {
        QMutexLocker lock(&g_logMutex);
        g_log << msg;
    }
    if (type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(msg));
}
QStringList addedLines()
{
    QMutexLocker lock(&g_logMutex);
    return g_log.filter(QStringLiteral("added "));
}

// The list on screen: records every state change it is told of, in order.
class RecordingDelegate : public AudioLogicDelegate
{
public:
    struct Change
    {
        QString key;
        int state;
        int storedAtTheTime; // downloads recorded when it came
    };
    QMutex mutex;
    QList<Change> changes;
    void didChangeAudioState(const AudioPtr &audio) override
    {
        const int stored = int(CachedAudioLogic::instance().list()->size());
        QMutexLocker lock(&mutex);
        changes.append({audio->key(), audio->state(), stored});
    }
    QList<Change> take()
    {
        QMutexLocker lock(&mutex);
        return std::exchange(changes, {});
    }
};

QStringList documentsEntries(const QString &key)
{
    return QDir(Paths::documents())
        .entryList({key + QStringLiteral("*")},
                   QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

} // namespace

class SaveQueueTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<DemoServerFixture> m_demo;
    std::shared_ptr<RecordingDelegate> m_delegate = std::make_shared<RecordingDelegate>();
    QVector<AudioPtr> m_tracks;
    int m_next = 0;

    SaveQueue &queue() { return SaveQueue::instance(); }

    // A track not used by an earlier test, as a fresh record in state 0.
    AudioPtr freshTrack()
    {
        const demo::DemoTrack &t = m_demo->server().ownTracks().at(m_next++);
        return std::make_shared<Audio>(t.aid, t.owner_id, t.artist, t.title, t.duration);
    }
    QByteArray bodyOf(const AudioPtr &a)
    {
        return m_demo->server().trackMp3(*m_demo->server().findTrack(a->owner_id(), a->aid()));
    }
    QByteArray fileOf(const AudioPtr &a)
    {
        QFile f(trackFilePath(a->owner_id(), a->aid()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool isStored(const AudioPtr &a)
    {
        return CachedAudioLogic::instance().findAudio(a->aid(), a->owner_id()) &&
               fileOf(a) == bodyOf(a);
    }

private slots:
    void initTestCase()
    {
        qInstallMessageHandler(captureConsole);
        m_demo = std::make_unique<DemoServerFixture>();
        QVERIFY(m_demo->isRunning());
        Config c = Config::current();
        c.apiBase = m_demo->baseUrl();
        Config::setCurrent(c);
        const demo::DemoSession s = m_demo->grantSession();
        UserLogic::instance().createUserWithToken(s.access_token, s.secret, s.user_id);
        AudioLogic::instance().setDelegate(m_delegate);
        CurrentLogic::setProvider([]() -> ILogicController * { return &AudioLogic::instance(); });
        std::signal(SIGXFSZ, SIG_IGN);
    }

    void init()
    {
        m_demo->resetFaults();
        m_demo->clearRequestLog();
        m_delegate->take();
        QMutexLocker lock(&g_logMutex);
        g_log.clear();
    }

    void cleanup()
    {
        m_demo->resetFaults();
        QTRY_VERIFY_WITH_TIMEOUT(queue().queue().isEmpty(), 30000);
        UserLogic::instance().currentUser().setBool(QStringLiteral("wifi"), false);
        Reachability::setStatusSource({});
    }

    // Three tracks queued at once: each turns 1 with its line (counts 1, 2, 3); then one
    // transfer at a time, in order, each starting after the previous one was recorded.
    void oneTransferAtATimeInArrivalOrder()
    {
        m_demo->setFaults({.latencyMs = 200, .streamBytesPerSecond = 16000});
        const QVector<AudioPtr> three{freshTrack(), freshTrack(), freshTrack()};
        for (const AudioPtr &a : three)
            queue().addAudioToQueue(a);
        queue().waitForAcceptance();
        QCOMPARE(addedLines(),
                 (QStringList{QStringLiteral("added %1, queue count 1").arg(three[0]->aid()),
                              QStringLiteral("added %1, queue count 2").arg(three[1]->aid()),
                              QStringLiteral("added %1, queue count 3").arg(three[2]->aid())}));
        for (const AudioPtr &a : three)
            QCOMPARE(a->state(), int(AudioStateQueued));

        QTRY_VERIFY_WITH_TIMEOUT(isStored(three[2]), 30000);
        const auto changes = m_delegate->take();
        QStringList seen;
        for (const auto &c : changes)
            seen << QStringLiteral("%1:%2@%3").arg(c.key).arg(c.state).arg(c.storedAtTheTime);
        const int before = changes.first().storedAtTheTime;
        QCOMPARE(seen,
                 (QStringList{QStringLiteral("%1:1@%2").arg(three[0]->key()).arg(before),
                              QStringLiteral("%1:1@%2").arg(three[1]->key()).arg(before),
                              QStringLiteral("%1:1@%2").arg(three[2]->key()).arg(before),
                              QStringLiteral("%1:2@%2").arg(three[0]->key()).arg(before),
                              QStringLiteral("%1:2@%2").arg(three[1]->key()).arg(before + 1),
                              QStringLiteral("%1:2@%2").arg(three[2]->key()).arg(before + 2)}));
        for (const AudioPtr &a : three) {
            QVERIFY(isStored(a));
            QCOMPARE(a->state(), int(AudioStateSaved));
            QCOMPARE(CachedAudioLogic::instance().findCached(a->aid(), a->owner_id())->album_id(),
                     -1);
        }
        QStringList streams;
        for (const demo::RequestRecord &r : m_demo->requestLog()) {
            if (r.path.startsWith(QStringLiteral("/stream/")))
                streams << r.path;
        }
        QCOMPARE(streams, (QStringList{"/stream/" + three[0]->key() + ".mp3",
                                       "/stream/" + three[1]->key() + ".mp3",
                                       "/stream/" + three[2]->key() + ".mp3"}));
    }

    // A track already waiting or downloading is not taken twice, and nothing is logged.
    void secondQueueingIsRefused()
    {
        m_demo->setFaults({.streamBytesPerSecond = 4000});
        const AudioPtr a = freshTrack();
        const AudioPtr b = freshTrack();
        queue().addAudioToQueue(a);
        QTRY_COMPARE(a->state(), int(AudioStateSaving));
        queue().addAudioToQueue(b);
        const AudioPtr aAgain =
            std::make_shared<Audio>(a->aid(), a->owner_id(), a->artist(), a->title(), 1);
        queue().addAudioToQueue(aAgain);
        queue().addAudioToQueue(b);
        queue().waitForAcceptance();
        QVERIFY(queue().isset(*aAgain));
        QCOMPARE(queue().queue().size(), 2);
        QCOMPARE(addedLines().size(), 2);
        QCOMPARE(aAgain->state(), int(AudioStateNone));
        QCOMPARE(a->state(), int(AudioStateSaving));
        QCOMPARE(b->state(), int(AudioStateQueued));
        QTRY_VERIFY_WITH_TIMEOUT(isStored(b), 30000);
        QVERIFY(!queue().isset(*a));
    }

    void wifiOnly_data()
    {
        QTest::addColumn<bool>("wifiOnly");
        QTest::addColumn<int>("link");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("any link allowed, cellular") << false << 0 << true;
        QTest::newRow("Wi-Fi only, cellular") << true << 0 << false;
        QTest::newRow("Wi-Fi only, on Wi-Fi") << true << 1 << true;
    }

    void wifiOnly()
    {
        QFETCH(bool, wifiOnly);
        QFETCH(int, link);
        QFETCH(bool, accepted);
        UserLogic::instance().currentUser().setBool(QStringLiteral("wifi"), wifiOnly);
        Reachability::setStatusSource([link] { return link; });
        const AudioPtr a = freshTrack();
        queue().addAudioToQueue(a);
        queue().waitForAcceptance();
        QCOMPARE(addedLines().size(), accepted ? 1 : 0);
        QCOMPARE(queue().isset(*a), accepted);
        if (accepted) {
            QTRY_VERIFY_WITH_TIMEOUT(isStored(a), 30000);
        } else {
            QCOMPARE(a->state(), int(AudioStateNone));
            QVERIFY(m_delegate->take().isEmpty());
        }
    }

    void failedTransfer_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("answered 500") << "500";
        QTest::newRow("cut short of its Content-Length") << "cut";
        QTest::newRow("file too large for the disk's limit") << "fsize";
        QTest::newRow("folder not writable") << "immutable";
        QTest::newRow("path taken by a folder") << "folder";
    }

    // A failed transfer leaves no file (not even a partial one) and no record; the track goes
    // back to 0, the next one downloads, and the failed one can be queued again.
    void failedTransfer()
    {
        QFETCH(QString, fault);
        const AudioPtr a = freshTrack();
        const AudioPtr b = freshTrack();
        const QString documents = Paths::documents();
        std::function<void()> undo = [] {};
        if (fault == "500") {
            m_demo->setFaults({.stream500Count = 1});
        } else if (fault == "cut") {
            QVERIFY(bodyOf(a).size() > 3000);
            m_demo->setFaults({.streamCutCount = 1, .streamCutAfterBytes = 2000});
        } else if (fault == "fsize") {
            rlimit old{};
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
            rlimit small = old;
            small.rlim_cur = 1024;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
            undo = [old] { setrlimit(RLIMIT_FSIZE, &old); };
        } else if (fault == "immutable") {
            if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), documents}) != 0)
                QSKIP("chattr cannot make the folder unwritable here");
            undo = [documents] {
                QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), documents});
            };
        } else {
            QVERIFY(QDir().mkpath(trackFilePath(a->owner_id(), a->aid())));
            undo = [path = trackFilePath(a->owner_id(), a->aid())] { QDir().rmdir(path); };
        }
        bool aFailed = false;
        QStringList leftAfterFailure;
        // The fault ends as soon as the first transfer does, before the next one starts.
        auto connection = connect(&queue(), &SaveQueue::transferEnded, this,
                                  [&](const AudioPtr &audio, bool stored) {
                                      if (audio != a)
                                          return;
                                      aFailed = !stored;
                                      undo();
                                      undo = [] {};
                                      leftAfterFailure = documentsEntries(a->key());
                                  });
        queue().addAudioToQueue(a);
        queue().addAudioToQueue(b);
        QTRY_VERIFY_WITH_TIMEOUT(isStored(b), 30000);
        disconnect(connection);
        undo();
        QVERIFY(aFailed);
        QVERIFY2(leftAfterFailure.isEmpty(), qPrintable(leftAfterFailure.join(u' ')));
        QCOMPARE(a->state(), int(AudioStateNone));
        QVERIFY(!CachedAudioLogic::instance().findAudio(a->aid(), a->owner_id()));
        QVERIFY(!queue().isset(*a));
        QVERIFY(documentsEntries(b->key()) == QStringList{b->key() + ".mp3"});

        queue().addAudioToQueue(a);
        QTRY_VERIFY_WITH_TIMEOUT(isStored(a), 30000);
    }

    // The progress runs from 0 to 1 against this transfer's announced length, on a new view
    // for every transfer; the file is not at its place until it is whole.
    void progressAndWholeFile()
    {
        m_demo->setFaults({.streamBytesPerSecond = 6000});
        const AudioPtr a = freshTrack();
        const AudioPtr b = freshTrack();
        QList<CircularProgress *> views;
        QList<qreal> startedAt;
        QList<qreal> midway;
        bool fileSeenEarly = false;
        auto c1 =
            connect(&queue(), &SaveQueue::progressViewChanged, this, [&](CircularProgress *v) {
                views << v;
                startedAt << v->progress();
                connect(v, &CircularProgress::progressChanged, this, [&, v](qreal p) {
                    if (p > 0 && p < 1) {
                        midway << p;
                        for (const AudioPtr &t : {a, b}) {
                            if (t->state() == AudioStateSaving &&
                                QFile::exists(trackFilePath(t->owner_id(), t->aid())))
                                fileSeenEarly = true;
                        }
                    }
                });
            });
        queue().addAudioToQueue(a);
        queue().addAudioToQueue(b);
        QTRY_COMPARE_WITH_TIMEOUT(a->state(), int(AudioStateSaving), 10000);
        QTRY_VERIFY(queue().dataLength() > 0);
        QCOMPARE(queue().dataLength(), qint64(bodyOf(a).size()));
        QTRY_VERIFY_WITH_TIMEOUT(isStored(b), 30000);
        disconnect(c1);
        QCOMPARE(views.size(), 2);
        QVERIFY(views[0] != views[1]);
        QCOMPARE(startedAt, (QList<qreal>{0, 0}));
        QVERIFY(!midway.isEmpty());
        QVERIFY(!fileSeenEarly);
        QCOMPARE(queue().largeProgressView()->progress(), 1.0);
    }

    // A body of many megabytes comes in many reads and passes the points where the file is
    // handed to the disk while it grows; the file in place is the body, byte for byte. It comes
    // from a server of its own whose tracks are long, at full speed.
    void longBodyWhole()
    {
        demo::DemoOptions options = DemoServerFixture::testOptions();
        options.ownCount = 10;
        options.maxDurationSeconds = 4000; // up to 16 MB at 32 kbit/s
        DemoServerFixture longServer(options);
        QVERIFY(longServer.isRunning());
        const auto &own = longServer.server().ownTracks();
        const demo::DemoTrack &t = *std::max_element(
            own.begin(), own.end(), [](auto &x, auto &y) { return x.duration < y.duration; });
        const QByteArray body = longServer.server().trackMp3(t);
        QVERIFY2(body.size() > 9'000'000, QByteArray::number(body.size()));
        const auto a = std::make_shared<Audio>(t.aid, t.owner_id, t.artist, t.title, t.duration);
        // Called back on the main thread, as the own-tracks logic does.
        const QUrl url = longServer.url(QStringLiteral("/stream/%1.mp3").arg(t.key()));
        queue().setUrlResolver([url](const AudioPtr &, std::function<void(const QUrl &)> cb) {
            postToMain([url, cb = std::move(cb)] { cb(url); });
        });
        bool ended = false, stored = false;
        auto c = connect(&queue(), &SaveQueue::transferEnded, this, [&](const AudioPtr &, bool ok) {
            ended = true;
            stored = ok;
        });
        const auto restore = qScopeGuard([&] {
            disconnect(c);
            queue().setUrlResolver([](const AudioPtr &audio, std::function<void(const QUrl &)> cb) {
                AudioLogic::instance().loadUrlWithAudio(audio, std::move(cb));
            });
        });
        queue().addAudioToQueue(a);
        QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
        QVERIFY(stored);
        QCOMPARE(a->state(), int(AudioStateSaved));
        QVERIFY(CachedAudioLogic::instance().findAudio(a->aid(), a->owner_id()));
        const QByteArray file = fileOf(a);
        QCOMPARE(file.size(), body.size());
        QVERIFY(file == body);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("TUNEBOX_HOME", home.path().toUtf8());
    SaveQueueTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_save_queue.moc"
