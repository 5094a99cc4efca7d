// The user's folders and files are closed to other users: the home and documents folders 0700,
// the usage log (it holds search texts) and the store with its -wal/-shm files 0600, whether
// this version made them or an earlier one left them open. The process runs with umask 022, as
// a desktop session usually does.
#include "offline/OfflineStore.h"
#include "platform/ObjectStore.h"
#include "platform/Paths.h"
#include "platform/UsageReporter.h"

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

    // One process has one log: the first part finds a log left open, the rotation then makes
    // a new one.
    void usageLog()
    {
        useHome(QStringLiteral("log-home"));
        UsageReporter &reporter = UsageReporter::instance();
        const QString path = reporter.logFilePath();
        leaveOpenFile(path, "2020-01-01T00:00:00.000Z an old line\n");
        reporter.start(QStringLiteral("00000000-0000-0000-0000-000000000000"));
        reporter.log(QStringLiteral("search: a private query"));
        QCOMPARE(modeOf(path), 0600);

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
};

QTEST_GUILESS_MAIN(FileModesTest)
#include "tst_file_modes.moc"
