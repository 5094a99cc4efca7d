// A documents folder that is a link: kept when it leads to a folder of the user's that others
// cannot write to (music on another disk), refused otherwise. A refused one is neither read nor
// changed: the launch's check removes nothing there, changes no mode and makes no store there;
// the app runs on a temporary library and says so. Each case is a child process over a home of
// its own, as a start of the app is.

#include "offline/LibraryCheck.h"
#include "offline/OfflineStore.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace tunebox;

namespace {

int modeOf(const QString &path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

bool makeFile(const QString &path, int mode)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1 &&
           ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

bool makeFolder(const QString &path, int mode)
{
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

bool link(const QString &target, const QString &path)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) ==
           0;
}

} // namespace

class DocumentsLinkTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;

    struct Start
    {
        QString documents; // the library's folder the child used
        QString refusal;
        QString log;
    };

    // A start of the app over home: the launch's check, then what Paths tells.
    Start start(const QString &home)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TST_DOCUMENTS_CHILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("TUNEBOX_HOME"), home);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit ||
            child.exitCode() != 0) {
            qWarning("child: exit %d, %s", child.exitCode(),
                     child.readAllStandardError().constData());
            return {};
        }
        const QStringList lines =
            QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        return {lines.value(0), lines.value(1), QString::fromUtf8(child.readAllStandardError())};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        ::umask(022);
    }

    void documentsLink_data()
    {
        QTest::addColumn<QString>("target"); // what Documents leads to, under the case's folder
        QTest::addColumn<int>("mode");       // of the target; -1: a file; 0: nothing there
        QTest::addColumn<bool>("foreign");   // the target belongs to another user
        QTest::addColumn<bool>("kept");
        QTest::newRow("a folder of the user's") << "disk/music" << 0755 << false << true;
        QTest::newRow("a folder of the user's, closed") << "disk/music" << 0700 << false << true;
        QTest::newRow("a folder others can write to") << "shared" << 0777 << false << false;
        QTest::newRow("a folder the group can write to") << "shared" << 0775 << false << false;
        QTest::newRow("a sticky folder for everyone") << "tmp" << 01777 << false << false;
        QTest::newRow("a folder of another user") << "theirs" << 0755 << true << false;
        QTest::newRow("a file") << "file.mp3" << -1 << false << false;
        QTest::newRow("nothing") << "gone" << 0 << false << false;
    }

    void documentsLink()
    {
        QFETCH(QString, target);
        QFETCH(int, mode);
        QFETCH(bool, foreign);
        QFETCH(bool, kept);
        const QString folder = m_root.filePath(QString::fromLatin1(QTest::currentDataTag()));
        const QString home = folder + QStringLiteral("/home");
        const QString targetPath = folder + u'/' + target;
        QVERIFY(QDir().mkpath(home));
        QVERIFY(QDir().mkpath(QFileInfo(targetPath).path()));
        if (mode > 0) {
            QVERIFY(makeFolder(targetPath, mode));
            // A track file no download records, which the check removes from a library, and
            // one that is a link to a file elsewhere.
            QVERIFY(makeFile(targetPath + QStringLiteral("/3_4.mp3"), 0644));
            QVERIFY(makeFile(folder + QStringLiteral("/elsewhere.mp3"), 0644));
            QVERIFY(link(folder + QStringLiteral("/elsewhere.mp3"),
                         targetPath + QStringLiteral("/3_6.mp3")));
        } else if (mode < 0) {
            QVERIFY(makeFile(targetPath, 0644));
        }
        if (foreign) {
            QCOMPARE(::chown(QFile::encodeName(targetPath).constData(), 65534, 65534), 0);
        }
        QVERIFY(link(targetPath, home + QStringLiteral("/Documents")));

        const Start s = start(home);
        QVERIFY2(!s.documents.isEmpty(), "the child failed");
        // The link itself stays either way.
        QCOMPARE(QFileInfo(home + QStringLiteral("/Documents")).symLinkTarget(), targetPath);
        if (mode > 0) {
            QCOMPARE(modeOf(targetPath), mode & 0777);
        }
        // A link inside the library is never followed: the file it leads to stays as it was.
        QVERIFY(QFile::exists(folder + QStringLiteral("/elsewhere.mp3")) || mode <= 0);
        QVERIFY(modeOf(folder + QStringLiteral("/elsewhere.mp3")) == 0644 || mode <= 0);
        if (kept) {
            QCOMPARE(s.documents, home + QStringLiteral("/Documents"));
            QVERIFY(QFile::exists(targetPath + QStringLiteral("/Tunebox.sqlite")));
            QVERIFY(!QFile::exists(targetPath + QStringLiteral("/3_4.mp3")));
            QVERIFY(s.refusal.isEmpty());
            return;
        }
        QVERIFY2(s.log.contains(QStringLiteral("cannot hold the library")), qPrintable(s.log));
        QVERIFY(!s.documents.startsWith(home));
        QVERIFY(!QFileInfo::exists(s.documents)); // the stopgap went with the process
        if (mode > 0) {
            QVERIFY(QFile::exists(targetPath + QStringLiteral("/3_4.mp3")));
            QVERIFY(QFileInfo(targetPath + QStringLiteral("/3_6.mp3")).isSymLink());
            QVERIFY(!QFile::exists(targetPath + QStringLiteral("/Tunebox.sqlite")));
        } else if (mode == 0) {
            QVERIFY(!QFileInfo::exists(targetPath));
        }
        QVERIFY(!s.refusal.isEmpty());
    }

    // A home that is itself a link is the user's choice: its Documents is made and used.
    void aHomeThatIsALink()
    {
        const QString real = m_root.filePath(QStringLiteral("real-home"));
        QVERIFY(makeFolder(real, 0700));
        const QString home = m_root.filePath(QStringLiteral("linked-home"));
        QVERIFY(link(real, home));
        const Start s = start(home);
        QCOMPARE(s.documents, home + QStringLiteral("/Documents"));
        QVERIFY(s.refusal.isEmpty());
        QCOMPARE(modeOf(real + QStringLiteral("/Documents")), 0700);
        QVERIFY(QFile::exists(real + QStringLiteral("/Documents/Tunebox.sqlite")));
    }
};

// The child: the launch's check over the home (on this thread: a worker's store connection
// could outlive the process's teardown), then the library's folder and the refusal.
int documentsChild()
{
    LibraryCheck::run(OfflineStore::instance(), Paths::documents());
    std::printf(
        "%s\n%s\n", qPrintable(Paths::documents()),
        qPrintable(Paths::documentsRefusal().isEmpty() ? QString() : Paths::documentsRefusal()));
    return 0;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("TST_DOCUMENTS_CHILD")) {
        return documentsChild();
    }
    DocumentsLinkTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_documents_link.moc"
