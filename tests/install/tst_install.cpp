// `cmake --install` of this build into a temporary prefix: the tree holds the program, its
// modules (web engine, demo server), its desktop entry, icon and AppStream metadata in their XDG
// places and nothing else, the files pass the desktop's own validators where installed, the
// installed program answers --version and --help without any display and finds its module for the
// sign-in page.

#include "app/WebEngineModuleApi.h"
#include "platform/Config.h"

#include "ProcessTree.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QImageReader>
#include <QLibrary>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kAppId = QStringLiteral(TUNEBOX_APP_ID);

QString desktopPath()
{
    return QStringLiteral("share/applications/%1.desktop").arg(kAppId);
}
QString iconPath()
{
    return QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(kAppId);
}
QString metainfoPath()
{
    return QStringLiteral("share/metainfo/%1.metainfo.xml").arg(kAppId);
}
const QString kModulePath = QStringLiteral("lib/tunebox/libtunebox-web.so");
const QString kDemoModulePath = QStringLiteral("lib/tunebox/libtunebox-demo.so");

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

Run run(const QString &program, const QStringList &arguments,
        const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    Run r;
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("did not finish: ") + p.errorString();
        return r;
    }
    r.exitCode = p.exitCode();
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

} // namespace

class InstallTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_prefix;
    QTemporaryDir m_home;

    QString installed(const QString &relative) const { return m_prefix.filePath(relative); }

    // The environment of a terminal without any display: nothing tells Qt where to draw.
    QProcessEnvironment noDisplay() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            env.remove(QLatin1String(name));
        }
        env.insert(QStringLiteral("TUNEBOX_HOME"), m_home.filePath(QStringLiteral("home")));
        return env;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_prefix.isValid());
        QVERIFY(m_home.isValid());
        const Run r = run(QStringLiteral(TUNEBOX_CMAKE),
                          {QStringLiteral("--install"), QStringLiteral(TUNEBOX_BUILD_DIR),
                           QStringLiteral("--prefix"), m_prefix.path()});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    }

    // Exactly these files: the stand-alone demo server, the tests and the benchmarks stay in the
    // build.
    void treeHoldsTheDesktopFiles()
    {
        QStringList files;
        QDirIterator it(m_prefix.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files << QDir(m_prefix.path()).relativeFilePath(it.next());
        }
        files.sort();
        QStringList expected{QStringLiteral("bin/tunebox"),
                             kModulePath,
                             kDemoModulePath,
                             desktopPath(),
                             iconPath(),
                             metainfoPath()};
        expected.sort();
        QCOMPARE(files, expected);
        QVERIFY(QFileInfo(installed(QStringLiteral("bin/tunebox"))).isExecutable());
    }

    void desktopEntryStartsTheProgram()
    {
        // Read by hand: QSettings would take the ';' of the lists for comments.
        QFile file(installed(desktopPath()));
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        QHash<QString, QString> entry;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), QStringLiteral("[Desktop Entry]"));
        for (const QString &line : lines) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq > 0) {
                entry.insert(line.left(eq), line.mid(eq + 1));
            }
        }
        QCOMPARE(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("tunebox"));
        QCOMPARE(entry.value(QStringLiteral("Icon")), kAppId);
        const QStringList categories =
            entry.value(QStringLiteral("Categories")).split(QLatin1Char(';'));
        for (const char *c : {"AudioVideo", "Audio", "Player"}) {
            QVERIFY2(categories.contains(QLatin1String(c)), c);
        }
    }

    void desktopEntryPassesTheValidator()
    {
        const QString tool =
            QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (tool.isEmpty()) {
            QSKIP("desktop-file-validate is not installed (package desktop-file-utils)");
        }
        const Run r = run(tool, {installed(desktopPath())});
        QVERIFY2(r.exitCode == 0 && r.out.isEmpty(), qPrintable(r.out + r.err));
    }

    void metainfoPassesTheValidator()
    {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
        if (tool.isEmpty()) {
            QSKIP("appstreamcli is not installed (package appstream)");
        }
        const Run r = run(tool, {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                 QStringLiteral("--pedantic"), installed(metainfoPath())});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    }

    // The icon draws at the sizes a desktop asks for, from a panel's to a launcher's.
    void iconDrawsAtEverySize_data()
    {
        QTest::addColumn<int>("size");
        for (int size : {16, 24, 32, 48, 256}) {
            QTest::addRow("%d px", size) << size;
        }
    }

    void iconDrawsAtEverySize()
    {
        QFETCH(int, size);
        QImageReader reader(installed(iconPath()));
        reader.setScaledSize(QSize(size, size));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.size(), QSize(size, size));
        // Drawn in the middle, where the notes are: not a blank or a flat tile.
        QSet<QRgb> colours;
        for (int y = size / 4; y < size * 3 / 4; ++y) {
            for (int x = size / 4; x < size * 3 / 4; ++x) {
                colours.insert(image.pixel(x, y));
            }
        }
        QVERIFY(colours.size() > 2);
    }

    // The module answers with the table of this version; asking does not start the engine.
    void webEngineModuleIsOfThisVersion()
    {
        QLibrary module(installed(kModulePath));
        using Entry = const tunebox::WebEngineModuleApi *(*)();
        const auto entry = reinterpret_cast<Entry>(module.resolve("tunebox_web_engine_module"));
        QVERIFY2(entry, qPrintable(module.errorString()));
        QCOMPARE(entry()->version, tunebox::WebEngineModuleApi::Version);
    }

    // Signed out with --demo, the installed program starts the demo server and shows the
    // sign-in page: it finds both modules beside itself (not in the build), and the web engine
    // comes up.
    void signedOutDemoStartShowsTheSignInPage()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TUNEBOX_HOME"), m_home.filePath(QStringLiteral("signedOut")));
        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(installed(QStringLiteral("bin/tunebox")), {QStringLiteral("--demo")});
        QVERIFY(app.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        while (testsupport::webEngineHelpers() == 0 && app.state() == QProcess::Running &&
               waited.elapsed() < 60000) {
            app.waitForReadyRead(200);
        }
        const int helpers = testsupport::webEngineHelpers();
        app.kill();
        app.waitForFinished();
        const QString output = QString::fromLocal8Bit(app.readAll());
        QVERIFY2(helpers > 0, qPrintable(output));
        QVERIFY2(output.contains(QLatin1String("Demo server at http://127.0.0.1:")),
                 qPrintable(output));
        QVERIFY2(!output.contains(QLatin1String("module")), qPrintable(output));
    }

    void versionAnswersWithoutADisplay()
    {
        const Run r = run(installed(QStringLiteral("bin/tunebox")), {QStringLiteral("--version")},
                          noDisplay());
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out.trimmed(), QStringLiteral("tunebox " TUNEBOX_VERSION));
        QVERIFY2(!QFileInfo::exists(m_home.filePath(QStringLiteral("home"))),
                 "--version made the home folder");
    }

    // --help lists every option the configuration reads, with its environment variable.
    void helpAnswersWithoutADisplay()
    {
        const Run r =
            run(installed(QStringLiteral("bin/tunebox")), {QStringLiteral("--help")}, noDisplay());
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(QLatin1String("--version")), qPrintable(r.out));
        for (const tunebox::Config::Option &o : tunebox::Config::options()) {
            QVERIFY2(r.out.contains(o.flag), qPrintable(o.flag + QStringLiteral(" in\n") + r.out));
            QVERIFY2(r.out.contains(o.environment.section(QLatin1Char('='), 0, 0)),
                     qPrintable(o.environment));
        }
        QVERIFY2(!QFileInfo::exists(m_home.filePath(QStringLiteral("home"))),
                 "--help made the home folder");
    }
};

QTEST_MAIN(InstallTest)
#include "tst_install.moc"
