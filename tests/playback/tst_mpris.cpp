// The MPRIS 2 service as a desktop media widget sees it: a separate client connection on the
// private session bus reads the player's properties and calls its methods, which reach the
// application delegate as remote-control events.

#include "PlaybackTestSupport.h"

#include "app/AppDelegate.h"
#include "app/MainScreenCommands.h"
#include "app/ViewController.h"
#include "platform/Mpris.h"
#include "platform/NowPlaying.h"
#include "playback/AudioPlayer.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTemporaryDir>
#include <QtTest>

using namespace tunebox;

namespace {

class RecordingMainScreen : public ViewController, public MainScreenCommands
{
public:
    void needAudioToPlay(bool byUser) override
    {
        commands << QStringLiteral("needAudioToPlay:%1").arg(byUser);
    }
    void needPrevToPlay(bool byUser) override
    {
        commands << QStringLiteral("needPrevToPlay:%1").arg(byUser);
    }
    void playerDidPlayOrPause() override { commands << QStringLiteral("playerDidPlayOrPause"); }
    void stop() override { commands << QStringLiteral("stop"); }

    QStringList commands;
};

RecordingMainScreen *mainScreen = nullptr;

// The bus hands a nested a{sv} over as a QDBusArgument.
QVariantMap toMap(const QVariant &value)
{
    QVariant v = value;
    if (v.canConvert<QDBusVariant>()) {
        v = v.value<QDBusVariant>().variant();
    }
    if (v.canConvert<QDBusArgument>()) {
        QVariantMap map;
        v.value<QDBusArgument>() >> map;
        return map;
    }
    return v.toMap();
}

} // namespace

class MprisTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QDBusConnection m_client{QString()};
    std::unique_ptr<AudioPlayer> m_player;
    std::shared_ptr<testsupport::RecordingDelegate> m_delegate;
    QList<QVariantMap> m_changes; // PropertiesChanged of the player interface, as received
    QString m_service;            // the bus name the player got

    // Calls a method from the client connection and waits for its answer; the service lives
    // on this thread, so the call must not block it.
    QDBusMessage call(const QString &interface, const QString &method,
                      const QVariantList &args = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            m_service, QString::fromLatin1(MprisObjectPath), interface, method);
        message.setArguments(args);
        QDBusPendingCallWatcher watcher(m_client.asyncCall(message));
        if (!QTest::qWaitFor([&] { return watcher.isFinished(); }, 10000)) {
            return {};
        }
        return watcher.reply();
    }
    QVariant property(const QString &name)
    {
        const QDBusMessage reply =
            call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {QString::fromLatin1(MprisPlayerInterface), name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            qWarning("Get %s failed: %s", qPrintable(name), qPrintable(reply.errorMessage()));
            return {};
        }
        return reply.arguments().constFirst().value<QDBusVariant>().variant();
    }
    void playTrack(const QString &artist, const QString &title)
    {
        m_delegate->reset();
        m_player->playWithUrl(QUrl::fromLocalFile(m_dir.filePath("tone20.mp3")),
                              std::make_shared<Audio>(1, 2, artist, title, 20));
        QTRY_COMPARE(m_delegate->stateEvents(), QStringList{"play"});
    }

private slots:
    void onPropertiesChanged(const QString &interface, const QVariantMap &changed,
                             const QStringList &)
    {
        if (interface == QLatin1String(MprisPlayerInterface)) {
            m_changes << changed;
        }
    }

    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(testsupport::makeMp3(m_dir.filePath("tone20.mp3"), 20.0));
        // As the shell does at start-up: the desktop's commands go to the application delegate.
        NowPlaying::setRemoteControlHandler([](int type, int subtype) {
            AppDelegate::instance().remoteControlReceivedWithEvent(type, subtype);
        });
        AppDelegate::instance().setMainViewControllerFactory([] {
            mainScreen = new RecordingMainScreen;
            return mainScreen;
        });

        m_player = std::make_unique<AudioPlayer>();
        m_delegate = std::make_shared<testsupport::RecordingDelegate>();
        m_player->setDelegate(m_delegate);

        // Other tests on the same bus may hold the plain name; talk to the name this one got.
        QVERIFY(NowPlaying::defaultCenter());
        m_service = NowPlaying::defaultCenter()->busName();
        QVERIFY(m_service.startsWith(QLatin1String(MprisServiceName)));

        m_client = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                 QStringLiteral("mpris-test-client"));
        QVERIFY2(m_client.isConnected(), "no session bus: run under dbus-run-session");
        QVERIFY(m_client.connect(m_service, QString::fromLatin1(MprisObjectPath),
                                 QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("PropertiesChanged"), this,
                                 SLOT(onPropertiesChanged(QString, QVariantMap, QStringList))));
        playTrack(QStringLiteral("Adele"), QStringLiteral("Hello"));
    }

    void cleanupTestCase()
    {
        m_player.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("mpris-test-client"));
    }

    void theServiceIsAnMprisPlayer()
    {
        const QDBusMessage reply =
            call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"),
                 {QStringLiteral("org.mpris.MediaPlayer2")});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        const QVariantMap root = toMap(reply.arguments().value(0));
        QCOMPARE(root.value("Identity").toString(), QStringLiteral("Tunebox"));
        QCOMPARE(root.value("CanQuit").toBool(), false);
        QCOMPARE(root.value("HasTrackList").toBool(), false);
        QCOMPARE(property("CanGoNext").toBool(), true);
        QCOMPARE(property("CanGoPrevious").toBool(), true);
        QCOMPARE(property("CanControl").toBool(), true);
    }

    void metadataNamesTheTrackItsLengthArtistAndTitle()
    {
        const QVariantMap metadata = toMap(property(QStringLiteral("Metadata")));
        QCOMPARE(metadata.keys(),
                 (QStringList{"mpris:length", "mpris:trackid", "xesam:artist", "xesam:title"}));
        QCOMPARE(metadata.value("mpris:trackid").value<QDBusObjectPath>().path(),
                 QStringLiteral("/org/tunebox/track/t2_1"));
        QCOMPARE(metadata.value("mpris:length").toLongLong(), 20000000LL);
        QCOMPARE(metadata.value("xesam:artist").toStringList(), QStringList{"Adele"});
        QCOMPARE(metadata.value("xesam:title").toString(), QStringLiteral("Hello"));
        QCOMPARE(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
    }

    void aNewTrackIsAnnounced()
    {
        m_changes.clear();
        playTrack(QString::fromUtf8("Кино"), QString::fromUtf8("Группа крови"));
        QTRY_VERIFY(std::any_of(m_changes.cbegin(), m_changes.cend(),
                                [](const QVariantMap &c) { return c.contains("Metadata"); }));
        for (const QVariantMap &change : std::as_const(m_changes)) {
            if (change.contains("Metadata")) {
                const QVariantMap metadata = toMap(change.value("Metadata"));
                QCOMPARE(metadata.value("mpris:trackid").value<QDBusObjectPath>().path(),
                         QStringLiteral("/org/tunebox/track/t2_1"));
                QCOMPARE(metadata.value("xesam:artist").toStringList(),
                         QStringList{QString::fromUtf8("Кино")});
                QCOMPARE(metadata.value("xesam:title").toString(),
                         QString::fromUtf8("Группа крови"));
            }
        }
        const QVariantMap metadata = toMap(property(QStringLiteral("Metadata")));
        QCOMPARE(metadata.value("xesam:title").toString(), QString::fromUtf8("Группа крови"));
    }

    void positionAnswersTheElapsedTime()
    {
        const qlonglong first = property(QStringLiteral("Position")).toLongLong();
        QVERIFY(first >= 0);
        QTRY_VERIFY(property(QStringLiteral("Position")).toLongLong() >= first + 500000);
        QVERIFY(property(QStringLiteral("Position")).toLongLong() <= 20000000);
    }

    void aTrackIdOfANegativeOwnerIsAValidPath()
    {
        QVariantMap info{{NowPlaying::TrackKey, QStringLiteral("-15_77")}};
        const QVariantMap metadata = MprisPlayerAdaptor::metadataFor(info);
        QCOMPARE(metadata.value("mpris:trackid").value<QDBusObjectPath>().path(),
                 QStringLiteral("/org/tunebox/track/tm15_77"));
        QVERIFY(!metadata.contains("mpris:length")); // unknown length is left out
        QCOMPARE(MprisPlayerAdaptor::metadataFor({})
                     .value("mpris:trackid")
                     .value<QDBusObjectPath>()
                     .path(),
                 QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    }

    void thePlaybackStatusFollowsTheEngine()
    {
        m_changes.clear();
        m_player->pause();
        QTRY_VERIFY(m_changes.contains(QVariantMap{{"PlaybackStatus", "Paused"}}));
        QCOMPARE(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
        m_player->play();
        QCOMPARE(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
        // Pausing leaves the track shown.
        QCOMPARE(toMap(property(QStringLiteral("Metadata"))).value("xesam:title").toString(),
                 QString::fromUtf8("Группа крови"));
    }

    void methodsBecomeRemoteControlEvents_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QStringList>("commands");
        const QStringList toggle{"playerDidPlayOrPause"};
        QTest::newRow("PlayPause toggles") << "PlayPause" << QVariantList{} << false << toggle;
        QTest::newRow("Next asks for the next track as the user")
            << "Next" << QVariantList{} << false << QStringList{"needAudioToPlay:1"};
        QTest::newRow("Previous asks for the previous track as the user")
            << "Previous" << QVariantList{} << false << QStringList{"needPrevToPlay:1"};
        QTest::newRow("Play while paused toggles") << "Play" << QVariantList{} << true << toggle;
        QTest::newRow("Play while playing changes nothing")
            << "Play" << QVariantList{} << false << QStringList{};
        QTest::newRow("Pause while playing toggles")
            << "Pause" << QVariantList{} << false << toggle;
        QTest::newRow("Pause while paused changes nothing")
            << "Pause" << QVariantList{} << true << QStringList{};
        QTest::newRow("Stop changes nothing") << "Stop" << QVariantList{} << false << QStringList{};
        QTest::newRow("Seek changes nothing")
            << "Seek" << QVariantList{qlonglong(5000000)} << false << QStringList{};
        QTest::newRow("SetPosition changes nothing")
            << "SetPosition"
            << QVariantList{QVariant::fromValue(QDBusObjectPath("/org/tunebox/track/1")),
                            qlonglong(1000000)}
            << false << QStringList{};
        QTest::newRow("OpenUri opens nothing")
            << "OpenUri" << QVariantList{QStringLiteral("file:///etc/passwd")} << false
            << QStringList{};
    }
    void methodsBecomeRemoteControlEvents()
    {
        QFETCH(QString, method);
        QFETCH(QVariantList, args);
        QFETCH(bool, paused);
        QFETCH(QStringList, commands);
        if (paused) {
            m_player->pause();
        }
        if (mainScreen) {
            mainScreen->commands.clear();
        }
        const QDBusMessage reply = call(QString::fromLatin1(MprisPlayerInterface), method, args);
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        // A toggle after it marks the point by which its own command would have arrived.
        QCOMPARE(
            call(QString::fromLatin1(MprisPlayerInterface), QStringLiteral("PlayPause")).type(),
            QDBusMessage::ReplyMessage);
        QVERIFY(mainScreen);
        QCOMPARE(mainScreen->commands, commands + QStringList{"playerDidPlayOrPause"});
        // The engine itself is only driven through the main screen.
        QCOMPARE(m_player->isPlay(), !paused);
        m_player->play();
    }
};

QTEST_MAIN(MprisTest)
#include "tst_mpris.moc"
