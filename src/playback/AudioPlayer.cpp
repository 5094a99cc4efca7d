#include "playback/AudioPlayer.h"

#include "catalogue/AudioLogic.h"
#include "catalogue/DisplayText.h"
#include "platform/AudioSession.h"
#include "platform/Dispatch.h"
#include "platform/LogScrub.h"
#include "playback/MediaPlayer.h"
#include "playback/NowPlaying.h"

#include <QMutex>
#include <QPointer>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace tunebox {

namespace {

QMutex publisherMutex;
AudioPlayer::StatusPublisher &statusPublisher()
{
    // The user's own list publishes the playing track as status (when broadcasting is on).
    static AudioPlayer::StatusPublisher publisher = [](const AudioPtr &audio) {
        AudioLogic::instance().setBroadcast(audio);
    };
    return publisher;
}

// The audio session's listener: 1 an interruption begins, 0 it ends; anything else is ignored.
void interruptionListener(void *clientData, quint32 interruptionState)
{
    Q_UNUSED(clientData);
    if (interruptionState == kAudioSessionBeginInterruption) {
        emit AudioInterruptionNotifications::instance().AudioBeginInterruptionNotification();
    } else if (interruptionState == kAudioSessionEndInterruption) {
        emit AudioInterruptionNotifications::instance().AudioEndInterruptionNotification();
    }
}

} // namespace

AudioInterruptionNotifications &AudioInterruptionNotifications::instance()
{
    static AudioInterruptionNotifications *notifications = new AudioInterruptionNotifications;
    return *notifications;
}

void AudioPlayer::setStatusPublisher(StatusPublisher publisher)
{
    QMutexLocker lock(&publisherMutex);
    statusPublisher() = std::move(publisher);
}

QString AudioPlayer::queueLabel()
{
    return QStringLiteral("com.tunebox.PlayerQueue");
}

AudioPlayer::AudioPlayer(QObject *parent) : QObject(parent), m_dispatchQueue(1, queueLabel())
{
    m_player = new MediaPlayer(this);
    // The end of an item and the interruption notices; they go with the engine.
    connect(m_player, &MediaPlayer::itemDidPlayToEndTime, this, [this] { itemDidFinishPlaying(); });
    connect(m_player, &MediaPlayer::itemFailedToPlay, this,
            [this](MediaPlayerItem *, const QString &error) { itemDidFailToPlay(error); });
    auto &notifications = AudioInterruptionNotifications::instance();
    connect(
        &notifications, &AudioInterruptionNotifications::AudioEndInterruptionNotification, this,
        [this] { endAudioInterruption(); }, Qt::DirectConnection);
    connect(
        &notifications, &AudioInterruptionNotifications::AudioBeginInterruptionNotification, this,
        [this] { beginAudioInterruption(); }, Qt::DirectConnection);
    // The status does not matter: without a session the engine still plays.
    AudioSessionInitialize(nullptr, nullptr, &interruptionListener, nullptr);
    m_needPlayAfterInterrupted = false;
    connect(m_player, &MediaPlayer::durationChanged, this, [this] { publishTrackCapabilities(); });
    connect(m_player, &MediaPlayer::nextUrlTaken, this,
            [this](const QUrl &url) { didTakeNextUrl(url); });
    connect(m_player, &MediaPlayer::currentItemAdvanced, this, [this] { didAdvance(); });
    connect(m_player, &MediaPlayer::handOffFailed, this,
            [this](const QUrl &url, const QString &error) { didFailHandOff(url, error); });
    connect(m_player, &MediaPlayer::volumeChanged, this,
            [this](double linear) { publishVolume(std::cbrt(linear)); });
    // The desktop's media widgets read the elapsed time to draw their progress bar.
    if (NowPlaying *center = NowPlaying::defaultCenter()) {
        QPointer<MediaPlayer> player(m_player);
        center->setElapsedTimeSource([player] {
            const double seconds = player ? player->currentTime().seconds() : 0.0;
            return std::isnan(seconds) ? 0.0 : seconds;
        });
    }
}

AudioPlayer::~AudioPlayer()
{
    clear();
    if (NowPlaying *center = NowPlaying::defaultCenter()) {
        center->setElapsedTimeSource({});
    }
    m_dispatchQueue.waitUntilAllOperationsAreFinished();
}

void AudioPlayer::setDelegate(std::shared_ptr<AudioPlayerDelegate> delegate)
{
    m_delegate = std::move(delegate);
}

AudioPtr AudioPlayer::audio() const
{
    std::lock_guard lock(m_audioMutex);
    return m_audio;
}

void AudioPlayer::setAudio(const AudioPtr &audio)
{
    std::lock_guard lock(m_audioMutex);
    m_audio = audio;
}

void AudioPlayer::publishStatus()
{
    // On the engine's queue; the record is read when the operation runs.
    m_dispatchQueue.addOperation([this] {
        const AudioPtr current = this->audio();
        StatusPublisher publish;
        {
            QMutexLocker lock(&publisherMutex);
            publish = statusPublisher();
        }
        if (publish) {
            publish(current);
        }
    });
}

void AudioPlayer::playWithUrl(const QUrl &url, const AudioPtr &audio)
{
    clear();
    setNextTrack({}, nullptr);
    m_handedAudio.reset(); // should it start sounding still, it is not what was asked for
    setAudio(audio);
    const quint64 request = ++m_request;
    QPointer<AudioPlayer> self(this);
    publishStatus();
    // The engine waits for its queue before it goes, so `this` outlives the operation.
    m_dispatchQueue.addOperation([self, url, request] {
        std::shared_ptr<MediaAsset> asset = MediaAsset::assetWithUrl(url);
        asset->loadValuesAsynchronouslyForKeys({MediaAsset::PlayableKey}, [self, asset, request] {
            postToMain([self, asset, request] {
                if (self) {
                    self->didLoadAsset(asset, request);
                }
            });
        });
    });
}

void AudioPlayer::setNextTrack(const QUrl &url, const AudioPtr &audio, Deadline expires)
{
    if (m_handedAudio) {
        return; // the pipeline has taken one: that one plays on
    }
    if (!audio || url.isEmpty()) {
        m_nextAudio.reset();
        m_nextUrl.clear();
        m_player->setNextUrl({});
        return;
    }
    m_nextAudio = audio;
    m_nextUrl = url;
    m_player->setNextUrl(url, expires);
}

void AudioPlayer::didTakeNextUrl(const QUrl &url)
{
    if (!m_nextAudio || url != m_nextUrl) {
        // Withdrawn or replaced here while the pipeline took it: when it starts, the track
        // that sounded is taken to have ended (didAdvance).
        qInfo("AudioPlayer: the pipeline took a next address that was withdrawn");
        m_handedAudio.reset();
        m_nextAudio.reset();
        m_player->setNextUrl({});
    } else {
        m_handedAudio = std::exchange(m_nextAudio, nullptr);
    }
    m_nextUrl.clear();
    if (m_handedAudio) {
        emit nextTrackTaken(m_handedAudio);
    }
}

void AudioPlayer::didAdvance()
{
    const AudioPtr audio = std::exchange(m_handedAudio, nullptr);
    if (!audio) {
        if (m_request == m_loadedRequest) {
            // What sounds now was withdrawn as the pipeline took it: the track before has
            // ended, and the owner starts what comes after it as without a hand-off.
            itemDidFinishPlaying();
        }
        return; // else another track was asked for meanwhile; its load replaces this item
    }
    // As a new play request that loaded at once: the position reports go on. The same track
    // again (repeat) is no new track: as when it restarted by a seek to its start, the media
    // controls hear of the jump, and neither its status nor a track-change notice is repeated.
    const bool again = audio == this->audio();
    setAudio(audio);
    m_loadedRequest = ++m_request;
    m_heldRequest = 0;
    m_duration = std::nan("");
    if (!again) {
        publishStatus();
        updateRemotePlaying();
    }
    publishTrackCapabilities();
    if (again) {
        reportSeeked(0.0); // it sounds from its start
    } else {
        emit trackStarted(audio);
    }
    emit trackAdvanced(audio);
}

void AudioPlayer::didFailHandOff(const QUrl &url, const QString &error)
{
    const AudioPtr audio = std::exchange(m_handedAudio, nullptr);
    qWarning("AudioPlayer: cannot play on with %s (track %s): %s; the track ends as always",
             qPrintable(scrubSecrets(url.toString())), audio ? qPrintable(audio->key()) : "none",
             qPrintable(error));
    itemDidFinishPlaying();
}

void AudioPlayer::didLoadAsset(const std::shared_ptr<MediaAsset> &asset, quint64 request)
{
    if (request != m_request) {
        // A later request (or a stop) came in while this one loaded: the user no longer wants
        // to hear it.
        return;
    }
    m_loadedRequest = request;
    m_duration = std::nan("");
    m_player->replaceCurrentItemWithPlayerItem(MediaPlayerItem::playerItemWithAsset(asset));
    updateRemotePlaying();
    publishTrackCapabilities();
    emit trackStarted(audio());
    if (m_heldRequest == request) {
        m_heldRequest = 0;
        if (NowPlaying *center = NowPlaying::defaultCenter()) {
            center->setPlaybackStatus(NowPlaying::Paused);
        }
        tellPlayState(false);
        return;
    }
    play();
}

void AudioPlayer::tellPlayState(bool playing)
{
    if (m_delegate) {
        m_delegate->playerDidPauseOrPlay(playing);
    }
}

void AudioPlayer::play()
{
    m_heldRequest = 0;
    m_player->play();
    if (m_timer) {
        m_timer->cancel();
    }
    m_timer = MainLoopTimer::schedule(ProgressInterval, true, [this] { currentTime(); });
    if (NowPlaying *center = NowPlaying::defaultCenter()) {
        center->setPlaybackStatus(NowPlaying::Playing);
    }
    tellPlayState(true);
}

void AudioPlayer::pause()
{
    m_needPlayAfterInterrupted = false;
    pauseFromExternal();
}

void AudioPlayer::pauseFromExternal()
{
    // A pause while the next track still loads is kept for it, so that the track it loads
    // does not start playing by itself a moment later.
    if (m_request != m_loadedRequest) {
        m_heldRequest = m_request;
    }
    m_player->pause();
    clear();
    if (NowPlaying *center = NowPlaying::defaultCenter()) {
        center->setPlaybackStatus(NowPlaying::Paused);
    }
    tellPlayState(false);
}

void AudioPlayer::stop()
{
    ++m_request;
    m_nextAudio.reset();
    m_nextUrl.clear();
    m_handedAudio.reset();
    m_duration = std::nan("");
    m_player->replaceCurrentItemWithPlayerItem(nullptr);
    setAudio(nullptr);
    clear();
    if (NowPlaying *center = NowPlaying::defaultCenter()) {
        center->setPlaybackStatus(NowPlaying::Stopped);
    }
    publishTrackCapabilities();
    tellPlayState(false);
}

void AudioPlayer::clear()
{
    if (m_timer) {
        m_timer->cancel();
        m_timer.reset();
    }
}

bool AudioPlayer::isPlay() const
{
    return static_cast<int>(m_player->rate()) != 0;
}

void AudioPlayer::seekTo(float seconds)
{
    const MediaTime target = MediaTime::makeWithSeconds(seconds, 1);
    m_player->seekToTime(target);
    const MediaPlayerItemPtr item = m_player->currentItem();
    if (item && item->status() != MediaPlayerItem::StatusFailed && target.isValid()) {
        reportSeeked(std::max(0.0, target.seconds()));
    }
}

double AudioPlayer::loadedDuration() const
{
    const MediaPlayerItemPtr item = m_player->currentItem();
    if (!item || item->status() == MediaPlayerItem::StatusFailed) {
        return std::nan("");
    }
    // A finished pipeline may no longer answer the query: the length once read stays.
    const double now = item->duration().seconds();
    if (!std::isnan(now)) {
        m_duration = now;
    }
    return m_duration;
}

void AudioPlayer::seekToPosition(double seconds)
{
    const double length = loadedDuration();
    if (std::isnan(length) || !std::isfinite(seconds)) {
        qInfo("AudioPlayer: seek ignored, no track with a known length is loaded");
        return;
    }
    const double target = std::clamp(seconds, 0.0, length);
    m_player->seekToTime(MediaTime::fromNanoseconds(qint64(std::llround(target * 1e9))));
    reportSeeked(target);
}

void AudioPlayer::reportSeeked(double seconds)
{
    if (NowPlaying *center = NowPlaying::defaultCenter()) {
        center->reportSeeked(seconds);
    }
}

void AudioPlayer::setVolume(double level)
{
    if (!std::isfinite(level)) {
        qWarning("AudioPlayer: a volume that is not a number ignored");
        return;
    }
    level = std::clamp(level, 0.0, 1.0);
    m_player->setVolume(level * level * level);
    publishVolume(level);
}

void AudioPlayer::publishVolume(double level)
{
    if (NowPlaying *center = NowPlaying::defaultCenter()) {
        center->setVolume(level);
    }
    if (std::abs(level - m_volume) > 1e-9) {
        m_volume = level;
        emit volumeChanged(level);
    }
}

void AudioPlayer::publishTrackCapabilities()
{
    NowPlaying *center = NowPlaying::defaultCenter();
    if (!center) {
        return;
    }
    const MediaPlayerItemPtr item = m_player->currentItem();
    const bool loaded = item && item->status() != MediaPlayerItem::StatusFailed;
    NowPlaying::Capabilities capabilities = center->capabilities();
    capabilities.canPlay = loaded;
    capabilities.canPause = loaded;
    capabilities.canSeek = loaded && !std::isnan(loadedDuration());
    center->setCapabilities(capabilities);
}

void AudioPlayer::updateRemotePlaying()
{
    NowPlaying *center = NowPlaying::defaultCenter();
    if (!center) {
        return;
    }
    const AudioPtr current = audio();
    QVariantMap info;
    if (current) {
        // Desktop media widgets show this text as it is: one line, as the row shows it.
        info.insert(NowPlaying::ArtistKey, displayLine(current->artist()));
        info.insert(NowPlaying::TitleKey, displayLine(current->title()));
        info.insert(NowPlaying::TrackKey, current->key());
        info.insert(NowPlaying::DurationKey, double(current->duration()));
    }
    center->setNowPlayingInfo(info);
}

void AudioPlayer::currentTime()
{
    if (!m_delegate) {
        return;
    }
    publishTrackCapabilities(); // the length may have become known since the load
    const std::shared_ptr<MediaPlayerItem> item = m_player->currentItem();
    const double duration = item ? item->duration().seconds() : std::nan("");
    const double position = m_player->currentTime().seconds();
    if (std::isnan(duration) || std::isnan(position)) {
        return; // nothing is reported until the length is known
    }
    m_delegate->didUpdateCurrentTime(position, duration);
}

void AudioPlayer::itemDidFinishPlaying()
{
    clear();
    if (NowPlaying *center = NowPlaying::defaultCenter()) {
        center->setPlaybackStatus(NowPlaying::Paused);
    }
    if (m_delegate) {
        m_delegate->needAudioToPlay(false);
    }
}

void AudioPlayer::itemDidFailToPlay(const QString &error)
{
    clear();
    const std::shared_ptr<MediaPlayerItem> item = m_player->currentItem();
    const QString url = item ? scrubSecrets(item->asset()->url().toString()) : QString();
    const AudioPtr current = audio();
    qWarning("AudioPlayer: cannot play %s (track %s): %s", qPrintable(url),
             current ? qPrintable(current->key()) : "none", qPrintable(error));
    if (NowPlaying *center = NowPlaying::defaultCenter()) {
        center->setPlaybackStatus(NowPlaying::Stopped);
    }
    publishTrackCapabilities();
    tellPlayState(false);
}

void AudioPlayer::beginAudioInterruption()
{
    qInfo("pause");
    if (isPlay()) {
        m_needPlayAfterInterrupted = true;
    }
    pauseFromExternal();
}

void AudioPlayer::endAudioInterruption()
{
    qInfo("play");
    if (m_needPlayAfterInterrupted) {
        play();
    }
}

} // namespace tunebox
