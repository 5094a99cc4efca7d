/*
 * Caches synthetic MP3 bodies of demo tracks by key. In get() the first caller for a key stores a
 * shared_future in entries_ and encodes outside the lock, while later callers for that key wait on
 * the same future. A finished body's size adds to used_, and evictLocked() then drops entries from
 * the back of recent_, the least recently used, until used_ fits budget_. encode() makes one pass
 * of a melody, encodes it with libmp3lame, splits it into frames and repeats them to the track's
 * length.
 */
#include "Mp3Store.h"

#include "Log.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace demo::detail {

Mp3 Mp3Store::get(const DemoTrack &track)
{
    const QString key = track.key();
    std::shared_future<Mp3> future;
    std::promise<Mp3> promise;
    bool mine = false;
    {
        std::lock_guard lock(mutex_);
        const auto it = entries_.constFind(key);
        if (it != entries_.cend()) {
            future = *it;
            // A hit is moved to the front: it is removed here and pushed again below, so recent_
            // holds each key once.
            recent_.remove(key);
        } else {
            // The unfilled future is inserted before the lock is released, so a concurrent caller
            // for the same key waits on it instead of encoding again.
            future = promise.get_future().share();
            entries_.insert(key, future);
            mine = true;
        }
        recent_.push_front(key);
    }
    if (!mine)
        return future.get();

    // Encoding happens outside the lock, so lookups of other tracks are not held up; waiters wake
    // at set_value.
    auto body = std::make_shared<const QByteArray>(encode(track));
    promise.set_value(body);
    std::lock_guard lock(mutex_);
    used_ += body->size();
    // The returned shared_ptr keeps the body alive for this caller even if eviction drops it from
    // the cache.
    evictLocked();
    return body;
}

void Mp3Store::evictLocked()
{
    // The newest entry always stays, however large it is.
    while (used_ > budget_ && recent_.size() > 1) {
        const QString oldest = recent_.back();
        const auto it = entries_.find(oldest);
        // Eviction stops at the first unfinished entry instead of skipping it, so newer entries
        // stay even while used_ is over budget_.
        if (it != entries_.end() &&
            it->wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            break; // still being made by another caller; it is counted when done
        recent_.pop_back();
        if (it != entries_.end()) {
            used_ -= it->get()->size();
            entries_.erase(it);
        }
    }
}

namespace {

// Splits an MPEG-2 Layer III stream of this encoder into its frames.
std::vector<QByteArray> frames(const QByteArray &mp3)
{
    static const int kbpsTable[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int rateTable[] = {22050, 24000, 16000};
    std::vector<QByteArray> out;
    qsizetype offset = 0;
    while (offset + 4 <= mp3.size()) {
        const auto b = reinterpret_cast<const quint8 *>(mp3.constData() + offset);
        const int bitrate = b[2] >> 4, rate = (b[2] >> 2) & 3;
        if (b[0] != 0xFF || (b[1] & 0xFE) != 0xF2 || bitrate == 0 || bitrate == 15 || rate == 3)
            break;
        // Frame length from bitrate, sample rate and padding bit: at 32 kbit/s and 22050 Hz, 72 *
        // 32 * 1000 / 22050 is 104 by integer division, or 105 when padded.
        const qsizetype size = 72 * kbpsTable[bitrate] * 1000 / rateTable[rate] + ((b[2] >> 1) & 1);
        if (offset + size > mp3.size())
            break;
        out.push_back(mp3.mid(offset, size));
        offset += size;
    }
    // Leftover bytes are only logged; the frames found before them are still returned.
    if (offset != mp3.size())
        qCWarning(lcDemo, "unexpected MP3 data at byte %lld of %lld", qint64(offset),
                  qint64(mp3.size()));
    return out;
}

} // namespace

QByteArray Mp3Store::encode(const DemoTrack &track)
{
    // A short melody on a pentatonic scale whose notes, tempo and pitch come from the track.
    const QByteArray digest =
        QCryptographicHash::hash(track.key().toUtf8(), QCryptographicHash::Md5);
    // Seeded from the first four bytes of the key's MD5, lowest byte first, so one key always
    // gives the same melody and the same bytes.
    QRandomGenerator rng(quint32(quint8(digest[0])) | quint32(quint8(digest[1])) << 8 |
                         quint32(quint8(digest[2])) << 16 | quint32(quint8(digest[3])) << 24);
    const double scale[] = {0, 2, 4, 7, 9, 12, 14, 16};
    const double base = 196.0 * std::pow(2.0, rng.bounded(12) / 12.0);
    // Notes last 150 to 399 ms, which is 3307 to 8797 samples at 22050 Hz.
    const int noteSamples = sampleRate * (150 + int(rng.bounded(250))) / 1000;
    std::vector<double> melody(8 + rng.bounded(8));
    for (double &f : melody)
        f = base * std::pow(2.0, scale[rng.bounded(int(std::size(scale)))] / 12.0);

    // Encoding minutes of audio takes seconds, so one pass of the melody is encoded and its
    // frames repeat to the track's length. Without the bit reservoir every frame stands alone,
    // so any sequence of them is a valid stream.
    lame_global_flags *lame = lame_init();
    lame_set_num_channels(lame, 1);
    lame_set_mode(lame, MONO);
    lame_set_in_samplerate(lame, sampleRate);
    lame_set_out_samplerate(lame, sampleRate);
    lame_set_brate(lame, kbps);
    lame_set_VBR(lame, vbr_off);
    lame_set_quality(lame, 7);
    lame_set_bWriteVbrTag(lame, 0);
    lame_set_disable_reservoir(lame, 1);
    if (lame_init_params(lame) < 0) {
        qCCritical(lcDemo, "libmp3lame refused its parameters");
        lame_close(lame);
        return {};
    }

    const qint64 total = qint64(std::max(track.duration, 0)) * sampleRate;
    const qint64 loop = std::min<qint64>(total, qint64(melody.size()) * noteSamples);
    std::vector<short> pcm(static_cast<std::size_t>(loop));
    double phase = 0;
    for (qint64 i = 0; i < loop; ++i) {
        const double f = melody[std::size_t(i / noteSamples)];
        const double t = double(i % noteSamples) / noteSamples;
        // Rises over the first 5% of a note (t * 20 reaches 1 at t = 0.05), then the (1 - t)
        // factor fades it to 0 by the note's end.
        const double envelope = std::min(1.0, t * 20) * (1.0 - t);
        phase += 2 * std::numbers::pi * f / sampleRate;
        if (phase > 2 * std::numbers::pi)
            phase -= 2 * std::numbers::pi;
        pcm[std::size_t(i)] = short(9000 * envelope * std::sin(phase));
    }
    std::vector<unsigned char> out(std::size_t(loop) * 5 / 4 + 7200);
    QByteArray encoded;
    int written =
        lame_encode_buffer(lame, pcm.data(), pcm.data(), int(loop), out.data(), int(out.size()));
    if (written >= 0) {
        encoded.append(reinterpret_cast<const char *>(out.data()), written);
        written = lame_encode_flush(lame, out.data(), int(out.size()));
        if (written > 0)
            encoded.append(reinterpret_cast<const char *>(out.data()), written);
    }
    lame_close(lame);
    if (written < 0) {
        qCCritical(lcDemo, "libmp3lame failed with %d", written);
        return {};
    }

    const std::vector<QByteArray> pass = frames(encoded);
    if (pass.empty())
        return {};
    constexpr qint64 samplesPerFrame = 576;
    // Frames covering the track, rounded up: 30 s is 661500 samples, which needs 1149 frames of
    // 576.
    const qint64 frameCount = (total + samplesPerFrame - 1) / samplesPerFrame;
    QByteArray mp3;
    mp3.reserve(frameCount * (pass.front().size() + 1));
    for (qint64 i = 0; i < frameCount; ++i)
        mp3.append(pass[std::size_t(i % qint64(pass.size()))]);
    return mp3;
}

} // namespace demo::detail
