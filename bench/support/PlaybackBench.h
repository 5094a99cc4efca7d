// What the playback benchmarks share: the audio sink's rendered buffers watched through its
// handoff signal, the demo server with a signed-in user, a downloaded track stored as the
// download queue would, and small helpers (median, a wait on the event loop).
//
// The sink must be "fakesink sync=true signal-handoffs=true" (set TUNEBOX_AUDIO_SINK before the
// application object is made): the handoff of a synchronised fakesink marks a buffer rendered
// at its time.
#pragma once

#include "catalogue/Audio.h"
#include "offline/AlbumsLogic.h"
#include "offline/CachedAudioLogic.h"
#include "offline/TrackFiles.h"
#include "platform/Config.h"
#include "playback/MediaPlayer.h"
#include "session/UserLogic.h"

#include "demoserver/DemoServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMutex>
#include <QSet>
#include <QTimer>
#include <QVector>

#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

namespace benchsupport {

inline constexpr const char *kHandoffSink = "fakesink sync=true signal-handoffs=true";

// The rendered buffers of every fakesink in the process, with the wall time of each, on one
// clock. A buffer "starts a stream" when it is the first on its sink pad or the first after a
// stream-start event there (the next track played on in the same pipeline).
class SinkBuffers
{
public:
    struct Buffer
    {
        qint64 wallNs = 0;
        qint64 durationNs = -1;
        bool startsStream = false;
    };

    static SinkBuffers &instance()
    {
        static SinkBuffers buffers;
        return buffers;
    }

    // Installs the watch; false when fakesink's handoff signal cannot be found.
    bool install()
    {
        tunebox::ensureMediaFrameworkInitialised();
        GstElement *probe = gst_element_factory_make("fakesink", nullptr);
        if (!probe) {
            return false;
        }
        const guint signal = g_signal_lookup("handoff", G_OBJECT_TYPE(probe));
        gst_object_unref(gst_object_ref_sink(probe));
        if (!signal) {
            return false;
        }
        m_clock.start();
        g_signal_add_emission_hook(signal, 0, &SinkBuffers::onHandoff, this, nullptr);
        return true;
    }

    qint64 now() const { return m_clock.nsecsElapsed(); }
    // The wall time of the first buffer rendered since clear(); -1 before one.
    qint64 firstWallNs() const { return m_first.load(); }

    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_buffers.clear();
        m_first = -1;
    }
    QVector<Buffer> buffers() const
    {
        QMutexLocker lock(&m_mutex);
        return m_buffers;
    }
    // Milliseconds from the last buffer of one stream to the first of the next, for each
    // stream after the first since clear().
    QVector<double> gapsMs() const
    {
        QVector<double> gaps;
        const QVector<Buffer> all = buffers();
        for (int i = 1; i < all.size(); ++i) {
            if (all[i].startsStream) {
                gaps << (all[i].wallNs - all[i - 1].wallNs) / 1e6;
            }
        }
        return gaps;
    }

private:
    SinkBuffers() = default;

    static GstPadProbeReturn onEvent(GstPad *pad, GstPadProbeInfo *info, gpointer data)
    {
        auto *self = static_cast<SinkBuffers *>(data);
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_STREAM_START) {
            QMutexLocker lock(&self->m_mutex);
            self->m_newStream.insert(pad);
        }
        return GST_PAD_PROBE_OK;
    }

    static gboolean onHandoff(GSignalInvocationHint *, guint count, const GValue *values,
                              gpointer data)
    {
        auto *self = static_cast<SinkBuffers *>(data);
        const qint64 at = self->m_clock.nsecsElapsed();
        qint64 none = -1;
        self->m_first.compare_exchange_strong(none, at);
        Buffer buffer{at};
        if (count >= 2) {
            if (auto *b = static_cast<GstBuffer *>(g_value_get_boxed(&values[1]))) {
                buffer.durationNs =
                    GST_BUFFER_DURATION_IS_VALID(b) ? qint64(GST_BUFFER_DURATION(b)) : -1;
            }
        }
        GstPad *pad = count >= 3 ? static_cast<GstPad *>(g_value_get_object(&values[2])) : nullptr;
        bool firstOnPad = false;
        {
            QMutexLocker lock(&self->m_mutex);
            if (pad && !self->m_pads.contains(pad)) {
                self->m_pads.insert(pad);
                firstOnPad = true;
            }
            buffer.startsStream = firstOnPad || (pad && self->m_newStream.remove(pad));
            self->m_buffers.append(buffer);
        }
        if (firstOnPad) {
            // Kept (with a reference, so that no later pad gets its address): a new pipeline
            // makes a new pad.
            gst_object_ref(pad);
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &SinkBuffers::onEvent, self,
                              nullptr);
        }
        return TRUE; // stay installed
    }

    QElapsedTimer m_clock;
    mutable QMutex m_mutex;
    QVector<Buffer> m_buffers;
    QSet<GstPad *> m_pads;
    QSet<GstPad *> m_newStream;
    std::atomic<qint64> m_first{-1};
};

inline double median(QVector<double> v)
{
    if (v.isEmpty()) {
        return -1;
    }
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

inline void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until done() or the limit; whether done() came true.
template <typename Done> bool spinUntil(Done done, int limitMs = 20000)
{
    QElapsedTimer limit;
    limit.start();
    while (!done()) {
        if (limit.elapsed() > limitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

inline void printRuns(const char *what, const QVector<double> &runs)
{
    std::printf("        %s:", what);
    for (double v : runs) {
        std::printf(" %.1f", v);
    }
    std::printf("\n");
}

// The demo server on loopback with the configuration pointed at it and its user signed in.
class SignedInDemo
{
public:
    explicit SignedInDemo(const demo::DemoOptions &options = {}) : m_server(options)
    {
        if (!m_server.start()) {
            return;
        }
        tunebox::Config config = tunebox::Config::defaults();
        config.apiBase = m_server.baseUrl();
        config.oauthBase = m_server.baseUrl();
        tunebox::Config::setCurrent(config);
        const demo::DemoSession session = m_server.grantSession();
        tunebox::UserLogic::instance().createUserWithToken(session.access_token, session.secret,
                                                           session.user_id);
        tunebox::AlbumsLogic::instance();
        m_ok = true;
    }

    bool ok() const { return m_ok; }
    demo::DemoServer &server() { return m_server; }

    static tunebox::AudioPtr record(const demo::DemoTrack &t)
    {
        return std::make_shared<tunebox::Audio>(t.aid, t.owner_id, t.artist, t.title, t.duration);
    }

    // The track as the download queue leaves it: its file and its entity. The record of the
    // download, or null when it could not be stored.
    tunebox::AudioPtr storeDownload(const demo::DemoTrack &track)
    {
        QFile file(tunebox::trackFilePath(track.owner_id, track.aid));
        if (!file.open(QIODevice::WriteOnly) || file.write(m_server.trackMp3(track)) <= 0) {
            return nullptr;
        }
        file.close();
        const tunebox::AudioPtr audio = record(track);
        tunebox::CachedAudioLogic::instance().createCachedFromAudio(audio);
        const bool stored = spinUntil(
            [&] {
                return tunebox::CachedAudioLogic::instance().findAudio(
                           audio->aid(), audio->owner_id()) != nullptr;
            },
            5000);
        return stored ? audio : nullptr;
    }

private:
    demo::DemoServer m_server;
    bool m_ok = false;
};

} // namespace benchsupport
