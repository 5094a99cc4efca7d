// The user's folders and files are closed to other users: the home and documents folders (and
// any folder made above home) 0700, the preferences, the usage log (it holds search texts) in
// its 0700 folder, the store with its -wal/-shm files and the downloaded tracks 0600, whether
// this version made them or an earlier one left them open. The process runs with umask 022, as
// a desktop session usually does.
#include "offline/DownloadProgress.h"
#include "offline/OfflineStore.h"
#include "offline/SaveQueue.h"
#include "offline/TrackFiles.h"
#include "platform/Dispatch.h"
#include "platform/ObjectStore.h"
#include "platform/Paths.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"
#include "platform/UsageReporter.h"

#include "DemoServerFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace tunebox;

namespace {

int modeOf(const QString &path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// A file as an earlier version left it: readable by everyone.
void leaveOpenFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
}

} // namespace

class FileModesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;

    void useHome(const QString &name) { qputenv("TUNEBOX_HOME", m_root.filePath(name).toUtf8()); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        ::umask(022);
    }

    void folders_data()
    {
        QTest::addColumn<bool>("leftOpen");
        QTest::newRow("made now") << false;
        QTest::newRow("left open by an earlier version") << true;
    }

    void folders()
    {
        QFETCH(bool, leftOpen);
        const QString name = leftOpen ? QStringLiteral("old-home") : QStringLiteral("new-home");
        if (leftOpen) {
            QVERIFY(QDir().mkpath(m_root.filePath(name + QStringLiteral("/Documents"))));
            for (const QString &dir : {name, name + QStringLiteral("/Documents")}) {
                QCOMPARE(::chmod(QFile::encodeName(m_root.filePath(dir)).constData(), 0755), 0);
            }
        }
        useHome(name);
        QCOMPARE(Paths::home(), m_root.filePath(name));
        QCOMPARE(modeOf(Paths::home()), 0700);
        QCOMPARE(modeOf(Paths::documents()), 0700);
    }

    // A home whose parent folders are missing (the application's data folder on a first start)
    // gets them 0700 too.
    void foldersAboveHome()
    {
        useHome(QStringLiteral("above/data/home"));
        QCOMPARE(Paths::home(), m_root.filePath(QStringLiteral("above/data/home")));
        for (const char *folder : {"above", "above/data", "above/data/home"}) {
            QCOMPARE(modeOf(m_root.filePath(QLatin1String(folder))), 0700);
        }
    }

    // QSettings replaces the file on every write: each replacement stays closed.
    void preferences_data()
    {
        QTest::addColumn<bool>("leftOpen");
        QTest::newRow("made now") << false;
        QTest::newRow("left open by an earlier version") << true;
    }

    void preferences()
    {
        QFETCH(bool, leftOpen);
        const QString path =
            m_root.filePath(QStringLiteral("prefs-%1/Tunebox.ini").arg(leftOpen ? "old" : "new"));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        if (leftOpen) {
            leaveOpenFile(path, "[General]\nuid=1\n");
        }
        SecretStore secrets(SecretStore::Backend::File, path + QStringLiteral(".secrets"));
        Preferences prefs(path, secrets);
        for (int i = 0; i < 2; ++i) {
            prefs.setInteger(QStringLiteral("maxalbumid"), i);
            QVERIFY(prefs.synchronize());
            QCOMPARE(modeOf(path), 0600);
        }
    }

    // One process has one log: the first part finds a log left open, the rotation then makes
    // a new one.
    void usageLog()
    {
        useHome(QStringLiteral("log-home"));
        UsageReporter &reporter = UsageReporter::instance();
        const QString path = reporter.logFilePath();
        // The log and its folder as an earlier version left them (the folder 0755).
        leaveOpenFile(path, "2020-01-01T00:00:00.000Z an old line\n");
        QCOMPARE(modeOf(QFileInfo(path).path()), 0755);
        reporter.start(QStringLiteral("00000000-0000-0000-0000-000000000000"));
        reporter.log(QStringLiteral("search: a private query"));
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(modeOf(QFileInfo(path).path()), 0700);

        reporter.setSizeLimit(200);
        for (int i = 0; i < 10; ++i) {
            reporter.log(QStringLiteral("search: query number %1").arg(i));
        }
        QVERIFY(QFile::exists(path + QStringLiteral(".1")));
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(modeOf(path + QStringLiteral(".1")), 0600);
    }

    void store_data()
    {
        QTest::addColumn<bool>("leftOpen");
        QTest::newRow("made now") << false;
        QTest::newRow("left open by an earlier version") << true;
    }

    void store()
    {
        QFETCH(bool, leftOpen);
        const QString path = m_root.filePath(
            QStringLiteral("store-%1/Tunebox.sqlite").arg(leftOpen ? "old" : "new"));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        if (leftOpen) {
            leaveOpenFile(path, QByteArray()); // SQLite takes an empty file for a new store
        }
        ObjectStore store(path, OfflineStore::model());
        QString error;
        QVERIFY2(store.open(&error), qPrintable(error));
        StoreContext &context = store.context();
        QVERIFY2(context.insert(QStringLiteral("Album"),
                                {{QStringLiteral("title"), "Mine"},
                                 {QStringLiteral("owner_id"), 1},
                                 {QStringLiteral("album_id"), 1}},
                                &error) > 0,
                 qPrintable(error));
        QVERIFY2(context.save(&error), qPrintable(error));
        for (const char *suffix : {"", "-wal", "-shm"}) {
            const QString file = path + QLatin1String(suffix);
            QVERIFY2(QFile::exists(file), qPrintable(file));
            QCOMPARE(modeOf(file), 0600);
        }
    }

    // A downloaded track, written by the download queue from a stream of the demo server.
    void trackFile()
    {
        useHome(QStringLiteral("track-home"));
        DemoServerFixture demo;
        QVERIFY(demo.isRunning());
        const demo::DemoTrack &t = demo.server().ownTracks().front();
        const auto track =
            std::make_shared<Audio>(t.aid, t.owner_id, t.artist, t.title, t.duration);
        const QUrl url = demo.url(QStringLiteral("/stream/%1.mp3").arg(t.key()));
        SaveQueue &queue = SaveQueue::instance();
        queue.setUrlResolver([url](const AudioPtr &, std::function<void(const QUrl &)> done) {
            postToMain([url, done = std::move(done)] { done(url); });
        });
        queue.setRecorder([](const AudioPtr &) { return true; });
        bool stored = false;
        connect(&queue, &SaveQueue::transferEnded, this,
                [&stored](const AudioPtr &, bool ok) { stored = ok; });
        queue.addAudioToQueue(track);
        QTRY_VERIFY_WITH_TIMEOUT(stored, 30000);
        QCOMPARE(modeOf(trackFilePath(t.owner_id, t.aid)), 0600);
    }
};

QTEST_GUILESS_MAIN(FileModesTest)
#include "tst_file_modes.moc"
