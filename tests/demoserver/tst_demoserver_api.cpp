// The API host of the demo server: signature and token checks, the reply envelope, the
// methods' reply shapes, paging and search.
#include "DemoHttp.h"
#include "DemoServerFixture.h"

#include <QJsonArray>
#include <QSet>
#include <QTest>
#include <QUrl>

#include <memory>

using Params = QList<QPair<QString, QString>>;

namespace {

// Chooses how buildTarget percent-encodes each sent name and value. The signed text is built
// unescaped in both modes, so only the bytes on the wire differ.
enum class Escaping {
    Component, // RFC 3986: only unreserved characters stay
    Legacy     // reserved characters such as & = + / ? stay, as the old client sent them
};

// Component keeps only unreserved characters. Legacy passes the listed reserved characters to
// QUrl::toPercentEncoding as its exclude set, so "1+1=2" goes out unchanged. Non-ASCII text such
// as the Cyrillic letters is still sent as UTF-8 percent escapes in both modes.
QByteArray escape(const QString &text, Escaping e)
{
    return e == Escaping::Component ? QUrl::toPercentEncoding(text)
                                    : QUrl::toPercentEncoding(text, "!*'();:@&=+$,/?");
}

// A target that sends `sent` but signs `signedOver` with `secret`.
QByteArray buildTarget(const QString &method, const Params &sent, const Params &signedOver,
                       const QString &secret, Escaping e, bool withSig = true)
{
    // The signature covers the path, then the unescaped pairs joined with & and = in list order,
    // then the secret, hashed with MD5 and written in hex. For example, audio.search with
    // {{"q","a"}} signs "/method/audio.search?q=a" followed directly by the secret. Because `sent`
    // and `signedOver` are separate lists, a row can make them differ.
    QByteArray signedText = "/method/" + method.toUtf8() + '?';
    for (qsizetype i = 0; i < signedOver.size(); ++i)
        signedText +=
            (i ? "&" : "") + signedOver[i].first.toUtf8() + '=' + signedOver[i].second.toUtf8();
    // The query comes only from `sent`, escaped per `e`. The sig pair is appended after it and is
    // never part of the signed text.
    QByteArray query;
    for (qsizetype i = 0; i < sent.size(); ++i)
        query += (i ? "&" : "") + escape(sent[i].first, e) + '=' + escape(sent[i].second, e);
    QByteArray target = "/method/" + method.toUtf8() + '?' + query;
    // withSig false leaves the target without any sig pair, for the "no sig" row.
    if (withSig)
        target +=
            "&sig=" +
            QCryptographicHash::hash(signedText + secret.toUtf8(), QCryptographicHash::Md5).toHex();
    return target;
}

// The text a listener reads, which search matches.
QString plain(QString s)
{
    // Turns the five entities back into characters, so that a query typed as "rock & roll" or
    // "don't stop" can be compared with catalogue text that stores them encoded.
    s.replace(QLatin1String("&amp;"), QLatin1String("&"));
    s.replace(QLatin1String("&lt;"), QLatin1String("<"));
    s.replace(QLatin1String("&gt;"), QLatin1String(">"));
    s.replace(QLatin1String("&quot;"), QLatin1String("\""));
    s.replace(QLatin1String("&#039;"), QLatin1String("'"));
    return s;
}

// Builds "owner_aid" from the JSON fields. For example, owner_id -5 and aid 12 give "-5_12". The
// tests compare these strings with DemoTrack::key(), so both must use the same form.
QString keyOf(const QJsonObject &track)
{
    return QStringLiteral("%1_%2")
        .arg(track.value(QStringLiteral("owner_id")).toInt())
        .arg(track.value(QStringLiteral("aid")).toInt());
}

} // namespace

// The fixture and its session are created once in initTestCase and shared by every test function
// and data row in the class.
class TestDemoApi : public QObject
{
    Q_OBJECT

    std::unique_ptr<DemoServerFixture> demo;
    // The token, secret and user id granted by the fixture. call() signs with it and uid() reads
    // its user id.
    demo::DemoSession session;

    // Signs through the fixture's own helper rather than buildTarget, so these calls exercise the
    // methods' parameters and replies rather than the signature rules.
    DemoReply call(const QString &method, const Params &params)
    {
        return DemoHttp(demo->port()).get(DemoServerFixture::signedTarget(method, params, session));
    }
    QString uid() const { return QString::number(session.user_id); }

    // A track object as the client reads it: the five fields, no stream address.
    static void verifyTrack(const QJsonValue &value, bool withUrl = false)
    {
        QVERIFY2(value.isObject(), "a track is an object");
        const QJsonObject t = value.toObject();
        QVERIFY(t.value(QStringLiteral("aid")).isDouble());
        QVERIFY(t.value(QStringLiteral("aid")).toInt() > 0);
        QVERIFY(t.value(QStringLiteral("owner_id")).toInt() != 0);
        QVERIFY(!t.value(QStringLiteral("artist")).toString().isEmpty());
        QVERIFY(!t.value(QStringLiteral("title")).toString().isEmpty());
        const int duration = t.value(QStringLiteral("duration")).toInt();
        QVERIFY2(duration >= 1 && duration <= 3, "test durations are 1 to 3 seconds");
        // A url field must appear only when asked for. getByIdResolvesStreamUrls is the one caller
        // that passes true.
        QCOMPARE(t.contains(QStringLiteral("url")), withUrl);
    }

private slots:
    void initTestCase()
    {
        // The fixture must be running before any test. Every later test talks to its port.
        demo = std::make_unique<DemoServerFixture>();
        QVERIFY(demo->isRunning());
        // The granted token and secret sign every call in this class. Both must be non-empty for
        // the signature rows to mean anything.
        session = demo->grantSession();
        QVERIFY(!session.access_token.isEmpty() && !session.secret.isEmpty());
    }

    // Each row changes one thing between what is sent and what is signed, or drops a pair. The
    // rows expect 0 when accepted, 4 for a refused signature and 5 for a refused token.
    void signature_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("errorCode"); // 0: accepted

        const QString method = QStringLiteral("audio.search");
        const QString token = session.access_token;
        // The q value mixes reserved characters, a plus, an equals sign and Cyrillic, so the
        // escaped query and the signed text differ as much as possible.
        const Params sent{{"q", "AC/DC & Friends + 1=1? Ёлка"},
                          {"count", "30"},
                          {"offset", "0"},
                          {"sort", "2"},
                          {"access_token", token}};
        // Sends count 31 while the signature still covers count 30.
        Params changed = sent;
        changed[1].second = QStringLiteral("31");
        Params reordered = sent;
        // Swaps count and offset after signing. buildTarget joins pairs in list order, so the
        // signed text no longer matches the order sent.
        reordered.swapItemsAt(1, 2);
        // Signs the percent-encoded values instead of the plain ones. Expecting 4 here requires
        // the server to verify over decoded values, not over the raw query text.
        Params escapedValues;
        for (const auto &[k, v] : sent)
            escapedValues.append({k, QString::fromLatin1(QUrl::toPercentEncoding(v))});
        // Holds only characters that Legacy leaves unescaped, plus Cyrillic, to show an unescaped
        // reserved-character query still verifies.
        const Params legacySafe{{"q", "1+1=2 Ёлка/:@"}, {"count", "30"}, {"access_token", token}};
        Params foreignToken = sent;
        foreignToken.last().second = QStringLiteral("0123456789abcdef");
        // Keeps the first four pairs, dropping access_token, and signs exactly those. The
        // signature is therefore valid and only the token check can refuse the call.
        const Params noToken = sent.mid(0, 4);
        const QString secret = session.secret;

        QTest::newRow("signed, escaped as query components")
            << buildTarget(method, sent, sent, secret, Escaping::Component) << 0;
        QTest::newRow("signed, reserved characters left unescaped")
            << buildTarget(method, legacySafe, legacySafe, secret, Escaping::Legacy) << 0;
        QTest::newRow("value changed after signing")
            << buildTarget(method, changed, sent, secret, Escaping::Component) << 4;
        QTest::newRow("pairs reordered after signing")
            << buildTarget(method, reordered, sent, secret, Escaping::Component) << 4;
        QTest::newRow("signed with another secret")
            << buildTarget(method, sent, sent, secret + u'0', Escaping::Component) << 4;
        QTest::newRow("signed over the escaped text")
            << buildTarget(method, sent, escapedValues, secret, Escaping::Component) << 4;
        QTest::newRow("no sig") << buildTarget(method, sent, sent, secret, Escaping::Component,
                                               false)
                                << 4;
        // The foreign token is included in the signed pairs and signed with the real secret. Error
        // 5 therefore comes from the token lookup, not from the signature.
        QTest::newRow("unknown access_token")
            << buildTarget(method, foreignToken, foreignToken, secret, Escaping::Component) << 5;
        QTest::newRow("no access_token")
            << buildTarget(method, noToken, noToken, secret, Escaping::Component) << 5;
    }

    void signature()
    {
        QFETCH(QByteArray, target);
        QFETCH(int, errorCode);
        const DemoReply r = DemoHttp(demo->port()).get(target);
        // Refused calls still answer HTTP 200. The outcome lives in the JSON envelope.
        QCOMPARE(r.status, 200);
        QCOMPARE(r.errorCode(), errorCode);
        if (errorCode == 0) {
            // An accepted audio.search replies with an array.
            QVERIFY(r.response().isArray());
        } else {
            const QJsonObject error = r.json().object().value(QStringLiteral("error")).toObject();
            QVERIFY(!error.value(QStringLiteral("error_msg")).toString().isEmpty());
            QVERIFY(!r.json().object().contains(QStringLiteral("response")));
            // The envelope echoes the parameters but never the token.
            QVERIFY(!r.body.contains(session.access_token.toUtf8()));
        }
    }

    void refusedParameters_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<Params>("params");
        QTest::addColumn<int>("errorCode");

        const QString me = uid();
        // The rows expect 100 for a missing or malformed parameter, 201 for another user's list
        // and 3 for an unknown method. Nothing in the reply may carry a response member.
        QTest::newRow("firstRequest without uid") << "execute.firstRequest" << Params{} << 100;
        QTest::newRow("audio.get of another user")
            << "audio.get" << Params{{"uid", "42"}, {"count", "30"}, {"offset", "0"}} << 201;
        QTest::newRow("audio.get, count not a number")
            << "audio.get" << Params{{"uid", me}, {"count", "thirty"}, {"offset", "0"}} << 100;
        QTest::newRow("audio.getRecommendations, negative offset")
            << "audio.getRecommendations" << Params{{"uid", me}, {"count", "30"}, {"offset", "-1"}}
            << 100;
        QTest::newRow("audio.search without q")
            << "audio.search" << Params{{"count", "30"}, {"offset", "0"}, {"sort", "2"}} << 100;
        QTest::newRow("audio.search, unknown sort")
            << "audio.search" << Params{{"q", "a"}, {"count", "30"}, {"sort", "9"}} << 100;
        QTest::newRow("audio.getById without audios") << "audio.getById" << Params{} << 100;
        QTest::newRow("audio.getById, not owner_aid")
            << "audio.getById" << Params{{"audios", "12"}} << 100;
        QTest::newRow("status.set, audio not owner_aid")
            << "status.set" << Params{{"audio", "x_y"}} << 100;
        QTest::newRow("audio.setBroadcast, enabled not 0 or 1")
            << "audio.setBroadcast" << Params{{"enabled", "yes"}} << 100;
        QTest::newRow("unknown method") << "audio.delete" << Params{{"aid", "1"}} << 3;
    }

    void refusedParameters()
    {
        QFETCH(QString, method);
        QFETCH(Params, params);
        QFETCH(int, errorCode);
        const DemoReply r = call(method, params);
        QCOMPARE(r.errorCode(), errorCode);
        QVERIFY(!r.json().object().contains(QStringLiteral("response")));
    }

    void firstRequestShape()
    {
        // One call returns the user, the broadcast flag and the first pages of both lists.
        const DemoReply r = call(QStringLiteral("execute.firstRequest"), {{"uid", uid()}});
        const QJsonObject response = r.response().toObject();
        const QJsonObject user = response.value(QStringLiteral("user")).toObject();
        for (const char *field : {"first_name", "last_name", "photo_rec"})
            QVERIFY2(!user.value(QLatin1String(field)).toString().isEmpty(), field);
        const QJsonValue broadcast = response.value(QStringLiteral("broadcast"));
        QVERIFY(broadcast.isDouble());
        QVERIFY(broadcast.toInt() == 0 || broadcast.toInt() == 1);

        // "audio" and "recommends" are the first pages of the two lists.
        const DemoReply own =
            call(QStringLiteral("audio.get"), {{"uid", uid()}, {"count", "30"}, {"offset", "0"}});
        const DemoReply recommends = call(QStringLiteral("audio.getRecommendations"),
                                          {{"uid", uid()}, {"count", "30"}, {"offset", "0"}});
        // Comparing with separate audio.get and audio.getRecommendations calls requires the
        // bundled lists to be the same JSON, order included.
        QCOMPARE(response.value(QStringLiteral("audio")), own.response());
        QCOMPARE(response.value(QStringLiteral("recommends")), recommends.response());
        for (const QJsonValue &t : response.value(QStringLiteral("audio")).toArray())
            verifyTrack(t);
        for (const QJsonValue &t : response.value(QStringLiteral("recommends")).toArray())
            verifyTrack(t);

        // Only the path of photo_rec is requested, on the fixture's port, so the host named in the
        // URL does not matter.
        const QUrl photo(user.value(QStringLiteral("photo_rec")).toString());
        const DemoReply image = DemoHttp(demo->port()).get(photo.path().toUtf8());
        QCOMPARE(image.status, 200);
        QVERIFY(image.header("Content-Type").startsWith(QLatin1String("image/")));
    }

    void paging_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QList<int>>("pageSizes");
        // With count 30, the own list must give 30, 30, 30, 5 and then an empty page (95 tracks).
        // Recommendations must give 60 tracks, then an empty page.
        QTest::newRow("own tracks") << "audio.get" << QList<int>{30, 30, 30, 5, 0};
        QTest::newRow("recommendations") << "audio.getRecommendations" << QList<int>{30, 30, 0};
    }

    void paging()
    {
        QFETCH(QString, method);
        QFETCH(QList<int>, pageSizes);
        QList<int> sizes;
        QSet<QString> seen;
        // The offset advances by the number of tracks actually returned, so a short page is
        // followed by an empty one rather than a skipped range.
        int offset = 0;
        for (int page = 0; page < pageSizes.size(); ++page) {
            const DemoReply r = call(
                method, {{"uid", uid()}, {"count", "30"}, {"offset", QString::number(offset)}});
            QVERIFY2(r.response().isArray(), r.body.constData());
            const QJsonArray tracks = r.response().toArray();
            sizes.append(int(tracks.size()));
            for (const QJsonValue &t : tracks) {
                verifyTrack(t);
                // Keys gathered across all pages must never repeat.
                QVERIFY2(!seen.contains(keyOf(t.toObject())), "pages do not overlap");
                seen.insert(keyOf(t.toObject()));
            }
            offset += int(tracks.size());
        }
        QCOMPARE(sizes, pageSizes);
    }

    // What the catalogue must offer a client: group-owned tracks, Cyrillic, every entity,
    // tracks in several lists, and every own track known to the catalogue.
    void catalogueContents()
    {
        // Reads the server's lists directly, without the API, to check what the catalogue holds.
        const auto &own = demo->server().ownTracks();
        const auto &recommends = demo->server().recommendedTracks();
        QString names;
        QSet<QString> ownKeys;
        bool groupOwned = false;
        for (const demo::DemoTrack &t : own) {
            names += t.artist + u' ' + t.title + u'\n';
            ownKeys.insert(t.key());
            // A negative owner_id marks a group-owned track.
            groupOwned = groupOwned || t.owner_id < 0;
        }
        QVERIFY(groupOwned);
        // Names keep their entities encoded. The last entry checks for an encoded br tag.
        for (const char *entity : {"&amp;", "&quot;", "&#039;", "&lt;br&gt;"})
            QVERIFY2(names.contains(QLatin1String(entity)), entity);
        QVERIFY(names.contains(QRegularExpression(QStringLiteral("[а-яА-ЯёЁ]"))));
        // At least one recommended track must also be in the own list.
        QVERIFY(std::any_of(recommends.begin(), recommends.end(),
                            [&](const demo::DemoTrack &t) { return ownKeys.contains(t.key()); }));

        // Every own track resolves through audio.getById (up to 100 keys per call).
        QSet<QString> resolved;
        // Batches of 50 stay under the 100-key limit of audio.getById. With the 95 own tracks that
        // paging expects, this makes two calls of 50 and 45 keys.
        for (std::size_t i = 0; i < own.size(); i += 50) {
            QStringList keys;
            for (std::size_t j = i; j < std::min(own.size(), i + 50); ++j)
                keys.append(own[j].key());
            const DemoReply r =
                call(QStringLiteral("audio.getById"), {{"audios", keys.join(u',')}});
            for (const QJsonValue &t : r.response().toArray())
                resolved.insert(keyOf(t.toObject()));
        }
        // Compared as sets, so the reply order and any repeats do not matter.
        QCOMPARE(resolved, ownKeys);
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        // Carried as int and cast back to Escaping in search().
        QTest::addColumn<int>("escaping");
        QTest::addColumn<bool>("mustFind");
        const int component = int(Escaping::Component), legacy = int(Escaping::Legacy);
        QTest::newRow("Cyrillic, other case") << "ночь" << component << true;
        QTest::newRow("Cyrillic, capitals") << "ТИХИЕ ОГНИ" << component << true;
        QTest::newRow("Latin, capitals") << "ELECTRIC" << component << true;
        // Matches only after plain() decodes the stored &amp;. The next rows do the same for
        // &#039; and &quot;.
        QTest::newRow("ampersand entity") << "rock & roll" << component << true;
        QTest::newRow("plus and equals") << "2 + 2 = пять" << component << true;
        // The same query sent with + and = unescaped must find the same tracks.
        QTest::newRow("plus and equals, unescaped") << "2 + 2 = пять" << legacy << true;
        QTest::newRow("apostrophe entity") << "don't stop" << component << true;
        QTest::newRow("quotation entity") << "\"live\"" << component << true;
        QTest::newRow("no match") << "zzqxj" << component << false;
    }

    void search()
    {
        QFETCH(QString, query);
        QFETCH(int, escaping);
        QFETCH(bool, mustFind);

        // The expected track is the first catalogue entry that the query matches locally,
        // case-insensitively. It stays empty when none matches, and mustFind asserts which case
        // applies.
        QString expected;
        for (const demo::DemoTrack &t : demo->server().catalogueTracks()) {
            if ((plain(t.artist) + u'\n' + plain(t.title)).contains(query, Qt::CaseInsensitive)) {
                expected = t.key();
                break;
            }
        }
        QCOMPARE(!expected.isEmpty(), mustFind);

        QSet<QString> found;
        int total = -1;
        // Pages 30 at a time. Each page is the total count followed by up to 30 tracks.
        for (int offset = 0;; offset += 30) {
            const Params p{{"q", query},
                           {"count", "30"},
                           {"offset", QString::number(offset)},
                           {"sort", "2"},
                           {"access_token", session.access_token}};
            const DemoReply r = DemoHttp(demo->port())
                                    .get(buildTarget(QStringLiteral("audio.search"), p, p,
                                                     session.secret, Escaping(escaping)));
            QVERIFY2(r.response().isArray(), r.body.constData());
            QJsonArray page = r.response().toArray();
            QVERIFY2(page.first().isDouble(), "the first element is the total");
            // The total must be the same on every page.
            QVERIFY(total == -1 || total == page.first().toInt());
            total = page.first().toInt();
            page.removeFirst();
            for (const QJsonValue &v : page) {
                verifyTrack(v);
                const QJsonObject t = v.toObject();
                const QString text = plain(t.value(QStringLiteral("artist")).toString()) + u'\n' +
                                     plain(t.value(QStringLiteral("title")).toString());
                QVERIFY2(text.contains(query, Qt::CaseInsensitive), qPrintable(text));
                found.insert(keyOf(t));
            }
            // A page with fewer than 30 tracks ends the loop. When the total is a multiple of 30,
            // one more page holding only the total is fetched.
            if (page.size() < 30)
                break;
        }
        // The reported total must equal the number of distinct tracks collected across all pages.
        QCOMPARE(total, int(found.size()));
        if (mustFind)
            QVERIFY(found.contains(expected));
    }

    void searchSortsByDuration()
    {
        // With sort 1, durations must not decrease along the reply. The query "e" with count 100
        // gets many tracks in one page.
        const DemoReply r = call(QStringLiteral("audio.search"),
                                 {{"q", "e"}, {"count", "100"}, {"offset", "0"}, {"sort", "1"}});
        QJsonArray tracks = r.response().toArray();
        // Drops the leading total before comparing durations.
        tracks.removeFirst();
        QVERIFY(tracks.size() > 1);
        for (qsizetype i = 1; i < tracks.size(); ++i)
            QVERIFY(tracks[i - 1].toObject().value(QStringLiteral("duration")).toInt() <=
                    tracks[i].toObject().value(QStringLiteral("duration")).toInt());
    }

    void getByIdResolvesStreamUrls()
    {
        const auto &own = demo->server().ownTracks();
        const auto group = std::find_if(own.begin(), own.end(),
                                        [](const demo::DemoTrack &t) { return t.owner_id < 0; });
        QVERIFY(group != own.end());
        // The first own track, a group-owned one, and "7_7", which the reply is expected to leave
        // out.
        const QString keys = own.front().key() + u',' + group->key() + QStringLiteral(",7_7");
        const DemoReply r = call(QStringLiteral("audio.getById"), {{"audios", keys}});
        const QJsonArray tracks = r.response().toArray();
        QStringList got;
        for (const QJsonValue &v : tracks) {
            verifyTrack(v, true);
            const QJsonObject t = v.toObject();
            got.append(keyOf(t));
            // Each url must be the server's base URL, then /stream/, the track key and ".mp3".
            QCOMPARE(t.value(QStringLiteral("url")).toString(),
                     demo->baseUrl() + QStringLiteral("/stream/") + keyOf(t) +
                         QStringLiteral(".mp3"));
        }
        // An unknown track is left out.
        QCOMPARE(got, (QStringList{own.front().key(), group->key()}));
    }

    void broadcastAndStatusAreRemembered()
    {
        // Both values are set in turn. setBroadcast echoes the value it set, and firstRequest must
        // report it afterwards.
        for (const QString &enabled : {QStringLiteral("1"), QStringLiteral("0")}) {
            const DemoReply set =
                call(QStringLiteral("audio.setBroadcast"), {{"enabled", enabled}});
            QCOMPARE(set.response().toObject().value(QStringLiteral("enabled")).toInt(),
                     enabled.toInt());
            const DemoReply first = call(QStringLiteral("execute.firstRequest"), {{"uid", uid()}});
            QCOMPARE(first.response().toObject().value(QStringLiteral("broadcast")).toInt(),
                     enabled.toInt());
        }

        // The client publishes its own id with the track's aid, whoever owns the track.
        const QString audio = uid() + QStringLiteral("_456");
        const DemoReply status = call(QStringLiteral("status.set"), {{"audio", audio}});
        QCOMPARE(status.response().toInt(), 1);
        // The server keeps the audio string exactly as it was passed.
        QCOMPARE(demo->server().statusAudio(), audio);
    }
};

// Runs without a GUI, since only sockets are used.
QTEST_GUILESS_MAIN(TestDemoApi)
#include "tst_demoserver_api.moc"
