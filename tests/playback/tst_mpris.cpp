// The MPRIS 2 service as a desktop media widget sees it: a separate client connection on the
// private session bus reads the player's properties and calls its methods, which reach the
// application delegate as remote-control events; playerctl, the real client, seeks and sets the
// volume and the loop status of the real engine.

#include "PlaybackTestSupport.h"

#include "app/AppDelegate.h"
#include "playback/AudioPlayer.h"
#include "playback/Mpris.h"
#include "playback/NowPlaying.h"
#include "ui/MainScreenCommands.h"
#include "ui/ViewController.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <gst/gst.h>

#include <cmath>
#include <variant>

using namespace tunebox;

namespace {

// RecordingMainScreen is made by a factory lambda with no captures, so it reaches the engine
// through this global. initTestCase sets it right after creating the player.
AudioPlayer *engine = nullptr;

// Records the commands; the ones that carry a value are also applied to the engine, as the
// main screen does.
class RecordingMainScreen : public ViewController, public MainScreenCommands
{
public:
    // Dispatches on the variant's alternative. A relative seek adds its offset to the current
    // position, and a NaN position (nothing loaded) counts as 0. For example, at 4.2 s an offset
    // of -5 asks the engine for -0.8 s.
    void remoteCommand(const RemoteCommand &command) override
    {
        if (const auto *seek = std::get_if<RemoteSeekBy>(&command)) {
            commands << QStringLiteral("seekBy:%1").arg(seek->offsetSeconds);
            const double now = engine->player()->currentTime().seconds();
            engine->seekToPosition((std::isnan(now) ? 0.0 : now) + seek->offsetSeconds);
        } else if (const auto *position = std::get_if<RemoteSetPosition>(&command)) {
            // Records the track key and seconds as they arrived. For example, a position of
            // 1500000 µs on track path t2_1 shows up as "setPosition:2_1:1.5".
            commands << QStringLiteral("setPosition:%1:%2")
                            .arg(position->trackKey)
                            .arg(position->seconds);
            engine->seekToPosition(position->seconds);
        } else if (const auto *volume = std::get_if<RemoteSetVolume>(&command)) {
            commands << QStringLiteral("setVolume:%1").arg(volume->level);
            engine->setVolume(volume->level);
        } else if (const auto *repeat = std::get_if<RemoteSetRepeat>(&command)) {
            // The bool becomes 1 or 0 in the text, as in "setRepeat:1".
            commands << QStringLiteral("setRepeat:%1").arg(repeat->on);
            NowPlaying::defaultCenter()->setRepeat(repeat->on);
        }
    }
    void needAudioToPlay(bool byUser) override
    {
        commands << QStringLiteral("needAudioToPlay:%1").arg(byUser);
    }
    void needPrevToPlay(bool byUser) override
    {
        commands << QStringLiteral("needPrevToPlay:%1").arg(byUser);
    }
    // Only records the toggle and leaves the engine alone, so the play state seen after a
    // PlayPause is unchanged.
    void playerDidPlayOrPause() override { commands << QStringLiteral("playerDidPlayOrPause"); }
    void stop() override { commands << QStringLiteral("stop"); }

    // Commands in arrival order; the tests clear them before each call they check.
    QStringList commands;
};

// Set when the application delegate first asks its factory for the main view controller; null
// until then.
RecordingMainScreen *mainScreen = nullptr;

// The pipeline keeps its volume in single precision.
bool near(double a, double b)
{
    return std::abs(a - b) < 1e-6;
}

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

// The slots run in order and share one engine, delegate and client connection, so state carries
// over between them. For example, the metadata slot reads the track that initTestCase started, and
// the playback status slot reads the title aNewTrackIsAnnounced set.
class MprisTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Unnamed and unconnected until initTestCase replaces it with a connection of its own, so that
    // the service is reached through the bus the way an outside client reaches it.
    QDBusConnection m_client{QString()};
    std::unique_ptr<AudioPlayer> m_player;
    std::shared_ptr<testsupport::RecordingDelegate> m_delegate;
    QList<QVariantMap> m_changes; // PropertiesChanged of the player interface, as received
    QList<qlonglong> m_seeked;    // Seeked, as received
    QString m_service;            // the bus name the player got

    // Calls a method from the client connection and waits for its answer; the service lives
    // on this thread, so the call must not block it.
    QDBusMessage call(const QString &interface, const QString &method,
                      const QVariantList &args = {})
    {
        // The destination is the bus name this instance got, which may differ from the plain
        // service name. An empty message is returned after 10 s without an answer; its type is not
        // ReplyMessage, so callers that check the type fail.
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
        // A failed Get returns an invalid QVariant, which reads as false or 0, and leaves a
        // warning in the log.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            qWarning("Get %s failed: %s", qPrintable(name), qPrintable(reply.errorMessage()));
            return {};
        }
        // The value arrives wrapped as a D-Bus variant and is unwrapped once here; nested maps
        // still need toMap.
        return reply.arguments().constFirst().value<QDBusVariant>().variant();
    }
    void playTrack(const QString &artist, const QString &title)
    {
        // Clears the delegate's records first, so the wait below sees only this track's state
        // events.
        m_delegate->reset();
        // The tests expect Audio(1, 2, …) to show up as track id t2_1 and track key 2_1.
        m_player->playWithUrl(QUrl::fromLocalFile(m_dir.filePath("tone20.mp3")),
                              std::make_shared<Audio>(1, 2, artist, title, 20));
        QTRY_COMPARE(m_delegate->stateEvents(), QStringList{"play"});
    }

    // Runs playerctl on this player; the service answers on this thread, so nothing blocks.
    QString playerctl(const QStringList &args)
    {
        QProcess process;
        // Drops the service-name prefix except for its last seven characters, the length of
        // "tunebox". If the prefix ends in that word, what remains is the word plus any suffix
        // this instance's bus name carries, which is the name that playerctl's --player expects.
        const QString player = m_service.mid(QString::fromLatin1(MprisServiceName).size() -
                                             QStringLiteral("tunebox").size());
        process.start(QStringLiteral("playerctl"),
                      QStringList{QStringLiteral("--player"), player} + args);
        if (!process.waitForStarted(5000)) {
            qWarning("playerctl did not start: %s", qPrintable(process.errorString()));
            return QStringLiteral("<not started>");
        }
        // Polls with qWaitFor instead of waitForFinished, because blocking this thread would stop
        // the service from answering playerctl. A hung run is killed and reported as a distinct
        // result.
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000)) {
            qWarning("playerctl %s did not finish", qPrintable(args.join(' ')));
            process.kill();
            process.waitForFinished(1000);
            return QStringLiteral("<timed out>");
        }
        if (process.exitCode() != 0) {
            qWarning("playerctl %s: %s", qPrintable(args.join(' ')),
                     process.readAllStandardError().constData());
        }
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    // Needs a current item. The value stays -1 if the property is not read.
    double pipelineVolume()
    {
        gdouble v = -1;
        g_object_get(m_player->player()->currentItem()->pipelineElement(), "volume", &v, nullptr);
        return v;
    }
    // The latest value of a property in the PropertiesChanged received.
    QVariant lastChange(const QString &name) const
    {
        // Searches the newest signal first. A property never changed since the last clear gives an
        // invalid QVariant.
        for (auto it = m_changes.crbegin(); it != m_changes.crend(); ++it) {
            if (it->contains(name)) {
                return it->value(name);
            }
        }
        return {};
    }

private slots:
    void onSeeked(qlonglong position) { m_seeked << position; }

    // Keeps only the player interface's changes; changes to the root interface are dropped.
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
        QVERIFY(testsupport::makeMp3(m_dir.filePath("tone3.mp3"), 3.0));
        // As the shell does at start-up: the desktop's commands go to the application delegate.
        NowPlaying::setRemoteControlHandler([](NowPlaying::RemoteControlEvent event) {
            // Desktop commands travel from NowPlaying through the application delegate, and from
            // there to the recording main screen.
            AppDelegate::instance().remoteControlReceivedWithEvent(event);
        });
        // Registered before the player exists, so the first remote event already finds the
        // recording main screen.
        AppDelegate::instance().setMainViewControllerFactory([] {
            mainScreen = new RecordingMainScreen;
            return mainScreen;
        });

        m_player = std::make_unique<AudioPlayer>();
        engine = m_player.get();
        m_delegate = std::make_shared<testsupport::RecordingDelegate>();
        m_player->setDelegate(m_delegate);

        // Other tests on the same bus may hold the plain name; talk to the name this one got.
        QVERIFY(NowPlaying::defaultCenter());
        // Another instance on the same bus may hold the plain name, so this one's name can carry a
        // suffix.
        m_service = NowPlaying::defaultCenter()->busName();
        QVERIFY(m_service.startsWith(QLatin1String(MprisServiceName)));

        m_client = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                 QStringLiteral("mpris-test-client"));
        QVERIFY2(m_client.isConnected(), "no session bus: run under dbus-run-session");
        // The signal is subscribed to from the client connection. The old-style slot signatures
        // must match the signal's arguments, sa{sv}as for PropertiesChanged and x for Seeked.
        QVERIFY(m_client.connect(m_service, QString::fromLatin1(MprisObjectPath),
                                 QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("PropertiesChanged"), this,
                                 SLOT(onPropertiesChanged(QString, QVariantMap, QStringList))));
        QVERIFY(m_client.connect(m_service, QString::fromLatin1(MprisObjectPath),
                                 QString::fromLatin1(MprisPlayerInterface),
                                 QStringLiteral("Seeked"), this, SLOT(onSeeked(qlonglong))));
        // Nothing loaded yet: nothing to play, pause or seek.
        QCOMPARE(property(QStringLiteral("CanSeek")).toBool(), false);
        QCOMPARE(property(QStringLiteral("CanPlay")).toBool(), false);
        QCOMPARE(property(QStringLiteral("CanPause")).toBool(), false);
        // Leaves a 20 s track playing, which the slots that follow rely on.
        playTrack(QStringLiteral("Adele"), QStringLiteral("Hello"));
    }

    void cleanupTestCase()
    {
        // The player is destroyed first, then the client connection is dropped.
        m_player.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("mpris-test-client"));
    }

    void theServiceIsAnMprisPlayer()
    {
        const QDBusMessage reply =
            call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"),
                 {QStringLiteral("org.mpris.MediaPlayer2")});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        // GetAll answers a{sv}, which arrives as a QDBusArgument, so toMap demarshals it.
        const QVariantMap root = toMap(reply.arguments().value(0));
        QCOMPARE(root.value("Identity").toString(), QStringLiteral("Tunebox"));
        QCOMPARE(root.value("CanQuit").toBool(), false);
        // The installed desktop entry's name (io.github.tunebox.Tunebox.desktop).
        QCOMPARE(root.value("DesktopEntry").toString(),
                 QStringLiteral("io.github.tunebox.Tunebox"));
        QCOMPARE(root.value("HasTrackList").toBool(), false);
        QCOMPARE(property("CanControl").toBool(), true);
        // A track is loaded and its length known.
        QTRY_COMPARE(property("CanSeek").toBool(), true);
        QCOMPARE(property("CanPlay").toBool(), true);
        QCOMPARE(property("CanPause").toBool(), true);
        QCOMPARE(property("Shuffle").toBool(), false);
        // Next and previous follow the list the main screen shows.
        for (bool rows : {true, false}) {
            // Cleared in each round so that lastChange sees only this round's signal. Get reflects
            // the change at once, while the signal arrives later.
            m_changes.clear();
            NowPlaying::Capabilities c = NowPlaying::defaultCenter()->capabilities();
            c.canGoNext = c.canGoPrevious = rows;
            NowPlaying::defaultCenter()->setCapabilities(c);
            QCOMPARE(property("CanGoNext").toBool(), rows);
            QCOMPARE(property("CanGoPrevious").toBool(), rows);
            QTRY_COMPARE(lastChange("CanGoNext"), QVariant(rows));
        }
    }

    void metadataNamesTheTrackItsLengthArtistAndTitle()
    {
        const QVariantMap metadata = toMap(property(QStringLiteral("Metadata")));
        // QVariantMap keeps its keys sorted, so the list is compared in alphabetical order.
        QCOMPARE(metadata.keys(),
                 (QStringList{"mpris:length", "mpris:trackid", "xesam:artist", "xesam:title"}));
        QCOMPARE(metadata.value("mpris:trackid").value<QDBusObjectPath>().path(),
                 QStringLiteral("/org/tunebox/track/t2_1"));
        // Lengths travel in microseconds: 20 s is 20000000.
        QCOMPARE(metadata.value("mpris:length").toLongLong(), 20000000LL);
        // xesam:artist is a list of strings even when there is a single artist.
        QCOMPARE(metadata.value("xesam:artist").toStringList(), QStringList{"Adele"});
        QCOMPARE(metadata.value("xesam:title").toString(), QStringLiteral("Hello"));
        QCOMPARE(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
    }

    void aNewTrackIsAnnounced()
    {
        m_changes.clear();
        // A title with a line break reads as one line, as its row shows it.
        playTrack(QString::fromUtf8("Кино"), QString::fromUtf8("Группа\n крови"));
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
        // Position is in microseconds.
        const qlonglong first = property(QStringLiteral("Position")).toLongLong();
        QVERIFY(first >= 0);
        // At least half a second later, and never past the 20 s length.
        QTRY_VERIFY(property(QStringLiteral("Position")).toLongLong() >= first + 500000);
        QVERIFY(property(QStringLiteral("Position")).toLongLong() <= 20000000);
    }

    void aTrackIdOfANegativeOwnerIsAValidPath()
    {
        // The key's leading minus becomes "m" in the path, because D-Bus object path elements
        // allow only letters, digits and underscores.
        QVariantMap info{{NowPlaying::TrackKey, QStringLiteral("-15_77")}};
        const QVariantMap metadata = MprisPlayerAdaptor::metadataFor(info);
        QCOMPARE(metadata.value("mpris:trackid").value<QDBusObjectPath>().path(),
                 QStringLiteral("/org/tunebox/track/tm15_77"));
        QVERIFY(!metadata.contains("mpris:length")); // unknown length is left out
        // With no track info the id is the MPRIS NoTrack path.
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
        // The whole change map is compared, so pausing must announce PlaybackStatus alone.
        QTRY_VERIFY(m_changes.contains(QVariantMap{{"PlaybackStatus", "Paused"}}));
        QCOMPARE(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
        m_player->play();
        // Read straight after play with no wait: the property answers from the new state at once.
        QCOMPARE(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
        // Pausing leaves the track shown.
        QCOMPARE(toMap(property(QStringLiteral("Metadata"))).value("xesam:title").toString(),
                 QString::fromUtf8("Группа крови"));
    }

    // paused pauses the engine before the call. commands lists what the call alone must produce;
    // the test adds the marker toggle's own command after it.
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
        // Seek's offset is in microseconds, so -5000000 arrives as a 5 s step back.
        QTest::newRow("Seek travels as a typed command")
            << "Seek" << QVariantList{qlonglong(-5000000)} << false << QStringList{"seekBy:-5"};
        QTest::newRow("SetPosition for the current track travels as a typed command")
            << "SetPosition"
            << QVariantList{QVariant::fromValue(QDBusObjectPath("/org/tunebox/track/t2_1")),
                            qlonglong(1500000)}
            << false << QStringList{"setPosition:2_1:1.5"};
        // A position for a track id that is not the current one is dropped before it reaches the
        // main screen.
        QTest::newRow("SetPosition for another track is ignored")
            << "SetPosition"
            << QVariantList{QVariant::fromValue(QDBusObjectPath("/org/tunebox/track/t2_7")),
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
        // The screen exists only after the delegate has built it, so clearing is skipped before
        // then.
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
        // Resumes playback for the next row and the next slot.
        m_player->play();
    }

    void playerctlSeeksTheEngineAndSeekedFollows()
    {
        playTrack(QStringLiteral("Adele"), QStringLiteral("Hello"));
        QTRY_COMPARE(property("CanSeek").toBool(), true);
        struct Step
        {
            QStringList args;
            double expected; // seconds, where the position lands
        };
        // "3+" and "2-" are playerctl's relative offsets from the position it reads. The fourth
        // step starts at 6 s, and going back 50 s clamps to 0.
        const QList<Step> steps = {
            {{"position", "5"}, 5},   // absolute
            {{"position", "3+"}, 8},  // forward
            {{"position", "2-"}, 6},  // back
            {{"position", "50-"}, 0}, // clamped to the start
            {{"position", "12.5"}, 12.5},
        };
        for (const Step &step : steps) {
            m_seeked.clear();
            playerctl(step.args);
            QTRY_VERIFY2(!m_seeked.isEmpty(), qPrintable(step.args.join(' ')));
            // playerctl reads the position before a relative step: the engine moved on by
            // then, so a relative target lies up to a moment later.
            QVERIFY2(
                std::abs(m_seeked.last() / 1e6 - step.expected) < 0.5,
                qPrintable(
                    QStringLiteral("%1: Seeked %2").arg(step.args.join(' ')).arg(m_seeked.last())));
            // The engine reaches the target within a second, and playerctl then reads back the
            // same position.
            QTRY_VERIFY(std::abs(m_player->player()->currentTime().seconds() - step.expected) <
                        1.0);
            const double shown = playerctl({"position"}).toDouble();
            QVERIFY2(std::abs(shown - step.expected) < 1.0, qPrintable(QString::number(shown)));
        }
        // Beyond the end: clamped to the track's length, so the track ends.
        m_seeked.clear();
        m_delegate->reset();
        playerctl({"position", "100+"});
        QTRY_VERIFY(!m_seeked.isEmpty());
        // A target past the 20 s end lands on the loaded duration, rounded to whole microseconds.
        // The track then ends, which the delegate records as "next:no".
        QCOMPARE(m_seeked.last(), qlonglong(std::llround(m_player->loadedDuration() * 1e6)));
        QTRY_VERIFY(m_delegate->stateEvents().contains("next:no"));
        // The panel's scrub (a whole-second seek) is a jump too.
        m_seeked.clear();
        // A scrub seeks to whole seconds, so 3.4 gives a Seeked of 3000000 µs.
        m_player->seekTo(3.4f);
        QTRY_COMPARE(m_seeked, QList<qlonglong>{3000000});
    }

    void aPositionForAnotherTrackMovesNothing()
    {
        playTrack(QStringLiteral("Adele"), QStringLiteral("Hello"));
        m_seeked.clear();
        const QDBusMessage reply = call(
            QString::fromLatin1(MprisPlayerInterface), QStringLiteral("SetPosition"),
            {QVariant::fromValue(QDBusObjectPath("/org/tunebox/track/t9_9")), qlonglong(7000000)});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(
            call(QString::fromLatin1(MprisPlayerInterface), QStringLiteral("PlayPause")).type(),
            QDBusMessage::ReplyMessage); // a later call marks the point of its answer
        // No Seeked arrived, and the engine stayed near the start instead of moving to 7 s.
        QVERIFY(m_seeked.isEmpty());
        // The marker PlayPause paused the engine; the play below resumes it.
        QVERIFY(m_player->player()->currentTime().seconds() < 5);
        m_player->play();
    }

    void playerctlSetsTheVolumeOnTheCubicScale()
    {
        playTrack(QStringLiteral("Adele"), QStringLiteral("Hello"));
        m_changes.clear();
        playerctl({"volume", "0.5"});
        QTRY_COMPARE(m_player->volume(), 0.5);
        // MPRIS volume is cubed for the pipeline: 0.5³ = 0.125.
        QVERIFY(near(pipelineVolume(), 0.125)); // the cube: linear for the pipeline
        QTRY_COMPARE(lastChange("Volume").toDouble(), 0.5);
        QCOMPARE(playerctl({"volume"}).toDouble(), 0.5);
        // Beyond the ends: clamped.
        playerctl({"volume", "1.7"});
        // 1.7 clamps to 1.0.
        QTRY_COMPARE(m_player->volume(), 1.0);
        // A change from outside (the mixer sets the pipeline's volume): the engine and the
        // media controls follow, on the same scale.
        m_changes.clear();
        QSignalSpy engineHeard(m_player.get(), &AudioPlayer::volumeChanged);
        // Setting the pipeline property directly stands for a change made by the mixer. 0.064 is
        // 0.4 cubed, so the engine and MPRIS should both read 0.4, with exactly one volumeChanged.
        g_object_set(m_player->player()->currentItem()->pipelineElement(), "volume", 0.064,
                     nullptr);
        QTRY_VERIFY(near(m_player->volume(), 0.4));
        QCOMPARE(engineHeard.size(), 1);
        QTRY_VERIFY(near(lastChange("Volume").toDouble(), 0.4));
        QVERIFY(near(property("Volume").toDouble(), 0.4));
        // The next track keeps the level.
        playTrack(QStringLiteral("Adele"), QStringLiteral("Hello"));
        // The level the mixer set carries over to the next track's pipeline unchanged.
        QVERIFY(near(pipelineVolume(), 0.064));
        // Restores full volume for the slots that follow.
        m_player->setVolume(1.0);
    }

    void playerctlLoopIsTheRepeatSwitch()
    {
        struct Step
        {
            QString sent;
            QString command;
            QString shown;
        };
        // Track turns repeat on; Playlist and None turn it off. None reads back as Playlist, so
        // only two values ever come back.
        const QList<Step> steps = {{"Track", "setRepeat:1", "Track"},
                                   {"Playlist", "setRepeat:0", "Playlist"},
                                   {"Track", "setRepeat:1", "Track"},
                                   {"None", "setRepeat:0", "Playlist"}};
        for (const Step &step : steps) {
            mainScreen->commands.clear();
            m_changes.clear();
            playerctl({"loop", step.sent});
            QTRY_COMPARE(mainScreen->commands, QStringList{step.command});
            QCOMPARE(playerctl({"loop"}), step.shown);
            QTRY_COMPARE(lastChange("LoopStatus").toString(), step.shown);
        }
        // The switch set elsewhere (the panel) shows here.
        m_changes.clear();
        // The repeat switch set directly on NowPlaying is announced as LoopStatus too.
        NowPlaying::defaultCenter()->setRepeat(true);
        QTRY_COMPARE(lastChange("LoopStatus").toString(), QStringLiteral("Track"));
        NowPlaying::defaultCenter()->setRepeat(false);
        QTRY_COMPARE(lastChange("LoopStatus").toString(), QStringLiteral("Playlist"));
    }

    // A track played on with, without a gap, is announced when it sounds: while the pipeline
    // holds it the desktop still sees the track before; then Metadata changes to it while the
    // status stays Playing all along.
    void aTrackPlayedOnWithIsAnnouncedWhenItSounds()
    {
        // The 3 s file ends soon, so the queued next track is taken within the timeouts below.
        m_player->playWithUrl(
            QUrl::fromLocalFile(m_dir.filePath("tone3.mp3")),
            std::make_shared<Audio>(3, 2, QStringLiteral("Before"), QStringLiteral("First"), 3));
        QTRY_VERIFY(m_player->player()->isAudioFlowing());
        QTRY_COMPARE(toMap(property(QStringLiteral("Metadata"))).value("xesam:title").toString(),
                     QStringLiteral("First"));
        m_changes.clear();
        QSignalSpy taken(m_player.get(), &AudioPlayer::nextTrackTaken);
        QSignalSpy advanced(m_player.get(), &AudioPlayer::trackAdvanced);
        QString titleWhenTaken;
        QObject watch;
        // Records the title NowPlaying shows at the moment the next track is taken; it must still
        // be the first track's.
        connect(m_player.get(), &AudioPlayer::nextTrackTaken, &watch, [&] {
            titleWhenTaken = NowPlaying::defaultCenter()
                                 ->nowPlayingInfo()
                                 .value(NowPlaying::TitleKey)
                                 .toString();
        });
        // The tests expect Audio(4, 2, …) to appear as track id t2_4.
        m_player->setNextTrack(
            QUrl::fromLocalFile(m_dir.filePath("tone3.mp3")),
            std::make_shared<Audio>(4, 2, QStringLiteral("After"), QStringLiteral("Next"), 3));
        QTRY_COMPARE_WITH_TIMEOUT(taken.size(), 1, 10000);
        QCOMPARE(titleWhenTaken, QStringLiteral("First"));
        QTRY_COMPARE_WITH_TIMEOUT(advanced.size(), 1, 10000);
        QTRY_COMPARE(toMap(lastChange(QStringLiteral("Metadata"))).value("xesam:title").toString(),
                     QStringLiteral("Next"));
        const QVariantMap metadata = toMap(property(QStringLiteral("Metadata")));
        QCOMPARE(metadata.value("mpris:trackid").value<QDBusObjectPath>().path(),
                 QStringLiteral("/org/tunebox/track/t2_4"));
        QCOMPARE(metadata.value("xesam:artist").toStringList(), QStringList{"After"});
        // Every PlaybackStatus announced during the switch is Playing, so the desktop never sees a
        // stop between the tracks.
        for (const QVariantMap &change : std::as_const(m_changes)) {
            if (change.contains("PlaybackStatus")) {
                QCOMPARE(change.value("PlaybackStatus").toString(), QStringLiteral("Playing"));
            }
        }
        QCOMPARE(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
    }

    void positionIsNeverAnnounced()
    {
        m_changes.clear();
        playTrack(QStringLiteral("Adele"), QStringLiteral("Hello"));
        // Seeking and playing on move the position while PropertiesChanged signals are being
        // collected.
        m_player->seekTo(2);
        // Two delegate time reports show that time went by while changes could have arrived.
        QTRY_VERIFY(m_delegate->times.size() >= 2); // the position moved on, a second or two
        for (const QVariantMap &change : std::as_const(m_changes)) {
            QVERIFY(!change.contains("Position"));
        }
    }
};

// Qt Test's main runs the slots in declaration order, which the shared state above relies on.
QTEST_MAIN(MprisTest)
#include "tst_mpris.moc"
