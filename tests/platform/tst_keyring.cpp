// SecretStore's keyring path against a real Secret Service: gnome-keyring-daemon on a D-Bus
// session of this test's own, with its own runtime and home folders, so that neither the bus
// the other tests share nor the user's keyring is touched. secret-tool reads back what was
// stored.
#include "api/APIData.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"
#include "session/UserLogic.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <thread>

using namespace tunebox;

namespace {

const QString kSecretService = QStringLiteral("org.freedesktop.secrets");

int modeOf(const QString &path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Ends the process with a message when the main thread does not come back in time: a hang
// would otherwise only show as the test's timeout.
class Watchdog
{
public:
    Watchdog(int ms, const char *what)
        : m_thread([this, ms, what] {
              std::unique_lock lock(m_mutex);
              if (!m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_done; }))
                  qFatal("%s", what);
          })
    {}
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace

class KeyringTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    QProcess m_bus;
    QProcess m_keyring;
    int m_nextFile = 0;

    QString newFallbackFile()
    {
        return m_root.filePath(QStringLiteral("secrets-%1.json").arg(++m_nextFile));
    }

    bool serviceRegistered()
    {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(kSecretService);
    }

    // What the keyring holds for a key of the application; null when it holds nothing.
    static QString inKeyring(const QString &key)
    {
        QProcess lookup;
        lookup.start(QStringLiteral("secret-tool"),
                     {QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("Tunebox"),
                      QStringLiteral("user"), key});
        if (!lookup.waitForFinished(15000) || lookup.exitCode() != 0) {
            return QString();
        }
        return QString::fromUtf8(lookup.readAllStandardOutput());
    }

    // Values as an earlier run of the application left them in the keyring.
    void seedKeyring(const QHash<QString, QString> &values)
    {
        SecretStore seeder(SecretStore::Backend::Keyring, newFallbackFile());
        QCOMPARE(seeder.backend(), SecretStore::Backend::Keyring);
        for (const QString &key : {QStringLiteral("access_token"), QStringLiteral("secret")}) {
            seeder.write(key, values.value(key));
        }
        QVERIFY(seeder.waitForPersistence());
        QCOMPARE(seeder.backend(), SecretStore::Backend::Keyring);
    }

    static void writeFile(const QString &path, const QByteArray &json)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(json);
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        const QString runtime = m_root.filePath(QStringLiteral("run"));
        const QString home = m_root.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(
            QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(QDir().mkpath(home));
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
        qputenv("TUNEBOX_HOME", m_root.filePath(QStringLiteral("tunebox")).toUtf8());

        // Both daemons end with this process, however it ends.
        for (QProcess *p : {&m_bus, &m_keyring}) {
            p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        }
        // The bus first: nothing in this process has talked to a bus yet.
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--config-file=" TUNEBOX_TEST_BUS_CONFIG),
                     QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY2(m_bus.waitForStarted(), qPrintable(m_bus.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine(), 15000);
        const QByteArray address = m_bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);

        // The password comes on stdin; the login keyring is made with it and left unlocked.
        m_keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                        {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                         QStringLiteral("--components=secrets")});
        QVERIFY2(m_keyring.waitForStarted(), qPrintable(m_keyring.errorString()));
        m_keyring.write("test-keyring-password");
        m_keyring.closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(serviceRegistered(), 15000);
    }

    void writesReachTheKeyringAndComeBack()
    {
        const QString file = newFallbackFile();
        {
            SecretStore store(SecretStore::Backend::Keyring, file);
            QCOMPARE(store.backend(), SecretStore::Backend::Keyring);
            Preferences prefs(m_root.filePath(QStringLiteral("prefs.ini")), store);
            prefs.setString(QStringLiteral("access_token"), QStringLiteral("token-one"));
            prefs.setString(QStringLiteral("secret"), QStringLiteral("secret-one"));
            // Reads never wait for the keyring.
            QCOMPARE(prefs.stringForKey(QStringLiteral("access_token")),
                     QStringLiteral("token-one"));
            QVERIFY(store.waitForPersistence());
            QCOMPARE(store.backend(), SecretStore::Backend::Keyring);
        }
        QCOMPARE(inKeyring(QStringLiteral("access_token")), QStringLiteral("token-one"));
        QCOMPARE(inKeyring(QStringLiteral("secret")), QStringLiteral("secret-one"));
        QVERIFY(!QFile::exists(file));
        QVERIFY(!readAll(m_root.filePath(QStringLiteral("prefs.ini"))).contains("token-one"));

        SecretStore again(SecretStore::Backend::Keyring, file);
        QCOMPARE(again.read(QStringLiteral("access_token")), QStringLiteral("token-one"));
        QCOMPARE(again.read(QStringLiteral("secret")), QStringLiteral("secret-one"));
        again.remove(QStringLiteral("secret"));
        QVERIFY(again.read(QStringLiteral("secret")).isNull());
        QVERIFY(again.waitForPersistence());
        QVERIFY(inKeyring(QStringLiteral("secret")).isNull());
        QCOMPARE(inKeyring(QStringLiteral("access_token")), QStringLiteral("token-one"));
    }

    // A sign-out takes the credentials out of the keyring before it returns; the user id and
    // the album counter stay.
    void signOutRemovesTheCredentialsFromTheKeyring()
    {
        SecretStore store(SecretStore::Backend::Keyring, newFallbackFile());
        QCOMPARE(store.backend(), SecretStore::Backend::Keyring);
        Preferences prefs(m_root.filePath(QStringLiteral("signout.ini")), store);
        UserLogic user(prefs);
        user.createUserWithToken(QStringLiteral("token-out"), QStringLiteral("secret-out"), 9);
        user.setAlbumId(4);
        QVERIFY(store.waitForPersistence());
        QCOMPARE(inKeyring(QStringLiteral("access_token")), QStringLiteral("token-out"));

        user.logout();
        QVERIFY(inKeyring(QStringLiteral("access_token")).isNull());
        QVERIFY(inKeyring(QStringLiteral("secret")).isNull());
        QVERIFY(!QFile::exists(store.fallbackFile()));
        QCOMPARE(store.backend(), SecretStore::Backend::Keyring);
        QCOMPARE(user.uid(), 9);
        QCOMPARE(user.maxAlbumId(), 4);
        // A later start finds nothing to sign with.
        SecretStore again(SecretStore::Backend::Keyring, newFallbackFile());
        QVERIFY(again.read(QStringLiteral("access_token")).isNull());
        QVERIFY(again.read(QStringLiteral("secret")).isNull());
    }

    void noEventOfTheCallerRunsDuringAKeyringCall_data()
    {
        QTest::addColumn<QString>("call");
        QTest::newRow("start") << "start";
        QTest::newRow("write") << "write";
        QTest::newRow("removal") << "removal";
    }

    // The calls return before a task queued ahead of them runs: nothing spins the caller's
    // event loop while the keyring works.
    void noEventOfTheCallerRunsDuringAKeyringCall()
    {
        QFETCH(QString, call);
        seedKeyring({{QStringLiteral("access_token"), QStringLiteral("seeded")}});
        const QString file = newFallbackFile();
        std::unique_ptr<SecretStore> store;
        if (call != QLatin1String("start")) {
            store = std::make_unique<SecretStore>(SecretStore::Backend::Keyring, file);
        }
        bool ran = false;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&ran] { ran = true; }, Qt::QueuedConnection);
        if (call == QLatin1String("start")) {
            store = std::make_unique<SecretStore>(SecretStore::Backend::Keyring, file);
        } else if (call == QLatin1String("write")) {
            store->write(QStringLiteral("access_token"), QStringLiteral("written"));
        } else {
            store->remove(QStringLiteral("access_token"));
        }
        QVERIFY2(!ran, "a queued task ran inside the call");
        QTRY_VERIFY(ran);
        QVERIFY(store->waitForPersistence());
        QCOMPARE(store->backend(), SecretStore::Backend::Keyring);
        QCOMPARE(inKeyring(QStringLiteral("access_token")), store->read("access_token"));
    }

    // A main-thread task that builds a request reads the token while a write of the token is
    // on its way to the keyring.
    void aRequestBuiltDuringAWriteDoesNotHang()
    {
        SecretStore store(SecretStore::Backend::Keyring, newFallbackFile());
        Preferences prefs(m_root.filePath(QStringLiteral("request.ini")), store);
        prefs.setString(QStringLiteral("secret"), QStringLiteral("request-secret"));
        QVERIFY(store.waitForPersistence());
        QString url;
        Watchdog watchdog(30000, "the main thread hung between a keyring write and a request");
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&] {
                url = APIData(ApiMethod::AudioGet, prefs, {{QStringLiteral("uid"), 1}})
                          .buildRequest();
            },
            Qt::QueuedConnection);
        prefs.setString(QStringLiteral("access_token"), QStringLiteral("fresh-token"));
        QTRY_VERIFY(!url.isEmpty());
        QVERIFY2(url.contains(QLatin1String("access_token=fresh-token")), qPrintable(url));
        QVERIFY(store.waitForPersistence());
        QCOMPARE(inKeyring(QStringLiteral("access_token")), QStringLiteral("fresh-token"));
    }

    // A file left by a run without a keyring is the newest state: its values, and its lack of
    // a key, go into the keyring, and then the file goes.
    void aFallbackFileMovesIntoTheKeyring()
    {
        seedKeyring({{QStringLiteral("access_token"), QStringLiteral("older-token")},
                     {QStringLiteral("secret"), QStringLiteral("older-secret")}});
        const QString file = newFallbackFile();
        writeFile(file, R"({"access_token":"file-token"})");

        SecretStore store(SecretStore::Backend::Keyring, file);
        QCOMPARE(store.read(QStringLiteral("access_token")), QStringLiteral("file-token"));
        QVERIFY(store.read(QStringLiteral("secret")).isNull());
        QVERIFY(store.waitForPersistence());
        QCOMPARE(store.backend(), SecretStore::Backend::Keyring);
        QVERIFY(!QFile::exists(file));
        QCOMPARE(inKeyring(QStringLiteral("access_token")), QStringLiteral("file-token"));
        QVERIFY(inKeyring(QStringLiteral("secret")).isNull());
    }

    // Last: it stops the keyring. A removal the keyring refuses falls back to the file with
    // what the store holds now; an older file's copy of the removed secret does not return.
    void aRefusedRemovalIsNotWrittenBack()
    {
        const QString file = newFallbackFile();
        SecretStore store(SecretStore::Backend::Keyring, file);
        store.write(QStringLiteral("access_token"), QStringLiteral("kept-token"));
        store.write(QStringLiteral("secret"), QStringLiteral("removed-secret"));
        QVERIFY(store.waitForPersistence());
        QCOMPARE(store.backend(), SecretStore::Backend::Keyring);
        // A file with the secret, as an older version left it beside a working keyring.
        writeFile(file, R"({"access_token":"kept-token","secret":"removed-secret"})");

        m_keyring.terminate();
        QVERIFY(m_keyring.waitForFinished(15000));
        QTRY_VERIFY(!serviceRegistered());
        store.remove(QStringLiteral("secret"));
        QVERIFY(store.waitForPersistence());

        QCOMPARE(store.backend(), SecretStore::Backend::File);
        QVERIFY(store.read(QStringLiteral("secret")).isNull());
        QCOMPARE(store.read(QStringLiteral("access_token")), QStringLiteral("kept-token"));
        QCOMPARE(modeOf(file), 0600);
        QVERIFY(!readAll(file).contains("removed-secret"));
        SecretStore next(SecretStore::Backend::File, file);
        QVERIFY(next.read(QStringLiteral("secret")).isNull());
        QCOMPARE(next.read(QStringLiteral("access_token")), QStringLiteral("kept-token"));
    }

    void cleanupTestCase()
    {
        for (QProcess *p : {&m_keyring, &m_bus}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                p->waitForFinished(15000);
            }
        }
    }
};

QTEST_GUILESS_MAIN(KeyringTest)
#include "tst_keyring.moc"
