// The media back end over real GStreamer pipelines: the "playable" load, playing, pausing,
// seeking, the end of an item, failures, the media role and the sound server's cork requests.

#include "PlaybackTestSupport.h"

#include "platform/AudioSession.h"
#include "playback/MediaPlayer.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <cstdlib>

using namespace tunebox;
using testsupport::TestHttpServer;

namespace {

// Name of the environment variable that switches main into the quit-during-warm-up program instead
// of the tests; its value is the number of milliseconds that program sleeps after starting the
// warm-up.
const char kQuitPhase[] = "TUNEBOX_TEST_QUIT_DURING_WARM_UP";

// Asks with a zero timeout, so it never waits. While a change is still under way it reports the
// pending target, so an asynchronous request counts as reached. For example, pausing a playing
// pipeline leaves current PLAYING and pending PAUSED, and this returns PAUSED.
GstState currentOrPendingState(GstElement *element)
{
    GstState current = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(element, &current, &pending, 0);
    return pending != GST_STATE_VOID_PENDING ? pending : current;
}

// Walks the bin and every bin nested in it, and stops at the first element whose factory name
// equals the one given. That element comes back with an extra reference, which the caller must
// drop; nullptr means no match.
GstElement *findByFactory(GstBin *bin, const char *factory)
{
    GstElement *found = nullptr;
    GstIterator *it = gst_bin_iterate_recurse(bin);
    GValue item = G_VALUE_INIT;
    while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto *element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory *f = gst_element_get_factory(element);
        if (f && qstrcmp(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f)), factory) == 0) {
            found = GST_ELEMENT(gst_object_ref(element));
        }
        // Resetting between items releases the element held for the previous step. The unset after
        // the loop releases the last one.
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

// Global because the listener is a plain function pointer with no captured state. Each cork test
// row clears it before registering.
QList<quint32> receivedStates;
// Has the callback shape that AudioSessionInitialize takes; the first argument (user data) is
// ignored, and each state is appended in arrival order.
void recordingListener(void *, quint32 state)
{
    receivedStates << state;
}

} // namespace

// Slots run in declaration order and share one temporary directory of generated audio and one
// local HTTP server. The first test that plays depends on running before any stream test.
class MediaPlayerTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    TestHttpServer m_http;
    QString m_mp3, m_longMp3, m_wav, m_text;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Turns data-table strings into URLs. A leading "/" is a route on the test HTTP server. A
    // "file:" prefix (mid(5) drops those five characters, so "file:tone3.mp3" becomes the
    // temporary directory's tone3.mp3) is a local file. Anything else is parsed as it stands, so
    // "a.mp3" stays relative and "" stays empty.
    QUrl urlFor(const QString &where) const
    {
        if (where.startsWith(QLatin1Char('/'))) {
            return m_http.url(where);
        }
        if (where.startsWith(QLatin1String("file:"))) {
            return QUrl::fromLocalFile(path(where.mid(5)));
        }
        return QUrl(where);
    }

    // Loads "playable" and waits for the completion; the thread it ran on is returned.
    MediaAssetPtr loadedAsset(const QUrl &url, QThread **completionThread = nullptr)
    {
        // The completion thread is kept in a shared atomic so that a callback arriving after the
        // 20 s timeout still writes to live memory. A timeout returns a null asset, which the
        // callers' QVERIFY turns into a failure.
        MediaAssetPtr asset = MediaAsset::assetWithUrl(url);
        auto done = std::make_shared<std::atomic<QThread *>>(nullptr);
        asset->loadValuesAsynchronouslyForKeys({MediaAsset::PlayableKey},
                                               [done] { *done = QThread::currentThread(); });
        // qWaitFor keeps the event loop running while it polls, so completions that are posted to
        // this thread can still be delivered.
        if (!QTest::qWaitFor([&] { return done->load() != nullptr; }, 20000)) {
            return {};
        }
        if (completionThread) {
            *completionThread = done->load();
        }
        return asset;
    }

private slots:
    // notes.mp3 holds text under an audio extension, and /page.mp3 answers 200 with HTML, so
    // neither the name nor the status code alone can make an item playable. /nothing.mp3 has no
    // route; the tests expect a 404 for it.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_mp3 = path(QStringLiteral("tone3.mp3"));
        m_longMp3 = path(QStringLiteral("tone20.mp3"));
        m_wav = path(QStringLiteral("tone2.wav"));
        m_text = path(QStringLiteral("notes.mp3"));
        QVERIFY(testsupport::makeMp3(m_mp3, 3.0));
        QVERIFY(testsupport::makeMp3(m_longMp3, 20.0));
        QVERIFY(testsupport::makeWav(m_wav, 2.0));
        QFile text(m_text);
        QVERIFY(text.open(QIODevice::WriteOnly));
        // 45 bytes repeated 200 times gives 9000 bytes of plain text.
        text.write(QByteArray("These are not the notes you are looking for.\n").repeated(200));
        text.close();

        m_http.setRoute(QStringLiteral("/ok.mp3"),
                        {200, "audio/mpeg", testsupport::readAll(m_mp3)});
        // The same bytes as /ok.mp3 under a route of its own, so that no other test adds requests
        // to the count theCheckedPipelineIsTheOneThatPlays takes.
        m_http.setRoute(QStringLiteral("/once.mp3"),
                        {200, "audio/mpeg", testsupport::readAll(m_mp3)});
        m_http.setRoute(QStringLiteral("/page.mp3"),
                        {200, "text/html",
                         QByteArray("<html><body><h1>Moved</h1><p>Nothing here.</p></body></html>")
                             .repeated(40)});
        m_http.setRoute(QStringLiteral("/error.mp3"), {500, "text/plain", "internal error"});
    }

    // First of the tests that play: nothing has loaded the HTTP source yet. A file played while
    // the warm-up runs plays as ever; the warm-up loads what a stream needs besides.
    void theWarmUpLoadsTheStreamPluginsBesideAPlayRequest()
    {
        // A plugin can be in the registry without being loaded, so both conditions are checked.
        // The reference returned by the lookup is dropped before the answer is returned.
        auto loaded = [](const char *plugin) {
            GstPlugin *p = gst_registry_find_plugin(gst_registry_get(), plugin);
            const bool isLoaded = p && gst_plugin_is_loaded(p);
            if (p) {
                gst_object_unref(p);
            }
            return isLoaded;
        };
        // Precondition: no earlier slot may have touched an HTTP stream, or soup would already be
        // loaded.
        QVERIFY(!loaded("soup"));
        auto done = std::make_shared<std::atomic<bool>>(false);
        warmUpMediaFramework([done] { *done = true; });
        MediaPlayer player;
        MediaAssetPtr asset = loadedAsset(QUrl::fromLocalFile(m_mp3));
        QVERIFY(asset);
        QCOMPARE(asset->statusOfValueForKey(MediaAsset::PlayableKey),
                 MediaAsset::KeyValueStatusLoaded);
        QSignalSpy flowing(&player, &MediaPlayer::audioStartedFlowing);
        player.replaceCurrentItemWithPlayerItem(MediaPlayerItem::playerItemWithAsset(asset));
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(flowing.count() == 1, 10000);
        // The warm-up gets 20 s of its own, waited for after the file has started to play.
        QTRY_VERIFY_WITH_TIMEOUT(done->load(), 20000);
        QVERIFY(loaded("soup"));
        // Releases the item while the player is still alive.
        player.replaceCurrentItemWithPlayerItem(nullptr);
    }

    // A program quit right after its start ends while the warm-up is still loading plugins and
    // libraries: the end waits for it instead of running the libraries' finalisers under it
    // (which aborted the process now and then). The program below says when it ended first.
    void aQuitDuringTheWarmUpWaitsForIt()
    {
        // The three delays make the program quit at different points of the warm-up.
        for (const int delayMs : {0, 10, 30}) {
            QProcess program;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QLatin1String(kQuitPhase), QString::number(delayMs));
            program.setProcessEnvironment(env);
            program.setProcessChannelMode(QProcess::MergedChannels);
            // Starts this same test binary. main sees the variable set in the environment and runs
            // the short program instead of the tests.
            program.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(program.waitForFinished(60000));
            // Exit code 5 comes from the atexit handler in main and means the process ended before
            // the warm-up finished. The merged output carries its message into the failure text.
            QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
                     program.readAll().constData());
        }
    }

    void mediaTimeRoundsToTheTimescale_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("value");
        QTest::newRow("12.6 up") << 12.6 << qint64(13);
        QTest::newRow("12.4 down") << 12.4 << qint64(12);
        QTest::newRow("half away from zero") << 12.5 << qint64(13);
        QTest::newRow("zero") << 0.0 << qint64(0);
    }
    // With timescale 1 the value is whole seconds, rounded half away from zero, and nanoseconds is
    // value × 10^9. For example, 12.6 becomes 13 and then 13000000000. A NaN input gives an
    // invalid time, and an invalid time reports NaN seconds.
    void mediaTimeRoundsToTheTimescale()
    {
        QFETCH(double, seconds);
        QFETCH(qint64, value);
        const MediaTime t = MediaTime::makeWithSeconds(seconds, 1);
        QVERIFY(t.isValid());
        QCOMPARE(t.value, value);
        QCOMPARE(t.nanoseconds(), value * 1000000000);
        QVERIFY(std::isnan(MediaTime::invalid().seconds()));
        QVERIFY(!MediaTime::makeWithSeconds(std::nan(""), 1).isValid());
    }

    // Each row is a "where" string as read by urlFor. The duration is checked only for the
    // playable rows.
    void playableLoadResolvesFromThePreroll_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("playable");
        QTest::addColumn<double>("duration");
        QTest::newRow("mp3 file") << "file:tone3.mp3" << true << 3.0;
        QTest::newRow("wav file") << "file:tone2.wav" << true << 2.0;
        QTest::newRow("mp3 stream") << "/ok.mp3" << true << 3.0;
        QTest::newRow("missing file") << "file:gone.mp3" << false << 0.0;
        QTest::newRow("text in an mp3 file") << "file:notes.mp3" << false << 0.0;
        QTest::newRow("stream 404") << "/nothing.mp3" << false << 0.0;
        QTest::newRow("stream 500") << "/error.mp3" << false << 0.0;
        QTest::newRow("html page instead of audio") << "/page.mp3" << false << 0.0;
        QTest::newRow("ftp address") << "ftp://127.0.0.1/a.mp3" << false << 0.0;
        QTest::newRow("relative address") << "a.mp3" << false << 0.0;
        QTest::newRow("empty address") << "" << false << 0.0;
    }
    void playableLoadResolvesFromThePreroll()
    {
        QFETCH(QString, where);
        QFETCH(bool, playable);
        QFETCH(double, duration);

        QThread *completionThread = nullptr;
        MediaAssetPtr asset = loadedAsset(urlFor(where), &completionThread);
        QVERIFY2(asset, "the load never completed");
        // The completion runs on another thread, not on the test thread.
        QVERIFY(completionThread != QThread::currentThread());

        QString error;
        const auto status = asset->statusOfValueForKey(MediaAsset::PlayableKey, &error);
        // An item made from a loaded asset takes its status from that load, so no further wait is
        // needed here.
        MediaPlayerItemPtr item = MediaPlayerItem::playerItemWithAsset(asset);
        if (playable) {
            QCOMPARE(status, MediaAsset::KeyValueStatusLoaded);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(item->status(), MediaPlayerItem::StatusReadyToPlay);
            // Prerolled and waiting: the same pipeline goes on to play.
            QCOMPARE(currentOrPendingState(item->pipelineElement()), GST_STATE_PAUSED);
            // An MP3 without a length header tells its length once some frames went by.
            MediaPlayer player;
            // With QTRY the duration is polled for the default five seconds, and it must land
            // within 0.1 s of the table value.
            player.replaceCurrentItemWithPlayerItem(item);
            player.play();
            QTRY_VERIFY2(qAbs(item->duration().seconds() - duration) < 0.1,
                         qPrintable(QString::number(item->duration().seconds())));
        } else {
            QCOMPARE(status, MediaAsset::KeyValueStatusFailed);
            QVERIFY(!error.isEmpty());
            QCOMPARE(item->status(), MediaPlayerItem::StatusFailed);
            // A failed item never learns a length, so its duration stays invalid.
            QVERIFY(!item->duration().isValid());
        }
    }

    void theCheckedPipelineIsTheOneThatPlays()
    {
        // Uses the route that no other test requests, so the request count below covers this test
        // alone.
        MediaAssetPtr asset = loadedAsset(m_http.url(QStringLiteral("/once.mp3")));
        QVERIFY(asset);
        MediaPlayerItemPtr item = MediaPlayerItem::playerItemWithAsset(asset);
        GstElement *checked = item->pipelineElement();
        MediaPlayer player;
        QSignalSpy flowing(&player, &MediaPlayer::audioStartedFlowing);
        player.replaceCurrentItemWithPlayerItem(item);
        player.play();
        QTRY_COMPARE(flowing.size(), 1);
        // The pointer comparison shows that the item kept the pipeline which prerolled during the
        // load.
        QCOMPARE(player.currentItem()->pipelineElement(), checked);
        QVERIFY(player.isAudioFlowing());
        // One HTTP request served both the check and the playing.
        QCOMPARE(m_http.requests().filter(QStringLiteral("/once.mp3")),
                 QStringList{QStringLiteral("/once.mp3")});
    }

    void playPauseSeekAndEnd()
    {
        // An empty player has rate 0 and an invalid current time.
        MediaPlayer player;
        QVERIFY(!player.currentItem());
        QCOMPARE(player.rate(), 0.0);
        QVERIFY(!player.currentTime().isValid());

        QSignalSpy ended(&player, &MediaPlayer::itemDidPlayToEndTime);
        MediaAssetPtr asset = loadedAsset(QUrl::fromLocalFile(m_mp3));
        player.replaceCurrentItemWithPlayerItem(MediaPlayerItem::playerItemWithAsset(asset));
        GstElement *pipeline = player.currentItem()->pipelineElement();
        player.play();
        // play sets the rate at once; only the position below needs waiting for.
        QCOMPARE(player.rate(), 1.0);
        // Passing 0.3 s shows the pipeline really advances, beyond merely accepting the request.
        QTRY_VERIFY(player.currentTime().seconds() > 0.3);

        player.pause();
        QCOMPARE(player.rate(), 0.0);
        // pause takes effect on the pipeline immediately, either as its state or as its pending
        // state.
        QCOMPARE(currentOrPendingState(pipeline), GST_STATE_PAUSED);

        player.seekToTime(MediaTime::makeWithSeconds(2.0, 1));
        QTRY_VERIFY(qAbs(player.currentTime().seconds() - 2.0) < 0.05);
        // A seek while paused leaves the item paused.
        QCOMPARE(player.rate(), 0.0);

        player.play();
        // Playing from 2 s in a 3 s file reaches the end about a second later. The signal carries
        // the raw item pointer, which is compared with the current item.
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended.at(0).at(0).value<MediaPlayerItem *>(), player.currentItem().get());
        QCOMPARE(player.rate(), 0.0);
        // At the end the rate drops to 0 and the position stays near the end instead of jumping
        // back.
        QVERIFY(player.currentTime().seconds() > 2.9);

        // Playing the finished item plays it again from the start.
        player.play();
        QCOMPARE(player.rate(), 1.0);
        QTRY_VERIFY(player.currentTime().seconds() < 2.0 && player.isAudioFlowing());
        QCOMPARE(ended.size(), 1);
        // The second end arrives after a full replay of the 3 s file, so the timeout is 8 s.
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 8000);
    }

    void replacingSilencesTheOldItemAtOnce()
    {
        // The 20 s file is still playing when it gets replaced.
        MediaPlayer player;
        MediaPlayerItemPtr first =
            MediaPlayerItem::playerItemWithAsset(loadedAsset(QUrl::fromLocalFile(m_longMp3)));
        player.replaceCurrentItemWithPlayerItem(first);
        GstElement *old = first->pipelineElement();
        player.play();
        QTRY_VERIFY(player.isAudioFlowing());

        MediaPlayerItemPtr next =
            MediaPlayerItem::playerItemWithAsset(loadedAsset(QUrl::fromLocalFile(m_mp3)));
        // Precondition for the check after the replacement: the old pipeline is really playing.
        QCOMPARE(currentOrPendingState(old), GST_STATE_PLAYING);
        player.replaceCurrentItemWithPlayerItem(next);
        // The old pipeline is paused within the replace call itself, with no event loop turn in
        // between.
        QCOMPARE(currentOrPendingState(old), GST_STATE_PAUSED);
        QCOMPARE(player.rate(), 1.0); // the new item takes over the rate
        QTRY_VERIFY(player.isAudioFlowing());
        QCOMPARE(player.currentItem(), next);

        // Replacing with nullptr empties the player: rate 0 and no valid time.
        player.replaceCurrentItemWithPlayerItem(nullptr);
        QCOMPARE(player.rate(), 0.0);
        QVERIFY(!player.currentTime().isValid());
    }

    void playingAFailedItemReportsTheFailure()
    {
        MediaPlayer player;
        QSignalSpy failed(&player, &MediaPlayer::itemFailedToPlay);
        MediaAssetPtr asset = loadedAsset(m_http.url(QStringLiteral("/nothing.mp3")));
        player.replaceCurrentItemWithPlayerItem(MediaPlayerItem::playerItemWithAsset(asset));
        player.play();
        // A failed item never takes the rate, even right after play.
        QCOMPARE(player.rate(), 0.0);
        QTRY_COMPARE(failed.size(), 1);
        // The second signal argument is the error text, and the test expects it to include the
        // HTTP status.
        QVERIFY2(failed.at(0).at(1).toString().contains(QStringLiteral("404")),
                 qPrintable(failed.at(0).at(1).toString()));
        player.play();
        // Each play of a failed item reports the failure again.
        QTRY_COMPARE(failed.size(), 2);
        QCOMPARE(player.rate(), 0.0);
        QVERIFY(!player.currentTime().isValid());
    }

    void anErrorWhilePlayingStopsTheItem()
    {
        // The stream breaks off after the preroll: a body that is audio at first, then garbage
        // is not an error for the decoder, so break the source itself.
        MediaPlayer player;
        QSignalSpy failed(&player, &MediaPlayer::itemFailedToPlay);
        player.replaceCurrentItemWithPlayerItem(
            MediaPlayerItem::playerItemWithAsset(loadedAsset(QUrl::fromLocalFile(m_longMp3))));
        player.play();
        QTRY_VERIFY(player.isAudioFlowing());
        GstElement *pipeline = player.currentItem()->pipelineElement();
        // Posting a resource read error on the playing pipeline stands for the source failing in
        // the middle of the stream.
        GError *error =
            g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, "the disk went away");
        gst_element_post_message(pipeline,
                                 gst_message_new_error(GST_OBJECT(pipeline), error, nullptr));
        g_error_free(error);
        QTRY_COMPARE(failed.size(), 1);
        QVERIFY(failed.at(0).at(1).toString().contains(QStringLiteral("the disk went away")));
        // After the error the rate is 0 and the current item itself turns failed.
        QCOMPARE(player.rate(), 0.0);
        QCOMPARE(player.currentItem()->status(), MediaPlayerItem::StatusFailed);
    }

    void theCategoryBecomesTheStreamRole_data()
    {
        QTest::addColumn<int>("category");
        QTest::addColumn<QString>("role");
        // Maps each session category to the media.role value that the pulsesink element is
        // expected to carry.
        QTest::newRow("playback") << int(AudioSession::CategoryPlayback) << "music";
        QTest::newRow("ambient") << int(AudioSession::CategoryAmbient) << "event";
    }
    void theCategoryBecomesTheStreamRole()
    {
        QFETCH(int, category);
        QFETCH(QString, role);
        AudioSession::instance().setCategory(AudioSession::Category(category));
        // The environment variable chooses the sink while the asset loads; it is set back to the
        // saved value once the pipeline exists.
        const QByteArray saved = qgetenv("TUNEBOX_AUDIO_SINK");
        qputenv("TUNEBOX_AUDIO_SINK", "pulsesink");
        // Without a sound server the load may fail; the sink is made either way.
        MediaAssetPtr asset = loadedAsset(QUrl::fromLocalFile(m_mp3));
        qputenv("TUNEBOX_AUDIO_SINK", saved);
        QVERIFY(asset);
        GstElement *pipeline = MediaPlayerItem::playerItemWithAsset(asset)->pipelineElement();
        QVERIFY(pipeline);
        GstElement *sinkBin = nullptr;
        // The audio-sink property hands out a reference, which is dropped at the end.
        g_object_get(pipeline, "audio-sink", &sinkBin, nullptr);
        QVERIFY(sinkBin && GST_IS_BIN(sinkBin));
        // The sink is a bin with pulsesink somewhere inside it, so the search goes through nested
        // bins.
        GstElement *pulse = findByFactory(GST_BIN(sinkBin), "pulsesink");
        QVERIFY(pulse);
        GstStructure *props = nullptr;
        // stream-properties returns a copy of the structure, which is freed once read.
        g_object_get(pulse, "stream-properties", &props, nullptr);
        QVERIFY(props);
        QCOMPARE(QString::fromUtf8(gst_structure_get_string(props, "media.role")), role);
        gst_structure_free(props);
        gst_object_unref(pulse);
        gst_object_unref(sinkBin);
        // Puts the category back to ambient for the slots that follow.
        AudioSession::instance().setCategory(AudioSession::CategoryAmbient);
    }

    void corkRequestsBecomeInterruptions_data()
    {
        QTest::addColumn<int>("requested");
        QTest::addColumn<quint32>("state");
        // A cork arrives as a request to go to PAUSED and an uncork as a request to go to PLAYING;
        // these become the beginning and the end of an interruption.
        QTest::newRow("cork begins an interruption")
            << int(GST_STATE_PAUSED) << quint32(kAudioSessionBeginInterruption);
        QTest::newRow("uncork ends it")
            << int(GST_STATE_PLAYING) << quint32(kAudioSessionEndInterruption);
    }
    void corkRequestsBecomeInterruptions()
    {
        QFETCH(int, requested);
        QFETCH(quint32, state);
        receivedStates.clear();
        // Registers the recording listener as the session's interruption callback.
        AudioSessionInitialize(nullptr, nullptr, &recordingListener, nullptr);

        MediaAssetPtr other = loadedAsset(QUrl::fromLocalFile(m_wav));
        // A second prerolled pipeline that is not the player's current item. Its request is posted
        // first, so a forwarded one would appear before the expected entry.
        GstElement *notCurrent = MediaPlayerItem::playerItemWithAsset(other)->pipelineElement();
        MediaPlayer player;
        player.replaceCurrentItemWithPlayerItem(
            MediaPlayerItem::playerItemWithAsset(loadedAsset(QUrl::fromLocalFile(m_longMp3))));
        player.play();
        QTRY_VERIFY(player.isAudioFlowing());
        GstElement *current = player.currentItem()->pipelineElement();

        // Only the stream that sounds speaks for the session; the other one is ignored.
        gst_element_post_message(
            notCurrent, gst_message_new_request_state(GST_OBJECT(notCurrent), GST_STATE_PAUSED));
        gst_element_post_message(
            current, gst_message_new_request_state(GST_OBJECT(current), GstState(requested)));
        // Exactly one entry, so the request from the other pipeline left no trace.
        QTRY_COMPARE(receivedStates, QList<quint32>{state});
    }
};

int main(int argc, char *argv[])
{
    // The program started by aQuitDuringTheWarmUpWaitsForIt. It starts the warm-up, sleeps the
    // requested delay and returns, so the process ends while the warm-up may still be running.
    if (qEnvironmentVariableIsSet(kQuitPhase)) {
        // A start that is quit at once: the warm-up begins, the program ends a moment later.
        // This handler, registered first, runs last of all at the end.
        static std::atomic<bool> warmedUp{false};
        // std::_Exit ends the process at once with code 5 and skips every cleanup still pending,
        // so the parent sees a distinct failure.
        std::atexit([] {
            if (!warmedUp) {
                std::fputs("the process ended during the media warm-up\n", stderr);
                std::_Exit(5);
            }
        });
        QGuiApplication app(argc, argv);
        warmUpMediaFramework([] { warmedUp = true; });
        // The variable's value is the delay in milliseconds; for example 30 means the return comes
        // 30 ms after the warm-up started.
        QThread::msleep(qEnvironmentVariableIntValue(kQuitPhase));
        return 0;
    }
    QGuiApplication app(argc, argv);
    // Fixes the logical DPI at 96 for the tests.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    MediaPlayerTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mediaplayer.moc"
