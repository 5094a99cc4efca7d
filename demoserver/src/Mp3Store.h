// MP3 bodies of the demo tracks: a tone pattern of the track's length, encoded on first use
// and kept in a cache of bounded size.
#pragma once

#include "demoserver/DemoServer.h"

#include <QByteArray>
#include <QHash>

#include <future>
#include <list>
#include <memory>
#include <mutex>

namespace demo::detail {

using Mp3 = std::shared_ptr<const QByteArray>;

class Mp3Store
{
public:
    static constexpr int sampleRate = 22050;
    static constexpr int kbps = 32;

    explicit Mp3Store(qint64 budgetBytes = 64 * 1024 * 1024) : budget_(budgetBytes) {}

    // The body for a track; several callers asking for the same track share one encoding.
    Mp3 get(const DemoTrack &track);

    // Encodes the track's tone pattern (mono, 22050 Hz, 32 kbit/s CBR, no tags).
    static QByteArray encode(const DemoTrack &track);

private:
    void evictLocked();

    std::mutex mutex_;
    qint64 budget_;
    qint64 used_ = 0;
    QHash<QString, std::shared_future<Mp3>> entries_;
    std::list<QString> recent_; // most recently used first
};

} // namespace demo::detail
