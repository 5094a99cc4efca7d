// The readers of the catalogue's API replies fed with malformed bodies: truncated JSON, wrong
// types, numbers beyond every integer, invalid UTF-8, deep nesting, empty and huge bodies. Each
// gives a usable result or none, with a log line naming the method; nothing crashes.
#include "catalogue/ApiReplies.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QtTest>

using namespace tunebox;

namespace {

// Guards g_log; Qt may call the message handler from any thread, so both the capture and the
// lookup below take this lock.
QMutex g_logMutex;
QStringList g_log;
// Installed once as the process-wide handler, it replaces the default output: type and context are
// dropped, and each message text is appended to g_log for later lookups.
void captureLog(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    QMutexLocker lock(&g_logMutex);
    g_log << msg;
}

// A substring match over every captured line, so checking for a method prefix such as "test: "
// passes whatever reason follows it.
bool logged(const QString &text)
{
    QMutexLocker lock(&g_logMutex);
    for (const QString &line : std::as_const(g_log)) {
        if (line.contains(text)) {
            return true;
        }
    }
    return false;
}

// The one fully readable track entry used throughout: both ids fit in 32 bits, the negative owner
// is kept as it is, and every text and the duration are present.
const QByteArray kTrack =
    R"({"aid":456000001,"owner_id":-7,"artist":"A","title":"T","duration":200})";

// Builds depth opening brackets, then inner, then depth closing ones: nested(3) gives "[[[]]]" and
// nested(2, "1") gives "[[1]]".
QByteArray nested(int depth, const QByteArray &inner = {})
{
    return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}

// Unquoted 'x' bytes, so on its own this is never JSON; inside quotes it makes one long string. 8
// << 20 is 8388608 bytes.
QByteArray hugeText(qsizetype size)
{
    return QByteArray(size, 'x');
}

// Bodies that no reader can take anything from, whatever the method.
QList<QPair<const char *, QByteArray>> brokenBodies()
{
    // Each data function adds all of these as rows expecting failure, so any reader that crashes
    // or returns something on one of them fails that row.
    return {
        {"empty", QByteArray()},
        {"whitespace", QByteArray("  \n ")},
        {"truncated", QByteArray(R"({"response":[{"aid":456000001,"ow)")},
        {"truncated in a string", QByteArray(R"({"response":{"user":{"first_name":"A)")},
        {"html", QByteArray("<html><body>502 Bad Gateway</body></html>")},
        {"invalid UTF-8", QByteArray("{\"response\":[{\"aid\":1,\"title\":\"\xff\xfe\"}]}")},
        {"cut UTF-8 sequence", QByteArray("{\"response\":[{\"title\":\"\xd0\"}]}")},
        {"number beyond double", QByteArray(R"({"response":[{"aid":1e400}]})")},
        {"100000 nested arrays", nested(100000)},
        {"100000 nested objects",
         QByteArray("{\"response\":").repeated(100000) + "1" + QByteArray(100000, '}')},
        {"a bare number", QByteArray("42")},
        {"NUL byte", QByteArray("{\"response\":") + '\0' + "[]}"},
        {"huge garbage", hugeText(8 << 20)},
    };
}

// Pastes response raw into the API envelope, so callers pass JSON text: reply("[]") gives
// {"response":[]}.
QByteArray reply(const QByteArray &response)
{
    return "{\"response\":" + response + "}";
}

} // namespace

// Each _data function pairs a body with the expected outcome; the matching test runs one reader on
// it and checks the result, and for failures the log line that names the method.
class ReplyParsingTest : public QObject
{
    Q_OBJECT

private slots:
    // The handler is installed once for the whole run; init clears the log before every data row,
    // so logged() sees only the current row's messages.
    void initTestCase() { qInstallMessageHandler(captureLog); }
    void init()
    {
        QMutexLocker lock(&g_logMutex);
        g_log.clear();
    }

    // One element of a track array.
    void trackEntries_data()
    {
        // The field columns are fetched only for rows whose entry is kept.
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<int>("aid");
        QTest::addColumn<int>("ownerId");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("duration");
        const QString a = QStringLiteral("A");
        const QString t = QStringLiteral("T");
        QTest::newRow("complete") << kTrack << true << 456000001 << -7 << a << t << 200;
        // Ids and duration written as numeric text are read as numbers: "5" gives 5, "-7" gives
        // -7, "9" gives 9.
        QTest::newRow("numbers as text")
            << QByteArray(R"({"aid":"5","owner_id":"-7","artist":"A","title":"T","duration":"9"})")
            << true << 5 << -7 << a << t << 9;
        // 5.0 has no fractional part and is taken as aid 5; compare "aid with a fraction", where
        // 5.5 makes the entry skipped.
        QTest::newRow("whole number with a fraction part")
            << QByteArray(R"({"aid":5.0,"owner_id":7,"artist":"A","title":"T","duration":1})")
            << true << 5 << 7 << a << t << 1;
        // Numbers in the text fields become their text: 12 gives "12" and 1.5 gives "1.5".
        QTest::newRow("texts as numbers")
            << QByteArray(R"({"aid":5,"owner_id":7,"artist":12,"title":1.5,"duration":1})") << true
            << 5 << 7 << "12"
            << "1.5" << 1;
        // An object or array in a text field gives an empty text, yet the entry is still kept.
        QTest::newRow("texts of other types")
            << QByteArray(R"({"aid":5,"owner_id":7,"artist":{"x":1},"title":[1],"duration":1})")
            << true << 5 << 7 << ""
            << "" << 1;
        QTest::newRow("texts null")
            << QByteArray(R"({"aid":5,"owner_id":7,"artist":null,"title":null,"duration":1})")
            << true << 5 << 7 << ""
            << "" << 1;
        // The escaped lone surrogate survives as the single QChar 0xd800 rather than being
        // replaced.
        QTest::newRow("escaped lone surrogate")
            << QByteArray(R"({"aid":5,"owner_id":7,"artist":"\ud800","title":"T","duration":1})")
            << true << 5 << 7 << QString(QChar(0xd800)) << t << 1;
        // The escaped NUL stays inside the text; the explicit size 3 keeps fromUtf8 from stopping
        // at the NUL, giving a, NUL, b.
        QTest::newRow("escaped NUL")
            << QByteArray(R"({"aid":5,"owner_id":7,"artist":"a\u0000b","title":"T","duration":1})")
            << true << 5 << 7 << QString::fromUtf8("a\0b", 3) << t << 1;
        // 4 << 20 is 4194304 characters, and the whole title must come through.
        QTest::newRow("huge title")
            << QByteArray("{\"aid\":5,\"owner_id\":7,\"artist\":\"A\",\"title\":\"") +
                   hugeText(4 << 20) + "\",\"duration\":1}"
            << true << 5 << 7 << a << QString(4 << 20, QLatin1Char('x')) << 1;
        // Durations that are no length become "unknown" (0).
        QTest::newRow("negative duration")
            << QByteArray(R"({"aid":5,"owner_id":7,"artist":"A","title":"T","duration":-60})")
            << true << 5 << 7 << a << t << 0;
        // 1e300 cannot be an int duration, so it becomes 0 while the entry is kept.
        QTest::newRow("duration beyond 32 bits")
            << QByteArray(R"({"aid":5,"owner_id":7,"artist":"A","title":"T","duration":1e300})")
            << true << 5 << 7 << a << t << 0;
        QTest::newRow("duration as text")
            << QByteArray(R"({"aid":5,"owner_id":7,"artist":"A","title":"T","duration":"long"})")
            << true << 5 << 7 << a << t << 0;
        QTest::newRow("duration null")
            << QByteArray(R"({"aid":5,"owner_id":7,"artist":"A","title":"T","duration":null})")
            << true << 5 << 7 << a << t << 0;
        // -2147483648 is the smallest 32-bit value and is accepted; the missing texts and duration
        // come out empty and 0. One below it is skipped further down.
        QTest::newRow("group owner") << QByteArray(R"({"aid":5,"owner_id":-2147483648})") << true
                                     << 5 << int(-2147483648LL) << ""
                                     << "" << 0;
        // A track is found, played and stored by its two ids: without both, it is no track.
        const auto skipped = [](const char *name, const char *entry) {
            // Skipped rows still fill every column, but trackEntries returns before fetching the
            // field columns.
            QTest::newRow(name) << QByteArray(entry) << false << 0 << 0 << ""
                                << "" << 0;
        };
        skipped("no aid", R"({"owner_id":7,"artist":"A","title":"T"})");
        skipped("no owner", R"({"aid":5,"artist":"A","title":"T"})");
        skipped("aid 0", R"({"aid":0,"owner_id":7})");
        skipped("aid null", R"({"aid":null,"owner_id":7})");
        skipped("aid an object", R"({"aid":{"id":5},"owner_id":7})");
        skipped("aid an array", R"({"aid":[5],"owner_id":7})");
        skipped("aid true", R"({"aid":true,"owner_id":7})");
        skipped("aid not a number", R"({"aid":"five","owner_id":7})");
        skipped("aid with a fraction", R"({"aid":5.5,"owner_id":7})");
        // 4294967301 is 2^32 + 5, which cut to 32 bits would look like aid 5; the entry must be
        // skipped instead.
        skipped("aid beyond 32 bits", R"({"aid":4294967301,"owner_id":7})");
        skipped("aid beyond 64 bits", R"({"aid":99999999999999999999999,"owner_id":7})");
        skipped("aid as text beyond 32 bits", R"({"aid":"4294967301","owner_id":7})");
        skipped("aid 1e300", R"({"aid":1e300,"owner_id":7})");
        skipped("owner below 32 bits", R"({"aid":5,"owner_id":-2147483649})");
        skipped("owner beyond 64 bits", R"({"aid":5,"owner_id":-99999999999999999999999})");
        // An owner of 0 is refused just like an aid of 0.
        skipped("owner 0", R"({"aid":5,"owner_id":0})");
        // Any element that is not a JSON object is skipped and logged, whatever its type.
        skipped("not a dictionary: null", "null");
        skipped("not a dictionary: number", "5");
        skipped("not a dictionary: text", R"("aid")");
        skipped("not a dictionary: array", "[5,7]");
    }

    void trackEntries()
    {
        QFETCH(QByteArray, entry);
        QFETCH(bool, kept);
        // Wrapping the entry in brackets makes the document an array whose first element is the
        // entry, whatever its type, so null and bare numbers can be tested too.
        const QJsonDocument doc = QJsonDocument::fromJson("[" + entry + "]");
        QVERIFY(doc.isArray());
        TrackFields fields;
        // The single-entry reader and the array reader get the same element and must agree: kept
        // means one track, skipped means none.
        QCOMPARE(readTrackFields(doc.array().at(0), fields, "test"), kept);
        const QVector<TrackFields> all = readTrackArray(doc.array(), 0, "test");
        QCOMPARE(all.size(), kept ? 1 : 0);
        // A skipped entry must leave a log line starting with the method name passed in, "test";
        // the early return skips the field checks, whose columns hold nothing for these rows.
        if (!kept) {
            QVERIFY(logged(QStringLiteral("test: ")));
            return;
        }
        QFETCH(int, aid);
        QFETCH(int, ownerId);
        QFETCH(QString, artist);
        QFETCH(QString, title);
        QFETCH(int, duration);
        QCOMPARE(fields.aid, aid);
        QCOMPARE(fields.owner_id, ownerId);
        QCOMPARE(fields.artist, artist);
        QCOMPARE(fields.title, title);
        QCOMPARE(fields.duration, duration);
    }

    // audio.get and audio.getRecommendations: a JSON body is a page (without tracks an empty
    // one, which ends the paging); anything else is no page at all.
    void ownPages_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("tracks");
        // Every broken body must give ok false and no tracks.
        for (const auto &[name, body] : brokenBodies()) {
            QTest::newRow(name) << body << false << 0;
        }
        QTest::newRow("a page") << reply("[" + kTrack + "," + kTrack + "]") << true << 2;
        QTest::newRow("an empty page") << reply("[]") << true << 0;
        // The error envelope is valid JSON without a response, and it still counts as a page, ok
        // and empty.
        QTest::newRow("API error") << QByteArray(R"({"error":{"error_code":6}})") << true << 0;
        QTest::newRow("response null") << reply("null") << true << 0;
        // A response that is not an array, or a document that is an array itself, gives an empty
        // page rather than a failure.
        QTest::newRow("response an object") << reply(kTrack) << true << 0;
        QTest::newRow("response a text") << reply(R"("[]")") << true << 0;
        QTest::newRow("response a huge number") << reply("1e308") << true << 0;
        QTest::newRow("document an array") << "[" + kTrack + "]" << true << 0;
        // Only kTrack among null, 1, "x", [] and true is a track, so 1.
        QTest::newRow("elements of every type")
            << reply("[null,1,\"x\",[],true," + kTrack + "]") << true << 1;
        // The out-of-range middle entry is dropped and the two good ones around it are kept.
        QTest::newRow("ids out of range among good ones")
            << reply("[" + kTrack + R"(,{"aid":4294967301,"owner_id":7},)" + kTrack + "]") << true
            << 2;
        QTest::newRow("1000 nested arrays inside") << reply(nested(1000)) << true << 0;
        // 99999 copies of kTrack followed by commas, then one more, make 100000 entries.
        QTest::newRow("100000 tracks")
            << reply("[" + (kTrack + ",").repeated(99999) + kTrack + "]") << true << 100000;
    }

    void ownPages()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(int, tracks);
        // readOwnPage receives the method name and uses it as the log prefix; every failing row
        // here comes from brokenBodies and must log exactly this phrase.
        const TrackPage page = readOwnPage(body, QStringLiteral("audio.get"));
        QCOMPARE(page.ok, ok);
        QCOMPARE(page.tracks.size(), tracks);
        if (!ok) {
            QVERIFY(logged(QStringLiteral("audio.get: the reply is not JSON")));
        }
    }

    // audio.search: the count, then the tracks; anything else is no page, and the same page is
    // asked for again.
    void searchPages_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("tracks");
        // elements counts the entries after the count, tracks or not.
        QTest::addColumn<int>("elements");
        for (const auto &[name, body] : brokenBodies()) {
            QTest::newRow(name) << body << false << 0 << 0;
        }
        // "[2,kTrack,kTrack]": the leading 2 is the count, then two entries, both tracks.
        QTest::newRow("a page") << reply("[2," + kTrack + "," + kTrack + "]") << true << 2 << 2;
        QTest::newRow("count only") << reply("[0]") << true << 0 << 0;
        // The first element is taken as the count whatever its type; the one entry after it is
        // still read.
        QTest::newRow("count a text") << reply("[\"x\"," + kTrack + "]") << true << 1 << 1;
        QTest::newRow("count beyond 64 bits")
            << reply("[99999999999999999999999," + kTrack + "]") << true << 1 << 1;
        // Unlike audio.get, an array with no count, an error envelope or a non-array response is
        // no page here.
        QTest::newRow("an empty array") << reply("[]") << false << 0 << 0;
        QTest::newRow("API error")
            << QByteArray(R"({"error":{"error_code":6}})") << false << 0 << 0;
        QTest::newRow("response null") << reply("null") << false << 0 << 0;
        QTest::newRow("response an object")
            << reply(R"({"count":1,"items":[]})") << false << 0 << 0;
        QTest::newRow("response a number") << reply("-1") << false << 0 << 0;
        QTest::newRow("document an array") << "[1," + kTrack + "]" << false << 0 << 0;
        // Elements that are no track still count as sent: a full page goes on paging.
        QTest::newRow("elements of every type")
            << reply("[6,null,1,\"x\",[],true," + kTrack + "]") << true << 1 << 6;
        // -99999999999 is beyond 32 bits, so the entry counts as sent but yields no track.
        QTest::newRow("ids out of range")
            << reply(R"([1,{"aid":-99999999999,"owner_id":7}])") << true << 0 << 1;
        QTest::newRow("1000 nested arrays inside")
            << reply("[1," + nested(999) + "]") << true << 0 << 1;
    }

    void searchPages()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(int, tracks);
        QFETCH(int, elements);
        // Unlike readOwnPage, no method name is passed, yet failures must still log the
        // "audio.search: " prefix.
        const TrackPage page = readSearchPage(body, 30);
        QCOMPARE(page.ok, ok);
        QCOMPARE(page.tracks.size(), tracks);
        QCOMPARE(page.elements, elements);
        if (!ok) {
            QVERIFY(logged(QStringLiteral("audio.search: ")));
        }
    }

    // execute.firstRequest: each part is taken only when it is there in a usable form; the
    // stored profile and the lists stay otherwise.
    void firstReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("user");
        QTest::addColumn<int>("audio");      // -1: no list
        QTest::addColumn<int>("recommends"); // -1: no list
        for (const auto &[name, body] : brokenBodies()) {
            QTest::newRow(name) << body << false << false << -1 << -1;
        }
        // Both names are text; firstReplies checks them as "A" and "B" whenever a user is
        // expected.
        const QByteArray user = R"("user":{"first_name":"A","last_name":"B","photo_rec":"p"})";
        QTest::newRow("complete") << reply("{" + user + ",\"broadcast\":1,\"audio\":[" + kTrack +
                                           "],\"recommends\":[" + kTrack + "," + kTrack + "]}")
                                  << true << true << 1 << 2;
        QTest::newRow("API error")
            << QByteArray(R"({"error":{"error_code":10}})") << false << false << -1 << -1;
        // A response that is an array or null makes the whole reply unusable; an empty object is
        // usable but yields nothing.
        QTest::newRow("response an array")
            << reply("[" + kTrack + "]") << false << false << -1 << -1;
        QTest::newRow("response null") << reply("null") << false << false << -1 << -1;
        QTest::newRow("response empty") << reply("{}") << true << false << -1 << -1;
        // A list of the wrong type or null counts as absent (-1), not as an empty list.
        QTest::newRow("lists of other types")
            << reply("{" + user + R"(,"audio":{"0":1},"recommends":"none"})") << true << true << -1
            << -1;
        QTest::newRow("lists null") << reply("{" + user + R"(,"audio":null,"recommends":null})")
                                    << true << true << -1 << -1;
        // The parts are read independently: a bad user leaves the two lists read, both empty.
        QTest::newRow("user an array")
            << reply(R"({"user":["A","B"],"audio":[],"recommends":[]})") << true << false << 0 << 0;
        QTest::newRow("user a text")
            << reply(R"({"user":"A B","audio":[]})") << true << false << 0 << -1;
        // A user without names is no profile to store over the one kept.
        QTest::newRow("user empty")
            << reply(R"({"user":{},"audio":[]})") << true << false << 0 << -1;
        // Names must be text: 5 and null leave no user.
        QTest::newRow("user names of other types")
            << reply(R"({"user":{"first_name":5,"last_name":null},"audio":[]})") << true << false
            << 0 << -1;
        QTest::newRow("broadcast of other types")
            << reply("{" + user + R"(,"broadcast":{"on":1},"audio":[]})") << true << true << 0
            << -1;
        // A broadcast too big for any integer spoils neither the user nor anything else; audio is
        // -1 here only because the key is missing.
        QTest::newRow("broadcast beyond 64 bits")
            << reply("{" + user + R"(,"broadcast":99999999999999999999999})") << true << true << -1
            << -1;
        // An array whose only element is nested arrays is a present list with no tracks in it.
        QTest::newRow("1000 nested arrays as the list")
            << reply("{\"audio\":" + nested(999) + "}") << true << false << 0 << -1;
    }

    void firstReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(bool, user);
        QFETCH(int, audio);
        QFETCH(int, recommends);
        const FirstReply r = readFirstReply(body);
        QCOMPARE(r.ok, ok);
        QCOMPARE(r.hasUser, user);
        // An absent list maps to -1 so that it compares against the column's convention.
        QCOMPARE(r.hasAudio ? int(r.audio.size()) : -1, audio);
        QCOMPARE(r.hasRecommends ? int(r.recommends.size()) : -1, recommends);
        if (user) {
            QCOMPARE(r.firstName, QStringLiteral("A"));
            QCOMPARE(r.lastName, QStringLiteral("B"));
        }
        // Any missing part logs under "execute.firstRequest: ", including a usable reply with no
        // user such as "response empty".
        if (!ok || !user || audio < 0 || recommends < 0) {
            QVERIFY(logged(QStringLiteral("execute.firstRequest: ")));
        }
    }

    // audio.getById: an address the player may open, or none (and the track is asked for
    // again).
    void streamAddresses_data()
    {
        // Plain literals: a raw one holding "//" would end the class for moc.
        const auto urls = [](const QByteArray &first, const QByteArray &second = {}) {
            QByteArray list = "[{\"url\":\"" + first + "\"}";
            if (!second.isEmpty()) {
                list += ",{\"url\":\"" + second + "\"}";
            }
            return reply(list + "]");
        };
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("url"); // empty: none
        // Every broken body must give an empty address.
        for (const auto &[name, body] : brokenBodies()) {
            QTest::newRow(name) << body << QString();
        }
        QTest::newRow("an address")
            << urls("http://h.example/s/1.mp3") << "http://h.example/s/1.mp3";
        // Only the first element's url is used.
        QTest::newRow("the first of two")
            << urls("https://a.example/1", "http://b.example/2") << "https://a.example/1";
        QTest::newRow("an empty array") << reply("[]") << QString();
        QTest::newRow("API error") << QByteArray(R"({"error":{"error_code":6}})") << QString();
        QTest::newRow("response an object")
            << reply("{\"url\":\"http://h.example/1\"}") << QString();
        QTest::newRow("response null") << reply("null") << QString();
        // An element must be an object whose url is text; a bare string or null gives nothing.
        QTest::newRow("element a text") << reply("[\"http://h.example/1\"]") << QString();
        QTest::newRow("element null") << reply("[null]") << QString();
        QTest::newRow("url a number") << reply(R"([{"url":1e308}])") << QString();
        QTest::newRow("url an object")
            << reply("[{\"url\":{\"href\":\"http://h.example/\"}}]") << QString();
        // An empty url, a file: address and an http address with an empty host are all refused.
        QTest::newRow("url empty") << urls("") << QString();
        QTest::newRow("url a local file") << urls("file:///etc/passwd") << QString();
        QTest::newRow("url without a host") << urls("http:///x.mp3") << QString();
        // The parsed url starts with a NUL character and is refused.
        QTest::newRow("url with an escaped NUL") << urls("\\u0000http://h.example/1") << QString();
        QTest::newRow("1000 nested arrays inside") << reply(nested(1000)) << QString();
    }

    void streamAddresses()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, url);
        // The second argument appears in the log prefix checked below, "audio.getById -7_5: ".
        const QUrl found = readStreamAddress(body, QStringLiteral("-7_5"));
        QCOMPARE(found.toString(), url);
        if (url.isEmpty()) {
            QVERIFY(logged(QStringLiteral("audio.getById -7_5: ")));
        }
    }
};

// Generates main with a QCoreApplication and no GUI; the moc include is needed because the
// Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(ReplyParsingTest)
#include "tst_reply_parsing.moc"
