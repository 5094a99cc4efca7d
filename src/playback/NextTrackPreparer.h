#pragma once

#include "catalogue/Audio.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <functional>

namespace tunebox {

class AudioPlayer;
class PlayOrder;

// Prepares the track that plays after the loaded one, so that the engine plays on without a
// gap (AudioPlayer::setNextTrack; the pipeline takes it shortly before the end).
//
// What comes next is what the end of the track would start by the play order's rules
// (PlayOrder::upcoming(): the same track with repeat on, else the next row in the list's
// order; offline only downloaded rows). Its address is worked out ahead: a downloaded track's
// file at once, a repeat's the address already loaded, any other by one resolution through the
// network ("audio.getById", no retries: should it fail, the end of the track resolves it as
// always). Offline nothing that is not downloaded is prepared.
//
// When: once the loaded track has PrepareAheadSeconds or less to play (at its start, for a
// track that short), and again after any change of what comes next until the pipeline has
// taken it: invalidate() (the rows, their order, the section, repeat, the network) works out
// the next track again and drops and replaces what was prepared when that differs. suspend()
// (another track was asked for, or a stop) drops it until the next track starts. A stream
// address is resolved again once it is older than half of maxAddressAge(); the engine does not
// hand one older than maxAddressAge() to the pipeline (the end then goes as without one).
//
// Owned by the main screen, beside the play order and the engine that it uses (both outlive
// it). Main thread only.
class NextTrackPreparer : public QObject
{
    Q_OBJECT

public:
    // Resolves a track's stream address and calls back on the main thread with it, or with an
    // empty URL when none came.
    using Resolver = std::function<void(const AudioPtr &audio, std::function<void(const QUrl &)>)>;

    static constexpr double PrepareAheadSeconds = 30.0;
    static constexpr std::chrono::milliseconds DefaultMaxAddressAge{10 * 60 * 1000};

    NextTrackPreparer(const PlayOrder *order, AudioPlayer *player, QObject *parent = nullptr);

    // By default AudioLogic::loadUrlWithAudioOnce.
    void setResolver(Resolver resolver) { m_resolver = std::move(resolver); }
    std::chrono::milliseconds maxAddressAge() const { return m_maxAge; }
    void setMaxAddressAge(std::chrono::milliseconds age) { m_maxAge = age; }

    // Off, nothing is prepared and every track's end goes as it did before: kept as the
    // baseline of the gap benchmark. On by default.
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }

    // The engine's position report for the loaded track (seconds).
    void trackProgressed(double position, double duration);
    // What comes next may have changed: prepared again when it did.
    void invalidate();
    // Another track was asked for, or playback stopped: nothing is prepared until the next
    // track starts.
    void suspend();

    // The track prepared (its address may still be on its way), and its address once known.
    AudioPtr preparedAudio() const { return m_target; }
    QUrl preparedUrl() const { return m_url; }

signals:
    // The next track's address is known and handed to the engine.
    void prepared(const tunebox::AudioPtr &audio, const QUrl &url);

private:
    void onTrackStarted(const AudioPtr &audio);
    void prepare();
    void resolve();
    void hand();
    void drop();

    const PlayOrder *m_order;
    QPointer<AudioPlayer> m_player;
    Resolver m_resolver;
    std::chrono::milliseconds m_maxAge = DefaultMaxAddressAge;
    bool m_enabled = true;
    bool m_armed = false;    // the loaded track is near enough to its end
    bool m_suspended = true; // nothing loaded yet, or another track was asked for
    AudioPtr m_target;       // the next track
    bool m_targetRepeat = false;
    bool m_fromNetwork = false; // its address is resolved through the network
    QUrl m_url;                 // its address, once known
    QElapsedTimer m_resolvedAt; // of a network address
    bool m_resolving = false;
    quint64 m_generation = 0; // a resolution answers only for the target it was asked for
};

} // namespace tunebox
