#include "playback/NextTrackPreparer.h"

#include "api/Connectivity.h"
#include "catalogue/AudioLogic.h"
#include "playback/AudioPlayer.h"
#include "playback/MediaPlayer.h"
#include "playback/PlayOrder.h"
#include "playback/TrackAddress.h"

#include <QtDebug>

#include <cmath>

namespace tunebox {

NextTrackPreparer::NextTrackPreparer(const PlayOrder *order, AudioPlayer *player, QObject *parent)
    : QObject(parent), m_order(order), m_player(player),
      m_resolver([](const AudioPtr &audio, std::function<void(const QUrl &)> done) {
          AudioLogic::instance().loadUrlWithAudioOnce(audio, std::move(done));
      })
{
    // A new track, or the same one again after a hand-off (repeat): what comes after it is
    // worked out afresh. (A new track played on with brings both; the second finds the same.)
    connect(player, &AudioPlayer::trackStarted, this,
            [this](const AudioPtr &audio) { onTrackStarted(audio); });
    connect(player, &AudioPlayer::trackAdvanced, this,
            [this](const AudioPtr &audio) { onTrackStarted(audio); });
}

void NextTrackPreparer::onTrackStarted(const AudioPtr &audio)
{
    drop();
    m_suspended = false;
    const int length = audio ? audio->duration() : 0;
    m_armed = length > 0 && length <= PrepareAheadSeconds;
    // Once the owner has moved the panel to the new track (or asked for another one, which
    // suspends this again).
    QMetaObject::invokeMethod(
        this, [this] { prepare(); }, Qt::QueuedConnection);
}

void NextTrackPreparer::trackProgressed(double position, double duration)
{
    if (m_suspended || !std::isfinite(position) || !std::isfinite(duration)) {
        return;
    }
    if (!m_armed && duration - position <= PrepareAheadSeconds) {
        m_armed = true;
        prepare();
        return;
    }
    if (m_fromNetwork && !m_url.isEmpty() && !m_resolving && m_resolvedAt.isValid() &&
        m_resolvedAt.elapsed() >= m_maxAge.count() / 2 && m_player && !m_player->handedTrack()) {
        // Ahead of its expiry; the address in hand stays until the new one comes.
        resolve();
    }
}

void NextTrackPreparer::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (enabled) {
        prepare();
    } else {
        drop();
    }
}

void NextTrackPreparer::invalidate()
{
    prepare();
}

void NextTrackPreparer::suspend()
{
    drop();
    m_suspended = true;
    m_armed = false;
}

void NextTrackPreparer::drop()
{
    ++m_generation;
    m_target.reset();
    m_targetRepeat = false;
    m_fromNetwork = false;
    m_url.clear();
    m_resolving = false;
    m_resolvedAt.invalidate();
    if (m_player && !m_player->handedTrack()) {
        m_player->setNextTrack({}, nullptr);
    }
}

void NextTrackPreparer::prepare()
{
    if (!m_enabled || m_suspended || !m_armed || !m_player || m_player->handedTrack()) {
        return; // not yet; or the pipeline has taken one, which plays whatever changes now
    }
    const PlayOrder::Upcoming next = m_order->upcoming();
    QUrl address;
    bool fromNetwork = false;
    if (next.audio && next.repeat) {
        const MediaPlayerItemPtr item = m_player->player()->currentItem();
        address = item ? item->asset()->url() : QUrl();
    } else if (next.audio) {
        address = downloadedTrackUrl(*next.audio);
        fromNetwork = address.isEmpty();
    }
    const bool online = Connectivity::instance().isOnline();
    const bool usable = next.audio && (fromNetwork ? online : !address.isEmpty()) &&
                        (online || address.isLocalFile());
    if (!usable) {
        if (m_target) {
            qInfo("NextTrackPreparer: nothing to play on with now");
        }
        drop();
        return;
    }
    if (next.audio == m_target && next.repeat == m_targetRepeat && fromNetwork == m_fromNetwork &&
        (fromNetwork ? (m_resolving || !m_url.isEmpty()) : address == m_url)) {
        return; // the same next track, prepared or on its way
    }
    drop();
    m_target = next.audio;
    m_targetRepeat = next.repeat;
    m_fromNetwork = fromNetwork;
    if (!fromNetwork) {
        m_url = address;
        hand();
        return;
    }
    resolve();
}

void NextTrackPreparer::resolve()
{
    m_resolving = true;
    const quint64 generation = m_generation;
    QPointer<NextTrackPreparer> self(this);
    const AudioPtr audio = m_target;
    m_resolver(audio, [self, generation, audio](const QUrl &url) {
        if (!self || generation != self->m_generation) {
            return; // dropped meanwhile
        }
        self->m_resolving = false;
        if (url.isEmpty()) {
            qInfo("NextTrackPreparer: no address came for %s; its start will ask again",
                  qPrintable(audio->key()));
            if (self->m_url.isEmpty()) {
                self->m_target.reset(); // prepared again at the next change
            }
            return;
        }
        self->m_url = url;
        self->m_resolvedAt.start();
        self->hand();
    });
}

void NextTrackPreparer::hand()
{
    if (!m_player || m_url.isEmpty() || !m_target) {
        return;
    }
    AudioPlayer::Deadline expires = AudioPlayer::Deadline::max();
    if (m_fromNetwork) {
        const auto age = std::chrono::milliseconds(m_resolvedAt.elapsed());
        expires = std::chrono::steady_clock::now() + (m_maxAge - age);
    }
    m_player->setNextTrack(m_url, m_target, expires);
    emit prepared(m_target, m_url);
}

} // namespace tunebox
