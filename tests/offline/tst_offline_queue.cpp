#include "api/Connectivity.h"
#include "catalogue/AudioLogic.h"
#include "catalogue/ILogicController.h"
#include "offline/CachedAudioLogic.h"
#include "offline/DownloadProgress.h"
#include "offline/OfflineStore.h"
#include "offline/SaveQueue.h"
#include "offline/StoredQueue.h"
#include "offline/TrackFiles.h"
#include "platform/Config.h"
#include "platform/Paths.h"
#include "session/UserLogic.h"

#include "DemoServerFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace tunebox;

namespace {

// The keys of the download queue as the store keeps it, in its order.
QStringList storedKeys()
{
    QStringList keys;
    for (const AudioPtr &a : StoredQueue(OfflineStore::instance()).load())
        keys << a->key();
    return keys;
}

QStringList keysOf(const QVector<AudioPtr> &tracks)
{
    QStringList keys;
    for (const AudioPtr &a : tracks)
        keys << a->key();
    return keys;
}

} // namespace

// The download queue while the network is away: it waits instead of failing tracks, and goes
// on by itself, in its order, when the network answers again.
class OfflineQueueTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    demo::DemoOptions m_options;
    std::unique_ptr<DemoServerFixture> m_demo;
    NetworkHint *m_hint = nullptr;
    bool m_dropStreams = false; // the stream request after each resolved address is dropped
    int m_next = 0;

    SaveQueue &queue() { return SaveQueue::instance(); }
    Connectivity &connectivity() { return Connectivity::instance(); }

    AudioPtr freshTrack()
    {
        const demo::DemoTrack &t = m_demo->server().ownTracks().at(m_next++);
        return std::make_shared<Audio>(t.aid, t.owner_id, t.artist, t.title, t.duration);
    }
    bool isStored(const AudioPtr &a)
    {
        QFile f(trackFilePath(a->owner_id(), a->aid()));
        return CachedAudioLogic::instance().findAudio(a->aid(), a->owner_id()) &&
               f.open(QIODevice::ReadOnly) &&
               f.readAll() ==
                   m_demo->server().trackMp3(*m_demo->server().findTrack(a->owner_id(), a->aid()));
    }
    QStringList streamsAsked() const
    {
        QStringList paths;
        for (const demo::RequestRecord &r : m_demo->requestLog()) {
            if (r.path.startsWith(QStringLiteral("/stream/")) && r.status == 200)
                paths << r.path.mid(8).chopped(4);
        }
        return paths;
    }
    int firstRequests() const
    {
        int n = 0;
        for (const demo::RequestRecord &r : m_demo->requestLog())
            n += r.path == QStringLiteral("/method/execute.firstRequest") ? 1 : 0;
        return n;
    }
    void startServer()
    {
        m_demo = std::make_unique<DemoServerFixture>(m_options);
        QVERIFY(m_demo->isRunning());
    }

    // Offline, nothing of the queue failed: every track waits in state 1, in the queue and in
    // the store, in its order, and no file of it is there.
    void checkWaiting(const QVector<AudioPtr> &tracks)
    {
        QVERIFY(!connectivity().isOnline());
        QCOMPARE(keysOf(queue().queue()), keysOf(tracks));
        QCOMPARE(storedKeys(), keysOf(tracks));
        for (const AudioPtr &a : tracks) {
            QCOMPARE(a->state(), AudioState::Queued);
            QVERIFY(!queue().hasFailed(*a));
            QVERIFY(!QFile::exists(trackFilePath(a->owner_id(), a->aid())));
        }
        QCOMPARE(QDir(Paths::documents())
                     .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)
                     .filter(tracks.first()->key()),
                 QStringList());
    }

    // Back online, the queue goes on by itself in its order, nothing failed; the lists were
    // asked for once.
    void checkResumed(const QVector<AudioPtr> &tracks, const char *how)
    {
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(connectivity().isOnline(), 2000);
        const qint64 online = clock.elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(tracks.first()->state() >= AudioState::Saving, 2000);
        qInfo("%s: online after %lld ms, the first download running after %lld ms", how, online,
              clock.elapsed());
        QTRY_VERIFY_WITH_TIMEOUT(isStored(tracks.last()), 30000);
        for (const AudioPtr &a : tracks) {
            QVERIFY(isStored(a));
            QVERIFY(!queue().hasFailed(*a));
        }
        QCOMPARE(streamsAsked(), keysOf(tracks));
        QVERIFY(storedKeys().isEmpty());
        QTRY_COMPARE(firstRequests(), 1);
    }

private slots:
    void initTestCase()
    {
        qputenv("TUNEBOX_HOME", m_home.path().toUtf8());
        m_options = DemoServerFixture::testOptions();
        m_options.stateFile = m_home.filePath(QStringLiteral("demo-state.json"));
        startServer();
        Config c = Config::current();
        c.apiBase = m_demo->baseUrl();
        Config::setCurrent(c);
        const demo::DemoSession s = m_demo->grantSession();
        UserLogic::instance().createUserWithToken(s.access_token, s.secret, s.user_id);
        CurrentLogic::setProvider([]() -> ILogicController * { return &AudioLogic::instance(); });
        m_hint = new NetworkHint;
        connectivity().setNetworkHint(m_hint);
        // The real resolution; the test may drop the stream request that follows it.
        queue().setUrlResolver([this](const AudioPtr &a, std::function<void(const QUrl &)> cb) {
            AudioLogic::instance().loadUrlWithAudio(a, [this, cb](const QUrl &url) {
                if (m_dropStreams)
                    m_demo->setFaults({.dropCount = -1});
                cb(url);
            });
        });
    }

    void init()
    {
        if (!m_demo->isRunning())
            startServer();
        m_demo->resetFaults();
        QTRY_VERIFY(connectivity().isOnline());
        QTRY_VERIFY(queue().queue().isEmpty());
        m_demo->clearRequestLog();
    }

    // The stream requests are dropped: the first transfer fails before any byte; the queue
    // waits with every track. A network-up hint brings it back at once.
    void transferDroppedWaitsThenGoesOn()
    {
        const QVector<AudioPtr> tracks{freshTrack(), freshTrack(), freshTrack()};
        m_dropStreams = true;
        for (const AudioPtr &a : tracks)
            queue().addAudioToQueue(a);
        QTRY_VERIFY_WITH_TIMEOUT(!connectivity().isOnline(), 10000);
        // The head's transfer was tried and dropped; nothing started after it.
        QTRY_VERIFY(!queue().queue().isEmpty() &&
                    queue().queuedState(*tracks[0]) == AudioState::Queued);
        checkWaiting(tracks);
        QVERIFY(streamsAsked().isEmpty());

        m_dropStreams = false;
        m_demo->resetFaults();
        m_demo->clearRequestLog();
        emit m_hint->connectionUp();
        checkResumed(tracks, "network-up hint");
    }

    // The server is stopped (refused) while tracks are queued, and started again with its
    // sessions; F5 brings the queue back. Nothing signs out.
    void serverStoppedAndRestarted()
    {
        const QVector<AudioPtr> tracks{freshTrack(), freshTrack()};
        const quint16 port = m_demo->port();
        m_demo.reset();
        for (const AudioPtr &a : tracks)
            queue().addAudioToQueue(a);
        QTRY_VERIFY_WITH_TIMEOUT(!connectivity().isOnline(), 10000);
        checkWaiting(tracks);
        // The back-off goes on while the server stays away, and the queue keeps waiting.
        QTRY_COMPARE_WITH_TIMEOUT(connectivity().retryDelayMs(), 4000, 5000);
        checkWaiting(tracks);

        startServer();
        QCOMPARE(m_demo->port(), port);
        connectivity().retryNow(); // F5
        checkResumed(tracks, "F5");
        QVERIFY(UserLogic::instance().isAuth());
    }

    // Without a hint or F5 the next try brings the queue back: the head's address, asked for
    // again every second, or the light request of the back-off.
    void backOnlineWithoutHint()
    {
        const QVector<AudioPtr> tracks{freshTrack()};
        m_demo->setFaults({.dropCount = -1});
        queue().addAudioToQueue(tracks.first());
        QTRY_VERIFY_WITH_TIMEOUT(!connectivity().isOnline(), 10000);
        checkWaiting(tracks);
        m_demo->resetFaults();
        m_demo->clearRequestLog();
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(isStored(tracks.first()), 30000);
        qInfo("without a hint: stored %lld ms after the server answered again", clock.elapsed());
        QVERIFY(!queue().hasFailed(*tracks.first()));
        QTRY_COMPARE(firstRequests(), 1);
    }

    // While the network answers, a failed transfer is still a failure of its track.
    void failureWhileOnlineStillFails()
    {
        const AudioPtr a = freshTrack();
        m_demo->setFaults({.stream500Count = 1});
        queue().addAudioToQueue(a);
        QTRY_VERIFY_WITH_TIMEOUT(queue().hasFailed(*a), 10000);
        QVERIFY(connectivity().isOnline());
        QCOMPARE(a->state(), AudioState::None);
        QVERIFY(storedKeys().isEmpty());
    }

    void cleanupTestCase() { connectivity().setNetworkHint(nullptr); }
};

QTEST_MAIN(OfflineQueueTest)
#include "tst_offline_queue.moc"
