// A Tunebox process killed outright (SIGKILL) in the middle of a download and in the middle of
// album changes, several times over one home. After each kill the next start of the app opens
// the store, and the downloads folder and the store agree with nothing half-written left.
//
// The test binary plays every process: the parent keeps the demo server and the home and
// kills; a child in TUNEBOX_CRASH_PHASE "download", "albums" or "start" does the work.

#include "app/AppDelegate.h"
#include "app/Launcher.h"
#include "offline/AlbumsLogic.h"
#include "offline/CachedAudioLogic.h"
#include "offline/DownloadProgress.h"
#include "offline/LibraryCheck.h"
#include "offline/SaveQueue.h"
#include "platform/Config.h"
#include "platform/Preferences.h"
#include "session/UserLogic.h"
#include "ui/MainViewController.h"
#include "ui/NavigationController.h"

#include "demoserver/DemoServer.h"

#include "E2eSupport.h"
#include "LibraryInvariants.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/types.h>

using namespace tunebox;

namespace {

const char *const PhaseVariable = "TUNEBOX_CRASH_PHASE";

void say(const QByteArray &line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

// "owner_aid,owner_aid,..." of the tracks to download.
QList<AudioPtr> tracksFromEnvironment()
{
    QList<AudioPtr> tracks;
    for (const QString &key :
         qEnvironmentVariable("TUNEBOX_CRASH_TRACKS").split(u',', Qt::SkipEmptyParts)) {
        const QStringList parts = key.split(u'_');
        tracks << std::make_shared<Audio>(parts.at(1).toInt(), parts.at(0).toInt(),
                                          QStringLiteral("Artist"), QStringLiteral("Title"), 4);
    }
    return tracks;
}

// Child "download": queues the tracks as the row buttons do and reports each transfer's
// first bytes ("receiving <key>") and end ("stored <key>" / "failed <key>"); quits when the
// queue is empty.
int downloadPhase()
{
    Config::setCurrent(Config::load({}));
    LibraryCheck::startAtLaunch();
    CachedAudioLogic::instance();
    SaveQueue &queue = SaveQueue::instance();
    QObject::connect(&queue, &SaveQueue::progressViewChanged, &queue,
                     [&queue](DownloadProgress *view) {
                         QObject::connect(view, &DownloadProgress::progressChanged, view,
                                          [&queue, view, said = false](qreal p) mutable {
                                              const AudioPtr head = queue.queue().value(0);
                                              if (!said && p > 0 && p < 1 && head &&
                                                  view == queue.largeProgressView()) {
                                                  said = true;
                                                  say("receiving " + head->key().toUtf8());
                                              }
                                          });
                     });
    QObject::connect(&queue, &SaveQueue::transferEnded, &queue,
                     [&queue](const AudioPtr &audio, bool stored) {
                         say((stored ? "stored " : "failed ") + audio->key().toUtf8());
                         if (queue.queue().isEmpty()) {
                             QCoreApplication::quit();
                         }
                     });
    for (const AudioPtr &track : tracksFromEnvironment()) {
        queue.addAudioToQueue(track);
    }
    return QCoreApplication::exec();
}

// Child "albums": album changes as fast as they go, until killed: a new album, every download
// moved into it, the oldest album deleted once there are three.
int albumsPhase()
{
    Config::setCurrent(Config::load({}));
    LibraryCheck::startAtLaunch();
    LibraryCheck::waitForLaunchCheck();
    CachedAudioLogic &downloads = CachedAudioLogic::instance();
    AlbumsLogic &albums = AlbumsLogic::instance();
    for (int round = 0;; ++round) {
        const int id = albums.createAlbumWithName(QStringLiteral("Album %1").arg(round));
        QCoreApplication::processEvents();
        const AudioList tracks = downloads.list(); // the rows change with every move
        for (const AudioPtr &track : *tracks) {
            albums.setAlbum(track, id);
            QCoreApplication::processEvents();
        }
        if (albums.albumList().size() >= 3) {
            albums.deleteAlbum(0);
            QCoreApplication::processEvents();
        }
        if (round == 0) {
            say("looping");
        }
    }
}

} // namespace

// Child "start": the app's own start over the home, signed in; the launch's check has run and
// the lists show what the store holds.
class StartCheck : public QObject
{
    Q_OBJECT

    std::unique_ptr<QQmlApplicationEngine> m_engine;

private slots:
    void startsOnAConsistentLibrary()
    {
        Config::setCurrent(Config::load({}));
        MainViewController::setRegionGateForTesting(1);
        m_engine = std::make_unique<QQmlApplicationEngine>();
        QVERIFY(launchShell(*m_engine)); // the store opened, or the process would have ended
        LibraryCheck::waitForLaunchCheck();
        const QString documents = AppDelegate::instance().applicationDocumentsDirectory();
        auto files = [&documents] {
            QStringList keys;
            for (const QString &name :
                 QDir(documents).entryList({QStringLiteral("*.mp3")}, QDir::Files)) {
                keys << name.chopped(4);
            }
            keys.sort();
            return keys;
        };
        QTRY_COMPARE(testsupport::listedDownloadKeys(), files());
        std::printf("downloads %d\n", int(files().size()));
        std::fflush(stdout);
    }
};

class CrashSafetyTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<demo::DemoServer> m_server;
    QElapsedTimer m_clock;
    int m_nextTrack = 0; // own tracks handed out to downloads so far

    QProcess *child(const QString &phase, const QStringList &tracks = {})
    {
        auto *process = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(PhaseVariable), phase);
        env.insert(QStringLiteral("TUNEBOX_API_BASE"), m_server->baseUrl());
        env.insert(QStringLiteral("TUNEBOX_OAUTH_BASE"), m_server->baseUrl());
        env.insert(QStringLiteral("TUNEBOX_CRASH_TRACKS"), tracks.join(u','));
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QCoreApplication::applicationFilePath(), {});
        return process;
    }
    QStringList newTracks(int n)
    {
        QStringList keys;
        for (int i = 0; i < n; ++i) {
            keys << m_server->ownTracks().at(m_nextTrack++).key();
        }
        return keys;
    }
    void kill(QProcess *process)
    {
        QVERIFY(::kill(pid_t(process->processId()), SIGKILL) == 0);
        QVERIFY(process->waitForFinished(10000));
        QCOMPARE(process->exitStatus(), QProcess::CrashExit);
    }
    // The next start of the app over the home, then the home as the user's files see it.
    void startAndCheck()
    {
        std::unique_ptr<QProcess> start(child(QStringLiteral("start")));
        QVERIFY(start->waitForFinished(120000));
        const QByteArray output = start->readAll();
        QVERIFY2(start->exitStatus() == QProcess::NormalExit && start->exitCode() == 0,
                 output.constData());
        const QString fault = testsupport::libraryFault(m_home.path(), *m_server);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
    QList<testsupport::StoredTrack> stored()
    {
        if (!QFile::exists(m_home.path() + QStringLiteral("/Documents/Tunebox.sqlite"))) {
            return {}; // no start yet
        }
        bool ok = false;
        const QList<testsupport::StoredTrack> tracks = testsupport::storedTracks(
            m_home.path() + QStringLiteral("/Documents/Tunebox.sqlite"), &ok);
        [&] { QVERIFY(ok); }();
        return tracks;
    }

private slots:
    void initTestCase()
    {
        m_clock.start();
        QVERIFY(m_home.isValid());
        qputenv("TUNEBOX_HOME", m_home.path().toUtf8());
        demo::DemoOptions options;
        options.maxDurationSeconds = 6;
        options.httpThreads = 8;
        m_server = testsupport::startSignedInDemo(options);
        QVERIFY(m_server);
        QVERIFY(Preferences::standard().synchronize());
    }

    // Killed while a body comes in slowly: the first transfer, a later one, and one at a
    // moment of chance; the downloads that ended before stay whole and recorded.
    void killedInTheMiddleOfADownload_data()
    {
        QTest::addColumn<int>("killDuring");   // which of the three queued tracks
        QTest::addColumn<int>("extraDelayMs"); // after its first bytes; up to its whole length
        QTest::newRow("the first transfer") << 0 << 0;
        QTest::newRow("the second transfer") << 1 << 0;
        // Anywhere from the middle of the body to just after it was stored and recorded.
        QTest::newRow("a moment of chance")
            << 1 << 1 + int(QRandomGenerator::global()->bounded(3500));
    }

    void killedInTheMiddleOfADownload()
    {
        QFETCH(int, killDuring);
        QFETCH(int, extraDelayMs);
        const QStringList tracks = newTracks(3);
        qint64 size = 0;
        for (const QString &key : tracks) {
            const QStringList p = key.split(u'_');
            size = std::max(
                size,
                qint64(m_server->trackMp3(*m_server->findTrack(p.at(0).toInt(), p.at(1).toInt()))
                           .size()));
        }
        // Each body takes about three seconds: the kill lands inside one.
        m_server->setFaults({.streamBytesPerSecond = std::max<qint64>(size / 3, 2000)});
        const int before = stored().size();

        std::unique_ptr<QProcess> download(child(QStringLiteral("download"), tracks));
        QByteArray output;
        const QByteArray mark = "receiving " + tracks.at(killDuring).toUtf8();
        QTRY_VERIFY2_WITH_TIMEOUT((output += download->readAll()).contains(mark),
                                  output.constData(), 60000);
        if (extraDelayMs > 0) {
            QThread::msleep(extraDelayMs); // the kill's moment, not a condition
        }
        kill(download.get());
        output += download->readAll();
        m_server->setFaults({});
        if (extraDelayMs == 0) {
            QVERIFY2(!output.contains("stored " + tracks.at(killDuring).toUtf8()),
                     output.constData());
        }

        startAndCheck();
        // What ended before the kill is there; the track in transfer is not.
        QStringList keys;
        for (const testsupport::StoredTrack &t : stored()) {
            keys << t.key();
        }
        for (int i = 0; i < killDuring; ++i) {
            QVERIFY2(keys.contains(tracks.at(i)), output.constData());
        }
        QVERIFY(keys.size() >= before + killDuring);
    }

    // Album changes as fast as they go, killed at a moment of chance, a few times over.
    void killedInTheMiddleOfAlbumChanges()
    {
        {
            std::unique_ptr<QProcess> download(child(QStringLiteral("download"), newTracks(3)));
            QVERIFY(download->waitForFinished(60000));
            QVERIFY2(download->exitCode() == 0, download->readAll().constData());
        }
        const QList<testsupport::StoredTrack> downloads = stored();
        QVERIFY(downloads.size() >= 3);
        const QString ini = m_home.path() + QStringLiteral("/Tunebox.ini");
        for (int round = 0; round < 5; ++round) {
            std::unique_ptr<QProcess> albums(child(QStringLiteral("albums")));
            QByteArray output;
            QTRY_VERIFY2_WITH_TIMEOUT((output += albums->readAll()).contains("looping"),
                                      output.constData(), 120000);
            QThread::msleep(1 + QRandomGenerator::global()->bounded(300)); // the kill's moment
            kill(albums.get());

            startAndCheck();
            // No download is lost, and no album identifier can be handed out twice.
            QCOMPARE(stored().size(), downloads.size());
            const int next =
                QSettings(ini, QSettings::IniFormat).value(QStringLiteral("maxalbumid"), 0).toInt();
            QVERIFY(next > 0);
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("albums"));
            db.setDatabaseName(m_home.path() + QStringLiteral("/Documents/Tunebox.sqlite"));
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT album_id), "
                                          "MAX(album_id) FROM Album")));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), q.value(1).toInt());
            QVERIFY2(q.value(0).toInt() == 0 || q.value(2).toInt() < next,
                     qPrintable(
                         QStringLiteral("album %1, counter %2").arg(q.value(2).toInt()).arg(next)));
            q.finish();
            db.close();
            db = {};
            QSqlDatabase::removeDatabase(QStringLiteral("albums"));
        }
    }

    void cleanupTestCase()
    {
        qInfo("crash runs: %lld ms", static_cast<long long>(m_clock.elapsed()));
    }
};

int main(int argc, char *argv[])
{
    prepareWebEngine();
    QGuiApplication app(argc, argv);
    const QString phase = qEnvironmentVariable(PhaseVariable);
    if (phase == QLatin1String("download")) {
        return downloadPhase();
    }
    if (phase == QLatin1String("albums")) {
        return albumsPhase();
    }
    if (phase == QLatin1String("start")) {
        StartCheck check;
        return QTest::qExec(&check, argc, argv);
    }
    CrashSafetyTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crash_safety.moc"
