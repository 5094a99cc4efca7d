// The remote lists against the demo server over real HTTP on loopback: the first request, own
// and recommendation paging, the global search and its paging, record reuse, shuffle, stream
// addresses with their retry and deferred variant, and the status broadcast.
#include "api/APIData.h"
#include "api/Connectivity.h"
#include "api/CryptoUtils.h"
#include "catalogue/AudioLogic.h"
#include "catalogue/RecommendsAudio.h"
#include "offline/CachedAudioLogic.h"
#include "offline/OfflineStore.h"
#include "platform/Config.h"
#include "platform/Dispatch.h"
#include "platform/Preferences.h"
#include "session/UserLogic.h"

#include "CatalogueTestSupport.h"
#include "DemoServerFixture.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>

using namespace tunebox;

// Registers the fault set as a metatype so the data-driven tests below can use it as a QTest
// column type and read it back with QFETCH.
Q_DECLARE_METATYPE(demo::DemoFaults)

namespace {

// Puts a track's artist or title into the form both catalogueMatches and localMatches compare
// against: passed through CryptoUtils::textToHtml, then case-folded so that the case-folded needle
// matches regardless of letter case.
QString shown(const QString &text)
{
    return CryptoUtils::textToHtml(text).toCaseFolded();
}

// Gathers, in request order, every value sent for the key across the given calls. A request that
// carries the key twice adds both values, and one without it adds none, so the result can be
// shorter than the call list. For example, two own pages give {"30", "60"} for "offset".
QStringList paramValues(const QList<demo::RequestRecord> &calls, const QString &key)
{
    QStringList values;
    for (const demo::RequestRecord &r : calls) {
        for (const auto &[k, v] : r.params) {
            if (k == key) {
                values << v;
            }
        }
    }
    return values;
}

// Gives the first value sent for the key in one request, or a null QString when the request lacks
// it, so that a comparison with an expected value fails instead of crashing.
QString param(const demo::RequestRecord &r, const QString &key)
{
    for (const auto &[k, v] : r.params) {
        if (k == key) {
            return v;
        }
    }
    return QString();
}

// A stream address delivered to a callback. The callback shares the record, so that a retry
// still going on after a failed test has somewhere to write.
struct UrlDelivery
{
    // Shared by the UrlDelivery and every callback made from it. The counter is atomic because
    // calls() is polled while the callback writes; url and onMain are read only after calls() has
    // risen above zero.
    struct State
    {
        std::atomic<int> calls{0};
        QUrl url;
        bool onMain = false;
    };
    // Each UrlDelivery gets its own record, and copies of it share that record.
    std::shared_ptr<State> state = std::make_shared<State>();
    int calls() const { return state->calls.load(); }
    QUrl url() const { return state->url; }
    bool onMain() const { return state->onMain; }
    // The lambda copies the shared pointer, so the record lives as long as any callback does. The
    // url and the thread flag are written before the counter goes up, so a poller that sees the
    // new count also sees them.
    AudioLogic::UrlCallback callback()
    {
        return [state = state](const QUrl &u) {
            state->url = u;
            state->onMain = isMainThread();
            ++state->calls;
        };
    }
};

} // namespace

// Runs against one demo server and one signed-in session for the whole case. Both list singletons
// report to the same recording delegate, and StoredTracks acts as the offline library. The
// singletons keep their state from one test to the next, which is why init resets them before each
// test.
class AudioLogicTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    // Held by pointer so that it is made in initTestCase, only after TUNEBOX_HOME has been set.
    std::unique_ptr<DemoServerFixture> m_demo;
    demo::DemoSession m_session;
    // One delegate serves both lists, so contents() mixes the reports of the own list and the
    // recommendations, in arrival order.
    std::shared_ptr<RecordingDelegate> m_delegate = std::make_shared<RecordingDelegate>();
    // Installed by address in initTestCase and uninstalled in cleanupTestCase, so it must outlive
    // every test that can reach it through the lists.
    StoredTracks m_stored;

    AudioLogic &own() { return AudioLogic::instance(); }
    // The calls of one API method the server saw, dropped connections included.
    QList<demo::RequestRecord> calls(const QString &method) const
    {
        // Covers only the requests since init cleared the log, so every count taken through this
        // method belongs to the running test alone.
        QList<demo::RequestRecord> found;
        for (const demo::RequestRecord &r : m_demo->requestLog()) {
            if (r.path == QStringLiteral("/method/") + method) {
                found << r;
            }
        }
        return found;
    }
    RecommendsAudio &recommends() { return RecommendsAudio::instance(); }
    // The signed-in user's preferences. The profile and broadcast values that the first request
    // fills are read back from here.
    Preferences &prefs() { return UserLogic::instance().currentUser(); }

    // Gives the keys of the tracks from index from up to but not including to, cut off at the end
    // of the list. For example, (0, 30) gives the first page, and a to value beyond the size gives
    // only the keys that exist.
    QStringList serverKeys(const std::vector<demo::DemoTrack> &tracks, qsizetype from, qsizetype to)
    {
        QStringList keys;
        for (qsizetype i = from; i < to && i < qsizetype(tracks.size()); ++i) {
            keys << tracks[std::size_t(i)].key();
        }
        return keys;
    }

    // The first request with a callback, waited for.
    bool firstRequest()
    {
        // The flags are captured by reference and set by the callback. onMain records which thread
        // the callback ran on.
        bool done = false;
        bool onMain = false;
        own().firstRequest([&] {
            done = true;
            onMain = isMainThread();
        });
        // QTRY_VERIFY_WITH_TIMEOUT returns from the function around it on failure, and that would
        // not compile inside a function returning bool. The immediately called void lambda takes
        // that return, so after a timeout this method still returns false.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(done, 10000); }();
        return done && onMain;
    }

    // Keys of the catalogue tracks the server finds for a text, most popular first.
    QStringList catalogueMatches(const QString &text)
    {
        // Builds the expected global result: every catalogue track whose shown artist or title
        // contains the needle. stable_sort orders them by popularity, highest first, and tracks of
        // equal popularity keep their catalogue order.
        std::vector<const demo::DemoTrack *> found;
        const QString needle = text.toCaseFolded();
        for (const demo::DemoTrack &t : m_demo->server().catalogueTracks()) {
            if (shown(t.artist).contains(needle) || shown(t.title).contains(needle)) {
                found.push_back(&t);
            }
        }
        std::stable_sort(found.begin(), found.end(),
                         [](auto a, auto b) { return a->popularity > b->popularity; });
        QStringList keys;
        for (const demo::DemoTrack *t : found) {
            keys << t->key();
        }
        return keys;
    }

    // Reads fullList rather than list, because list may already be narrowed by a filter set
    // earlier.
    QStringList localMatches(const QString &text)
    {
        QStringList keys;
        const QString needle = text.toCaseFolded();
        for (const AudioPtr &a : *own().fullList()) {
            if (shown(a->artist()).contains(needle) || shown(a->title()).contains(needle)) {
                keys << a->key();
            }
        }
        return keys;
    }

    // A word with 1 to 4 matches among the loaded own tracks and more than two pages of
    // matches in the catalogue.
    QString wordForGlobalSearch(int minimumCatalogueMatches = 61, const QString &other = {})
    {
        // The candidates include two Cyrillic words, which bring non-ASCII text into the case
        // folding and the search parameter.
        const QStringList words = {
            QStringLiteral("Rivers"),  QStringLiteral("Foxes"),      QStringLiteral("Lights"),
            QStringLiteral("Harbour"), QStringLiteral("Engines"),    QStringLiteral("Gardens"),
            QStringLiteral("Echoes"),  QStringLiteral("Wolves"),     QStringLiteral("Satellites"),
            QStringLiteral("Letters"), QStringLiteral("Pilots"),     QStringLiteral("Shadows"),
            QStringLiteral("Tides"),   QStringLiteral("Mirrors"),    QStringLiteral("Horizons"),
            QStringLiteral("Velvet"),  QStringLiteral("Midnight"),   QStringLiteral("Golden"),
            QStringLiteral("Paper"),   QStringLiteral("Neon"),       QStringLiteral("Quiet"),
            QStringLiteral("Gravity"), QStringLiteral("Ocean"),      QStringLiteral("Tonight"),
            QStringLiteral("Forever"), QStringLiteral("Crystal"),    QStringLiteral("Northern"),
            QStringLiteral("Hollow"),  QString::fromUtf8("Трамваи"), QString::fromUtf8("Крыши")};
        // Returns the first word with 1 to 4 own matches and at least the minimum number of
        // catalogue matches, skipping other so that two distinct words can be picked. The default
        // of 61 is 30 + 30 + 1, so the search has a third page. The upper bound matches
        // noGlobalSearchWithoutAPause, where five or more own matches start no global search. The
        // method returns an empty string when no word fits, and callers check for that.
        for (const QString &w : words) {
            const qsizetype local = localMatches(w).size();
            if (w != other && local >= 1 && local <= 4 &&
                catalogueMatches(w).size() >= minimumCatalogueMatches) {
                return w;
            }
        }
        return QString();
    }

    // Waits until every answer now on its way on the own list's queue has been handled: a
    // stream address asked for after them comes after them.
    void expectNoMoreRows()
    {
        // The track is built from the server's first own track, and only its aid and owner are
        // needed. This works even when forgetRows has emptied both lists.
        UrlDelivery d;
        own().loadUrlWithAudio(
            std::make_shared<Audio>(m_demo->server().ownTracks().front().aid,
                                    m_demo->server().ownTracks().front().owner_id, QString(),
                                    QString(), 0),
            d.callback());
        QTRY_VERIFY_WITH_TIMEOUT(d.calls() > 0, 10000);
    }

    // Proves that nothing more of a method was sent: a later request of another kind gets to the
    // server, and the method's calls are still what they were.
    void expectNoMore(const QString &method, qsizetype before)
    {
        // The sentinel is a stream-address request. Once its answer is delivered and the server
        // logs more getById calls than before, any call of the method sent earlier would already
        // appear in the log. fullList must not be empty here.
        const qsizetype sentinels = calls(ApiMethod::AudioGetById).size();
        UrlDelivery d;
        own().loadUrlWithAudio(own().fullList()->first(), d.callback());
        QTRY_VERIFY(d.calls() > 0);
        QVERIFY(calls(ApiMethod::AudioGetById).size() > sentinels);
        QCOMPARE(calls(method).size(), before);
    }

private slots:
    void initTestCase()
    {
        // Set before the fixture and the user are created, so everything made afterwards in this
        // process sees the temporary home.
        qputenv("TUNEBOX_HOME", m_home.path().toUtf8());
        m_demo = std::make_unique<DemoServerFixture>();
        QVERIFY(m_demo->isRunning());
        // Points every later API request of the program at the demo server on loopback.
        Config c = Config::current();
        c.apiBase = m_demo->baseUrl();
        Config::setCurrent(c);
        m_session = m_demo->grantSession();
        UserLogic::instance().createUserWithToken(m_session.access_token, m_session.secret,
                                                  m_session.user_id);
        // The remote lists mark arriving tracks through this library. cleanupTestCase installs
        // nullptr, so no pointer to this test object is left installed after the case ends.
        OfflineTracks::install(&m_stored);
        own().setDelegate(m_delegate);
        recommends().setDelegate(m_delegate);
    }

    void cleanupTestCase() { OfflineTracks::install(nullptr); }

    void init()
    {
        // Faults are cleared before the refill so that the first request of every test succeeds.
        // Clearing both filters then makes the refill show unfiltered rows.
        m_demo->resetFaults();
        own().search(QString());
        recommends().search(QString());
        QVERIFY(firstRequest());
        // The log and the delegate are cleared only after the refill, so the first request made
        // here is not counted by the test that follows.
        m_demo->clearRequestLog();
        m_delegate->clear();
    }

    void firstRequestFillsBothListsAndTheProfile()
    {
        // The server's broadcast flag and the local "Before" name and false broadcast pref start
        // out different, so the checks below prove that the first request wrote its values.
        m_demo->server().setBroadcast(true);
        prefs().setString(QStringLiteral("firstName"), QStringLiteral("Before"));
        prefs().setBool(QStringLiteral("vkbroadcast"), false);

        QVERIFY(firstRequest());

        const auto &server = m_demo->server();
        // The first request brings one page of 30 to each list, and lastId is then 30, the offset
        // the next page will ask for.
        QCOMPARE(keysOf(own().list()), serverKeys(server.ownTracks(), 0, 30));
        QCOMPARE(keysOf(recommends().list()), serverKeys(server.recommendedTracks(), 0, 30));
        QCOMPARE(own().lastId(), 30);
        QCOMPARE(recommends().lastId(), 30);
        QVERIFY(own().firstInit());
        const AudioPtr first = own().list()->first();
        QCOMPARE(first->artist(), server.ownTracks().front().artist); // as sent, entities kept
        QCOMPARE(first->duration(), server.ownTracks().front().duration);

        QCOMPARE(prefs().stringForKey(QStringLiteral("firstName")), QStringLiteral("Demo"));
        QCOMPARE(prefs().stringForKey(QStringLiteral("lastName")), QStringLiteral("Listener"));
        QCOMPARE(prefs().stringForKey(QStringLiteral("photo")),
                 m_demo->baseUrl() + QStringLiteral("/photo/%1.svg").arg(m_session.user_id));
        // Set through the first request from the server's broadcast flag, against the false
        // written above.
        QVERIFY(UserLogic::instance().vkBroadcast());

        const auto sent = calls(ApiMethod::FirstRequest);
        QVERIFY(!sent.isEmpty());
        QCOMPARE(param(sent.last(), QStringLiteral("uid")), QString::number(m_session.user_id));
        QVERIFY(!m_delegate->contents().isEmpty());
        // A refill by the first request is reported without animation.
        QVERIFY(!m_delegate->contents().last().animated);
        m_demo->server().setBroadcast(false);

        // Without a callback it ran once already: nothing is sent.
        const qsizetype before = calls(ApiMethod::FirstRequest).size();
        own().firstRequest();
        expectNoMore(ApiMethod::FirstRequest, before);
    }

    void failedFirstRequestChangesNothing_data()
    {
        QTest::addColumn<demo::DemoFaults>("faults");
        // Each row makes a different kind of failure for the first request; none of them may touch
        // the lists or the profile.
        QTest::newRow("dropped") << demo::DemoFaults{.dropCount = -1};
        QTest::newRow("not JSON") << demo::DemoFaults{.nonJsonCount = 1};
        QTest::newRow("API error") << demo::DemoFaults{.apiErrorCount = 1, .apiErrorCode = 10};
    }

    void failedFirstRequestChangesNothing()
    {
        QFETCH(demo::DemoFaults, faults);
        prefs().setString(QStringLiteral("firstName"), QStringLiteral("Kept"));
        const AudioList ownBefore = own().list();
        const AudioList recommendsBefore = recommends().list();
        m_demo->setFaults(faults);

        QVERIFY(firstRequest()); // the callback still runs, on the main thread
        m_demo->resetFaults();

        // Compares the list handles, not only their contents: a failed request leaves the very
        // same list objects in place.
        QCOMPARE(own().list(), ownBefore);
        QCOMPARE(recommends().list(), recommendsBefore);
        QCOMPARE(prefs().stringForKey(QStringLiteral("firstName")), QStringLiteral("Kept"));
    }

    void ownListPagesUntilAnEmptyPage()
    {
        // A delay of 150 ms keeps the page at 30 in flight while the second loadMore is called.
        // The offsets checked below show that it was sent once.
        m_demo->setFaults({.latencyMs = 150});
        own().loadMore();
        own().loadMore(); // the page at 30 is on its way: not asked for again
        QTRY_COMPARE(own().list()->size(), 60);
        m_demo->resetFaults();
        // Pages appended by loadMore are reported without animation.
        QVERIFY(!m_delegate->contents().last().animated);
        own().loadMore();
        QTRY_COMPARE(own().list()->size(), 90);
        own().loadMore();
        // The page at 90 brings only 5 tracks (90 to 95). The page at 95 then comes back empty,
        // which is what sets fullLoaded, so four requests are sent: 30, 60, 90 and 95.
        QTRY_COMPARE(own().list()->size(), 95);
        QVERIFY(!own().fullLoaded()); // a short page does not end the paging
        own().loadMore();
        QTRY_VERIFY(own().fullLoaded());

        const auto sent = calls(ApiMethod::AudioGet);
        QCOMPARE(paramValues(sent, QStringLiteral("offset")),
                 (QStringList{"30", "60", "90", "95"}));
        QCOMPARE(paramValues(sent, QStringLiteral("count")), (QStringList{"30", "30", "30", "30"}));
        QCOMPARE(param(sent.first(), QStringLiteral("uid")), QString::number(m_session.user_id));
        QCOMPARE(keysOf(own().list()), serverKeys(m_demo->server().ownTracks(), 0, 95));
        QCOMPARE(own().lastId(), 95);

        own().loadMore();
        // Once fullLoaded is set, a further loadMore sends nothing.
        expectNoMore(ApiMethod::AudioGet, sent.size());
    }

    void failedOwnPage_data()
    {
        // endsPaging: an API error answer is treated as the end of the own list, while a reply
        // that is not JSON or a dropped connection leaves paging open.
        QTest::addColumn<demo::DemoFaults>("faults");
        QTest::addColumn<bool>("endsPaging");
        QTest::newRow("API error") << demo::DemoFaults{.apiErrorCount = 1} << true;
        QTest::newRow("not JSON") << demo::DemoFaults{.nonJsonCount = 1} << false;
        QTest::newRow("dropped") << demo::DemoFaults{.dropCount = -1} << false;
    }

    void failedOwnPage()
    {
        QFETCH(demo::DemoFaults, faults);
        QFETCH(bool, endsPaging);
        const AudioList before = own().list();
        m_demo->setFaults(faults);
        own().loadMore();
        // Waits until the faulted request has reached the server before checking how the list took
        // it.
        QTRY_VERIFY(!calls(ApiMethod::AudioGet).isEmpty());
        if (endsPaging) {
            QTRY_VERIFY(own().fullLoaded());
            // Compares the contents, because the list object may be a new one holding the same
            // rows.
            QCOMPARE(*own().list(), *before);
            own().loadMore();
            expectNoMore(ApiMethod::AudioGet, 1);
            // The next first request starts the paging again.
            QVERIFY(firstRequest());
            QVERIFY(!own().fullLoaded());
        }
        m_demo->resetFaults();
        // The same offset is asked for again until it arrives; once it is there, nothing more
        // is asked for (a request for the next page would race with the check below).
        QTRY_VERIFY(own().list()->size() == 60 || (own().loadMore(), false));
        QCOMPARE(keysOf(own().list()), serverKeys(m_demo->server().ownTracks(), 0, 60));
        // Every request, the failed ones and their repeats included, asked for offset 30: a
        // failure never moves the offset on.
        for (const QString &offset :
             paramValues(calls(ApiMethod::AudioGet), QStringLiteral("offset"))) {
            QCOMPARE(offset, QStringLiteral("30"));
        }
    }

    // The real offline library over a store file: the tracks recorded there read 3 once their
    // own page arrives; the other tracks of that page read 0.
    void arrivingPageIsMarkedByTheOfflineLibrary()
    {
        ObjectStore store(m_home.filePath(QStringLiteral("downloads.sqlite")),
                          OfflineStore::model());
        QVERIFY(store.open());
        CachedAudioLogic downloads(store);
        const auto &tracks = m_demo->server().ownTracks();
        // Indexes 31 and 45 both fall in the second page (rows 30 to 59). Since 31 comes before
        // 45, the saved keys appear in this order in the rows.
        const QStringList recorded{tracks.at(31).key(), tracks.at(45).key()};
        for (std::size_t i : {std::size_t(31), std::size_t(45)}) {
            const demo::DemoTrack &t = tracks.at(i);
            QVERIFY(downloads.createCachedFromAudio(
                std::make_shared<Audio>(t.aid, t.owner_id, t.artist, t.title, t.duration)));
        }
        OfflineTracks::install(&downloads);
        // The scope guard puts m_stored back even when a failed check returns early from the test.
        auto restore = qScopeGuard([this] { OfflineTracks::install(&m_stored); });

        own().loadMore();
        QTRY_COMPARE(own().list()->size(), 60);
        QStringList saved;
        for (qsizetype row = 30; row < 60; ++row) {
            const AudioPtr a = own().list()->at(row);
            if (a->state() == AudioState::Saved)
                saved << a->key();
            else
                QCOMPARE(a->state(), AudioState::None);
        }
        QCOMPARE(saved, recorded);
    }

    // A user without tracks: the first reply ends the paging, and asking for more sends
    // nothing.
    void userWithoutTracksIsFullyLoadedAtOnce()
    {
        // A second server with no own tracks. The config and the user are switched to it, and the
        // guard switches them back on any exit.
        demo::DemoOptions options = DemoServerFixture::testOptions();
        options.ownCount = 0;
        DemoServerFixture empty(options);
        QVERIFY(empty.isRunning());
        const demo::DemoSession session = empty.grantSession();
        const Config before = Config::current();
        Config c = before;
        c.apiBase = empty.baseUrl();
        Config::setCurrent(c);
        UserLogic::instance().createUserWithToken(session.access_token, session.secret,
                                                  session.user_id);
        auto restore = qScopeGuard([this, before] {
            Config::setCurrent(before);
            UserLogic::instance().createUserWithToken(m_session.access_token, m_session.secret,
                                                      m_session.user_id);
        });

        QVERIFY(firstRequest());
        QVERIFY(own().list()->isEmpty());
        QVERIFY(own().fullLoaded());
        QCOMPARE(own().lastId(), 0);
        // The recommendations still fill their first page of 30 even though the own list is empty.
        QCOMPARE(recommends().list()->size(), 30);

        own().loadMore();
        // A later request of another kind reaches the server; no own page went before it.
        UrlDelivery d;
        own().loadUrlWithAudio(recommends().list()->first(), d.callback());
        QTRY_VERIFY(d.calls() > 0);
        QStringList paths;
        for (const demo::RequestRecord &r : empty.requestLog())
            paths << r.path;
        // The log holds exactly the first request and the stream-address request, so the loadMore
        // above sent no own page.
        QCOMPARE(paths, (QStringList{QStringLiteral("/method/") + ApiMethod::FirstRequest,
                                     QStringLiteral("/method/") + ApiMethod::AudioGetById}));
    }

    void recommendationsPageWithTheirOwnMethod()
    {
        // Two pages: the one at 30 fills the list to 60, and the one at 60 ends paging, as the
        // offsets below show.
        recommends().loadMore();
        QTRY_COMPARE(recommends().list()->size(), 60);
        recommends().loadMore();
        QTRY_VERIFY(recommends().fullLoaded());
        const auto sent = calls(ApiMethod::AudioGetRecommendations);
        QCOMPARE(paramValues(sent, QStringLiteral("offset")), (QStringList{"30", "60"}));
        QCOMPARE(param(sent.first(), QStringLiteral("uid")), QString::number(m_session.user_id));
        QCOMPARE(param(sent.first(), QStringLiteral("count")), QStringLiteral("30"));
        QCOMPARE(keysOf(recommends().list()),
                 serverKeys(m_demo->server().recommendedTracks(), 0, 60));
        QVERIFY(calls(ApiMethod::AudioGet).isEmpty());

        // A track in both lists is one record per list.
        own().loadMore();
        QTRY_COMPARE(own().list()->size(), 60);
        bool shared = false;
        for (const AudioPtr &r : *recommends().list()) {
            // Looks the recommendation up in the own list by aid and owner. A match must be a
            // different object, because each list keeps its own records.
            if (const AudioPtr o = own().findAudio(r->aid(), r->owner_id())) {
                shared = true;
                QVERIFY(o.get() != r.get());
            }
        }
        QVERIFY(shared);

        // The recommendations filter never searches the catalogue.
        const QString word = wordForGlobalSearch(1);
        QVERIFY(!word.isEmpty());
        recommends().search(word);
        QVERIFY(!recommends().isGlobalSearchPending());
    }

    void globalSearchStartsAfterTypingPausesAndPages()
    {
        const QString word = wordForGlobalSearch();
        QVERIFY2(!word.isEmpty(), "no word with few own and many catalogue matches");
        const QStringList local = localMatches(word);
        const QStringList global = catalogueMatches(word);

        // Typing letter by letter: only the text of the last keystroke is searched.
        for (qsizetype n = 1; n <= word.size(); ++n) {
            // Every prefix is searched in turn, and the single "q" value checked below proves that
            // only the full word reached the server.
            own().search(word.left(n));
        }
        QElapsedTimer sinceLastKey;
        sinceLastKey.start();
        QVERIFY(own().isGlobalSearchPending());
        QVERIFY(own().isSearchPending()); // the rows may still grow
        QVERIFY(!own().needGlobalLoad());
        QTRY_VERIFY(!calls(ApiMethod::AudioSearch).isEmpty());
        // The search goes out only after typing has paused for about half a second. The threshold
        // of 490 ms leaves room for timer granularity.
        QVERIFY2(sinceLastKey.elapsed() >= 490,
                 qPrintable(QString::number(sinceLastKey.elapsed())));
        QTRY_COMPARE(own().list()->size(), local.size() + 30);
        QVERIFY(!own().isSearchPending()); // the first page is in
        QCOMPARE(own().q(), word);
        // The own matches come first, then the first 30 catalogue matches in the server's order.
        QCOMPARE(keysOf(own().list()), local + global.mid(0, 30));
        QVERIFY(m_delegate->contents().last().animated);

        const auto first = calls(ApiMethod::AudioSearch);
        QCOMPARE(paramValues(first, QStringLiteral("q")), QStringList{word});
        QCOMPARE(param(first.first(), QStringLiteral("count")), QStringLiteral("30"));
        QCOMPARE(param(first.first(), QStringLiteral("offset")), QStringLiteral("0"));
        QCOMPARE(param(first.first(), QStringLiteral("sort")), QStringLiteral("2"));

        // The next pages: a plain reload each; a page already on its way is not asked again.
        m_demo->setFaults({.latencyMs = 150});
        own().loadMore();
        own().loadMore();
        QTRY_COMPARE(own().list()->size(), local.size() + 60);
        m_demo->resetFaults();
        QVERIFY(!m_delegate->contents().last().animated);
        // Each round waits until the list has grown or the search has reached its end. The loop
        // stops after a short page or an empty one.
        while (!own().globalLoaded()) {
            const qsizetype size = own().list()->size();
            own().loadMore();
            QTRY_VERIFY(own().globalLoaded() || own().list()->size() > size);
        }
        QVERIFY(!own().fullLoaded()); // the search's last page is not the own list's
        QCOMPARE(keysOf(own().list()), local + global);
        QStringList offsets;
        // One offset per page of 30. For example, 75 matches give 0, 30 and 60, with the short
        // last page ending the search. 90 matches give 0, 30 and 60 plus the empty page at 90.
        for (qsizetype o = 0; o < global.size(); o += 30) {
            offsets << QString::number(o);
        }
        if (global.size() % 30 == 0) {
            offsets << QString::number(global.size()); // the empty page that ends it
        }
        const auto sent = calls(ApiMethod::AudioSearch);
        QCOMPARE(paramValues(sent, QStringLiteral("offset")), offsets);
        own().loadMore();
        expectNoMore(ApiMethod::AudioSearch, sent.size());

        // Clearing the field ends it all; the own list pages on from where it was.
        QVERIFY(own().search(QString()));
        QVERIFY(!own().needGlobalLoad());
        QVERIFY(!own().globalResult());
        // The 30 own rows from init come back. The page then asked for is at 30, so paging resumes
        // where it stood and does not start again at 0.
        QCOMPARE(keysOf(own().list()), serverKeys(m_demo->server().ownTracks(), 0, 30));
        own().loadMore();
        QTRY_COMPARE(own().list()->size(), 60);
        QCOMPARE(paramValues(calls(ApiMethod::AudioGet), QStringLiteral("offset")),
                 QStringList{QStringLiteral("30")});
    }

    void noGlobalSearchWithoutAPause_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("field cleared") << QString();
        QTest::newRow("five or more matches") << QStringLiteral("e");
    }

    void noGlobalSearchWithoutAPause()
    {
        QFETCH(QString, then);
        const QString word = wordForGlobalSearch(1);
        // A second word, distinct from the first, so the check can tell which text reached the
        // server.
        const QString other = wordForGlobalSearch(1, word);
        QVERIFY(!word.isEmpty() && !other.isEmpty());
        own().search(word);
        QVERIFY(own().isGlobalSearchPending());
        own().search(then);
        // Confirms that "e" really has five or more own matches, so that row of the data tests
        // that threshold.
        QVERIFY(localMatches(QStringLiteral("e")).size() >= 5);
        QVERIFY(!own().isGlobalSearchPending());
        // A later search goes out; the first text never did.
        own().search(other);
        QTRY_VERIFY(own().needGlobalLoad());
        QTRY_VERIFY(!calls(ApiMethod::AudioSearch).isEmpty());
        // Only the later word was sent: the first one was replaced before its pause had ended.
        QCOMPARE(paramValues(calls(ApiMethod::AudioSearch), QStringLiteral("q")),
                 QStringList{other});
    }

    // Offline the filter works on the rows at hand and the network's catalogue is not asked;
    // back online a search looks there again.
    void noGlobalSearchWhileOffline()
    {
        Connectivity::instance().setNetworkHint(new NetworkHint);
        const QString word = wordForGlobalSearch(1);
        QVERIFY(!word.isEmpty());
        const QStringList local = localMatches(word);
        m_demo->setFaults({.dropCount = -1});
        // The request is dropped, yet the callback still runs, as in
        // failedFirstRequestChangesNothing. Connectivity then goes offline.
        QVERIFY(firstRequest()); // answered by a dropped connection
        QTRY_VERIFY(!Connectivity::instance().isOnline());
        own().search(word);
        // Offline, the filter narrows the rows at hand at once, and no global search is scheduled.
        QCOMPARE(keysOf(own().list()), local);
        QVERIFY(!own().isGlobalSearchPending());
        QVERIFY(!own().needGlobalLoad());

        m_demo->resetFaults();
        Connectivity::instance().retryNow();
        QTRY_VERIFY(Connectivity::instance().isOnline());
        QVERIFY(firstRequest());
        // Clearing the field first means the word is searched as a new text after coming back
        // online.
        own().search(QString());
        own().search(word);
        QVERIFY(own().isGlobalSearchPending());
        QTRY_VERIFY(!calls(ApiMethod::AudioSearch).isEmpty());
        QVERIFY(calls(ApiMethod::AudioSearch).first().params.contains({QStringLiteral("q"), word}));
    }

    void aPageForAnOldQueryIsDropped_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("query cleared") << false;
        QTest::newRow("query replaced") << true;
    }

    void aPageForAnOldQueryIsDropped()
    {
        QFETCH(bool, replaced);
        const QString word = wordForGlobalSearch(1);
        const QString other = wordForGlobalSearch(1, word);
        QVERIFY(!word.isEmpty() && !other.isEmpty());

        // With 1.5 s of delay per request, the first word's page is still in flight when the query
        // is cleared or replaced.
        m_demo->setFaults({.latencyMs = 1500});
        own().search(word);
        QTRY_VERIFY(own().needGlobalLoad()); // its page is on its way
        if (replaced) {
            own().search(other);
            QTRY_VERIFY(own().needGlobalLoad()); // the new query runs when the old page comes
        } else {
            own().search(QString());
        }
        // The old page has been answered and handled once the new query's page is shown.
        const QString next = replaced ? other : wordForGlobalSearch(1, word);
        if (!replaced) {
            own().search(next);
        }
        // The longer timeout covers the old page and then the new query's page, each delayed by
        // 1.5 s.
        QTRY_VERIFY_WITH_TIMEOUT(own().globalResult() && !own().globalResult()->isEmpty(), 10000);
        m_demo->resetFaults();
        QCOMPARE(own().q(), next);
        // Only the new query's results are shown: the rows from the old page never appear.
        QCOMPARE(keysOf(own().list()), localMatches(next) + catalogueMatches(next).mid(0, 30));
    }

    void recordsAreReusedByKey_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("stored");
        // Each text matches exactly one own row, the one at the row index given, as the check on
        // the filtered keys shows.
        QTest::newRow("not on the device") << 0 << QStringLiteral("don't stop") << false;
        QTest::newRow("on the device") << 4 << QStringLiteral("2 + 2 =") << true;
    }

    void recordsAreReusedByKey()
    {
        QFETCH(int, row);
        QFETCH(QString, text);
        QFETCH(bool, stored);
        const AudioPtr record = own().list()->at(row);
        if (stored) {
            // StoredTracks::updateList marks this key Saved whenever a list passes through it.
            m_stored.store(record->key());
        }

        // A global result that is in the shown rows is the same record, state reset.
        record->setState(AudioState::Saving);
        own().search(text);
        QCOMPARE(keysOf(own().list()), QStringList{record->key()});
        QTRY_VERIFY(own().globalResult() && !own().globalResult()->isEmpty());
        const AudioList rows = own().list();
        // Two rows: the own match, and the global result for the same key, which holds the same
        // record.
        QCOMPARE(rows->size(), 2);
        QCOMPARE(rows->at(1).get(), record.get());
        QCOMPARE(record->state(), stored ? AudioState::Saved : AudioState::None);
        // findRowIndex gives 0, the first row holding the record, though the record also sits at
        // row 1.
        QCOMPARE(own().findRowIndex(*record), 0);

        // A first request reuses the records still shown, and makes new ones for the rest.
        const AudioPtr hidden = own().fullList()->at(row + 1);
        record->setState(AudioState::Queued);
        QVERIFY(firstRequest());
        QCOMPARE(own().fullList()->at(row).get(), record.get());
        QCOMPARE(record->state(), stored ? AudioState::Saved : AudioState::None);
        QVERIFY(own().fullList()->at(row + 1).get() != hidden.get());
        QCOMPARE(own().fullList()->at(row + 1)->key(), hidden->key());
        // Clears the filter again for the tests that follow.
        own().search(QString());
    }

    void shuffleTwiceSortsAndWaitsForNoGlobalQuery()
    {
        own().shuffle();
        QVERIFY(own().shuffled());
        own().shuffle();
        QVERIFY(!own().shuffled());
        // Expected order after two shuffles: the aids of the first 30 own tracks, highest first.
        QList<int> aids;
        for (const demo::DemoTrack &t : m_demo->server().ownTracks()) {
            if (aids.size() < 30) {
                aids << t.aid;
            }
        }
        std::sort(aids.begin(), aids.end(), std::greater<int>());
        QList<int> rows;
        for (const AudioPtr &a : *own().list()) {
            rows << a->aid();
        }
        QCOMPARE(rows, aids);
        // The reorder is reported with animation.
        QTRY_VERIFY(m_delegate->contents().size() >= 2 && m_delegate->contents().last().animated);

        const QString word = wordForGlobalSearch(1);
        own().search(word);
        QTRY_VERIFY(own().globalResult() && !own().globalResult()->isEmpty());
        const AudioList during = own().list();
        const AudioList fullDuring = own().fullList();
        // While a global result is shown, a shuffle leaves both list handles unchanged and the
        // list unshuffled.
        own().shuffle();
        QVERIFY(!own().shuffled());
        QCOMPARE(own().list(), during);
        QCOMPARE(own().fullList(), fullDuring);
        own().search(QString());
    }

    void streamAddressIsRetriedUntilItArrives_data()
    {
        QTest::addColumn<demo::DemoFaults>("faults");
        // A lower bound on the number of failed attempts. Each one adds at least about a second
        // before the next, as the timing check below shows.
        QTest::addColumn<int>("failures"); // attempts that fail at least
        QTest::newRow("no fault") << demo::DemoFaults{} << 0;
        QTest::newRow("two empty replies") << demo::DemoFaults{.emptyGetByIdCount = 2} << 2;
        QTest::newRow("dropped connections") << demo::DemoFaults{.dropCount = -1} << 1;
        QTest::newRow("API error") << demo::DemoFaults{.apiErrorCount = 1} << 1;
    }

    void streamAddressIsRetriedUntilItArrives()
    {
        QFETCH(demo::DemoFaults, faults);
        QFETCH(int, failures);
        const AudioPtr record = own().list()->at(3);
        m_demo->setFaults(faults);
        UrlDelivery d;
        QElapsedTimer elapsed;
        elapsed.start();
        own().loadUrlWithAudio(record, d.callback());
        // While connections are being dropped, no address is delivered. The faults are cleared
        // only after at least three attempts, so the next attempt succeeds.
        if (faults.dropCount != 0) {
            // Three dropped requests: at least one of them is a retry of ours (the network
            // layer itself tries a dropped keep-alive request once more).
            QTRY_VERIFY_WITH_TIMEOUT(calls(ApiMethod::AudioGetById).size() >= 3, 8000);
            QCOMPARE(d.calls(), 0);
            m_demo->resetFaults();
        }
        QTRY_VERIFY_WITH_TIMEOUT(d.calls() > 0, 10000);
        QCOMPARE(d.url().toString(),
                 m_demo->baseUrl() + QStringLiteral("/stream/") + record->key() + ".mp3");
        QVERIFY(d.onMain());
        // Each failed attempt adds roughly a second before the answer, and 990 ms per failure
        // leaves room for timer granularity.
        QVERIFY2(elapsed.elapsed() >= 990 * failures,
                 qPrintable(QString::number(elapsed.elapsed())));
        // Every attempt, the retries included, asked for the same track.
        for (const demo::RequestRecord &r : calls(ApiMethod::AudioGetById)) {
            QCOMPARE(param(r, QStringLiteral("audios")), record->key());
        }
        // Exactly one delivery, however many attempts were made.
        QCOMPARE(d.calls(), 1);
    }

    void streamAddressesFromTheNetworkAreHttpOnly_data()
    {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<bool>("taken");
        QTest::newRow("local file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("local file, no slashes") << QStringLiteral("file:passwd") << false;
        QTest::newRow("path without scheme") << QStringLiteral("/tmp/fifo.mp3") << false;
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/a.mp3") << false;
        QTest::newRow("data") << QStringLiteral("data:audio/mpeg;base64,SUQz") << false;
        QTest::newRow("http without host") << QStringLiteral("http:/etc/passwd") << false;
        QTest::newRow("https") << QStringLiteral("https://cdn.example/a.mp3") << true;
        QTest::newRow("http in capitals") << QStringLiteral("HTTP://cdn.example/b.mp3") << true;
    }

    // A reply rewritten on its way may name any address: only http and https reach the
    // callback; anything else counts as no address, and the next attempt brings the stream's.
    void streamAddressesFromTheNetworkAreHttpOnly()
    {
        QFETCH(QString, sent);
        QFETCH(bool, taken);
        const AudioPtr record = own().list()->at(2);
        // Only the first getById reply carries the given address; the next reply carries the
        // stream's own.
        m_demo->setFaults({.foreignUrlCount = 1, .foreignUrl = sent});
        UrlDelivery d;
        own().loadUrlWithAudio(record, d.callback());
        QTRY_VERIFY_WITH_TIMEOUT(d.calls() > 0, 10000);
        const QString stream =
            m_demo->baseUrl() + QStringLiteral("/stream/") + record->key() + ".mp3";
        // A taken address arrives as sent. Otherwise the second attempt brings the demo server's
        // stream address, which is why there are one or two calls below.
        QCOMPARE(d.url(), taken ? QUrl(sent) : QUrl(stream));
        QCOMPARE(calls(ApiMethod::AudioGetById).size(), taken ? 1 : 2);
        // The first call is the one the server rewrote.
        QCOMPARE(calls(ApiMethod::AudioGetById).first().faults, QStringLiteral("foreign-url"));
        QCOMPARE(d.calls(), 1);
    }

    void onlyTheLastDeferredResolutionIsMade()
    {
        const AudioList rows = own().list();
        UrlDelivery a;
        UrlDelivery b;
        UrlDelivery c;
        // A wait of 0.5, against the 490 ms check below, is half a second. Each new deferred
        // request replaces the one still waiting, and the wait counts from the third call.
        own().loadUrlWithAudio(rows->at(5), a.callback(), 0.5);
        own().loadUrlWithAudio(rows->at(6), b.callback(), 0.5);
        own().loadUrlWithAudio(rows->at(7), c.callback(), 0.5);
        QElapsedTimer sinceThird;
        sinceThird.start();
        QVERIFY(own().isDeferredResolutionPending());
        QTRY_VERIFY(c.calls() > 0);
        QVERIFY(sinceThird.elapsed() >= 490);
        QCOMPARE(a.calls(), 0);
        QCOMPARE(b.calls(), 0);
        // A single getById was sent, for row 7, so the two replaced requests never reached the
        // server.
        QCOMPARE(paramValues(calls(ApiMethod::AudioGetById), QStringLiteral("audios")),
                 QStringList{rows->at(7)->key()});
        QVERIFY(c.url().toString().endsWith(rows->at(7)->key() + ".mp3"));
    }

    void aResolutionWithoutWaitReplacesThePendingOne()
    {
        const AudioList rows = own().list();
        UrlDelivery a;
        UrlDelivery b;
        own().loadUrlWithAudio(rows->at(8), a.callback(), 0.5);
        QVERIFY(own().isDeferredResolutionPending());
        // A wait of 0 drops the pending deferred request at once and sends this one.
        own().loadUrlWithAudio(rows->at(9), b.callback(), 0);
        QVERIFY(!own().isDeferredResolutionPending());
        QTRY_VERIFY(b.calls() > 0);
        // 700 ms is past the 0.5 s wait of the dropped request, so a delivery for it would have
        // come by now.
        QTest::qWait(700); // past the replaced wait
        QCOMPARE(a.calls(), 0);
        QCOMPARE(paramValues(calls(ApiMethod::AudioGetById), QStringLiteral("audios")),
                 QStringList{rows->at(9)->key()});
    }

    void statusCarriesTheUserAndTheTrack_data()
    {
        QTest::addColumn<bool>("broadcasting");
        QTest::newRow("broadcasting") << true;
        QTest::newRow("not broadcasting") << false;
    }

    void statusCarriesTheUserAndTheTrack()
    {
        QFETCH(bool, broadcasting);
        // A track of another owner (a group's): the status still names the signed-in user.
        AudioPtr foreign;
        for (const AudioPtr &a : *own().list()) {
            if (a->owner_id() != m_session.user_id) {
                foreign = a;
                break;
            }
        }
        QVERIFY(foreign);
        prefs().setBool(QStringLiteral("vkbroadcast"), broadcasting);
        own().setBroadcast(foreign);
        const AudioPtr later = own().list()->at(1);
        // With broadcasting off, the first setBroadcast sends nothing. Broadcasting is then turned
        // on for a second track, and the single status call checked below must be for that one.
        if (!broadcasting) {
            prefs().setBool(QStringLiteral("vkbroadcast"), true);
            own().setBroadcast(later);
        }
        const AudioPtr expected = broadcasting ? foreign : later;
        // The status value is "<user id>_<track aid>", built from the signed-in user, not the
        // track's owner.
        const QString status = QStringLiteral("%1_%2").arg(m_session.user_id).arg(expected->aid());
        QTRY_COMPARE(paramValues(calls(ApiMethod::StatusSet), QStringLiteral("audio")),
                     QStringList{status});
        QTRY_COMPARE(m_demo->server().statusAudio(), status);
        // Turns broadcasting back off so that later tests send no status.
        prefs().setBool(QStringLiteral("vkbroadcast"), false);
    }

    void albumAssignmentGoesToTheOfflineLibrary()
    {
        const AudioPtr record = own().list()->at(2);
        QVERIFY(own().respondsTo(ILogicController::Optional::SetAlbumForAudio));
        // The album goes straight to the installed offline library, which StoredTracks records
        // synchronously.
        own().setAlbum(record, 7);
        QCOMPARE(m_stored.albums().last().first.get(), record.get());
        QCOMPARE(m_stored.albums().last().second, 7);
        bool deleted = false;
        // Right after the call, the callback has not run and the row is still at index 2.
        own().deleteAudio(record, [&deleted] { deleted = true; });
        QVERIFY(!deleted);
        QCOMPARE(own().findRowIndex(*record), 2);
    }

    // A sign-out forgets the rows of both lists; an answer still on its way for the user who
    // signed out fills nothing, also where it would land at the right place (the first page).
    void aSignOutForgetsTheRowsAndDropsLateAnswers_data()
    {
        QTest::addColumn<bool>("byFirstRequest");
        QTest::newRow("first request") << true;
        QTest::newRow("first own page") << false;
    }
    void aSignOutForgetsTheRowsAndDropsLateAnswers()
    {
        QFETCH(bool, byFirstRequest);
        QVERIFY(!own().list()->isEmpty());
        QVERIFY(!recommends().list()->isEmpty());
        // A filter is set first, so the test shows that forgetRows also clears filtered rows.
        own().search(QStringLiteral("a")); // a filter set
        own().forgetRows();
        recommends().forgetRows();
        QVERIFY(own().list()->isEmpty());
        QVERIFY(recommends().list()->isEmpty());
        // lastId and firstInit go back to where they were before the first request.
        QCOMPARE(own().lastId(), 0);
        QVERIFY(!own().firstInit());

        // The delay keeps the request in flight while the rows are forgotten.
        m_demo->setFaults({.latencyMs = 300});
        const qsizetype before = m_demo->requestLog().size();
        bool answered = false;
        if (byFirstRequest) {
            own().firstRequest([&answered] { answered = true; });
        } else {
            own().loadMore(); // the page at 0
        }
        QTRY_VERIFY(m_demo->requestLog().size() > before); // on its way
        own().forgetRows();
        recommends().forgetRows();
        // The first request's callback still runs, even though its answer fills nothing.
        if (byFirstRequest) {
            QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
        }
        // The answer came and went; a later request of the same queue proves it.
        expectNoMoreRows();
        QVERIFY(own().list()->isEmpty());
        QVERIFY(recommends().list()->isEmpty());
        m_demo->resetFaults();
        // Refills both lists for the tests that follow, after the delay has been cleared.
        QVERIFY(firstRequest());
        QCOMPARE(own().list()->size(), 30);
    }
};

// Runs the test with a core application only, without a GUI application.
QTEST_GUILESS_MAIN(AudioLogicTest)
#include "tst_audio_logic.moc"
