// The built program, started from a folder that someone else could write to (a shared temporary
// folder, an unpacked archive), runs nothing it finds there. The folder holds, for every QML view
// of the program, a foreign view compiled with qmlcachegen at the relative paths where Qt's disk
// cache looks for a compiled copy of a view kept as a plain resource (":/qml/<Name>.qmlc" of
// earlier builds, ":/Tunebox/<Name>.qmlc" of the module's resource paths), and libtool archives
// named after the libsoup that GStreamer's HTTP source loads by its bare name, which name a probe
// library to load. A signed-in start to the main screen with rows and a signed-out start to the
// sign-in page, each until the media framework has loaded its HTTP source, must show no sign of
// either, and the process works in "/".

#include "platform/Preferences.h"
#include "session/UserLogic.h"

#include "DemoServerFixture.h"
#include "ProcessTree.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

constexpr char kForeignQmlMark[] = "FOREIGN_QML_RAN";
constexpr char kForeignLibraryMark[] = "FOREIGN_LIBRARY_RAN"; // printed by the probe library

// The names GStreamer's HTTP source hands to GLib's module loader, which looks for each (and
// for <name>.so and <name>.la) in the current folder first.
const char *const kLibsoupNames[] = {"libsoup-3.0.so.0", "libsoup-2.4.so.1"};

// The program, started from a folder, with its output collected.
class Started
{
public:
    Started(const QString &folder, const QProcessEnvironment &env)
    {
        m_process.setWorkingDirectory(folder);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(TUNEBOX_APP_PATH), {});
    }
    ~Started()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }

    // Waits until ready() holds; gives up when a foreign mark shows, the process ends or time
    // runs out.
    bool waitUntil(const std::function<bool()> &ready, int timeoutMs = 60000)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            m_process.waitForReadyRead(100);
            m_output += m_process.readAll();
            if (m_output.contains(kForeignQmlMark) || m_output.contains(kForeignLibraryMark) ||
                m_process.state() != QProcess::Running) {
                return false;
            }
            if (ready()) {
                return true;
            }
        }
        return false;
    }

    QByteArray output() const { return m_output; }
    qint64 pid() const { return m_process.processId(); }

    // The libraries mapped into the process, one path a line.
    QByteArray maps() const
    {
        QFile file(QStringLiteral("/proc/%1/maps").arg(pid()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool mediaFrameworkLoadedItsHttpSource() const { return maps().contains("libgstsoup.so"); }
    QString workingFolder() const
    {
        return QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(pid()));
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace

class StartFolderTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    DemoServerFixture m_demo;
    QString m_folder;  // where the program is started from
    QString m_sources; // the foreign views' sources
    QStringList m_views;

    QString home(const QString &name) const
    {
        return m_dir.filePath(QStringLiteral("home-") + name);
    }

    QProcessEnvironment environment(const QString &homeName) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TUNEBOX_HOME"), home(homeName));
        env.insert(QStringLiteral("TUNEBOX_API_BASE"), m_demo.baseUrl());
        env.insert(QStringLiteral("TUNEBOX_OAUTH_BASE"), m_demo.baseUrl());
        env.insert(QStringLiteral("TUNEBOX_BENCH_MARK_FIRST_ROWS"), QStringLiteral("1"));
        return env;
    }

    // What a start must not show, once its screen is up and the HTTP source is loaded.
    void checkNothingForeignRan(const Started &app)
    {
        const QByteArray output = app.output();
        QVERIFY2(!output.contains(kForeignQmlMark), output.constData());
        QVERIFY2(!output.contains(kForeignLibraryMark), output.constData());
        QVERIFY2(!app.maps().contains(QFile::encodeName(QStringLiteral(PROBE_PATH))),
                 "the probe library is mapped");
        QCOMPARE(app.workingFolder(), QStringLiteral("/"));
    }

    // A view that announces itself when made.
    bool writeForeignView(const QString &name)
    {
        QFile source(QDir(m_sources).filePath(name));
        if (!source.open(QIODevice::WriteOnly)) {
            return false;
        }
        source.write(QStringLiteral("import QtQml\n"
                                    "QtObject {\n"
                                    "    Component.onCompleted: console.log(\"%1 %2\")\n"
                                    "}\n")
                         .arg(QLatin1String(kForeignQmlMark), name)
                         .toUtf8());
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_demo.isRunning());
        m_folder = m_dir.filePath(QStringLiteral("start"));
        m_sources = m_dir.filePath(QStringLiteral("sources"));
        QVERIFY(QDir().mkpath(m_folder) && QDir().mkpath(m_sources));

        // The views of the program: this test links the same QML module.
        m_views = QDir(QStringLiteral(":/Tunebox")).entryList({QStringLiteral("*.qml")});
        QVERIFY2(m_views.contains(QStringLiteral("Main.qml")), qPrintable(m_views.join(' ')));
        QVERIFY(m_views.contains(QStringLiteral("WebAuthViewController.qml")));
        for (const QString &view : std::as_const(m_views)) {
            QVERIFY(writeForeignView(view));
            for (const char *resourceFolder : {":/qml", ":/Tunebox"}) {
                // Joined by hand: to QDir, a name that starts with ":/" is a resource path.
                const QString target = m_folder + QLatin1Char('/') + QLatin1String(resourceFolder) +
                                       QLatin1Char('/') + view + QLatin1Char('c');
                QVERIFY(QDir().mkpath(QFileInfo(target).path()));
                QProcess compile;
                compile.setProcessChannelMode(QProcess::MergedChannels);
                compile.start(QStringLiteral(QMLCACHEGEN_PATH),
                              {QStringLiteral("--only-bytecode"), QStringLiteral("-o"), target,
                               QDir(m_sources).filePath(view)});
                QVERIFY(compile.waitForFinished(60000));
                QVERIFY2(compile.exitCode() == 0 && QFileInfo(target).size() > 0,
                         compile.readAll().constData());
            }
        }

        const QFileInfo probe(QStringLiteral(PROBE_PATH));
        QVERIFY(probe.exists());
        for (const char *name : kLibsoupNames) {
            QFile archive(QDir(m_folder).filePath(QLatin1String(name) + QStringLiteral(".la")));
            QVERIFY(archive.open(QIODevice::WriteOnly));
            archive.write(QStringLiteral("dlname='%1'\nlibdir='%2'\n")
                              .arg(probe.fileName(), probe.path())
                              .toUtf8());
        }

        // The signed-in home: a session, no downloads.
        qputenv("TUNEBOX_HOME", QFile::encodeName(home(QStringLiteral("signedIn"))));
        const demo::DemoSession session = m_demo.grantSession();
        tunebox::UserLogic::instance().createUserWithToken(session.access_token, session.secret,
                                                           session.user_id);
        tunebox::Preferences::standard().synchronize();
    }

    void signedInStartToTheMainScreen()
    {
        Started app(m_folder, environment(QStringLiteral("signedIn")));
        const bool rows =
            app.waitUntil([&app] { return app.output().contains("FIRST_ROWS_MONOTONIC_NS"); });
        QVERIFY2(rows, app.output().constData());
        QVERIFY2(app.waitUntil([&app] { return app.mediaFrameworkLoadedItsHttpSource(); }),
                 app.output().constData());
        checkNothingForeignRan(app);
    }

    void signedOutStartToTheSignInPage()
    {
        Started app(m_folder, environment(QStringLiteral("signedOut")));
        const bool page = app.waitUntil([] { return testsupport::webEngineHelpers() > 0; });
        QVERIFY2(page, app.output().constData());
        QVERIFY2(app.waitUntil([&app] { return app.mediaFrameworkLoadedItsHttpSource(); }),
                 app.output().constData());
        checkNothingForeignRan(app);
    }

    // A home named relative to the start folder stays there, though the process works in "/".
    void aRelativeHomeStaysUnderTheStartFolder()
    {
        const QString relative = QStringLiteral("home-") + QFileInfo(m_dir.path()).fileName();
        const QString wrong = QStringLiteral("/") + relative;
        QVERIFY(!QFileInfo::exists(wrong));
        QProcessEnvironment env = environment(QString());
        env.insert(QStringLiteral("TUNEBOX_HOME"), relative);
        Started app(m_folder, env);
        const QString documents = m_folder + QLatin1Char('/') + relative + "/Documents";
        const bool made = app.waitUntil([&documents, &wrong] {
            return QFileInfo(documents).isDir() || QFileInfo::exists(wrong);
        });
        const bool madeWrong = QFileInfo::exists(wrong);
        QDir(wrong).removeRecursively();
        QVERIFY2(!madeWrong, qPrintable(wrong));
        QVERIFY2(made, app.output().constData());
    }
};

QTEST_GUILESS_MAIN(StartFolderTest)
#include "tst_start_folder.moc"
