/*
 * Checks process-level setup: how configuration is layered from build defaults, the environment
 * and the command line, the built-in defaults, the OAuth addresses derived from the base, where
 * the home folder lies, the region gate and the uncaught exception logger. Checks that need a
 * fresh process start this same executable again with a "--child-..." argument. main spots that
 * argument before QTest sees it and runs runChildMode instead, and runChild collects the child's
 * exit code, exit status and both output streams. Environment variables are process-wide and
 * shared by every test function, so each test sets them just before the call it checks and unsets
 * them right after.
 */
#include "platform/Config.h"
#include "platform/CrashLogger.h"
#include "platform/Paths.h"
#include "platform/RegionGate.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <stdexcept>

using namespace tunebox;

// Some checks need a fresh process (the locale is read once; a crash ends the process):
// the test runs its own executable with one of these modes.
static int runChildMode(const QString &mode)
{
    // The child prints the gate's answer as text on stdout, so the parent only compares words; the
    // locale it reads comes from the environment the parent built.
    if (mode == QLatin1String("--child-region")) {
        std::printf("%s\n", RegionGate::isOpen() ? "open" : "closed");
        return 0;
    }
    if (mode == QLatin1String("--child-throw")) {
        // The logger must be in place before the throw; nothing catches the exception, so the
        // process ends abnormally and the parent expects a CrashExit with the message on stderr.
        installUncaughtExceptionLogger();
        throw std::runtime_error("the disk caught fire");
    }
    // An unknown child mode exits with 64, which the parent's check for exit code 0 rejects.
    return 64;
}

class ProcessSetupTest : public QObject
{
    Q_OBJECT

    struct Child
    {
        // Meaningful only when status is QProcess::NormalExit.
        int exitCode;
        QProcess::ExitStatus status;
        QByteArray out, err;
    };

    // Starts this executable with the mode as its only argument, so main takes the child branch
    // and never runs the test functions.
    Child runChild(const QString &mode, const QProcessEnvironment &env)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), {mode});
        // The result of the wait is not checked; if the child hangs, the comparisons on the
        // collected fields are what fail.
        p.waitForFinished(20000);
        return {p.exitCode(), p.exitStatus(), p.readAllStandardOutput(), p.readAllStandardError()};
    }

private slots:
    void configLayers_data()
    {
        QTest::addColumn<QString>("env");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("apiBase");
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<bool>("demo");
        // The first row's expected values are read from Config::defaults, so this test does not
        // pin the built-in addresses.
        const QString def = Config::defaults().apiBase;
        const QString defId = Config::defaults().clientId;
        QTest::newRow("build defaults") << QString() << QStringList{} << def << defId << false;
        QTest::newRow("environment")
            << "http://127.0.0.1:9/" << QStringList{} << "http://127.0.0.1:9" << defId << false;
        QTest::newRow("command line wins")
            << "http://127.0.0.1:9"
            << QStringList{"--api-base=http://127.0.0.1:7", "--client-id", "42", "--demo"}
            << "http://127.0.0.1:7"
            << "42" << true;
    }

    void configLayers()
    {
        QFETCH(QString, env);
        QFETCH(QStringList, args);
        QFETCH(QString, apiBase);
        QFETCH(QString, clientId);
        QFETCH(bool, demo);
        // The first row's QString() is null, not just empty; null removes the variable so a value
        // from the outer environment cannot leak into the defaults row.
        if (env.isNull()) {
            qunsetenv("TUNEBOX_API_BASE");
        } else {
            qputenv("TUNEBOX_API_BASE", env.toUtf8());
        }
        // load takes the whole argument list, so a program name goes first as argv[0].
        const Config c = Config::load(QStringList{QStringLiteral("tunebox")} + args);
        // Unset before the QCOMPAREs, because a failing QCOMPARE returns from the function and
        // would otherwise leave the variable set for later tests.
        qunsetenv("TUNEBOX_API_BASE");
        QCOMPARE(c.apiBase, apiBase);
        QCOMPARE(c.clientId, clientId);
        QCOMPARE(c.demo, demo);
        // Every layering keeps a usage token, whatever the other options are.
        QVERIFY(!c.usageToken.isEmpty());
    }

    void defaultsAreComplete()
    {
        const Config c = Config::defaults();
        // The token and every reply go over TLS: the built-in addresses are https.
        QVERIFY(c.oauthBase.startsWith(QLatin1String("https://")));
        QVERIFY(c.apiBase.startsWith(QLatin1String("https://")));
        // Same rule as in the environment row of configLayers, where a trailing slash is removed.
        QVERIFY(!c.apiBase.endsWith(QLatin1Char('/')));
        // 36 is the length of a hyphenated UUID in 8-4-4-4-12 form.
        QCOMPARE(c.usageToken.size(), 36);
        QVERIFY(!c.communityPage.isEmpty());
        // toLongLong sets numeric only when the whole id parses as an integer.
        bool numeric = false;
        c.clientId.toLongLong(&numeric);
        QVERIFY(numeric);
    }

    void oauthAddressesFollowTheBase()
    {
        // The base is given with a trailing slash, yet both expected addresses have a single slash
        // before "blank.html" and "authorize"; redirect_uri stays the relative "blank.html".
        const Config c = Config::load({QStringLiteral("tunebox"),
                                       QStringLiteral("--oauth-base=http://127.0.0.1:5000/"),
                                       QStringLiteral("--client-id=77")});
        QCOMPARE(c.redirectMarker(), QStringLiteral("http://127.0.0.1:5000/blank.html#"));
        QCOMPARE(c.authorizeUrl(),
                 QStringLiteral("http://127.0.0.1:5000/authorize?client_id=77&scope=offline,audio,"
                                "friends,nohttps,status,activity&redirect_uri=blank.html"
                                "&display=mobile&response_type=token"));
    }

    void homeFollowsTheEnvironment()
    {
        QTemporaryDir dir;
        // Folder "h" does not exist yet; the isDir check below shows that documents() creates it.
        qputenv("TUNEBOX_HOME", dir.filePath(QStringLiteral("h")).toUtf8());
        QCOMPARE(Paths::home(), dir.filePath(QStringLiteral("h")));
        QCOMPARE(Paths::documents(), dir.filePath(QStringLiteral("h/Documents")));
        QVERIFY(QFileInfo(Paths::documents()).isDir());
        // Unset so later tests resolve home through the XDG path again.
        qunsetenv("TUNEBOX_HOME");
    }

    // Without the override, home is the application's XDG data folder ($XDG_DATA_HOME, by
    // default ~/.local/share, then the names the application gives itself at start).
    void homeIsTheXdgDataFolderByDefault()
    {
        QTemporaryDir dir;
        qunsetenv("TUNEBOX_HOME");
        qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
        const QString organization = QCoreApplication::organizationName();
        const QString application = QCoreApplication::applicationName();
        // The expected path uses the organization name and then the application name
        // (data/Tunebox/Tunebox), so both are set to known values and restored before any check
        // can return early.
        QCoreApplication::setOrganizationName(QStringLiteral("Tunebox"));
        QCoreApplication::setApplicationName(QStringLiteral("Tunebox"));
        const QString home = Paths::home();
        const QString documents = Paths::documents();
        QCoreApplication::setOrganizationName(organization);
        QCoreApplication::setApplicationName(application);
        qunsetenv("XDG_DATA_HOME");

        QCOMPARE(home, dir.filePath(QStringLiteral("data/Tunebox/Tunebox")));
        QCOMPARE(documents, dir.filePath(QStringLiteral("data/Tunebox/Tunebox/Documents")));
        QVERIFY(QFileInfo(documents).isDir());
    }

    void regionGateFollowsTheLocale_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("ru_RU") << "ru_RU.UTF-8" << QByteArray("open");
        QTest::newRow("en_US") << "en_US.UTF-8" << QByteArray("closed");
        // The row shows that the gate depends on the territory and not only on the language.
        QTest::newRow("ru_UA: language alone is not enough")
            << "ru_UA.UTF-8" << QByteArray("closed");
    }

    void regionGateFollowsTheLocale()
    {
        QFETCH(QString, lang);
        QFETCH(QByteArray, expected);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Under POSIX these variables win over LANG (LC_ALL over everything), so removing them
        // leaves LANG as the only source of the child's locale.
        for (const char *var : {"LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LC_MEASUREMENT", "LC_TIME",
                                "LC_MONETARY", "LANGUAGE"}) {
            env.remove(QLatin1String(var));
        }
        env.insert(QStringLiteral("LANG"), lang);
        const Child c = runChild(QStringLiteral("--child-region"), env);
        QCOMPARE(c.exitCode, 0);
        QCOMPARE(c.out.trimmed(), expected);
    }

    void uncaughtExceptionIsLoggedBeforeTheEnd()
    {
        const Child c =
            runChild(QStringLiteral("--child-throw"), QProcessEnvironment::systemEnvironment());
        // CrashExit means the child was ended by a signal, not by a normal return from main.
        QCOMPARE(c.status, QProcess::CrashExit);
        const QList<QByteArray> lines = c.err.split('\n');
        QVERIFY2(lines.contains("CRASH: the disk caught fire"), c.err.constData());
        // indexOf finds the first matching line; the contains check above already made sure it is
        // not -1.
        const qsizetype crashAt = lines.indexOf("CRASH: the disk caught fire");
        QVERIFY(crashAt + 1 < lines.size());
        // The line right after the message starts the trace, and the next line must be an indented
        // frame.
        QVERIFY(lines.at(crashAt + 1).startsWith("Stack Trace: ("));
        // More than one frame follows, one per line.
        QVERIFY(crashAt + 2 < lines.size());
        QVERIFY(lines.at(crashAt + 2).startsWith("    "));
    }
};

int main(int argc, char *argv[])
{
    // Checked before any test setup, so a child argument never reaches QTest::qExec.
    if (argc == 2 && QByteArray(argv[1]).startsWith("--child-")) {
        QCoreApplication app(argc, argv);
        return runChildMode(QString::fromLocal8Bit(argv[1]));
    }
    QCoreApplication app(argc, argv);
    ProcessSetupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_process_setup.moc"
