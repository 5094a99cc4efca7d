/*
 * Tests how secrets and logs are handled. SecretStore's file backend keeps a JSON file with mode
 * 0600 and starts empty when the content is broken, and its keyring backend falls back to that
 * file when no Secret Service answers. scrubSecrets replaces the values of access_token, sig and
 * secret with <hidden>. The UsageReporter log is scrubbed, rotated to a ".1" file at its size
 * limit and kept as whole lines of valid UTF-8. initTestCase points TUNEBOX_HOME at a temporary
 * folder that lives as long as the test object. The reporter is one shared instance, started again
 * in each test that uses it, and tests that lower its size limit put the old limit back.
 */
#include "platform/LogScrub.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"
#include "platform/UsageReporter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace tunebox;

namespace {
// Filled by captureMessages while that handler is installed.
QStringList g_messages;
void captureMessages(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    g_messages << msg;
}

// Keeps only the permission bits, so a regular file with mode 0100600 gives 0600; returns 0 when
// stat fails, which matches none of the expected modes.
mode_t fileMode(const QString &path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return 0;
    }
    return st.st_mode & 0777;
}

// Gives an empty array when the file cannot be opened.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class SecretsAndLogsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Paths::home follows TUNEBOX_HOME, as tst_process_setup checks.
        qputenv("TUNEBOX_HOME", m_home.path().toUtf8());
    }

    void fallbackFileIsPrivateAndKeepsValues()
    {
        const QString path = m_home.filePath(QStringLiteral("fallback.json"));
        {
            SecretStore store(SecretStore::Backend::File, path);
            store.write(QStringLiteral("secret"), QStringLiteral("abc"));
            store.write(QStringLiteral("access_token"), QStringLiteral("def"));
            // Checked right after the writes, while the store is still open.
            QCOMPARE(fileMode(path), mode_t(0600));
            // Removed before the store closes; the reopened store must read it as null.
            store.remove(QStringLiteral("access_token"));
        }
        // A copy made readable by others is closed again when it is next read.
        ::chmod(QFile::encodeName(path).constData(), 0644);
        SecretStore again(SecretStore::Backend::File, path);
        QCOMPARE(again.read(QStringLiteral("secret")), QStringLiteral("abc"));
        QVERIFY(again.read(QStringLiteral("access_token")).isNull());
        QCOMPARE(fileMode(path), mode_t(0600));
    }

    void brokenFallbackFileStartsEmpty()
    {
        const QString path = m_home.filePath(QStringLiteral("broken.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Content that is not valid JSON.
        f.write("{not json");
        f.close();
        SecretStore store(SecretStore::Backend::File, path);
        // Broken content reads as null rather than failing, and a later write replaces it, as the
        // reopened store shows.
        QVERIFY(store.read(QStringLiteral("secret")).isNull());
        store.write(QStringLiteral("secret"), QStringLiteral("x"));
        SecretStore again(SecretStore::Backend::File, path);
        QCOMPARE(again.read(QStringLiteral("secret")), QStringLiteral("x"));
    }

    void noKeyringFallsBackToTheFile()
    {
        // The test bus has no Secret Service: the store must notice quickly and use the file.
        const QString path = m_home.filePath(QStringLiteral("keyring-fallback.json"));
        QElapsedTimer clock;
        clock.start();
        // Asks for the keyring and names the file to use if no keyring is there.
        SecretStore store(SecretStore::Backend::Keyring, path);
        store.write(QStringLiteral("secret"), QStringLiteral("kf"));
        // backend() reports what ended up in use; if a real keyring answered, the test entry is
        // removed and the test skipped so no value stays behind.
        if (store.backend() == SecretStore::Backend::Keyring) {
            store.remove(QStringLiteral("secret"));
            QSKIP("a real keyring answered on this bus");
        }
        // Bounds the time for construction plus one write.
        QVERIFY2(clock.elapsed() < 8000, "waited too long on an absent keyring");
        QCOMPARE(fileMode(path), mode_t(0600));
        QVERIFY(readAll(path).contains("kf"));
    }

    void scrubbingTable_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // Values of access_token, sig and secret become <hidden> up to the next separator; other
        // keys and values are kept.
        QTest::newRow("api url")
            << "http://h/method/audio.get?uid=1&access_token=T0K&sig=abc123"
            << "http://h/method/audio.get?uid=1&access_token=<hidden>&sig=<hidden>";
        QTest::newRow("token first") << "http://h/method/x?access_token=T0K&q=a"
                                     << "http://h/method/x?access_token=<hidden>&q=a";
        QTest::newRow("redirect fragment")
            << "http://o/blank.html#access_token=T&expires_in=0&user_id=5&secret=S"
            << "http://o/blank.html#access_token=<hidden>&expires_in=0&user_id=5&secret=<hidden>";
        QTest::newRow("in a sentence") << "failed: GET x?sig=ff00 (timeout)"
                                       << "failed: GET x?sig=<hidden> (timeout)";
        // The space after the colon goes: "access_token": "T" becomes "access_token":"<hidden>".
        QTest::newRow("json") << R"({"access_token": "T", "user_id": 5})"
                              << R"({"access_token":"<hidden>", "user_id": 5})";
        // When the separator is percent-encoded the hidden value runs to the end of the text, so
        // %26secret%3DS is dropped as well.
        QTest::newRow("address inside an address")
            << "denied: redirect_uri=http%3A%2F%2Fo%2Fblank.html%23access_token%3DT%26secret%3DS"
            << "denied: redirect_uri=http%3A%2F%2Fo%2Fblank.html%23access_token%3D<hidden>";
        QTest::newRow("escaped separator, lower case") << "x=1%26sig=ab12%26y%3d2"
                                                       << "x=1%26sig=<hidden>";
        // A lone low surrogate is replaced by U+FFFD.
        QTest::newRow("lone surrogate before")
            << QString(QChar(0xdfff)) + QStringLiteral("&access_token=T0K")
            << QString(QChar::ReplacementCharacter) + QStringLiteral("&access_token=<hidden>");
        // Keys must match whole words: mysig, signal and secretary stay as they are.
        QTest::newRow("look-alike keys stay") << "x?mysig=1&signal=2&secretary=3"
                                              << "x?mysig=1&signal=2&secretary=3";
        QTest::newRow("no url") << "error_code 6"
                                << "error_code 6";
    }

    void scrubbingTable()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(scrubSecrets(input), expected);
    }

    void noSecretReachesAnyLog()
    {
        // Distinctive values, so searching the output for them cannot hit anything else.
        const QString token = QStringLiteral("tok9a8b7c6d5e4f");
        const QString secret = QStringLiteral("sec1f2e3d4c5b6a");
        g_messages.clear();
        // Every Qt message from here until the old handler comes back goes into g_messages.
        QtMessageHandler previous = qInstallMessageHandler(captureMessages);

        SecretStore secrets(SecretStore::Backend::Keyring,
                            m_home.filePath(QStringLiteral("log-secrets.json")));
        // Preferences gets the SecretStore, and the two secret keys are written through it.
        Preferences prefs(m_home.filePath(QStringLiteral("log.ini")), secrets);
        prefs.setString(QStringLiteral("access_token"), token);
        prefs.setString(QStringLiteral("secret"), secret);
        prefs.synchronize();

        UsageReporter &reporter = UsageReporter::instance();
        reporter.start(QStringLiteral("00000000-0000-0000-0000-000000000000"));
        reporter.log(QStringLiteral("GET http://127.0.0.1/method/audio.get?uid=1&access_token=%1"
                                    "&sig=0123456789abcdef0123456789abcdef failed")
                         .arg(token));
        reporter.log(
            QStringLiteral("redirect #access_token=%1&secret=%2&user_id=1").arg(token, secret));
        qInstallMessageHandler(previous);
        // If a real keyring stored the values, they are cleared so no test values stay in it.
        if (secrets.backend() == SecretStore::Backend::Keyring) {
            prefs.setString(QStringLiteral("access_token"), QString());
            prefs.setString(QStringLiteral("secret"), QString());
        }

        const QString console = g_messages.join(QLatin1Char('\n'));
        QVERIFY(!console.contains(token));
        QVERIFY(!console.contains(secret));
        const QByteArray log = readAll(reporter.logFilePath());
        // The URL stays in the log with both values hidden, including the 32-digit sig.
        QVERIFY(log.contains("method/audio.get?uid=1&access_token=<hidden>&sig=<hidden> failed"));
        QVERIFY(!log.contains(token.toUtf8()));
        QVERIFY(!log.contains(secret.toUtf8()));
        QVERIFY(!log.contains("0123456789abcdef0123456789abcdef"));
    }

    void reportLogRotatesAtItsLimit()
    {
        UsageReporter &reporter = UsageReporter::instance();
        reporter.start(QStringLiteral("00000000-0000-0000-0000-000000000000"));
        const qint64 oldLimit = reporter.sizeLimit();
        reporter.setSizeLimit(2000);
        for (int i = 0; i < 100; ++i) {
            reporter.log(QStringLiteral("line %1 %2").arg(i).arg(QString(40, QLatin1Char('x'))));
        }
        // Restored before the checks, so a failing check cannot leave the small limit in place.
        reporter.setSizeLimit(oldLimit);
        const QString path = reporter.logFilePath();
        QVERIFY(QFileInfo(path).size() <= 2000);
        QVERIFY(QFileInfo::exists(path + QStringLiteral(".1")));
        QVERIFY(QFileInfo(path + QStringLiteral(".1")).size() <= 2000);
        // The newest line is always in the current file, whole.
        const QByteArray current = readAll(path);
        QVERIFY(current.endsWith(QByteArray("line 99 ") + QByteArray(40, 'x') + '\n'));
    }

    // Whatever a line holds, the log gains exactly one line of valid UTF-8, scrubbed, and the
    // file stays within its size limit.
    void reportLogTakesAnyLine_data()
    {
        // The same limit reportLogTakesAnyLine sets.
        constexpr qint64 limit = 4096;
        QTest::addColumn<QString>("line");
        QTest::addColumn<QByteArray>("kept");    // found in the new line
        QTest::addColumn<QByteArray>("dropped"); // not in the file
        // Using "\n\n" as the dropped bytes means no empty line may appear anywhere in the file.
        QTest::newRow("plain") << "error_code 6" << QByteArray("error_code 6")
                               << QByteArray("\n\n");
        // Even an empty message adds a line, and the row expects "Z " in it.
        QTest::newRow("empty") << QString() << QByteArray("Z ") << QByteArray("\n\n");
        // Line breaks become spaces, one each: "a\nb\n\nc" becomes "a b  c".
        QTest::newRow("line breaks") << "a\nb\n\nc" << QByteArray("a b  c") << QByteArray("a\n");
        // An embedded NUL is kept as a byte.
        QTest::newRow("NUL") << QString::fromUtf8("a\0b", 3) << QByteArray("a\0b", 3)
                             << QByteArray("\n\n");
        // Lone surrogates are left out; 0xED is the UTF-8 lead byte a surrogate would encode to.
        QTest::newRow("lone surrogates") << QString(QChar(0xd800)) + "x" + QChar(0xdfff)
                                         << QByteArray("x") << QByteArray("\xed");
        QTest::newRow("invalid UTF-8 turned into text")
            << QString::fromUtf8("a\xff\xfe\xd0b") << QByteArray("a") << QByteArray("\xff");
        // 12288 characters must be cut to fit within 4096 bytes.
        QTest::newRow("three times the limit")
            << QString(3 * limit, QLatin1Char('x')) << QByteArray("xxxx") << QByteArray("\n\n");
        // U+0439 is two UTF-8 bytes (D0 B9); the final validity check shows the cut never splits
        // one.
        QTest::newRow("three times the limit in two-byte characters")
            << QString(3 * limit, QChar(0x0439)) << QByteArray("\xd0\xb9") << QByteArray("\n\n");
        // U+1F3B5 is a surrogate pair in QString and four bytes in UTF-8; 6144 repeats make 12288
        // QChars.
        QTest::newRow("three times the limit in surrogate pairs")
            << QString::fromUcs4(U"\U0001F3B5").repeated(3 * limit / 2)
            << QByteArray("\xf0\x9f\x8e\xb5") << QByteArray("\n\n");
        // A secret past the cut point must not show up, whether it is cut off or scrubbed.
        QTest::newRow("a secret beyond the limit")
            << QString(2 * limit, QLatin1Char('x')) + "&access_token=SECRETVALUE"
            << QByteArray("xxxx") << QByteArray("SECRETVALUE");
        // A secret before the cut point is scrubbed, leaving the key with <hidden>.
        QTest::newRow("a secret before a huge tail")
            << "access_token=SECRETVALUE " + QString(2 * limit, QLatin1Char('x'))
            << QByteArray("access_token=<hidden>") << QByteArray("SECRETVALUE");
    }

    void reportLogTakesAnyLine()
    {
        QFETCH(QString, line);
        QFETCH(QByteArray, kept);
        QFETCH(QByteArray, dropped);
        UsageReporter &reporter = UsageReporter::instance();
        reporter.start(QStringLiteral("00000000-0000-0000-0000-000000000000"));
        const qint64 oldLimit = reporter.sizeLimit();
        reporter.setSizeLimit(4096);
        // Puts the limit back on any return, including a failed QVERIFY.
        const auto restore = qScopeGuard([&] { reporter.setSizeLimit(oldLimit); });
        const QString path = reporter.logFilePath();
        // Makes sure the file is not empty, so earlier is a known prefix.
        reporter.log(QStringLiteral("before"));
        const QByteArray earlier = readAll(path);
        reporter.log(line);

        const QByteArray log = readAll(path);
        QVERIFY(log.size() <= 4096);
        // The new line is the last one: after the earlier lines, or alone after a rotation.
        const bool rotated = !log.startsWith(earlier);
        const QByteArray added = rotated ? log : log.mid(earlier.size());
        if (rotated) {
            QCOMPARE(readAll(path + QStringLiteral(".1")), earlier);
        }
        QVERIFY(added.endsWith('\n'));
        QCOMPARE(added.count('\n'), 1);
        QVERIFY(added.contains(kept));
        QVERIFY(!log.contains(dropped));
        // Decoding and re-encoding gives back the same bytes only if they were valid UTF-8,
        // because invalid sequences would turn into U+FFFD.
        QCOMPARE(QString::fromUtf8(log).toUtf8(), log); // valid UTF-8 throughout
    }
};

QTEST_GUILESS_MAIN(SecretsAndLogsTest)
#include "tst_secrets_and_logs.moc"
