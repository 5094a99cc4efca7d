// The settings screen's controller without drawing: the switches in the preferences file, the
// broadcast switch against the demo server (its answers and its failures), the community page,
// the confirmed sign-out and the back button.

#include "app/AppDelegate.h"
#include "platform/Config.h"
#include "platform/Preferences.h"
#include "session/UserLogic.h"
#include "ui/MainScreenCommands.h"
#include "ui/NavigationController.h"
#include "ui/SettingsController.h"
#include "ui/ThemePalette.h"

#include "DemoServerFixture.h"

#include <QGuiApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace tunebox;

Q_DECLARE_METATYPE(demo::DemoFaults)

namespace {

// The main screen as the application delegate sees it: records the stop of a sign-out.
class RecordingMainScreen : public ViewController, public MainScreenCommands
{
public:
    int stops = 0;
    void needAudioToPlay(bool) override {}
    void needPrevToPlay(bool) override {}
    void playerDidPlayOrPause() override {}
    void stop() override { ++stops; }
};

// What the preferences file on disk holds for a switch.
bool storedOnDisk(const QString &key)
{
    UserLogic::instance().currentUser().synchronize();
    QSettings file(UserLogic::instance().currentUser().fileName(), QSettings::IniFormat);
    return file.value(key).toBool();
}

} // namespace

class SettingsTest : public QObject
{
    Q_OBJECT

    DemoServerFixture m_demo;
    demo::DemoSession m_session;

    Preferences &prefs() { return UserLogic::instance().currentUser(); }

    // Taps the broadcast accessory and waits for the answer.
    void tapBroadcast(SettingsController &settings)
    {
        settings.broadcast()->activate();
        QVERIFY(settings.broadcastPending());
        QTRY_VERIFY(!settings.broadcastPending());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_demo.isRunning());
        Config config = Config::defaults();
        config.apiBase = m_demo.baseUrl();
        config.oauthBase = m_demo.baseUrl();
        Config::setCurrent(config);
        m_session = m_demo.grantSession();
        UserLogic::instance().createUserWithToken(m_session.access_token, m_session.secret,
                                                  m_session.user_id);
    }

    void init() { m_demo.resetFaults(); }

    void rowsInOrder()
    {
        SettingsController settings;
        QStringList rows, buttons;
        for (QObject *o : settings.rows())
            rows << o->objectName();
        for (QObject *o : settings.buttons())
            buttons << o->objectName();
        QCOMPARE(rows, (QStringList{"SETTINGS_BROADCAST", "SETTINGS_AUTOSAVE", "SETTINGS_WIFI",
                                    "SETTINGS_TRACK_NOTICE"}));
        QCOMPARE(buttons, (QStringList{"SETTINGS_ABOUT", "SETTINGS_LOGOUT"}));
        auto *logout = qobject_cast<SettingObject *>(settings.buttons().at(1));
        QCOMPARE(logout->color(), ThemePalette::redColor());
        QVERIFY(logout->isButton());
        QVERIFY(!settings.autosave()->isButton());
    }

    void theTrackNoticeIsOffByDefault()
    {
        prefs().removeObjectForKey(QStringLiteral("tracknotice"));
        SettingsController settings;
        QVERIFY(!settings.trackNotice()->isEnabled());
        QVERIFY(!SettingsController::trackNoticeOn());
        QCOMPARE(settings.trackNotice()->cellText(), qtTrId("SETTINGS_TRACK_NOTICE"));
    }

    void localSwitchesPersist_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("autosave") << QStringLiteral("autosave");
        QTest::newRow("wifi") << QStringLiteral("wifi");
        QTest::newRow("track notice") << QStringLiteral("tracknotice");
    }

    // Each tap flips the stored value at once, without the server, and the row follows.
    void localSwitchesPersist()
    {
        QFETCH(QString, key);
        prefs().setBool(key, false);
        SettingsController settings;
        settings.update();
        SettingObject *row = key == QLatin1String("autosave") ? settings.autosave()
                             : key == QLatin1String("wifi")   ? settings.onlyWiFi()
                                                              : settings.trackNotice();
        QSignalSpy changed(row, &SettingObject::isEnabledChanged);
        m_demo.clearRequestLog();

        row->activate();
        QVERIFY(row->isEnabled());
        QVERIFY(storedOnDisk(key));
        row->activate();
        QVERIFY(!row->isEnabled());
        QVERIFY(!storedOnDisk(key));
        QCOMPARE(changed.count(), 2);
        QVERIFY(m_demo.requestLog().isEmpty());
        QVERIFY(!settings.broadcast()->isButton()); // the other rows untouched
    }

    // update() shows what the preferences hold, also when they changed behind the screen.
    void updateReadsThePreferences()
    {
        SettingsController settings;
        prefs().setBool(QStringLiteral("autosave"), true);
        prefs().setBool(QStringLiteral("wifi"), false);
        prefs().setBool(QStringLiteral("vkbroadcast"), true);
        settings.update();
        QVERIFY(settings.autosave()->isEnabled());
        QVERIFY(!settings.onlyWiFi()->isEnabled());
        QVERIFY(settings.broadcast()->isEnabled());
        prefs().setBool(QStringLiteral("autosave"), false);
        settings.update();
        QVERIFY(!settings.autosave()->isEnabled());
    }

    // The request asks for the opposite of what the row shows; the row and the preference then
    // hold what the server answered, which is also what the server keeps.
    void broadcastFollowsTheServer()
    {
        m_demo.server().setBroadcast(false);
        prefs().setBool(QStringLiteral("vkbroadcast"), false);
        SettingsController settings;
        settings.update();
        m_demo.clearRequestLog();

        settings.broadcast()->activate();
        QVERIFY(!settings.broadcast()->isEnabled()); // nothing changes before the answer
        QTRY_VERIFY(settings.broadcast()->isEnabled());
        QVERIFY(!settings.broadcastPending());
        QVERIFY(storedOnDisk(QStringLiteral("vkbroadcast")));
        QVERIFY(m_demo.server().broadcast());

        tapBroadcast(settings);
        QVERIFY(!settings.broadcast()->isEnabled());
        QVERIFY(!storedOnDisk(QStringLiteral("vkbroadcast")));
        QVERIFY(!m_demo.server().broadcast());

        const auto calls = m_demo.apiCalls(QStringLiteral("audio.setBroadcast"));
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.at(0).params.value(0),
                 (QPair<QString, QString>{QStringLiteral("enabled"), QStringLiteral("1")}));
        QCOMPARE(calls.at(1).params.value(0),
                 (QPair<QString, QString>{QStringLiteral("enabled"), QStringLiteral("0")}));
    }

    void broadcastFailureKeepsTheSwitch_data()
    {
        QTest::addColumn<demo::DemoFaults>("faults");
        QTest::addColumn<QString>("applied");
        QTest::newRow("API error") << demo::DemoFaults{.apiErrorCount = 1, .apiErrorCode = 6}
                                   << QStringLiteral("api-error");
        QTest::newRow("not JSON") << demo::DemoFaults{.nonJsonCount = 1}
                                  << QStringLiteral("non-json");
        QTest::newRow("connection dropped")
            << demo::DemoFaults{.dropCount = -1} << QStringLiteral("drop");
    }

    // The server did not change, so neither does the switch: it stays on, as the server is.
    void broadcastFailureKeepsTheSwitch()
    {
        QFETCH(demo::DemoFaults, faults);
        QFETCH(QString, applied);
        m_demo.server().setBroadcast(true);
        prefs().setBool(QStringLiteral("vkbroadcast"), true);
        SettingsController settings;
        settings.update();
        QSignalSpy changed(settings.broadcast(), &SettingObject::isEnabledChanged);
        m_demo.clearRequestLog();
        m_demo.setFaults(faults);

        tapBroadcast(settings);
        QStringList log;
        for (const demo::RequestRecord &r : m_demo.requestLog())
            log << QStringLiteral("%1 %2 [%3]").arg(r.path).arg(r.status).arg(r.faults);
        // Every attempt met the fault (the network layer sends a dropped GET once more).
        QVERIFY(!log.isEmpty());
        for (const QString &line : log) {
            QVERIFY2(line.startsWith(QStringLiteral("/method/audio.setBroadcast")) &&
                         line.contains(applied),
                     qPrintable(log.join(QLatin1Char(';'))));
        }
        QVERIFY(settings.broadcast()->isEnabled());
        QVERIFY(storedOnDisk(QStringLiteral("vkbroadcast")));
        QVERIFY(m_demo.server().broadcast());
        QCOMPARE(changed.count(), 0);

        // The next tap, with the server answering again, still works.
        m_demo.resetFaults();
        tapBroadcast(settings);
        QVERIFY(!settings.broadcast()->isEnabled());
        QVERIFY(!m_demo.server().broadcast());
    }

    void broadcastFromReply_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("expected"); // -1: no state
        QTest::newRow("on") << QByteArray(R"({"response":{"enabled":1}})") << 1;
        QTest::newRow("off") << QByteArray(R"({"response":{"enabled":0}})") << 0;
        QTest::newRow("boolean") << QByteArray(R"({"response":{"enabled":true}})") << 1;
        QTest::newRow("text") << QByteArray(R"({"response":{"enabled":"0"}})") << 0;
        QTest::newRow("API error")
            << QByteArray(R"({"error":{"error_code":6,"error_msg":"Too many"}})") << -1;
        QTest::newRow("no field") << QByteArray(R"({"response":{}})") << -1;
        QTest::newRow("response not an object") << QByteArray(R"({"response":1})") << -1;
        QTest::newRow("html") << QByteArray("<html>502</html>") << -1;
        QTest::newRow("empty") << QByteArray() << -1;
        QTest::newRow("truncated") << QByteArray(R"({"response":{"enabled":1)") << -1;
        QTest::newRow("invalid UTF-8") << QByteArray("{\"response\":{\"x\":\"\xff\"}}") << -1;
        QTest::newRow("100000 nested arrays")
            << QByteArray(100000, '[') + QByteArray(100000, ']') << -1;
        QTest::newRow("null") << QByteArray(R"({"response":{"enabled":null}})") << -1;
        QTest::newRow("an array") << QByteArray(R"({"response":{"enabled":[1]}})") << -1;
        QTest::newRow("an object") << QByteArray(R"({"response":{"enabled":{"on":1}}})") << -1;
        QTest::newRow("text not a number") << QByteArray(R"({"response":{"enabled":"yes"}})") << -1;
        QTest::newRow("text beyond 64 bits")
            << QByteArray(R"({"response":{"enabled":"99999999999999999999999"}})") << -1;
        QTest::newRow("number beyond 64 bits")
            << QByteArray(R"({"response":{"enabled":99999999999999999999999}})") << 1;
        QTest::newRow("number beyond double")
            << QByteArray(R"({"response":{"enabled":1e400}})") << -1;
    }

    void broadcastFromReply()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, expected);
        const std::optional<bool> state = SettingsController::broadcastFromReply(body);
        QCOMPARE(state.has_value() ? int(*state) : -1, expected);
    }

    void aboutOpensTheCommunityPage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("opened");
        QTest::newRow("http") << QStringLiteral("http://127.0.0.1:9/club42") << true;
        QTest::newRow("https") << QStringLiteral("https://vk.com/tunebox") << true;
        QTest::newRow("a local file is no web page")
            << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("no address") << QString() << false;
    }

    void aboutOpensTheCommunityPage()
    {
        QFETCH(QString, page);
        QFETCH(bool, opened);
        const Config saved = Config::current();
        Config config = saved;
        config.communityPage = page;
        Config::setCurrent(config);

        SettingsController settings;
        QList<QUrl> asked;
        settings.setUrlOpener([&asked](const QUrl &url) {
            asked << url;
            return true;
        });
        qobject_cast<SettingObject *>(settings.buttons().at(0))->activate();
        Config::setCurrent(saved);
        QCOMPARE(asked, opened ? QList<QUrl>{QUrl(page)} : QList<QUrl>{});
    }

    void backPopsOnlyItself()
    {
        ViewController root;
        NavigationController navigation(&root);
        SettingsController settings;
        ViewController above;
        navigation.pushViewController(&settings, false);
        navigation.pushViewController(&above, false);
        settings.back(); // not on top: nothing
        QCOMPARE(navigation.depth(), 3);
        navigation.popViewControllerAnimated(false);
        settings.back();
        QCOMPARE(navigation.viewControllers(), QList<ViewController *>{&root});
    }

    // Last: it signs the user out. Only a confirmation that was asked for signs out, through the
    // application delegate, which then shows the sign-in screen.
    void signOutAsksFirst()
    {
        auto *main = new RecordingMainScreen;
        AppDelegate &app = AppDelegate::instance();
        app.setMainViewControllerFactory([main] { return main; });
        app.applicationDidFinishLaunching();
        QCOMPARE(app.navigationController()->viewControllers(), QList<ViewController *>{main});
        QSignalSpy signedOut(&app, &AppDelegate::signedOut);

        SettingsController settings;
        app.navigationController()->pushViewController(&settings, false);
        QSignalSpy asked(&settings, &SettingsController::logoutConfirmationRequested);
        SettingObject *button = qobject_cast<SettingObject *>(settings.buttons().at(1));

        settings.alertView(1); // an answer nobody asked for
        button->activate();
        QCOMPARE(asked.count(), 1);
        settings.alertView(0); // cancel
        settings.alertView(1); // the question was answered already
        QCoreApplication::sendPostedEvents();
        QCOMPARE(signedOut.count(), 0);
        QCOMPARE(main->stops, 0);
        QCOMPARE(app.navigationController()->depth(), 2);
        QVERIFY(UserLogic::instance().isAuth());

        button->activate();
        QCOMPARE(asked.count(), 2);
        settings.alertView(1);
        QTRY_COMPARE(signedOut.count(), 1);
        QCOMPARE(main->stops, 1);
        QCOMPARE(app.navigationController()->viewControllers(),
                 QList<ViewController *>{app.returnOrCreateAuthViewController()});
    }
};

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("TUNEBOX_HOME", home.path().toUtf8());
    QGuiApplication app(argc, argv);
    SettingsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settings.moc"
