// Helpers of the playback tests: short audio files made with GStreamer, a recording engine
// delegate and a small HTTP server whose answers each test chooses (404, a page instead of
// audio, a body without a length, a late answer).
#pragma once

#include "platform/Dispatch.h"
#include "playback/AudioPlayerDelegate.h"
#include "playback/MediaPlayer.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QVector>

#include <gst/gst.h>

namespace testsupport {

// Renders `seconds` of a sine tone through the given encoder description into a file.
inline bool renderTone(const QString &path, double seconds, const char *encoder)
{
    // GStreamer must be set up before gst_parse_launch.
    tunebox::ensureMediaFrameworkInitialised();
    // Each buffer holds 4410 samples at 44100 Hz, which is 0.1 s; 2.5 s gives 2.5*10+0.5 = 25.5,
    // truncated to 25 buffers.
    const int buffers = static_cast<int>(seconds * 10 + 0.5); // 4410 samples = 0.1 s each
    // The path is quoted in the description so spaces in it survive parsing.
    const QByteArray launch =
        QStringLiteral("audiotestsrc num-buffers=%1 samplesperbuffer=4410 freq=440 ! "
                       "audio/x-raw,rate=44100,channels=2 ! audioconvert ! %2 ! "
                       "filesink location=\"%3\"")
            .arg(buffers)
            .arg(QString::fromLatin1(encoder), path)
            .toUtf8();
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(launch.constData(), &error);
    // A null pipeline means the description could not be built; the error message is logged when
    // there is one.
    if (!pipeline) {
        qWarning("renderTone: %s", error ? error->message : "?");
        g_clear_error(&error);
        return false;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    // Blocks up to 30 s until end-of-stream or an error; on timeout msg is null, so ok is false.
    GstMessage *msg = gst_bus_timed_pop_filtered(
        bus, 30 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (msg) {
        gst_message_unref(msg);
    }
    gst_object_unref(bus);
    // Set to NULL before the last unref so the pipeline stops its streaming and releases the file.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

inline bool makeMp3(const QString &path, double seconds)
{
    // Constant 128 kbit/s.
    return renderTone(path, seconds, "lamemp3enc target=bitrate bitrate=128 cbr=true");
}

inline bool makeWav(const QString &path, double seconds)
{
    return renderTone(path, seconds, "wavenc");
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What the engine told its delegate, in order; also whether every call came on the main thread.
class RecordingDelegate : public tunebox::AudioPlayerDelegate
{
public:
    struct Time
    {
        double position;
        double duration;
    };

    void didUpdateCurrentTime(double currentTime, double duration) override
    {
        // Each callback first records whether it ran off the main thread.
        check();
        times.append({currentTime, duration});
        events.append(QStringLiteral("time"));
    }
    void needAudioToPlay(bool byUser) override
    {
        check();
        ends.append(byUser);
        // events keeps the order across all three kinds of callback.
        events.append(byUser ? QStringLiteral("next:yes") : QStringLiteral("next:no"));
    }
    void playerDidPauseOrPlay(bool playing) override
    {
        check();
        playStates.append(playing);
        events.append(playing ? QStringLiteral("play") : QStringLiteral("pause"));
    }

    // The events other than position reports.
    QStringList stateEvents() const
    {
        QStringList out;
        for (const QString &e : events) {
            if (e != QLatin1String("time")) {
                out << e;
            }
        }
        return out;
    }
    void reset()
    {
        times.clear();
        ends.clear();
        playStates.clear();
        events.clear();
    }

    QVector<Time> times;
    QVector<bool> ends;
    QVector<bool> playStates;
    QStringList events;
    // Once set it stays true; reset() does not clear it.
    bool offMainThread = false;

private:
    void check()
    {
        if (!tunebox::isMainThread()) {
            offMainThread = true;
        }
    }
};

// A one-request-per-connection HTTP/1.1 server on a free loopback port, on the main thread.
class TestHttpServer : public QObject
{
public:
    struct Route
    {
        int status = 200;
        QByteArray contentType = "audio/mpeg";
        QByteArray body;
        bool sendLength = true; // without it the body ends when the connection closes
        int delayMs = 0;        // before the answer starts
    };

    TestHttpServer()
    {
        // Port 0 lets the system choose a free port; url() reads it back.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // Parented to the server so each socket is deleted with it at the latest.
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this,
                                 [this, socket] { onReadable(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    void setRoute(const QString &path, const Route &route) { m_routes.insert(path, route); }
    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    // Paths asked for (with the Range header, if any), oldest first.
    QStringList requests() const { return m_requests; }
    int answered(const QString &path) const { return m_answered.value(path); }

private:
    void onReadable(QTcpSocket *socket)
    {
        // A request can arrive in pieces, so bytes are gathered per socket until the blank line
        // that ends the headers; a request body is ignored.
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        // Splitting on '\n' leaves the '\r' on each line, which trimmed() removes later.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        buffer.clear();
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        const QString path = QString::fromUtf8(requestLine.value(1));
        const bool head = requestLine.value(0) == "HEAD";
        qint64 from = 0;
        for (const QByteArray &line : lines) {
            const QByteArray l = line.trimmed();
            // The header name is matched without case and only the start offset is read: "Range:
            // bytes=100-" gives from = 100.
            if (l.toLower().startsWith("range: bytes=")) {
                from = l.mid(13).split('-').value(0).toLongLong();
            }
        }
        // Recorded as, for example, "/a.mp3 from 100"; a start of 0 records the bare path, so
        // "bytes=0-" looks the same as no Range.
        m_requests << (from ? QStringLiteral("%1 from %2").arg(path).arg(from) : path);
        // Unknown paths get a 404 with a small HTML page.
        const Route route = m_routes.value(path, Route{404, "text/html", "<html>no</html>"});
        // The QPointer becomes null if the socket is deleted during the delay; then nothing is
        // sent and the answer is not counted.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(route.delayMs, this, [this, guard, route, from, head, path] {
            if (guard) {
                answer(guard, route, from, head);
                ++m_answered[path];
            }
        });
    }

    void answer(QTcpSocket *socket, const Route &route, qint64 from, bool head)
    {
        // A partial answer needs a 200 route that sends its length and a start inside the body.
        // For a 1000-byte body from 100 that means 206, 900 bytes and "bytes 100-999/1000";
        // otherwise the whole body goes out with the route's status.
        const bool partial =
            from > 0 && route.status == 200 && route.sendLength && from < route.body.size();
        const QByteArray body = partial ? route.body.mid(from) : route.body;
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(partial ? 206 : route.status) +
                           (partial               ? " Partial Content"
                            : route.status == 200 ? " OK"
                                                  : " Error") +
                           "\r\nContent-Type: " + route.contentType + "\r\nConnection: close\r\n";
        // Without a length neither Accept-Ranges nor Content-Length is sent, and the body ends
        // when the connection closes.
        if (route.sendLength) {
            reply += "Accept-Ranges: bytes\r\nContent-Length: " + QByteArray::number(body.size()) +
                     "\r\n";
            if (partial) {
                reply += "Content-Range: bytes " + QByteArray::number(from) + '-' +
                         QByteArray::number(route.body.size() - 1) + '/' +
                         QByteArray::number(route.body.size()) + "\r\n";
            }
        }
        reply += "\r\n";
        // HEAD gets the headers, including the length of the body it does not receive.
        if (!head) {
            reply += body;
        }
        socket->write(reply);
        // Closes after every answer, so each connection carries one request.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QString, Route> m_routes;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QStringList m_requests;
    // Counts answers actually written, per path.
    QHash<QString, int> m_answered;
};

} // namespace testsupport
