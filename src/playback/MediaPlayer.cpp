#include "playback/MediaPlayer.h"

#include "platform/AudioSession.h"
#include "platform/Dispatch.h"
#include "platform/LogScrub.h"

#include <QFile>
#include <QPointer>
#include <QtDebug>

#include <gst/gst.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace tunebox {

// ---------------------------------------------------------------------------------------------
// MediaTime

MediaTime MediaTime::makeWithSeconds(double seconds, qint32 timescale)
{
    if (!std::isfinite(seconds) || timescale <= 0) {
        return invalid();
    }
    return {static_cast<qint64>(std::llround(seconds * timescale)), timescale};
}

MediaTime MediaTime::fromNanoseconds(qint64 ns)
{
    if (ns < 0) {
        return invalid();
    }
    return {ns, 1000000000};
}

double MediaTime::seconds() const
{
    if (!isValid()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return static_cast<double>(value) / timescale;
}

qint64 MediaTime::nanoseconds() const
{
    if (!isValid()) {
        return -1;
    }
    return static_cast<qint64>(
        std::llround(static_cast<long double>(value) * 1000000000.0L / timescale));
}

void ensureMediaFrameworkInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

namespace {

void makeAndDrop(const char *factory)
{
    if (GstElement *element = gst_element_factory_make(factory, nullptr)) {
        gst_object_unref(gst_object_ref_sink(element));
    }
}

// Loads the plugin of the best-ranked element factory of a kind that can take caps on its
// sink pad (what autoplugging, or an auto sink, picks first); no element is made.
void loadBestFactory(GstElementFactoryListType type, const char *caps)
{
    GList *factories = gst_element_factory_list_get_elements(type, GST_RANK_MARGINAL);
    if (caps) {
        GstCaps *wanted = gst_caps_from_string(caps);
        GList *fit = gst_element_factory_list_filter(factories, wanted, GST_PAD_SINK, FALSE);
        gst_caps_unref(wanted);
        gst_plugin_feature_list_free(factories);
        factories = fit;
    }
    factories = g_list_sort(factories, gst_plugin_feature_rank_compare_func);
    if (factories) {
        if (GstPluginFeature *loaded =
                gst_plugin_feature_load(GST_PLUGIN_FEATURE(factories->data))) {
            gst_object_unref(loaded);
        }
    }
    gst_plugin_feature_list_free(factories);
}

void warmUp(const QByteArray &sinkDescription)
{
    ensureMediaFrameworkInitialised();
    // The elements playbin plugs for an MP3 from a file or over HTTP(S); souphttpsrc brings
    // libsoup with it.
    for (const char *factory :
         {"playbin", "uridecodebin", "decodebin", "typefind", "queue2", "souphttpsrc", "filesrc",
          "id3demux", "mpegaudioparse", "audioconvert", "audioresample", "volume"}) {
        makeAndDrop(factory);
    }
    loadBestFactory(GstElementFactoryListType(GST_ELEMENT_FACTORY_TYPE_DECODER |
                                              GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO),
                    "audio/mpeg, mpegversion=(int)1, layer=(int)3");
    // The type finders run on every new source.
    GList *finders = gst_type_find_factory_get_list();
    for (GList *f = finders; f; f = f->next) {
        if (GstPluginFeature *loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(f->data))) {
            gst_object_unref(loaded);
        }
    }
    gst_plugin_feature_list_free(finders);
    // The sink as the player makes it (an auto sink picks its device sink only when it
    // starts: that one's plugin is loaded too, without opening the device).
    GstElement *sink = gst_parse_bin_from_description_full(
        sinkDescription.constData(), TRUE, nullptr, GST_PARSE_FLAG_FATAL_ERRORS, nullptr);
    if (sink) {
        gst_object_unref(gst_object_ref_sink(sink));
    }
    loadBestFactory(GstElementFactoryListType(GST_ELEMENT_FACTORY_TYPE_SINK |
                                              GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO),
                    nullptr);
    // A stream's HTTP session looks up the proxy settings and TLS when it starts; GIO loads
    // its modules for them once. GIO came with libsoup above (not linked here: reached only
    // when it is loaded).
    if (void *gio = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_NOLOAD)) {
        for (const char *getter : {"g_proxy_resolver_get_default", "g_tls_backend_get_default"}) {
            if (auto fn = reinterpret_cast<void *(*)()>(dlsym(gio, getter))) {
                fn();
            }
        }
        dlclose(gio);
    }
}

bool isPlayableScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("file") || scheme == QLatin1String("http") ||
           scheme == QLatin1String("https");
}

// URLs in log lines lose their session credentials, should a stream address carry any.
QString forLog(const QUrl &url)
{
    return scrubSecrets(url.toString());
}

void applyMediaRole(GstElement *element)
{
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(element), "stream-properties")) {
        return;
    }
    const QByteArray role = AudioSession::instance().mediaRole().toUtf8();
    GstStructure *props =
        gst_structure_new("props", "media.role", G_TYPE_STRING, role.constData(), nullptr);
    g_object_set(element, "stream-properties", props, nullptr);
    gst_structure_free(props);
}

// Whether visit answers true for the element or any element inside it, at any depth; the
// walk stops at the first true.
template <typename Visit> bool anyInTree(GstElement *element, Visit visit)
{
    if (visit(element)) {
        return true;
    }
    if (!GST_IS_BIN(element)) {
        return false;
    }
    bool found = false;
    GstIterator *it = gst_bin_iterate_recurse(GST_BIN(element));
    GValue item = G_VALUE_INIT;
    bool done = false;
    while (!done && !found) {
        switch (gst_iterator_next(it, &item)) {
        case GST_ITERATOR_OK:
            found = visit(GST_ELEMENT(g_value_get_object(&item)));
            g_value_reset(&item);
            break;
        case GST_ITERATOR_RESYNC:
            gst_iterator_resync(it);
            break;
        default:
            done = true;
            break;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

void applyMediaRoleRecursively(GstElement *element)
{
    anyInTree(element, [](GstElement *e) {
        applyMediaRole(e);
        return false;
    });
}

// Sinks that an auto sink makes only while starting up get the role as they are added.
void onDeepElementAdded(GstBin *, GstBin *, GstElement *element, gpointer)
{
    applyMediaRole(element);
}

GstElement *makeAudioSink()
{
    const QByteArray description = MediaPlayer::audioSinkDescription().toUtf8();
    GError *error = nullptr;
    GstElement *sink = gst_parse_bin_from_description_full(description.constData(), TRUE, nullptr,
                                                           GST_PARSE_FLAG_FATAL_ERRORS, &error);
    if (!sink) {
        qWarning("MediaPlayer: the audio sink \"%s\" cannot be made (%s); using autoaudiosink",
                 description.constData(), error ? error->message : "unknown error");
        g_clear_error(&error);
        sink = gst_element_factory_make("autoaudiosink", nullptr);
    }
    g_clear_error(&error);
    if (sink) {
        applyMediaRoleRecursively(sink);
    }
    return sink;
}

// Whether the sink's volume is the sound server's stream volume: a sink with a volume of its
// own (pulsesink), or an auto sink while a PulseAudio (or PipeWire) server runs, which it
// then picks.
bool hasStreamVolume(GstElement *sink)
{
    const auto fits = [](GstElement *e) {
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(e), "volume")) {
            return true;
        }
        GstElementFactory *factory = gst_element_get_factory(e);
        if (factory && qstrcmp(GST_OBJECT_NAME(factory), "autoaudiosink") == 0) {
            const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
            return !qEnvironmentVariableIsEmpty("PULSE_SERVER") ||
                   (!runtime.isEmpty() && QFile::exists(runtime + QStringLiteral("/pulse/native")));
        }
        return false;
    };
    return anyInTree(sink, fits);
}

QString errorFromMessage(GstMessage *message)
{
    GError *error = nullptr;
    gchar *debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    QString text = QString::fromUtf8(error ? error->message : "unknown error");
    if (debug && *debug) {
        text += QStringLiteral(" (%1)").arg(QString::fromUtf8(debug));
    }
    g_clear_error(&error);
    g_free(debug);
    // The debug text names the element's location, query included.
    return scrubSecrets(text);
}

} // namespace

void warmUpMediaFramework(std::function<void()> done)
{
    static std::atomic<bool> started{false};
    if (started.exchange(true)) {
        return;
    }
    const QByteArray sink = MediaPlayer::audioSinkDescription().toUtf8();
    // Its own thread, not the pool's: the pool's threads finish the player's loads. The
    // process's end waits for it: the exit handlers run the libraries' finalisers, and a plugin
    // or GIO loaded after them aborts the process (a start quit at once ended so). Kept to the
    // end, never destroyed: a joinable thread may not be.
    static std::thread *worker = nullptr;
    worker = new std::thread([sink, done = std::move(done)] {
        warmUp(sink);
        if (done) {
            done();
        }
    });
    std::atexit([] {
        if (worker->joinable()) {
            worker->join();
        }
    });
}

// ---------------------------------------------------------------------------------------------
// The pipeline of one asset: a playbin prerolled by the "playable" load and later played by
// the player whose current item holds it.

namespace media_detail {

struct Pipeline : std::enable_shared_from_this<Pipeline>
{
    enum class Load { NotStarted, Loading, Loaded, Failed };

    explicit Pipeline(QUrl u) : url(std::move(u)) {}
    ~Pipeline();

    // Adds a completion and starts the preroll if it has not started.
    void load(std::function<void()> completion);
    void start();
    void finishLoad(bool ok, const QString &error);
    bool isFailed() const { return failed.load(); }
    QString error() const
    {
        std::lock_guard lock(mutex);
        return errorText;
    }
    Load loadState() const
    {
        std::lock_guard lock(mutex);
        return loadStatus;
    }

    // Runs fn on the main thread with the player this pipeline is current in, if any then.
    template <typename F> void postToPlayer(F fn)
    {
        std::weak_ptr<Pipeline> weak = weak_from_this();
        postToMain([weak, fn = std::move(fn)] {
            std::shared_ptr<Pipeline> self = weak.lock();
            if (!self) {
                return;
            }
            if (MediaPlayer *player = self->player.data()) {
                fn(player, self.get());
            }
        });
    }

    static GstBusSyncReply onSyncMessage(GstBus *bus, GstMessage *message, gpointer data);
    static void onVolumeNotify(GObject *object, GParamSpec *spec, gpointer data);
    static void onAboutToFinish(GstElement *element, gpointer data);

    // The gapless hand-off, from any thread.
    void setNext(const QUrl &url, MediaPlayer::Deadline expires)
    {
        std::lock_guard lock(mutex);
        nextUrl = url;
        nextExpires = expires;
    }
    QUrl next() const
    {
        std::lock_guard lock(mutex);
        return nextUrl;
    }

    const QUrl url;
    std::atomic<GstElement *> playbin{nullptr};
    std::atomic<bool> failed{false};
    std::atomic<int> bufferPercent{100};
    QPointer<MediaPlayer> player; // main thread only

    mutable std::mutex mutex;
    Load loadStatus = Load::NotStarted;
    QString errorText;
    std::vector<std::function<void()>> completions;
    QUrl nextUrl; // to play on with at the end; taken by about-to-finish
    MediaPlayer::Deadline nextExpires = MediaPlayer::Deadline::max();
    QUrl handedUrl; // taken, and its stream has not started yet
    bool handOffPending = false;
};

Pipeline::~Pipeline()
{
    GstElement *element = playbin.exchange(nullptr);
    if (!element) {
        return;
    }
    // The last reference may go on one of the pipeline's own streaming threads (a bus message
    // or a load completion), where a state change would deadlock: tear down elsewhere.
    dispatchGlobal([element] {
        gst_element_set_state(element, GST_STATE_NULL);
        gst_object_unref(element);
    });
}

void Pipeline::load(std::function<void()> completion)
{
    bool startNow = false;
    {
        std::lock_guard lock(mutex);
        switch (loadStatus) {
        case Load::NotStarted:
            loadStatus = Load::Loading;
            startNow = true;
            [[fallthrough]];
        case Load::Loading:
            if (completion) {
                completions.push_back(std::move(completion));
            }
            break;
        case Load::Loaded:
        case Load::Failed:
            if (completion) {
                dispatchGlobal(std::move(completion));
            }
            break;
        }
    }
    if (startNow) {
        start();
    }
}

void Pipeline::start()
{
    ensureMediaFrameworkInitialised();
    if (!url.isValid() || url.isRelative() || !isPlayableScheme(url)) {
        finishLoad(false, QStringLiteral("cannot play the address \"%1\": only file, http and "
                                         "https addresses are played")
                              .arg(forLog(url)));
        return;
    }
    if (url.isLocalFile() && url.toLocalFile().isEmpty()) {
        finishLoad(false, QStringLiteral("the file address \"%1\" names no file").arg(forLog(url)));
        return;
    }
    GstElement *element = gst_element_factory_make("playbin", nullptr);
    if (!element) {
        finishLoad(false, QStringLiteral("GStreamer has no playbin element"));
        return;
    }
    gst_object_ref_sink(element);
    const QByteArray uri = url.toString(QUrl::FullyEncoded).toUtf8();
    g_object_set(element, "uri", uri.constData(), nullptr);
    // Where the sink has a stream volume of its own (the sound server's), that is the
    // pipeline's volume, so that the mixer's changes come back as notify::volume; elsewhere a
    // volume element does the work.
    GstElement *sink = makeAudioSink();
    gst_util_set_object_arg(G_OBJECT(element), "flags",
                            sink && hasStreamVolume(sink) ? "audio" : "audio+soft-volume");
    if (sink) {
        g_object_set(element, "audio-sink", sink, nullptr);
    }
    g_signal_connect(element, "deep-element-added", G_CALLBACK(onDeepElementAdded), nullptr);
    g_signal_connect_data(
        element, "about-to-finish", G_CALLBACK(&Pipeline::onAboutToFinish),
        new std::weak_ptr<Pipeline>(weak_from_this()),
        [](gpointer data, GClosure *) { delete static_cast<std::weak_ptr<Pipeline> *>(data); },
        GConnectFlags(0));
    g_signal_connect_data(
        element, "notify::volume", G_CALLBACK(&Pipeline::onVolumeNotify),
        new std::weak_ptr<Pipeline>(weak_from_this()),
        [](gpointer data, GClosure *) { delete static_cast<std::weak_ptr<Pipeline> *>(data); },
        GConnectFlags(0));

    GstBus *bus = gst_element_get_bus(element);
    gst_bus_set_sync_handler(
        bus, &Pipeline::onSyncMessage, new std::weak_ptr<Pipeline>(weak_from_this()),
        [](gpointer data) { delete static_cast<std::weak_ptr<Pipeline> *>(data); });
    gst_object_unref(bus);
    playbin = element;

    switch (gst_element_set_state(element, GST_STATE_PAUSED)) {
    case GST_STATE_CHANGE_FAILURE:
        finishLoad(false, QStringLiteral("the pipeline for \"%1\" cannot start").arg(forLog(url)));
        break;
    case GST_STATE_CHANGE_SUCCESS:
    case GST_STATE_CHANGE_NO_PREROLL:
        finishLoad(true, {});
        break;
    case GST_STATE_CHANGE_ASYNC:
        break; // ASYNC_DONE or an error finishes the load
    }
}

void Pipeline::finishLoad(bool ok, const QString &error)
{
    std::vector<std::function<void()>> toRun;
    {
        std::lock_guard lock(mutex);
        if (!ok) {
            failed = true;
            if (errorText.isEmpty()) {
                errorText = error;
            }
        }
        if (loadStatus != Load::Loading) {
            return;
        }
        loadStatus = ok && !failed ? Load::Loaded : Load::Failed;
        toRun.swap(completions);
    }
    // Never inside the caller's own call, whichever thread finished the load.
    for (auto &fn : toRun) {
        dispatchGlobal(std::move(fn));
    }
}

void Pipeline::onVolumeNotify(GObject *, GParamSpec *, gpointer data)
{
    // Any thread (the sound server's, a streaming thread, the caller of a set).
    if (std::shared_ptr<Pipeline> self = static_cast<std::weak_ptr<Pipeline> *>(data)->lock()) {
        self->postToPlayer([](MediaPlayer *player, Pipeline *p) { player->onVolumeNotified(p); });
    }
}

void Pipeline::onAboutToFinish(GstElement *element, gpointer data)
{
    // A streaming thread of the pipeline, shortly before the end of what it plays. The next
    // address must be set before this returns for playbin to play on without a gap.
    std::shared_ptr<Pipeline> self = static_cast<std::weak_ptr<Pipeline> *>(data)->lock();
    if (!self) {
        return;
    }
    QUrl url;
    {
        std::lock_guard lock(self->mutex);
        if (self->nextUrl.isEmpty()) {
            return; // the end comes as always
        }
        url = std::exchange(self->nextUrl, QUrl());
        if (std::chrono::steady_clock::now() >= self->nextExpires) {
            qInfo("MediaPlayer: the next address \"%s\" has expired; not played on with",
                  qPrintable(forLog(url)));
            return;
        }
        self->handedUrl = url;
        self->handOffPending = true;
    }
    const QByteArray uri = url.toString(QUrl::FullyEncoded).toUtf8();
    g_object_set(element, "uri", uri.constData(), nullptr);
    self->postToPlayer([url](MediaPlayer *player, Pipeline *p) { player->onNextUrlTaken(p, url); });
}

GstBusSyncReply Pipeline::onSyncMessage(GstBus *, GstMessage *message, gpointer data)
{
    std::shared_ptr<Pipeline> self = static_cast<std::weak_ptr<Pipeline> *>(data)->lock();
    if (!self) {
        return GST_BUS_DROP;
    }
    GstElement *element = self->playbin.load();
    const bool fromPipeline = element && GST_MESSAGE_SRC(message) == GST_OBJECT(element);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        self->finishLoad(false, errorFromMessage(message));
        self->postToPlayer([](MediaPlayer *player, Pipeline *p) { player->onError(p); });
        break;
    }
    case GST_MESSAGE_ASYNC_DONE:
        if (fromPipeline) {
            self->finishLoad(true, {});
        }
        break;
    case GST_MESSAGE_DURATION_CHANGED:
        self->postToPlayer([](MediaPlayer *player, Pipeline *p) {
            if (player->isCurrent(p)) {
                emit player->durationChanged();
            }
        });
        break;
    case GST_MESSAGE_EOS:
        self->postToPlayer([](MediaPlayer *player, Pipeline *p) { player->onEndOfStream(p); });
        break;
    case GST_MESSAGE_STREAM_START:
        if (fromPipeline) {
            // Every sink has the new stream: after a hand-off, the next address sounds now.
            QUrl started;
            {
                std::lock_guard lock(self->mutex);
                if (self->handOffPending) {
                    self->handOffPending = false;
                    started = std::exchange(self->handedUrl, QUrl());
                }
            }
            if (!started.isEmpty()) {
                self->postToPlayer([started](MediaPlayer *player, Pipeline *p) {
                    player->onHandOffStarted(p, started);
                });
            }
        }
        break;
    case GST_MESSAGE_STATE_CHANGED:
        if (fromPipeline) {
            GstState oldState, newState, pending;
            gst_message_parse_state_changed(message, &oldState, &newState, &pending);
            if (newState == GST_STATE_PLAYING) {
                self->postToPlayer(
                    [](MediaPlayer *player, Pipeline *p) { player->onReachedPlaying(p); });
            }
        }
        break;
    case GST_MESSAGE_BUFFERING: {
        gint percent = 100;
        gst_message_parse_buffering(message, &percent);
        self->bufferPercent = percent;
        self->postToPlayer(
            [percent](MediaPlayer *player, Pipeline *p) { player->onBuffering(p, percent); });
        break;
    }
    case GST_MESSAGE_REQUEST_STATE: {
        GstState state = GST_STATE_VOID_PENDING;
        gst_message_parse_request_state(message, &state);
        self->postToPlayer([state](MediaPlayer *player, Pipeline *p) {
            player->onStateRequested(p, static_cast<int>(state));
        });
        break;
    }
    default:
        break;
    }
    // Nobody pops the bus: everything is handled here.
    return GST_BUS_DROP;
}

} // namespace media_detail

using media_detail::Pipeline;

// ---------------------------------------------------------------------------------------------
// MediaAsset

MediaAsset::MediaAsset(const QUrl &url) : m_url(url), m_pipeline(std::make_shared<Pipeline>(url)) {}

MediaAsset::MediaAsset(const QUrl &url, std::shared_ptr<media_detail::Pipeline> pipeline)
    : m_url(url), m_pipeline(std::move(pipeline))
{}

MediaAsset::~MediaAsset() = default;

std::shared_ptr<MediaAsset> MediaAsset::assetWithUrl(const QUrl &url)
{
    return std::shared_ptr<MediaAsset>(new MediaAsset(url));
}

void MediaAsset::loadValuesAsynchronouslyForKeys(const QStringList &keys,
                                                 std::function<void()> completion)
{
    for (const QString &key : keys) {
        if (key != PlayableKey) {
            qWarning("MediaAsset: the key \"%s\" cannot be loaded; only \"playable\" can",
                     qPrintable(key));
        }
    }
    m_pipeline->load(std::move(completion));
}

MediaAsset::KeyValueStatus MediaAsset::statusOfValueForKey(const QString &key, QString *error) const
{
    if (key != PlayableKey) {
        return KeyValueStatusUnknown;
    }
    if (error) {
        *error = m_pipeline->error();
    }
    switch (m_pipeline->loadState()) {
    case Pipeline::Load::NotStarted:
        return KeyValueStatusUnknown;
    case Pipeline::Load::Loading:
        return KeyValueStatusLoading;
    case Pipeline::Load::Loaded:
        return m_pipeline->isFailed() ? KeyValueStatusFailed : KeyValueStatusLoaded;
    case Pipeline::Load::Failed:
        return KeyValueStatusFailed;
    }
    return KeyValueStatusUnknown;
}

// ---------------------------------------------------------------------------------------------
// MediaPlayerItem

MediaPlayerItem::MediaPlayerItem(MediaAssetPtr asset) : m_asset(std::move(asset)) {}

std::shared_ptr<MediaPlayerItem> MediaPlayerItem::playerItemWithAsset(MediaAssetPtr asset)
{
    if (!asset) {
        return {};
    }
    // An item prepares its asset for playing if nobody asked for that yet.
    asset->m_pipeline->load({});
    return std::shared_ptr<MediaPlayerItem>(new MediaPlayerItem(std::move(asset)));
}

MediaPlayerItem::Status MediaPlayerItem::status() const
{
    const Pipeline &p = *m_asset->m_pipeline;
    if (p.isFailed()) {
        return StatusFailed;
    }
    return p.loadState() == Pipeline::Load::Loaded ? StatusReadyToPlay : StatusUnknown;
}

QString MediaPlayerItem::errorString() const
{
    return m_asset->m_pipeline->error();
}

MediaTime MediaPlayerItem::duration() const
{
    const Pipeline &p = *m_asset->m_pipeline;
    GstElement *element = p.playbin.load();
    if (!element || p.isFailed()) {
        return MediaTime::invalid();
    }
    gint64 ns = -1;
    if (!gst_element_query_duration(element, GST_FORMAT_TIME, &ns) || ns <= 0) {
        return MediaTime::invalid();
    }
    return MediaTime::fromNanoseconds(ns);
}

GstElement *MediaPlayerItem::pipelineElement() const
{
    return m_asset->m_pipeline->playbin.load();
}

// ---------------------------------------------------------------------------------------------
// MediaPlayer

// GStreamer starts with the first load (or the warm-up), not here: the main screen makes its
// player at launch, and reading the plugin registry has no place on the main thread then.
MediaPlayer::MediaPlayer(QObject *parent) : QObject(parent) {}

MediaPlayer::~MediaPlayer()
{
    if (m_item) {
        Pipeline &p = *m_item->m_asset->m_pipeline;
        p.player = nullptr;
        if (GstElement *element = p.playbin.load()) {
            gst_element_set_state(element, GST_STATE_PAUSED);
        }
    }
}

QString MediaPlayer::audioSinkDescription()
{
    const QString fromEnv = qEnvironmentVariable("TUNEBOX_AUDIO_SINK").trimmed();
    return fromEnv.isEmpty() ? QStringLiteral("autoaudiosink") : fromEnv;
}

bool MediaPlayer::isCurrent(const Pipeline *pipeline) const
{
    return m_item && m_item->m_asset->m_pipeline.get() == pipeline;
}

void MediaPlayer::setRate(double rate)
{
    if (m_rate != rate) {
        m_rate = rate;
        emit rateChanged(rate);
    }
}

void MediaPlayer::applyPipelineState()
{
    if (!m_item || m_item->status() == MediaPlayerItem::StatusFailed) {
        return;
    }
    GstElement *element = m_item->pipelineElement();
    if (!element) {
        return;
    }
    const bool run = m_rate > 0 && !m_buffering && !m_ended;
    if (!run) {
        m_flowing = false;
    }
    gst_element_set_state(element, run ? GST_STATE_PLAYING : GST_STATE_PAUSED);
}

void MediaPlayer::play()
{
    if (m_item && m_item->status() == MediaPlayerItem::StatusFailed) {
        // Each attempt to play a failed item hears why, once: error messages still on their
        // way to this thread are covered by this report.
        setRate(0);
        if (!m_failurePending) {
            m_failurePending = true;
            MediaPlayerItemPtr item = m_item;
            QMetaObject::invokeMethod(
                this,
                [this, item] {
                    if (m_item == item && m_failurePending) {
                        m_failurePending = false;
                        m_failureReported = true;
                        emit itemFailedToPlay(item.get(), item->errorString());
                    }
                },
                Qt::QueuedConnection);
        }
        return;
    }
    if (m_item && m_ended) {
        // Playing a finished item plays it again from the start.
        m_ended = false;
        seekToTime(MediaTime::makeWithSeconds(0, 1));
    }
    setRate(1);
    applyPipelineState();
}

void MediaPlayer::pause()
{
    setRate(0);
    applyPipelineState();
}

MediaTime MediaPlayer::currentTime() const
{
    if (!m_item || m_item->status() == MediaPlayerItem::StatusFailed) {
        return MediaTime::invalid();
    }
    GstElement *element = m_item->pipelineElement();
    gint64 ns = -1;
    if (!element || !gst_element_query_position(element, GST_FORMAT_TIME, &ns)) {
        return MediaTime::invalid();
    }
    return MediaTime::fromNanoseconds(ns);
}

void MediaPlayer::seekToTime(const MediaTime &time)
{
    if (!m_item || m_item->status() == MediaPlayerItem::StatusFailed) {
        qInfo("MediaPlayer: seek ignored, no playable item is loaded");
        return;
    }
    if (!time.isValid()) {
        qWarning("MediaPlayer: seek to an invalid time ignored");
        return;
    }
    GstElement *element = m_item->pipelineElement();
    const gint64 ns = std::max<qint64>(0, time.nanoseconds());
    const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    if (!element || !gst_element_seek_simple(element, GST_FORMAT_TIME, flags, ns)) {
        qWarning("MediaPlayer: seek to %.3f s failed for \"%s\"", ns / 1e9,
                 qPrintable(forLog(m_item->asset()->url())));
        return;
    }
    if (m_ended) {
        m_ended = false;
    }
}

void MediaPlayer::replaceCurrentItemWithPlayerItem(MediaPlayerItemPtr item)
{
    if (item == m_item) {
        return;
    }
    dropNextUrl();
    if (m_item) {
        Pipeline &old = *m_item->m_asset->m_pipeline;
        old.player = nullptr;
        if (GstElement *element = old.playbin.load(); element && !old.isFailed()) {
            gst_element_set_state(element, GST_STATE_PAUSED);
        }
    }
    m_item = std::move(item);
    m_ended = false;
    m_flowing = false;
    m_failureReported = false;
    m_failurePending = false;
    m_buffering = false;
    m_handOffPending = false;
    m_pendingUrl.clear();
    if (!m_item) {
        setRate(0);
        return;
    }
    Pipeline &p = *m_item->m_asset->m_pipeline;
    p.player = this;
    if (m_item->status() == MediaPlayerItem::StatusFailed) {
        // It cannot take over the rate; play() reports why.
        setRate(0);
        return;
    }
    m_buffering = p.bufferPercent.load() < 100;
    applyVolume();
    applyPipelineState();
}

void MediaPlayer::setNextUrl(const QUrl &url, Deadline expires)
{
    if (!m_item || m_item->status() == MediaPlayerItem::StatusFailed) {
        return;
    }
    m_item->m_asset->m_pipeline->setNext(url, expires);
}

QUrl MediaPlayer::nextUrl() const
{
    return m_item ? m_item->m_asset->m_pipeline->next() : QUrl();
}

void MediaPlayer::dropNextUrl()
{
    if (m_item) {
        m_item->m_asset->m_pipeline->setNext({}, Deadline::max());
    }
}

void MediaPlayer::onNextUrlTaken(Pipeline *pipeline, const QUrl &url)
{
    if (!isCurrent(pipeline)) {
        return;
    }
    m_handOffPending = true;
    m_pendingUrl = url;
    emit nextUrlTaken(url);
}

void MediaPlayer::onHandOffStarted(Pipeline *pipeline, const QUrl &url)
{
    if (!isCurrent(pipeline)) {
        return;
    }
    m_handOffPending = false;
    m_pendingUrl.clear();
    m_ended = false;
    m_item = MediaPlayerItemPtr(
        new MediaPlayerItem(MediaAssetPtr(new MediaAsset(url, m_item->m_asset->m_pipeline))));
    emit currentItemAdvanced(m_item.get());
    emit durationChanged();
}

void MediaPlayer::onEndOfStream(Pipeline *pipeline)
{
    if (!isCurrent(pipeline) || m_ended || m_item->status() == MediaPlayerItem::StatusFailed) {
        return;
    }
    if (m_handOffPending) {
        qInfo("MediaPlayer: the next address did not start; the item ends");
        m_handOffPending = false;
        m_pendingUrl.clear();
    }
    m_ended = true;
    setRate(0);
    applyPipelineState();
    emit itemDidPlayToEndTime(m_item.get());
}

void MediaPlayer::onError(Pipeline *pipeline)
{
    if (!isCurrent(pipeline) || m_failureReported || m_failurePending) {
        return;
    }
    if (m_handOffPending) {
        // The address played on to failed, not the item that sounded: it has played (nearly)
        // to its end.
        m_handOffPending = false;
        m_failureReported = true;
        m_flowing = false;
        setRate(0);
        emit handOffFailed(std::exchange(m_pendingUrl, QUrl()), m_item->errorString());
        return;
    }
    m_failureReported = true;
    m_flowing = false;
    setRate(0);
    MediaPlayerItemPtr item = m_item;
    emit itemFailedToPlay(item.get(), item->errorString());
}

void MediaPlayer::onReachedPlaying(Pipeline *pipeline)
{
    if (!isCurrent(pipeline) || m_rate <= 0) {
        return;
    }
    const bool wasFlowing = m_flowing;
    m_flowing = true;
    if (!wasFlowing) {
        emit audioStartedFlowing(m_item.get());
    }
}

void MediaPlayer::onBuffering(Pipeline *pipeline, int percent)
{
    if (!isCurrent(pipeline)) {
        return;
    }
    const bool buffering = percent < 100;
    if (buffering && m_handOffPending) {
        // The next address fills its buffer while the item still sounds its last second:
        // pausing for it would open the very gap the hand-off closes.
        return;
    }
    if (buffering != m_buffering) {
        m_buffering = buffering;
        if (m_rate > 0) {
            applyPipelineState();
        }
    }
}

void MediaPlayer::setVolume(double linear)
{
    if (!std::isfinite(linear)) {
        qWarning("MediaPlayer: a volume that is not a number ignored");
        return;
    }
    m_volume = std::clamp(linear, 0.0, 1.0);
    applyVolume();
}

void MediaPlayer::applyVolume()
{
    if (!m_item || m_item->status() == MediaPlayerItem::StatusFailed) {
        return;
    }
    if (GstElement *element = m_item->pipelineElement()) {
        g_object_set(element, "volume", m_volume, nullptr);
    }
}

void MediaPlayer::onVolumeNotified(Pipeline *pipeline)
{
    if (!isCurrent(pipeline)) {
        return;
    }
    GstElement *element = pipeline->playbin.load();
    if (!element) {
        return;
    }
    gdouble now = m_volume;
    g_object_get(element, "volume", &now, nullptr);
    // Our own settings come back the same; only a change from outside differs.
    if (std::abs(now - m_volume) > 1e-6) {
        m_volume = std::clamp(double(now), 0.0, 1.0);
        emit volumeChanged(m_volume);
    }
}

void MediaPlayer::onStateRequested(Pipeline *pipeline, int gstState)
{
    if (!isCurrent(pipeline)) {
        return;
    }
    // The sound server corks the stream (PAUSED) while something more important sounds, and
    // uncorks it (PLAYING) afterwards: that is an interruption of the audio session.
    if (gstState == GST_STATE_PLAYING) {
        AudioSession::instance().reportInterruption(kAudioSessionEndInterruption);
    } else if (gstState == GST_STATE_PAUSED) {
        AudioSession::instance().reportInterruption(kAudioSessionBeginInterruption);
    } else {
        qInfo("MediaPlayer: state request %d from the audio sink ignored", gstState);
    }
}

} // namespace tunebox
