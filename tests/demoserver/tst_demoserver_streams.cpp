// Track streams of the demo server: real MP3 of the track's length, Content-Length, Range, HEAD.
#include "DemoHttp.h"
#include "DemoServerFixture.h"

#include <QTest>

#include <memory>

namespace {

// Walks an MPEG audio stream frame by frame; returns the seconds of audio, or -1 and a reason
// when a frame header is broken or the frames do not end exactly at the end of the body.
double mpegSeconds(const QByteArray &data, QString *problem)
{
    // Each table is indexed by the header's 4-bit bitrate index; indices 0 and 15 are rejected
    // below, so every lookup stays inside the 15 entries.
    static const int bitratesV1[] = {0,   32,  40,  48,  56,  64,  80, 96,
                                     112, 128, 160, 192, 224, 256, 320};
    static const int bitratesV2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int ratesV1[] = {44100, 48000, 32000};
    qint64 offset = 0, samples = 0;
    int sampleRate = 0;
    // Each pass reads one 4-byte header, checks it, and jumps to the next frame by its computed
    // length; nothing inside the frame is read.
    while (offset < data.size()) {
        if (offset + 4 > data.size()) {
            *problem = QStringLiteral("a partial header at %1").arg(offset);
            return -1;
        }
        const auto b = reinterpret_cast<const quint8 *>(data.constData() + offset);
        const int version = (b[1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
        const int layer = (b[1] >> 1) & 3;   // 1: Layer III
        const int bitrateIndex = b[2] >> 4, rateIndex = (b[2] >> 2) & 3, padding = (b[2] >> 1) & 1;
        // Needs the 0xFF byte plus the next three set bits, a Layer III header and usable indices,
        // so that rateIndex 3 never reads past the 3-entry ratesV1.
        if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0 || version == 1 || layer != 1 ||
            bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) {
            *problem = QStringLiteral("no Layer III frame header at %1").arg(offset);
            return -1;
        }
        const bool v1 = version == 3;
        // The base rate is halved for MPEG-2 and quartered for MPEG-2.5: rateIndex 0 with version
        // 2 gives 44100 / 2 = 22050 Hz.
        const int rate = ratesV1[rateIndex] / (v1 ? 1 : version == 2 ? 2 : 4);
        const int kbps = (v1 ? bitratesV1 : bitratesV2)[bitrateIndex];
        // Seconds are counted as samples over one rate, so a stream whose rate changes cannot be
        // timed this way.
        if (sampleRate != 0 && rate != sampleRate) {
            *problem = QStringLiteral("the sample rate changes at %1").arg(offset);
            return -1;
        }
        sampleRate = rate;
        // Multiplying before dividing keeps integer precision: MPEG-1 at 128 kbps and 44100 Hz
        // gives 144 * 128000 / 44100 = 417 bytes, plus 1 when padded.
        offset += (v1 ? 144 : 72) * kbps * 1000 / rate + padding;
        samples += v1 ? 1152 : 576;
    }
    // The loop leaves with offset at or past the end; past it means the last frame's computed
    // length overran the body.
    if (offset != data.size()) {
        *problem = QStringLiteral("the last frame runs past the body");
        return -1;
    }
    // For example, 100 MPEG-1 frames at 44100 Hz give 115200 / 44100 ≈ 2.61 s. An empty body
    // yields 0 with no problem set.
    return sampleRate ? double(samples) / sampleRate : 0;
}

} // namespace

class TestDemoStreams : public QObject
{
    Q_OBJECT

    std::unique_ptr<DemoServerFixture> demo;
    // Set once in initTestCase; the range, HEAD and form tests all compare against this path and
    // body.
    QByteArray path;  // of the first own track
    QByteArray whole; // its body

    static QByteArray streamPath(const demo::DemoTrack &t)
    {
        return "/stream/" + t.key().toUtf8() + ".mp3";
    }

private slots:
    void initTestCase()
    {
        demo = std::make_unique<DemoServerFixture>();
        QVERIFY(demo->isRunning());
        // Requires the server to have at least one own track; front() on an empty list is
        // undefined.
        path = streamPath(demo->server().ownTracks().front());
        const DemoReply r = DemoHttp(demo->port()).get(path);
        QCOMPARE(r.status, 200);
        whole = r.body;
    }

    void streamsAreMp3OfTheTrackLength_data()
    {
        QTest::addColumn<int>("index");
        // Rows 47 and 94 need at least 95 own tracks, or at() throws.
        for (int i : {0, 1, 2, 47, 94})
            QTest::addRow("own track %d", i) << i;
    }

    void streamsAreMp3OfTheTrackLength()
    {
        QFETCH(int, index);
        const demo::DemoTrack &track = demo->server().ownTracks().at(std::size_t(index));
        const DemoReply r = DemoHttp(demo->port()).get(streamPath(track));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("Content-Type"), QStringLiteral("audio/mpeg"));
        QCOMPARE(r.header("Content-Length").toLongLong(), r.body.size());
        QCOMPARE(r.header("Accept-Ranges"), QStringLiteral("bytes"));
        QString problem;
        const double seconds = mpegSeconds(r.body, &problem);
        QVERIFY2(seconds >= 0, qPrintable(problem));
        // The encoder adds its delay and pads the last frame: a few hundredths of a second.
        QVERIFY2(qAbs(seconds - track.duration) < 0.25,
                 qPrintable(QStringLiteral("%1 s of audio for a track of %2 s")
                                .arg(seconds)
                                .arg(track.duration)));
        // The server must produce the same bytes for a track on every call for this to hold.
        QCOMPARE(r.body, demo->server().trackMp3(track));
    }

    void tracksOfEqualLengthSoundDifferent()
    {
        const auto &own = demo->server().ownTracks();
        // Takes the first track whose duration equals track 0's and expects its body to differ
        // from track 0's; with no such track the test fails.
        for (std::size_t i = 1; i < own.size(); ++i) {
            if (own[i].duration != own[0].duration)
                continue;
            QVERIFY(DemoHttp(demo->port()).get(streamPath(own[i])).body != whole);
            return;
        }
        QFAIL("no two own tracks of equal length");
    }

    void ranges_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("length");
        // whole is read here, so this relies on initTestCase having run first.
        const qint64 size = whole.size();
        QTest::newRow("first 100 bytes") << QByteArray("bytes=0-99") << 206 << 0LL << 100LL;
        QTest::newRow("from 100 on") << QByteArray("bytes=100-") << 206 << 100LL << size - 100;
        // A suffix range: with a 1000-byte body, first is 950 and Content-Range reads bytes
        // 950-999/1000.
        QTest::newRow("last 50 bytes") << QByteArray("bytes=-50") << 206 << size - 50 << 50LL;
        // The end is clamped to the last byte, so the length is what remains after byte 10.
        QTest::newRow("end past the body")
            << QByteArray("bytes=10-99999999") << 206 << 10LL << size - 10;
        QTest::newRow("start past the body")
            << "bytes=" + QByteArray::number(size) + "-" << 416 << 0LL << 0LL;
        // A header that names no range this server can read: the whole body.
        QTest::newRow("malformed") << QByteArray("bytes=abc") << 200 << 0LL << size;
        QTest::newRow("another unit") << QByteArray("items=0-9") << 200 << 0LL << size;
        QTest::newRow("end before start") << QByteArray("bytes=50-10") << 200 << 0LL << size;
        QTest::newRow("several ranges: whole body")
            << QByteArray("bytes=0-1,5-6") << 200 << 0LL << size;
    }

    void ranges()
    {
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(qint64, first);
        QFETCH(qint64, length);
        // Cleared so that this request is the log's only entry.
        demo->clearRequestLog();
        const DemoReply r = DemoHttp(demo->port()).get(path, {{"Range", range.toStdString()}});
        QCOMPARE(r.status, status);
        // Every request is in the log, with the header it sent and the status it got.
        QTRY_COMPARE(demo->requestLog().size(), 1);
        QCOMPARE(demo->requestLog().first().range, QString::fromLatin1(range));
        QCOMPARE(demo->requestLog().first().status, status);
        const qint64 size = whole.size();
        if (status == 416) {
            if (first == 0)
                QCOMPARE(r.header("Content-Range"), QStringLiteral("bytes */%1").arg(size));
            QVERIFY(r.body.isEmpty());
            return;
        }
        QCOMPARE(r.body, whole.mid(first, length));
        QCOMPARE(r.header("Content-Length").toLongLong(), length);
        // Rows answered with 200 have no Content-Range to check.
        if (status == 206)
            QCOMPARE(r.header("Content-Range"),
                     QStringLiteral("bytes %1-%2/%3").arg(first).arg(first + length - 1).arg(size));
    }

    void headHasTheLengthAndNoBody()
    {
        const DemoReply r = DemoHttp(demo->port()).head(path);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("Content-Length").toLongLong(), whole.size());
        QVERIFY(r.body.isEmpty());
    }

    // Where a route cannot run without its body (a form), an unreadable Range keeps the 416 of
    // the HTTP layer, and the request is logged all the same.
    void unreadableRangeOnAFormIsRefusedAndLogged()
    {
        demo->clearRequestLog();
        const DemoReply r =
            DemoHttp(demo->port()).post("/login", "email=a&pass=b", {{"Range", "bytes=abc"}});
        QCOMPARE(r.status, 416);
        QTRY_COMPARE(demo->requestLog().size(), 1);
        QCOMPARE(demo->requestLog().first().path, QStringLiteral("/login"));
        QCOMPARE(demo->requestLog().first().status, 416);
        // A later plain GET still gets the whole stream, so the refused form left the server
        // serving.
        QCOMPARE(DemoHttp(demo->port()).get(path).body, whole);
    }

    void unknownStreamsAreNotFound_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("unknown track") << QByteArray("/stream/7_7.mp3");
        QTest::newRow("no owner_aid") << QByteArray("/stream/abc.mp3");
        // Keeps a real track's key and changes only the extension.
        QTest::newRow("other extension") << path.chopped(4) + ".ogg";
        // The id does not fit a 32-bit or 64-bit integer; the expected reply is still a 404.
        QTest::newRow("ids too long") << QByteArray("/stream/1_99999999999999999999.mp3");
    }

    void unknownStreamsAreNotFound()
    {
        QFETCH(QByteArray, target);
        QCOMPARE(DemoHttp(demo->port()).get(target).status, 404);
    }
};

// No GUI application object is needed, since the test only makes HTTP requests.
QTEST_GUILESS_MAIN(TestDemoStreams)
#include "tst_demoserver_streams.moc"
