#pragma once

// The media back end: a player with one current item over GStreamer's playbin.
//
//   auto asset = MediaAsset::assetWithUrl(url);
//   asset->loadValuesAsynchronouslyForKeys({MediaAsset::PlayableKey}, [=] { ... });
//   // ... later, on the main thread:
//   player->replaceCurrentItemWithPlayerItem(MediaPlayerItem::playerItemWithAsset(asset));
//   player->play();
//
// Each asset owns the playbin that will play it. Loading the "playable" key prerolls that
// playbin (PAUSED: source opened, type found, decoder plugged, first buffer at the sink), so the
// check costs nothing extra: making the item current and playing it only moves the same
// pipeline on to PLAYING.
//
// The audio sink is a gst-launch bin description read from TUNEBOX_AUDIO_SINK (default
// "autoaudiosink"); tests use "fakesink sync=true".
//
// Playing on without a gap: setNextUrl() gives the current item's pipeline the address to go on
// with. Shortly before the item's end playbin asks for it (its about-to-finish signal, on a
// streaming thread): the pipeline takes the address then, under its own lock, and the player
// hears of it (nextUrlTaken). When the new address starts sounding (playbin's stream-start)
// the player makes an item of that address on the same pipeline current
// (currentItemAdvanced): the rate never drops, no end of the old item is reported.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

typedef struct _GstElement GstElement;

namespace tunebox {

namespace media_detail {
struct Pipeline;
}

// A point or a length on the media's time line: value / timescale seconds. A timescale of 0
// makes the time invalid; its seconds are NaN.
struct MediaTime
{
    qint64 value = 0;
    qint32 timescale = 0;

    static MediaTime invalid() { return {}; }
    // Rounds to the nearest multiple of 1/timescale: (12.6, 1) is 13 s.
    static MediaTime makeWithSeconds(double seconds, qint32 timescale);
    static MediaTime fromNanoseconds(qint64 ns);

    bool isValid() const { return timescale > 0; }
    double seconds() const; // NaN when invalid
    qint64 nanoseconds() const;
    bool operator==(const MediaTime &) const = default;
};

// Starts GStreamer once per process (any thread, any number of calls).
void ensureMediaFrameworkInitialised();

// Starts GStreamer on a worker thread of its own and loads what a file or stream pipeline
// plugs (its plugins and the libraries behind them), so the first play request of a run costs
// what a later one does. Returns at once; nothing ever waits for it: a play request that comes
// first loads what it needs itself (GStreamer serialises the loading of each plugin). done, if
// given, runs on the worker when it has finished. The first call only; later calls do nothing.
void warmUpMediaFramework(std::function<void()> done = {});

// A media resource at a URL. Only "playable" can be loaded; it becomes Loaded when the
// resource prerolled and Failed when it cannot be played (missing file, HTTP error, a body that
// is not audio, a URL scheme other than file, http or https).
class MediaAsset
{
public:
    static inline const QString PlayableKey = QStringLiteral("playable");

    enum KeyValueStatus {
        KeyValueStatusUnknown,
        KeyValueStatusLoading,
        KeyValueStatusLoaded,
        KeyValueStatusFailed
    };

    static std::shared_ptr<MediaAsset> assetWithUrl(const QUrl &url);
    ~MediaAsset();

    QUrl url() const { return m_url; }

    // Starts the load (from any thread) and returns. The completion runs once, on a pool
    // thread, whether the load succeeded or not.
    void loadValuesAsynchronouslyForKeys(const QStringList &keys, std::function<void()> completion);
    KeyValueStatus statusOfValueForKey(const QString &key, QString *error = nullptr) const;

private:
    explicit MediaAsset(const QUrl &url);
    // The asset of an address that a pipeline plays on to (the next address of a hand-off).
    MediaAsset(const QUrl &url, std::shared_ptr<media_detail::Pipeline> pipeline);
    friend class MediaPlayerItem;
    friend class MediaPlayer;

    QUrl m_url;
    std::shared_ptr<media_detail::Pipeline> m_pipeline;
};

using MediaAssetPtr = std::shared_ptr<MediaAsset>;

// What a player plays: one asset and the position in it.
class MediaPlayerItem
{
public:
    enum Status { StatusUnknown, StatusReadyToPlay, StatusFailed };

    static std::shared_ptr<MediaPlayerItem> playerItemWithAsset(MediaAssetPtr asset);

    MediaAssetPtr asset() const { return m_asset; }
    Status status() const;
    QString errorString() const; // why it failed, empty otherwise
    // The media's length; invalid until it is known (and for a failed item).
    MediaTime duration() const;
    // The playbin, for diagnostics and tests; owned by the item.
    GstElement *pipelineElement() const;

private:
    explicit MediaPlayerItem(MediaAssetPtr asset);
    friend class MediaPlayer;

    MediaAssetPtr m_asset;
};

using MediaPlayerItemPtr = std::shared_ptr<MediaPlayerItem>;

// A player with at most one current item. Lives on the main thread and is used from there;
// its signals are emitted there too.
class MediaPlayer : public QObject
{
    Q_OBJECT

public:
    explicit MediaPlayer(QObject *parent = nullptr); // with no item
    ~MediaPlayer() override;

    // Rate 1. Playing an item that has reached its end starts it over; playing a failed item
    // reports the failure again (itemFailedToPlay, queued) and leaves the rate at 0.
    void play();
    void pause(); // rate 0
    double rate() const { return m_rate; }

    MediaPlayerItemPtr currentItem() const { return m_item; }
    // The position in the current item; invalid with no item or when it cannot be read.
    MediaTime currentTime() const;
    // Flushing seek to the exact time; the rate is kept. Ignored with no item or a failed one.
    void seekToTime(const MediaTime &time);
    // The new item takes over at the current rate; the old one falls silent at once.
    // No item (nullptr) stops the sound and sets the rate to 0.
    void replaceCurrentItemWithPlayerItem(MediaPlayerItemPtr item);

    // The volume of what plays, linear (0 silent, 1 full; the pipeline's own scale). Applied to
    // the current item and to every item that becomes current. The sound server's mixer may
    // change it from outside: volumeChanged then tells the new value.
    double volume() const { return m_volume; }
    void setVolume(double linear);

    // The current item's pipeline has reached PLAYING: audio flows.
    bool isAudioFlowing() const { return m_flowing; }

    // The address to play on from, without a gap, when the current item comes to its end; an
    // empty URL withdraws it. The pipeline takes it shortly before the end, unless it has
    // expired by then (the end is then reported as always). It belongs to the current item:
    // a new current item (or none) drops it. Ignored with no item or a failed one.
    using Deadline = std::chrono::steady_clock::time_point;
    void setNextUrl(const QUrl &url, Deadline expires = Deadline::max());
    QUrl nextUrl() const; // the one set and not yet taken
    // The pipeline has taken a next address and it has not started sounding yet.
    bool isHandOffPending() const { return m_handOffPending; }

    // The gst-launch description of the audio sink in use.
    static QString audioSinkDescription();

signals:
    // The current item played to its end; once per play-through. The rate is 0 by then.
    void itemDidPlayToEndTime(MediaPlayerItem *item);
    // The current item cannot be played (or stopped on an error); the rate is 0 by then.
    void itemFailedToPlay(MediaPlayerItem *item, const QString &error);
    // The current item's pipeline reached PLAYING.
    void audioStartedFlowing(MediaPlayerItem *item);
    void rateChanged(double rate);
    // The current item's length may have become known, or changed.
    void durationChanged();
    // The current item's volume was changed from outside (the mixer); linear.
    void volumeChanged(double linear);
    // The current item's pipeline took the next address: it plays on with it at the end.
    void nextUrlTaken(const QUrl &url);
    // The next address sounds: an item of it, on the same pipeline, is the current item now.
    // Its length follows (durationChanged).
    void currentItemAdvanced(MediaPlayerItem *item);
    // The next address that the pipeline took cannot be played (expired, refused, not audio).
    // The pipeline has stopped on it: the current item reads failed and the rate is 0. No
    // itemFailedToPlay is emitted for it.
    void handOffFailed(const QUrl &url, const QString &error);

private:
    friend struct media_detail::Pipeline;
    void setRate(double rate);
    void applyPipelineState();
    void onEndOfStream(media_detail::Pipeline *pipeline);
    void onError(media_detail::Pipeline *pipeline);
    void onReachedPlaying(media_detail::Pipeline *pipeline);
    void onBuffering(media_detail::Pipeline *pipeline, int percent);
    void onStateRequested(media_detail::Pipeline *pipeline, int gstState);
    void onVolumeNotified(media_detail::Pipeline *pipeline);
    void onNextUrlTaken(media_detail::Pipeline *pipeline, const QUrl &url);
    void onHandOffStarted(media_detail::Pipeline *pipeline, const QUrl &url);
    void dropNextUrl();
    void applyVolume();
    bool isCurrent(const media_detail::Pipeline *pipeline) const;

    MediaPlayerItemPtr m_item;
    double m_rate = 0.0;
    double m_volume = 1.0;
    bool m_flowing = false;
    bool m_ended = false;           // the current item reached its end
    bool m_failureReported = false; // the current item's error was reported
    bool m_failurePending = false;  // play() has queued a report of it
    bool m_buffering = false;       // PLAYING waits for the stream buffer to fill
    bool m_handOffPending = false;  // the pipeline took a next address that does not sound yet
    QUrl m_pendingUrl;              // that address
};

} // namespace tunebox
