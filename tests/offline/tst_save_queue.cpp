#include "catalogue/AudioLogic.h"
#include "catalogue/BaseLogicController.h"
#include "offline/CachedAudioLogic.h"
#include "offline/DownloadProgress.h"
#include "offline/OfflineStore.h"
#include "offline/SaveQueue.h"
#include "offline/StoredQueue.h"
#include "offline/TrackFiles.h"
#include "platform/Config.h"
#include "platform/Dispatch.h"
#include "platform/Paths.h"
#include "platform/Preferences.h"
#include "platform/Reachability.h"
#include "session/UserLogic.h"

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
        AudioState state;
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

// The keys of the download queue as the store keeps it, in its order.
QStringList storedKeys()
{
    QStringList keys;
    for (const AudioPtr &a : StoredQueue(OfflineStore::instance()).load())
        keys << a->key();
    return keys;
}

// Child mode (a first run of the application): queues the tracks given as "aid owner artist
// title" quadruples, cancels the one named by --cancel while it waits, and quits the way the
// application does once the first transfer has written part of its body.
int queueAndQuit(const QStringList &args)
{
    Config c = Config::current();
    c.apiBase = args.at(0);
    Config::setCurrent(c);
    UserLogic::instance().createUserWithToken(qEnvironmentVariable("TST_TOKEN"),
                                              qEnvironmentVariable("TST_SECRET"),
                                              qEnvironmentVariableIntValue("TST_UID"));
    QVector<AudioPtr> tracks;
    AudioPtr toCancel;
    for (qsizetype i = 1; i + 3 < args.size(); i += 4) {
        tracks << std::make_shared<Audio>(args.at(i).toInt(), args.at(i + 1).toInt(),
                                          args.at(i + 2), args.at(i + 3), 2);
    }
    const int cancelAt = qEnvironmentVariableIntValue("TST_CANCEL");
    SaveQueue &queue = SaveQueue::instance();
    for (const AudioPtr &a : tracks)
        queue.addAudioToQueue(a);
    queue.waitForAcceptance();
    queue.cancel(*tracks.at(cancelAt));
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (tracks.first()->state() == AudioState::Saving &&
            queue.largeProgressView()->progress() > 0) {
            std::printf("quit while saving\n");
            QCoreApplication::quit();
        }
    });
    poll.start(20);
    QTimer::singleShot(20000, [] { QCoreApplication::exit(3); });
    return QCoreApplication::exec();
}

} // namespace

class SaveQueueTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<DemoServerFixture> m_demo;
    std::shared_ptr<RecordingDelegate> m_delegate = std::make_shared<RecordingDelegate>();
    QVector<AudioPtr> m_tracks;
    // Fresh tracks come from behind the own list's first page, which cancel() takes its own
    // from.
    int m_next = BaseLogicController::PageSize;

    SaveQueue &queue() { return SaveQueue::instance(); }

    // A track not used by an earlier test, as a fresh record in state 0.
    AudioPtr freshTrack()
    {
        for (;;) {
            const demo::DemoTrack &t = m_demo->server().ownTracks().at(m_next++);
            if (!CachedAudioLogic::instance().findAudio(t.aid, t.owner_id))
                return std::make_shared<Audio>(t.aid, t.owner_id, t.artist, t.title, t.duration);
        }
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
    bool getByIdAsked(const AudioPtr &a)
    {
        for (const demo::RequestRecord &r : m_demo->requestLog()) {
            if (r.apiMethod == QStringLiteral("audio.getById") &&
                r.params.contains({QStringLiteral("audios"), a->key()}))
                return true;
        }
        return false;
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
        // Enough own tracks for the fresh ones behind the first page.
        demo::DemoOptions options = DemoServerFixture::testOptions();
        options.ownCount = 150;
        m_demo = std::make_unique<DemoServerFixture>(options);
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
            QCOMPARE(a->state(), AudioState::Queued);

        QTRY_VERIFY_WITH_TIMEOUT(isStored(three[2]), 30000);
        const auto changes = m_delegate->take();
        QStringList seen;
        for (const auto &c : changes)
            seen << QStringLiteral("%1:%2@%3").arg(c.key).arg(int(c.state)).arg(c.storedAtTheTime);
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
            QCOMPARE(a->state(), AudioState::Saved);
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
        QTRY_COMPARE(a->state(), AudioState::Saving);
        queue().addAudioToQueue(b);
        const AudioPtr aAgain =
            std::make_shared<Audio>(a->aid(), a->owner_id(), a->artist(), a->title(), 1);
        queue().addAudioToQueue(aAgain);
        queue().addAudioToQueue(b);
        queue().waitForAcceptance();
        QVERIFY(queue().isset(*aAgain));
        QCOMPARE(queue().queue().size(), 2);
        QCOMPARE(addedLines().size(), 2);
        QCOMPARE(aAgain->state(), AudioState::None);
        QCOMPARE(a->state(), AudioState::Saving);
        QCOMPARE(b->state(), AudioState::Queued);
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
            QCOMPARE(a->state(), AudioState::None);
            QVERIFY(m_delegate->take().isEmpty());
        }
    }

    void failedTransfer_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("answered 500") << "500";
        QTest::newRow("cut short of its Content-Length") << "cut";
        QTest::newRow("a body without a length that never ends") << "endless";
        QTest::newRow("the same for a track of unknown length") << "endless, no duration";
        QTest::newRow("a length over what a track of its duration can take") << "announced";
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
        } else if (fault == "endless") {
            m_demo->setFaults({.streamEndlessCount = 1});
        } else if (fault == "endless, no duration") {
            a->setDuration(0); // then 50 MiB
            m_demo->setFaults({.streamEndlessCount = 1});
        } else if (fault == "announced") {
            // One byte over the track's duration at 320 kbit/s, a quarter more and 1 MiB. The
            // body comes slowly: only the announced length can end it in time.
            QVERIFY(a->duration() > 0);
            m_demo->setFaults(
                {.streamBytesPerSecond = 4000,
                 .streamAnnounceCount = 1,
                 .streamAnnounceBytes = qint64(a->duration()) * 50'000 + 1024 * 1024 + 1});
            undo = [this] { m_demo->resetFaults(); };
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
        QCOMPARE(a->state(), AudioState::None);
        QVERIFY(!CachedAudioLogic::instance().findAudio(a->aid(), a->owner_id()));
        QVERIFY(!queue().isset(*a));
        QVERIFY(documentsEntries(b->key()) == QStringList{b->key() + ".mp3"});

        queue().addAudioToQueue(a);
        QTRY_VERIFY_WITH_TIMEOUT(isStored(a), 30000);
    }

    // The progress runs from 0 to 1 against this transfer's announced length, on a new view
    // for every transfer; the file is not at its place until it is whole.
    // The queue is stored as tracks are accepted. A first process queues four tracks, cancels
    // the third and quits while the first downloads, leaving no partial file. The next
    // start takes up the other three in their order, the first starts at once, and each
    // leaves the store when it is recorded.
    void restartResumesInOrder()
    {
        const QVector<AudioPtr> four{freshTrack(), freshTrack(), freshTrack(), freshTrack()};
        QStringList args{QStringLiteral("--queue-child"), m_demo->baseUrl()};
        for (const AudioPtr &a : four)
            args << QString::number(a->aid()) << QString::number(a->owner_id()) << a->artist()
                 << a->title();
        const demo::DemoSession s = m_demo->grantSession();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TST_TOKEN"), s.access_token);
        env.insert(QStringLiteral("TST_SECRET"), s.secret);
        env.insert(QStringLiteral("TST_UID"), QString::number(s.user_id));
        env.insert(QStringLiteral("TST_CANCEL"), QStringLiteral("2"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_demo->setFaults({.streamBytesPerSecond = 8000});
        child.start(QCoreApplication::applicationFilePath(), args);
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("quit while saving"));
        m_demo->resetFaults();

        for (const AudioPtr &a : four) {
            QVERIFY2(documentsEntries(a->key()).isEmpty(),
                     qPrintable(documentsEntries(a->key()).join(u' ')));
            QVERIFY(!CachedAudioLogic::instance().findAudio(a->aid(), a->owner_id()));
        }
        const QStringList resumed{four[0]->key(), four[1]->key(), four[3]->key()};
        QCOMPARE(storedKeys(), resumed);

        // With Wi-Fi only and no Wi-Fi they wait for a later start.
        UserLogic::instance().currentUser().setBool(QStringLiteral("wifi"), true);
        Reachability::setStatusSource([] { return 0; });
        queue().restore();
        queue().waitForAcceptance();
        QVERIFY(queue().queue().isEmpty());
        QCOMPARE(storedKeys(), resumed);
        UserLogic::instance().currentUser().setBool(QStringLiteral("wifi"), false);
        Reachability::setStatusSource({});

        m_demo->clearRequestLog();
        m_delegate->take();
        queue().restore();
        queue().waitForAcceptance();
        QStringList queued;
        for (const AudioPtr &a : queue().queue())
            queued << a->key();
        QCOMPARE(queued, resumed);
        QCOMPARE(queue().queue().first()->title(), four[0]->title());
        QTRY_VERIFY_WITH_TIMEOUT(queue().queue().isEmpty(), 30000);

        QStringList streams;
        for (const demo::RequestRecord &r : m_demo->requestLog()) {
            if (r.path.startsWith(QStringLiteral("/stream/")))
                streams << r.path.mid(8).chopped(4);
        }
        QCOMPARE(streams, resumed);
        for (int i : {0, 1, 3}) {
            QVERIFY(isStored(four[i]));
            const AudioPtr stored =
                CachedAudioLogic::instance().findAudio(four[i]->aid(), four[i]->owner_id());
            QCOMPARE(stored->artist(), four[i]->artist());
            QCOMPARE(stored->title(), four[i]->title());
        }
        QVERIFY(!CachedAudioLogic::instance().findAudio(four[2]->aid(), four[2]->owner_id()));
        QCOMPARE(storedKeys(), QStringList());
        // Restoring again finds nothing to do.
        queue().restore();
        queue().waitForAcceptance();
        QVERIFY(queue().queue().isEmpty());
    }

    void cancel_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("resolving");
        QTest::newRow("running transfer") << 0 << false;
        QTest::newRow("waiting behind it") << 1 << false;
        QTest::newRow("first, address not yet there") << 0 << true;
    }

    // Cancelling takes the track out of the queue and the store: no file and no partial file
    // stay, it reads 0 (not failed), and the next track starts; an address that comes late for
    // it is dropped. A list built meanwhile shows the queue's states.
    void cancel()
    {
        QFETCH(int, which);
        QFETCH(bool, resolving);
        // The own list's records are other objects than the queue's: they follow its states.
        if (AudioLogic::instance().fullList()->isEmpty()) {
            bool loaded = false;
            AudioLogic::instance().firstRequest([&loaded] { loaded = true; });
            QTRY_VERIFY_WITH_TIMEOUT(loaded, 15000);
        }
        // Three of its tracks not downloaded yet, from its end, as records of their own.
        QVector<AudioPtr> three;
        QVector<AudioPtr> own;
        const AudioList ownList = AudioLogic::instance().fullList();
        for (qsizetype i = ownList->size() - 1; i >= 0 && three.size() < 3; --i) {
            const AudioPtr o = ownList->at(i);
            if (o->state() != AudioState::None ||
                CachedAudioLogic::instance().findAudio(o->aid(), o->owner_id()))
                continue;
            own << o;
            three << std::make_shared<Audio>(o->aid(), o->owner_id(), o->artist(), o->title(),
                                             o->duration());
        }
        QCOMPARE(three.size(), 3);
        const AudioPtr gone = three[which];
        // Resolving: the first two address requests find nothing and are tried again a second
        // later, so the first track's address comes while the second one's is awaited.
        if (resolving)
            m_demo->setFaults({.emptyGetByIdCount = 2});
        else
            m_demo->setFaults({.streamBytesPerSecond = 8000});
        QSignalSpy cancelled(&queue(), &SaveQueue::cancelled);
        for (const AudioPtr &a : three)
            queue().addAudioToQueue(a);
        queue().waitForAcceptance();
        QCOMPARE(storedKeys(), (QStringList{three[0]->key(), three[1]->key(), three[2]->key()}));
        if (!resolving) {
            QTRY_COMPARE_WITH_TIMEOUT(three[0]->state(), AudioState::Saving, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(queue().largeProgressView()->progress() > 0, 10000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(getByIdAsked(three[0]), 10000);
            QCOMPARE(three[0]->state(), AudioState::Queued);
        }
        // Records made by a list rebuilt now read what the queue says.
        const AudioList rebuilt = makeAudioList(
            AudioVector{std::make_shared<Audio>(three[0]->aid(), three[0]->owner_id(), "", "", 1),
                        std::make_shared<Audio>(three[1]->aid(), three[1]->owner_id(), "", "", 1)});
        CachedAudioLogic::instance().updateList(rebuilt);
        QCOMPARE(rebuilt->at(0)->state(), resolving ? AudioState::Queued : AudioState::Saving);
        QCOMPARE(rebuilt->at(1)->state(), AudioState::Queued);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(own[i]->state(), three[i]->state());

        QVERIFY(queue().cancel(*gone));
        QCOMPARE(cancelled.size(), 1);
        QCOMPARE(gone->state(), AudioState::None);
        QVERIFY(!queue().isset(*gone));
        QVERIFY(!queue().hasFailed(*gone));
        QVERIFY(!queue().cancel(*gone)); // not in the queue any more
        QVERIFY(documentsEntries(gone->key()).isEmpty());
        QVERIFY(!storedKeys().contains(gone->key()));
        QCOMPARE(own[which]->state(), AudioState::None);
        if (!resolving)
            m_demo->resetFaults();

        QTRY_VERIFY_WITH_TIMEOUT(queue().queue().isEmpty(), 30000);
        QStringList streams;
        for (const demo::RequestRecord &r : m_demo->requestLog()) {
            if (r.path.startsWith(QStringLiteral("/stream/")))
                streams << r.path.mid(8).chopped(4);
        }
        QStringList expected;
        for (const AudioPtr &a : three) {
            if (a == gone) {
                QVERIFY(!CachedAudioLogic::instance().findAudio(a->aid(), a->owner_id()));
                QCOMPARE(a->state(), AudioState::None);
                QVERIFY(documentsEntries(a->key()).isEmpty());
            } else {
                QVERIFY(isStored(a));
                QCOMPARE(own[three.indexOf(a)]->state(), AudioState::Saved);
            }
            if (a != gone || (which == 0 && !resolving))
                expected << a->key();
        }
        QCOMPARE(streams, expected);
        QCOMPARE(storedKeys(), QStringList());
    }

    // A failed download keeps a mark (state 0 like any track not on the device) and leaves
    // the stored queue; queued again it loses the mark and goes through 1 and 2 to 3.
    void failureThenRetry()
    {
        const AudioPtr a = freshTrack();
        m_demo->setFaults({.stream500Count = 1});
        QSignalSpy ended(&queue(), &SaveQueue::transferEnded);
        queue().addAudioToQueue(a);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
        QCOMPARE(ended.first().at(1).toBool(), false);
        QCOMPARE(a->state(), AudioState::None);
        QVERIFY(queue().hasFailed(*a));
        QVERIFY(!queue().isset(*a));
        QCOMPARE(storedKeys(), QStringList());
        QVERIFY(documentsEntries(a->key()).isEmpty());
        m_delegate->take();

        // The track is recorded and leaves the stored queue in one save.
        QList<StoreChanges> saves;
        auto watch = connect(&OfflineStore::instance(), &ObjectStore::didSave, this,
                             [&saves](const StoreChanges &c) { saves << c; });
        queue().retry(a);
        queue().waitForAcceptance();
        QVERIFY(!queue().hasFailed(*a));
        QCOMPARE(storedKeys(), QStringList{a->key()});
        QTRY_VERIFY_WITH_TIMEOUT(isStored(a), 30000);
        QStringList seen;
        for (const auto &c : m_delegate->take()) {
            if (c.key == a->key())
                seen << QString::number(int(c.state));
        }
        QCOMPARE(seen, (QStringList{"1", "2"}));
        QCOMPARE(a->state(), AudioState::Saved);
        QVERIFY(!queue().hasFailed(*a));
        QCOMPARE(storedKeys(), QStringList());
        disconnect(watch);
        const auto recorded = std::find_if(saves.cbegin(), saves.cend(), [](const StoreChanges &c) {
            return c.inserted.contains(QStringLiteral("CachedAudio"));
        });
        QVERIFY(recorded != saves.cend());
        QVERIFY(recorded->deleted.contains(QStringLiteral("QueuedAudio")));
    }

    void progressAndWholeFile()
    {
        m_demo->setFaults({.streamBytesPerSecond = 6000});
        const AudioPtr a = freshTrack();
        const AudioPtr b = freshTrack();
        QList<DownloadProgress *> views;
        QList<qreal> startedAt;
        QList<qreal> midway;
        bool fileSeenEarly = false;
        auto c1 =
            connect(&queue(), &SaveQueue::progressViewChanged, this, [&](DownloadProgress *v) {
                views << v;
                startedAt << v->progress();
                connect(v, &DownloadProgress::progressChanged, this, [&, v](qreal p) {
                    if (p > 0 && p < 1) {
                        midway << p;
                        for (const AudioPtr &t : {a, b}) {
                            if (t->state() == AudioState::Saving &&
                                QFile::exists(trackFilePath(t->owner_id(), t->aid())))
                                fileSeenEarly = true;
                        }
                    }
                });
            });
        queue().addAudioToQueue(a);
        queue().addAudioToQueue(b);
        QTRY_COMPARE_WITH_TIMEOUT(a->state(), AudioState::Saving, 10000);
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
        QCOMPARE(a->state(), AudioState::Saved);
        QVERIFY(CachedAudioLogic::instance().findAudio(a->aid(), a->owner_id()));
        const QByteArray file = fileOf(a);
        QCOMPARE(file.size(), body.size());
        QVERIFY(file == body);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--queue-child") == 0)
        return queueAndQuit(app.arguments().mid(2)); // the home is the parent's
    QTemporaryDir home;
    qputenv("TUNEBOX_HOME", home.path().toUtf8());
    SaveQueueTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_save_queue.moc"
