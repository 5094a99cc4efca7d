#pragma once

#include "catalogue/Audio.h"
#include "platform/MainLoopTimer.h"
#include "platform/OperationQueue.h"
#include "playback/AudioPlayerDelegate.h"

#include <QObject>
#include <QUrl>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>

namespace tunebox {

class MediaAsset;
class MediaPlayer;
class MediaPlayerItem;

// The interruption notices of the audio session, as the engine's interruption listener posts
// them (synchronously, on the thread the listener is called on).
class AudioInterruptionNotifications : public QObject
{
    Q_OBJECT

public:
    static AudioInterruptionNotifications &instance();

signals:
    void AudioBeginInterruptionNotification();
    void AudioEndInterruptionNotification();

private:
    AudioInterruptionNotifications() = default;
};

// The player engine: plays one track at a time from a stream or file URL, reports the position
// once a second, tells its delegate when playback starts, pauses, fails or ends, pauses and
// resumes around audio interruptions, and shows the track's artist and title in the desktop's
// media controls. All operations are for the main thread.
class AudioPlayer : public QObject
{
    Q_OBJECT

public:
    // Where the engine hands every track it is asked to play (the remote list logic's status
    // publishing); called on the engine's queue. Installed once by the owner of that logic.
    using StatusPublisher = std::function<void(const AudioPtr &audio)>;
    static void setStatusPublisher(StatusPublisher publisher);

    static constexpr std::chrono::milliseconds ProgressInterval{1000};
    static QString queueLabel(); // "com.tunebox.PlayerQueue"

    explicit AudioPlayer(QObject *parent = nullptr);
    ~AudioPlayer() override;

    // Loads the URL on the engine's queue, then makes it the current item and plays it. The
    // progress reports stop at once; the track that sounds goes on until the new one replaces
    // it. Of overlapping requests the last one is played. A next track set before is dropped.
    void playWithUrl(const QUrl &url, const AudioPtr &audio);

    // The track to play on with, without a gap, when the loaded one ends: its address (a file
    // or a resolved stream, valid until `expires`) and its record. A null record or an empty
    // address withdraws it. The pipeline takes it shortly before the end; from then on it can
    // no longer be withdrawn nor replaced (nextTrackTaken), and when it starts sounding the engine
    // moves to it (trackStarted, trackAdvanced) without stopping. Should it fail then, the engine
    // reports the end of the track that sounded (the delegate's needAudioToPlay(false)), so
    // that the owner starts the next one as it would have without the hand-off.
    using Deadline = std::chrono::steady_clock::time_point;
    void setNextTrack(const QUrl &url, const AudioPtr &audio, Deadline expires = Deadline::max());
    AudioPtr nextTrack() const { return m_nextAudio; }     // set and not taken yet
    AudioPtr handedTrack() const { return m_handedAudio; } // taken, not sounding yet
    void play();
    void pause();             // a pause by the user: no resume after an interruption
    void pauseFromExternal(); // a pause imposed from outside: the resume flag is kept
    void stop();              // drops the item and the record
    bool isPlay() const;
    // Seeks to the nearest whole second; the timer, the delegate and the play state stay.
    void seekTo(float seconds);
    // Seeks to the position, clamped to the track (0 to its length); nothing without a loaded
    // track whose length is known. Both seeks tell the media controls where the position is.
    void seekToPosition(double seconds);
    // The length of the loaded track in seconds; NaN while it is not known.
    double loadedDuration() const;

    // The level of the volume control, 0..1 on the cubic scale of desktop volume controls;
    // the pipeline gets its cube (linear). Shown to the media controls.
    double volume() const { return m_volume; }
    void setVolume(double level);
    void clear(); // stops the progress timer
    void updateRemotePlaying();

    // Handlers of the progress timer, the player's notices and the interruption notices.
    void currentTime();
    void itemDidFinishPlaying();
    void itemDidFailToPlay(const QString &error);
    void beginAudioInterruption();
    void endAudioInterruption();

    MediaPlayer *player() const { return m_player; }
    std::shared_ptr<AudioPlayerDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::shared_ptr<AudioPlayerDelegate> delegate);
    std::shared_ptr<MainLoopTimer> timer() const { return m_timer; }
    AudioPtr audio() const;
    void setAudio(const AudioPtr &audio);
    OperationQueue &dispatchQueue() { return m_dispatchQueue; }
    bool needPlayAfterInterrupted() const { return m_needPlayAfterInterrupted; }
    void setNeedPlayAfterInterrupted(bool need) { m_needPlayAfterInterrupted = need; }

signals:
    // A track became the current item and starts (or waits, paused): the now-playing
    // information shows it.
    void trackStarted(const tunebox::AudioPtr &audio);
    // The next track set with setNextTrack() sounds now, on the heels of the last one (after
    // its trackStarted; the same track again, with repeat, has no trackStarted).
    void trackAdvanced(const tunebox::AudioPtr &audio);
    // The pipeline took the next track: it plays on with it at the end.
    void nextTrackTaken(const tunebox::AudioPtr &audio);
    // The volume level changed: set here or from outside (the sound server's mixer).
    void volumeChanged(double level);

private:
    void publishVolume(double level);
    void publishTrackCapabilities();
    void reportSeeked(double seconds);
    void didLoadAsset(const std::shared_ptr<MediaAsset> &asset, quint64 request);
    void tellPlayState(bool playing);
    void publishStatus();
    void didTakeNextUrl(const QUrl &url);
    void didAdvance();
    void didFailHandOff(const QUrl &url, const QString &error);

    MediaPlayer *m_player = nullptr;
    std::shared_ptr<AudioPlayerDelegate> m_delegate;
    std::shared_ptr<MainLoopTimer> m_timer;
    mutable std::mutex m_audioMutex; // the queue reads the record
    AudioPtr m_audio;
    OperationQueue m_dispatchQueue;
    bool m_needPlayAfterInterrupted = false;
    double m_volume = 1.0;
    mutable double m_duration = std::nan(""); // the loaded track's length, once known
    quint64 m_request = 0;                    // the latest play request; stop() counts as one
    quint64 m_loadedRequest = 0;              // the request whose item the engine holds
    quint64 m_heldRequest = 0; // a request paused while it loaded: it loads but does not start
    AudioPtr m_nextAudio;      // set with setNextTrack, not taken yet
    QUrl m_nextUrl;
    AudioPtr m_handedAudio; // taken by the pipeline, not sounding yet
};

} // namespace tunebox
