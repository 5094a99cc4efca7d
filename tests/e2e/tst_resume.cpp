// Resuming where the last run left off: real runs of the app, one after another, over the same
// home against the demo server. This process drives them (and stands for the time in between:
// a broken record, a download gone, a sign-out); each run is this program again in a phase.

#include "app/AppDelegate.h"
#include "app/Launcher.h"
#include "catalogue/AudioLogic.h"
#include "platform/Config.h"
#include "platform/LaunchWork.h"
#include "platform/Preferences.h"
#include "playback/AudioPlayer.h"
#include "playback/MediaPlayer.h"
#include "playback/Mpris.h"
#include "playback/NowPlaying.h"
#include "session/UserLogic.h"
#include "ui/FullListTableView.h"
#include "ui/MainViewController.h"
#include "ui/NavigationController.h"
#include "ui/PlayerView.h"

#include "demoserver/DemoServer.h"

#include "E2eSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace tunebox;

namespace {

const QString kPhase = QStringLiteral("TUNEBOX_E2E_PHASE");

MainViewController *mainScreen()
{
    return qobject_cast<MainViewController *>(
        AppDelegate::instance().returnOrCreateMainViewController());
}

double enginePosition()
{
    return mainScreen()->player()->player()->currentTime().seconds();
}

// A launch as the app does it, over the home in TUNEBOX_HOME.
std::unique_ptr<QQmlApplicationEngine> launch()
{
    Config::setCurrent(Config::load({}));
    MainViewController::setRegionGateForTesting(1);
    auto engine = std::make_unique<QQmlApplicationEngine>();
    if (!launchShell(*engine)) {
        return nullptr;
    }
    return engine;
}

} // namespace

// A run that plays a track from a position and quits while it plays.
class PlayRun : public QObject
{
    Q_OBJECT
    std::unique_ptr<QQmlApplicationEngine> m_engine;

private slots:
    void playsAndQuitsWhilePlaying()
    {
        m_engine = launch();
        QVERIFY(m_engine);
        MainViewController *main = mainScreen();
        QTRY_VERIFY_WITH_TIMEOUT(main->fullList()->count() >= 10, 20000);
        AudioPtr chosen;
        for (int row = 2; row < main->fullList()->count() && !chosen; ++row) {
            const AudioPtr audio = main->fullList()->logic()->findAudioByRow(row);
            if (audio && audio->duration() >= 40) {
                chosen = audio;
            }
        }
        QVERIFY(chosen);
        main->tableDidPlay(chosen);
        QTRY_VERIFY_WITH_TIMEOUT(main->player()->isPlay() && main->player()->audio() == chosen,
                                 15000);
        QTRY_VERIFY(!std::isnan(main->player()->loadedDuration()));
        main->player()->seekToPosition(20);
        QTRY_VERIFY_WITH_TIMEOUT(enginePosition() >= 20, 5000);
        // While it plays the record follows, so that a crash loses little.
        Preferences &store = Preferences::standard();
        QTRY_VERIFY_WITH_TIMEOUT(
            store.objectForKey(QStringLiteral("resume/position")).toDouble() >= 20, 8000);
        QCOMPARE(store.integerForKey(QStringLiteral("resume/aid")), chosen->aid());
        QVERIFY(!store.contains(QStringLiteral("resume/url")));
        QTRY_VERIFY_WITH_TIMEOUT(enginePosition() >= 22, 5000);
        QVERIFY(main->player()->isPlay());
        std::printf("RESUME_KEY %s %d %.3f %s\n", qPrintable(chosen->key()),
                    main->fullList()->logic()->findRowIndex(*chosen), enginePosition(),
                    qPrintable(chosen->title()));
        std::fflush(stdout);
        // The quit follows at once (main()): its record has the position of then.
    }
};

// A run that finds the kept track, looks at it, and plays it on.
class ResumeRun : public QObject
{
    Q_OBJECT
    std::unique_ptr<QQmlApplicationEngine> m_engine;

private slots:
    void showsTheKeptTrackPausedAndPlaysItOn()
    {
        const double kept = qEnvironmentVariable("TUNEBOX_E2E_POSITION").toDouble();
        const QString key = qEnvironmentVariable("TUNEBOX_E2E_KEY");
        const int row = qEnvironmentVariableIntValue("TUNEBOX_E2E_ROW");
        QVERIFY(kept >= 22);
        m_engine = launch();
        QVERIFY(m_engine);
        MainViewController *main = mainScreen();
        PlayerView *panel = main->playerView();
        // Nothing of it before the first frame.
        QVERIFY(LaunchWork::isLaunching());
        QVERIFY(!panel->isShowed());
        QVERIFY(!main->resumeAudio());

        QTRY_VERIFY_WITH_TIMEOUT(panel->isShowed(), 10000);
        QVERIFY(main->resumeAudio());
        QCOMPARE(main->resumeAudio()->key(), key);
        QCOMPARE(panel->currentAudio(), main->resumeAudio());
        QCOMPARE(panel->title(), qEnvironmentVariable("TUNEBOX_E2E_TITLE"));
        QVERIFY(!panel->isPlaying());
        QVERIFY(!main->player()->audio());
        QCOMPARE(panel->timeLost(), PlayerView::timerText(int(kept), QString()));
        QVERIFY(panel->progress() > 0 && panel->progress() < 1);
        // Its row is selected once the list has it.
        QTRY_VERIFY_WITH_TIMEOUT(main->fullList()->count() > row, 20000);
        QTRY_COMPARE(main->fullList()->selectedRow(), row);
        auto *window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().value(0));
        QVERIFY(window);
        QVERIFY(testsupport::saveScreenshot(window, QStringLiteral("resume-panel")));

        // Play, resolved as any track, goes on from the kept position (far sooner than
        // playing there from the start could).
        const QString press = qEnvironmentVariable("TUNEBOX_E2E_PRESS");
        if (press == QLatin1String("mpris")) {
            QDBusConnection client = QDBusConnection::connectToBus(
                QDBusConnection::SessionBus, QStringLiteral("e2e-resume-client"));
            QVERIFY(client.isConnected());
            QVERIFY(NowPlaying::defaultCenter());
            QDBusMessage message = QDBusMessage::createMethodCall(
                NowPlaying::defaultCenter()->busName(), QString::fromLatin1(MprisObjectPath),
                QString::fromLatin1(MprisPlayerInterface), QStringLiteral("PlayPause"));
            QDBusPendingCallWatcher watcher(client.asyncCall(message));
            QVERIFY(QTest::qWaitFor([&] { return watcher.isFinished(); }, 10000));
            QCOMPARE(watcher.reply().type(), QDBusMessage::ReplyMessage);
        } else {
            QCOMPARE(press, QStringLiteral("button"));
            panel->handleSingleTap();
        }
        QTRY_VERIFY_WITH_TIMEOUT(main->player()->isPlay(), 15000);
        QCOMPARE(main->player()->audio()->key(), key);
        QTRY_VERIFY_WITH_TIMEOUT(enginePosition() >= kept, 8000);
        QVERIFY(!main->resumeAudio());
        QTRY_VERIFY(panel->isPlaying());
        QCOMPARE(main->fullList()->selectedRow(), row);
    }
};

// A run that finds nothing to resume: the panel stays away.
class NothingRun : public QObject
{
    Q_OBJECT
    std::unique_ptr<QQmlApplicationEngine> m_engine;

private slots:
    void showsNoPanel()
    {
        m_engine = launch();
        QVERIFY(m_engine);
        MainViewController *main = mainScreen();
        QTRY_VERIFY_WITH_TIMEOUT(!LaunchWork::isLaunching(), 10000);
        QCoreApplication::processEvents();
        QVERIFY(!main->resumeAudio());
        QVERIFY(!main->playerView()->isShowed());
        QVERIFY(!main->playerView()->currentAudio());
        QVERIFY(!main->player()->audio());
    }
};

class ResumeTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<demo::DemoServer> m_server;
    QString m_key;
    int m_row = -1;
    QString m_title;

    // Runs this program in a phase over the same home; its output, or a failure.
    QByteArray run(const QString &phase, const QMap<QString, QString> &extra = {})
    {
        Preferences::standard().synchronize();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kPhase, phase);
        env.insert(QStringLiteral("TUNEBOX_API_BASE"), m_server->baseUrl());
        env.insert(QStringLiteral("TUNEBOX_OAUTH_BASE"), m_server->baseUrl());
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            env.insert(it.key(), it.value());
        }
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        const bool finished = child.waitForFinished(120000);
        const QByteArray output = child.readAll();
        if (!finished || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            qWarning("%s", output.constData());
            return {};
        }
        Preferences::standard().synchronize();
        return output;
    }
    Preferences &store() { return Preferences::standard(); }
    void keep(const QString &key, const QVariant &value)
    {
        store().setObject(QStringLiteral("resume/") + key, value);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("TUNEBOX_HOME", m_home.path().toUtf8());
        demo::DemoOptions options;
        options.maxDurationSeconds = 90;
        m_server = testsupport::startSignedInDemo(options);
        QVERIFY(m_server);
    }

    void aQuitKeepsThePlayingTrackAndPosition()
    {
        const QByteArray output = run(QStringLiteral("play"));
        QVERIFY(!output.isEmpty());
        const int at = output.indexOf("RESUME_KEY ");
        QVERIFY(at >= 0);
        const QString line =
            QString::fromUtf8(output.mid(at + 11, output.indexOf('\n', at) - at - 11));
        m_key = line.section(QLatin1Char(' '), 0, 0);
        m_row = line.section(QLatin1Char(' '), 1, 1).toInt();
        const double lastSeen = line.section(QLatin1Char(' '), 2, 2).toDouble();
        m_title = line.section(QLatin1Char(' '), 3);
        QVERIFY(m_row >= 2);
        QCOMPARE(QStringLiteral("%1_%2")
                     .arg(store().integerForKey(QStringLiteral("resume/owner_id")))
                     .arg(store().integerForKey(QStringLiteral("resume/aid"))),
                 m_key);
        // Written at the quit: at least the last position the run saw playing.
        QVERIFY(lastSeen >= 22);
        const double kept = store().objectForKey(QStringLiteral("resume/position")).toDouble();
        QVERIFY2(kept >= lastSeen, qPrintable(QStringLiteral("%1 < %2").arg(kept).arg(lastSeen)));
        QCOMPARE(store().integerForKey(QStringLiteral("resume/section")),
                 int(MainViewController::SectionAll));
    }

    // Each run quits while playing on: the next one finds the later position.
    void theNextStartShowsItPausedAndPlaysOnFromThere_data()
    {
        QTest::addColumn<QString>("press");
        QTest::newRow("panel button") << QStringLiteral("button");
        QTest::newRow("media controls") << QStringLiteral("mpris");
    }
    void theNextStartShowsItPausedAndPlaysOnFromThere()
    {
        QFETCH(QString, press);
        QVERIFY(!m_key.isEmpty());
        const double kept = store().objectForKey(QStringLiteral("resume/position")).toDouble();
        QVERIFY(!run(QStringLiteral("resume"),
                     {{QStringLiteral("TUNEBOX_E2E_POSITION"), QString::number(kept)},
                      {QStringLiteral("TUNEBOX_E2E_KEY"), m_key},
                      {QStringLiteral("TUNEBOX_E2E_ROW"), QString::number(m_row)},
                      {QStringLiteral("TUNEBOX_E2E_TITLE"), m_title},
                      {QStringLiteral("TUNEBOX_E2E_PRESS"), press}})
                     .isEmpty());
    }

    // Records the next start must not show; each is left as it is or dropped, never shown.
    void recordsNotRestored_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("position not a number") << "position" << QVariant(QStringLiteral("soon"));
        QTest::newRow("negative position") << "position" << QVariant(-3.0);
        QTest::newRow("no such section") << "section" << QVariant(9);
        QTest::newRow("aid not a number") << "aid" << QVariant(QStringLiteral("x1"));
        // A download deleted meanwhile (no stored track, no remote row before the network).
        QTest::newRow("download gone")
            << "section" << QVariant(int(MainViewController::SectionDownloads));
    }
    void recordsNotRestored()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        QVERIFY(!m_key.isEmpty());
        for (const QString &name : {QStringLiteral("owner_id"), QStringLiteral("duration"),
                                    QStringLiteral("artist"), QStringLiteral("title")}) {
            QVERIFY(store().contains(QStringLiteral("resume/") + name));
        }
        keep(QStringLiteral("position"), 30.0);
        keep(QStringLiteral("section"), int(MainViewController::SectionAll));
        keep(QStringLiteral("aid"), m_key.section(QLatin1Char('_'), 1).toInt());
        keep(field, value);
        if (QTest::currentDataTag() == QLatin1String("download gone")) {
            keep(QStringLiteral("aid"), 987654321); // on no list of the server either
        }
        QVERIFY(!run(QStringLiteral("nothing")).isEmpty());
        if (QTest::currentDataTag() == QLatin1String("download gone")) {
            QVERIFY(!store().contains(QStringLiteral("resume/aid")));
        }
    }

    void signingOutForgetsIt()
    {
        keep(QStringLiteral("owner_id"), m_key.section(QLatin1Char('_'), 0, 0).toInt());
        keep(QStringLiteral("duration"), 60);
        keep(QStringLiteral("artist"), QStringLiteral("Artist"));
        keep(QStringLiteral("title"), m_title);
        keep(QStringLiteral("position"), 30.0);
        keep(QStringLiteral("section"), int(MainViewController::SectionAll));
        keep(QStringLiteral("aid"), m_key.section(QLatin1Char('_'), 1).toInt());
        store().synchronize();
        UserLogic::instance().logout();
        for (const QString &key : UserLogic::resumeKeys()) {
            QVERIFY2(!store().contains(key), qPrintable(key));
        }
        // Signed in again, nothing comes back.
        const demo::DemoSession session = m_server->grantSession();
        UserLogic::instance().createUserWithToken(session.access_token, session.secret,
                                                  session.user_id);
        QVERIFY(!run(QStringLiteral("nothing")).isEmpty());
    }
};

int main(int argc, char *argv[])
{
    const QString phase = qEnvironmentVariable(qPrintable(kPhase));
    if (phase.isEmpty()) {
        // The driver: no window, no web engine (the sign-out finds none to clear).
        QCoreApplication app(argc, argv);
        ResumeTest test;
        return QTest::qExec(&test, argc, argv);
    }
    QGuiApplication app(argc, argv);
    std::unique_ptr<QObject> runner;
    if (phase == QLatin1String("play")) {
        runner = std::make_unique<PlayRun>();
    } else if (phase == QLatin1String("resume")) {
        runner = std::make_unique<ResumeRun>();
    } else {
        runner = std::make_unique<NothingRun>();
    }
    const int failed = QTest::qExec(runner.get(), argc, argv);
    // A quit as the app's: the event loop ends, and the application says it is about to quit.
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    app.exec();
    return failed;
}

#include "tst_resume.moc"
