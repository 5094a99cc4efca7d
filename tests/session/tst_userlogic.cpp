#include "app/Launcher.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"
#include "session/UserLogic.h"

#include <QFile>
#include <QGuiApplication>
#include <QNetworkCookie>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <QtWebEngineCore/QWebEngineCookieStore>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineQuick/QQuickWebEngineProfile>

#include <cstdio>

using namespace tunebox;

class UserLogicTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QWebEnginePage *m_page = nullptr;

    Preferences &prefs() { return UserLogic::instance().currentUser(); }
    static QWebEngineCookieStore *cookies()
    {
        return QQuickWebEngineProfile::defaultProfile()->cookieStore();
    }

    void signIn()
    {
        UserLogic::instance().createUserWithToken(QStringLiteral("tok"), QStringLiteral("sec"), 42);
    }

    // The cookies the store holds, as its own change signals tell.
    QSet<QByteArray> m_cookies;

    static QByteArray fileText(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void putCookie(const QByteArray &name)
    {
        QNetworkCookie cookie(name, "v");
        cookie.setPath(QStringLiteral("/"));
        cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
        cookies()->setCookie(cookie, QUrl(QStringLiteral("http://127.0.0.1/")));
        QTRY_VERIFY(m_cookies.contains(name));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("TUNEBOX_HOME", m_home.path().toUtf8());
        // As the sign-in view does before its first page: the profile keeps its cookies under
        // home.
        QVERIFY(setUpWebProfile());
        connect(cookies(), &QWebEngineCookieStore::cookieAdded, this,
                [this](const QNetworkCookie &c) { m_cookies.insert(c.name()); });
        connect(cookies(), &QWebEngineCookieStore::cookieRemoved, this,
                [this](const QNetworkCookie &c) { m_cookies.remove(c.name()); });
        // The store starts working with the first page, as the sign-in view makes one.
        m_page = new QWebEnginePage(QWebEngineProfile::defaultProfile(), this);
        m_page->load(QUrl(QStringLiteral("about:blank")));
    }

    void freshStoreReadsDefaults()
    {
        const UserLogic &u = UserLogic::instance();
        QVERIFY(!u.isAuth());
        QVERIFY(!u.vkBroadcast());
        QVERIFY(!u.autosave());
        QVERIFY(!u.onlyWifi());
        QCOMPARE(u.maxAlbumId(), 0);
    }

    void signInResetsTheSwitchesAndKeepsBroadcast()
    {
        UserLogic &u = UserLogic::instance();
        for (const char *key : {"repeat", "autosave", "wifi", "vkbroadcast"}) {
            prefs().setBool(QLatin1String(key), true);
        }
        u.createUserWithToken(QStringLiteral("tok"), QStringLiteral("sec"), -5);
        QVERIFY(u.isAuth());
        QCOMPARE(prefs().integerForKey(QStringLiteral("uid")), -5);
        QCOMPARE(prefs().stringForKey(QStringLiteral("access_token")), QStringLiteral("tok"));
        QCOMPARE(prefs().stringForKey(QStringLiteral("secret")), QStringLiteral("sec"));
        QVERIFY(!prefs().boolForKey(QStringLiteral("repeat")));
        QVERIFY(!u.autosave());
        QVERIFY(!u.onlyWifi());
        QVERIFY(u.vkBroadcast());
    }

    void profileIsStoredAndAnAbsentNameRemoved()
    {
        UserLogic &u = UserLogic::instance();
        u.setFirstName(QStringLiteral("Anna"), QStringLiteral("K"), QStringLiteral("http://p/1"),
                       false);
        QCOMPARE(prefs().stringForKey(QStringLiteral("firstName")), QStringLiteral("Anna"));
        QCOMPARE(prefs().stringForKey(QStringLiteral("photo")), QStringLiteral("http://p/1"));
        QVERIFY(!u.vkBroadcast());
        u.setFirstName(QString(), QStringLiteral("K"), QStringLiteral("http://p/1"), true);
        QVERIFY(!prefs().contains(QStringLiteral("firstName")));
        QVERIFY(u.vkBroadcast());
    }

    // The counter outlives the process: a new one over the same home reads it back.
    void albumCounterPersists()
    {
        for (int next : {1, 7}) {
            UserLogic::instance().setAlbumId(next);
            QCOMPARE(UserLogic::instance().maxAlbumId(), next);
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("TST_PRINT_ALBUM_COUNTER"), QStringLiteral("1"));
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(child.waitForFinished(30000));
            QCOMPARE(child.exitCode(), 0);
            QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray::number(next));
        }
    }

    void logoutRemovesTheSwitchesAndKeepsTheRest()
    {
        UserLogic &u = UserLogic::instance();
        signIn();
        prefs().setBool(QStringLiteral("autosave"), true);
        prefs().setBool(QStringLiteral("wifi"), true);
        prefs().setBool(QStringLiteral("repeat"), true);
        prefs().setBool(QStringLiteral("vkbroadcast"), true);
        u.setAlbumId(3);
        putCookie("sid");

        QCOMPARE(u.logout(), false);
        for (const char *key : {"auth", "vkbroadcast", "autosave", "repeat", "wifi"}) {
            QVERIFY2(!prefs().contains(QLatin1String(key)), key);
        }
        QVERIFY(!u.isAuth());
        QCOMPARE(prefs().integerForKey(QStringLiteral("uid")), 42);
        QCOMPARE(u.maxAlbumId(), 3);
        // The credentials go with the session: from the store and from its file.
        QVERIFY(!prefs().contains(QStringLiteral("access_token")));
        QVERIFY(!prefs().contains(QStringLiteral("secret")));
        QCOMPARE(SecretStore::instance().backend(), SecretStore::Backend::File);
        QVERIFY(!fileText(SecretStore::instance().fallbackFile()).contains("tok"));
        QVERIFY(!fileText(SecretStore::instance().fallbackFile()).contains("sec"));
        QTRY_VERIFY(!m_cookies.contains("sid"));
    }

    // Without a session only credentials left behind (by an older version's sign-out) go.
    void logoutWhenSignedOutTouchesNothingButLeftCredentials()
    {
        UserLogic &u = UserLogic::instance();
        QVERIFY(!u.isAuth());
        prefs().setBool(QStringLiteral("wifi"), true); // left over, e.g. by an older version
        prefs().setString(QStringLiteral("access_token"), QStringLiteral("oldtok"));
        prefs().setString(QStringLiteral("secret"), QStringLiteral("oldsec"));
        putCookie("keep");
        u.logout();
        QVERIFY(prefs().boolForKey(QStringLiteral("wifi")));
        QVERIFY(!prefs().contains(QStringLiteral("access_token")));
        QVERIFY(!prefs().contains(QStringLiteral("secret")));
        QVERIFY(!fileText(SecretStore::instance().fallbackFile()).contains("oldtok"));
        QTest::qWait(500);
        QVERIFY(m_cookies.contains("keep"));
        // The same observation sees a deletion when one is made.
        u.clearCookie();
        QTRY_VERIFY(!m_cookies.contains("keep"));
    }

    // A launch that was signed in never set the web profile up: signing out there must delete
    // the cookies of the profile kept under home (where the sign-in page looks), not those of
    // the web engine's untouched default profile (off the record: the deletion would reach
    // nothing). A child process over a fresh home, as such a launch.
    void signOutReachesTheCookiesKeptUnderHome()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TST_SIGN_OUT_CHILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("TUNEBOX_HOME"), home.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        QVERIFY2(child.exitCode() == 0, child.readAllStandardError().constData());
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput().trimmed()),
                 QStringLiteral("persistent ") + home.path() + QStringLiteral("/WebEngine"));
    }

    void secretsStayOutOfThePreferencesFile()
    {
        signIn();
        QVERIFY(prefs().synchronize());
        QFile ini(prefs().fileName());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray text = ini.readAll();
        QVERIFY(text.contains("uid"));
        QVERIFY(!text.contains("tok"));
        QVERIFY(!text.contains("sec"));
        QCOMPARE(SecretStore::instance().read(QStringLiteral("secret")), QStringLiteral("sec"));
    }
};

// The child of signOutReachesTheCookiesKeptUnderHome(): signed in, the sign-in page never
// shown, it signs out and tells which profile's cookies the deletion went to.
int signOutChild()
{
    UserLogic::instance().createUserWithToken(QStringLiteral("tok"), QStringLiteral("sec"), 42);
    UserLogic::instance().logout();
    QQuickWebEngineProfile *profile = QQuickWebEngineProfile::defaultProfile();
    std::printf("%s %s\n", profile->isOffTheRecord() ? "off-the-record" : "persistent",
                qPrintable(profile->persistentStoragePath()));
    return 0;
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("TST_PRINT_ALBUM_COUNTER")) {
        // A fresh process over the parent's home: the counter as it reads it.
        QCoreApplication app(argc, argv);
        std::printf("%d\n", UserLogic::instance().maxAlbumId());
        return 0;
    }
    prepareWebEngine();
    QGuiApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("TST_SIGN_OUT_CHILD")) {
        return signOutChild();
    }
    UserLogicTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_userlogic.moc"
