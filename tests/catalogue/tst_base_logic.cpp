// The list-logic base on its own: the local filter, the audio map and the row lookups, state
// updates, the shuffle toggle and the array shuffle. No network is involved: a global search
// that the filter arms is checked through its timer and cancelled before it could fire.
#include "catalogue/BaseLogicController.h"

#include "CatalogueTestSupport.h"

#include <QtTest>

#include <algorithm>

using namespace tunebox;

namespace {

// A list logic that shows its filter results or its full list, as the downloaded-track list
// does.
class PlainListLogic : public BaseLogicController
{
public:
    // The flag passed here decides whether the list may fall back to a global search;
    // fewMatchesArmTheGlobalSearch builds it with true and checks the search only arms in that
    // case.
    explicit PlainListLogic(bool global = false) { setGlobal(global); }
    bool search(const QString &text) override
    {
        // Filters over the full list through the base two-argument search, whose result is whether
        // the shown rows changed, as filterAnswersWhetherTheRowsChanged checks.
        return BaseLogicController::search(text, fullList());
    }
    using BaseLogicController::search;

protected:
    // The tests below show what list() returns: the filter rows while a filter is active, and the
    // full list again once the filter is ended with empty text.
    AudioList composeList() const override { return filteredList(); }
};

// Audio takes the track id before the owner, the reverse of this helper; keys read owner then
// track, so track(-5, 12, ...) has the key "-5_12".
AudioPtr track(int ownerId, int aid, const QString &artist, const QString &title)
{
    return std::make_shared<Audio>(aid, ownerId, artist, title, 60);
}

// Rows with artist and title as the network sends them (entities still encoded).
AudioVector sampleRows()
{
    // Indexes 0 to 5 are used by the data rows below: row 2 has a negative owner, row 4 has no
    // artist and row 5 has no title.
    return {
        track(1, 10, QStringLiteral("Rock &amp; Roll Братья"),
              QStringLiteral("Don&#039;t Stop (&quot;Live&quot;)")),
        track(1, 11, QStringLiteral("Тихие Огни"), QStringLiteral("Ночь&lt;br&gt;и день")),
        track(-5, 12, QStringLiteral("Electric Foxes"), QStringLiteral("2 + 2 = Пять")),
        track(1, 13, QStringLiteral("Silver Rivers"), QStringLiteral("Morning rain")),
        track(7, 14, QString(), QStringLiteral("Untitled")),
        track(1, 15, QStringLiteral("The Neon Pilots"), QString()),
    };
}

// Keys come out in the order of the indexes given, so a test can state both which rows are kept
// and in what order.
QStringList keysOfRows(const AudioVector &rows, const QList<int> &indexes)
{
    QStringList keys;
    for (int i : indexes) {
        keys << rows.at(i)->key();
    }
    return keys;
}

} // namespace

class BaseLogicTest : public QObject
{
    Q_OBJECT

private slots:
    // For "o", rows 0, 2, 3 and 5 match through Latin letters; row 1 is written in Cyrillic and
    // row 4's "Untitled" has no o, so neither is kept. The entity rows show that matching runs on
    // the decoded text: "k & r" finds "Rock &amp; Roll", while "amp;" finds nothing.
    void filterKeepsArtistOrTitleMatches_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("kept"); // indexes into sampleRows(), in order
        QTest::newRow("artist, other case") << QStringLiteral("ROCK") << QList<int>{0};
        QTest::newRow("title only") << QStringLiteral("morning") << QList<int>{3};
        QTest::newRow("cyrillic, other case") << QStringLiteral("огни") << QList<int>{1};
        QTest::newRow("in artist or title of several")
            << QStringLiteral("o") << QList<int>{0, 2, 3, 5};
        QTest::newRow("entity shown as a character") << QStringLiteral("don't") << QList<int>{0};
        QTest::newRow("ampersand as shown") << QStringLiteral("k & r") << QList<int>{0};
        QTest::newRow("encoded entity text is not shown") << QStringLiteral("amp;") << QList<int>{};
        QTest::newRow("encoded line break shown as one")
            << QStringLiteral("ночь\nи") << QList<int>{1};
        QTest::newRow("plus and equals") << QStringLiteral("2 + 2 =") << QList<int>{2};
        QTest::newRow("no artist: only its title counts")
            << QStringLiteral("untitled") << QList<int>{4};
        QTest::newRow("no artist or title matches nothing")
            << QStringLiteral("zzz") << QList<int>{};
        QTest::newRow("no trimming") << QStringLiteral(" rock") << QList<int>{};
    }

    void filterKeepsArtistOrTitleMatches()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, kept);
        PlainListLogic logic;
        const AudioVector rows = sampleRows();
        logic.setFullList(makeAudioList(rows));

        // The full list has six rows and every text here keeps fewer, so each first search changes
        // the rows and answers true.
        QVERIFY(logic.search(text));
        QVERIFY(logic.searchList());
        QCOMPARE(keysOf(logic.list()), keysOfRows(rows, kept));
        // The rows are the very records of the full list.
        for (qsizetype i = 0; i < kept.size(); ++i) {
            // Compares pointers, not keys: the filter keeps the same shared records and makes no
            // copies.
            QCOMPARE(logic.list()->at(i).get(), rows.at(kept.at(i)).get());
        }
    }

    void filterAnswersWhetherTheRowsChanged_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QList<bool>>("answers");
        // "o" narrows six rows to four and "ro" narrows them to row 0 alone, so both answers are
        // true.
        QTest::newRow("narrowing changes the rows")
            << QStringList{QStringLiteral("o"), QStringLiteral("ro")} << QList<bool>{true, true};
        // "roc" and "rock" both keep only row 0, so the second search answers false.
        QTest::newRow("same rows again")
            << QStringList{QStringLiteral("roc"), QStringLiteral("rock")}
            << QList<bool>{true, false};
        QTest::newRow("same text twice")
            << QStringList{QStringLiteral("rivers"), QStringLiteral("rivers")}
            << QList<bool>{true, false};
        QTest::newRow("empty text ends the filter")
            << QStringList{QStringLiteral("rock"), QString()} << QList<bool>{true, true};
        // Ending the filter answers true even when no filter was active, and a null string and an
        // empty one are treated alike.
        QTest::newRow("ending twice still answers yes")
            << QStringList{QString(), QStringLiteral("")} << QList<bool>{true, true};
    }

    void filterAnswersWhetherTheRowsChanged()
    {
        QFETCH(QStringList, typed);
        QFETCH(QList<bool>, answers);
        PlainListLogic logic;
        logic.setFullList(makeAudioList(sampleRows()));
        for (qsizetype i = 0; i < typed.size(); ++i) {
            QCOMPARE(logic.search(typed.at(i)), answers.at(i));
        }
    }

    void endingTheFilterShowsTheFullListAgain()
    {
        PlainListLogic logic;
        const AudioVector rows = sampleRows();
        logic.setFullList(makeAudioList(rows));
        QVERIFY(logic.search(QStringLiteral("rock")));
        QCOMPARE(logic.list()->size(), 1);
        QVERIFY(logic.search(QStringLiteral("")));
        QVERIFY(!logic.searchList());
        QCOMPARE(keysOf(logic.list()), keysOfRows(rows, {0, 1, 2, 3, 4, 5}));
        // The list is built local-only by default, so ending the filter leaves no global search
        // waiting.
        QVERIFY(!logic.isGlobalSearchPending());
    }

    // Six identical rows: a text that keeps all of them still sets a search list, but it answers
    // false because the shown rows are the same. "tides!" then empties the list and answers true.
    void aFilterKeepingEveryRowChangesNothing()
    {
        PlainListLogic logic;
        AudioVector rows;
        for (int i = 0; i < 6; ++i) {
            rows << track(1, i, QStringLiteral("Velvet"), QStringLiteral("Tides"));
        }
        logic.setFullList(makeAudioList(rows));
        QVERIFY(!logic.search(QStringLiteral("velvet")));
        QVERIFY(logic.searchList());
        QVERIFY(!logic.search(QStringLiteral("tides")));
        QVERIFY(logic.search(QStringLiteral("tides!")));
        QVERIFY(logic.list()->isEmpty());
    }

    // Per these rows, four matches or fewer on a global list arm the global search, five or more
    // do not, and a local-only list never arms it.
    void fewMatchesArmTheGlobalSearch_data()
    {
        QTest::addColumn<int>("matching");
        QTest::addColumn<bool>("global");
        QTest::addColumn<bool>("armed");
        QTest::newRow("none, global list") << 0 << true << true;
        QTest::newRow("four, global list") << 4 << true << true;
        QTest::newRow("five, global list") << 5 << true << false;
        QTest::newRow("nine, global list") << 9 << true << false;
        QTest::newRow("one, local-only list") << 1 << false << false;
    }

    void fewMatchesArmTheGlobalSearch()
    {
        QFETCH(int, matching);
        QFETCH(bool, global);
        QFETCH(bool, armed);
        PlainListLogic logic(global);
        AudioVector rows;
        // Twelve rows, of which the first `matching` rows have the artist "Wolves" and the rest
        // "Tides".
        for (int i = 0; i < 12; ++i) {
            rows << track(1, i, i < matching ? QStringLiteral("Wolves") : QStringLiteral("Tides"),
                          QStringLiteral("x"));
        }
        logic.setFullList(makeAudioList(rows));
        logic.search(QStringLiteral("wolves"));
        QCOMPARE(logic.searchList()->size(), matching);
        QCOMPARE(logic.isGlobalSearchPending(), armed);
        QCOMPARE(logic.isSearchPending(), armed);
        // Arming only starts a timer; nothing is loaded until it fires, so needGlobalLoad stays
        // false.
        QVERIFY(!logic.needGlobalLoad());
        // The next keystroke, and clearing the field, cancel it.
        logic.search(QStringLiteral("wolve"));
        QCOMPARE(logic.isGlobalSearchPending(), armed);
        // Clearing the field before the timer fires leaves no pending search and no global result,
        // so no network request is made.
        logic.search(QString());
        QVERIFY(!logic.isGlobalSearchPending());
        QVERIFY(!logic.isSearchPending());
        QVERIFY(!logic.needGlobalLoad());
        QVERIFY(!logic.globalResult());
    }

    void audioMapFindsTheLaterRowAndRowIndexTheFirst()
    {
        PlainListLogic logic;
        AudioVector rows = sampleRows();
        // Has the same owner and track id as row 2 but is a separate record, added last at index
        // 6.
        const AudioPtr twin = track(-5, 12, QStringLiteral("Electric Foxes"), QStringLiteral("b"));
        rows << twin; // same track as row 2, another record
        logic.setFullList(makeAudioList(rows));
        logic.updateAudioMap();

        QCOMPARE(logic.findAudio(12, -5).get(), twin.get());
        QCOMPARE(logic.findRowIndex(*twin), 2);
        // The map keeps the last index written for a key, here 6, while findRowIndex returns the
        // first matching row, 2.
        QCOMPARE(logic.audioMap().value(QStringLiteral("-5_12")), int(rows.size()) - 1);
        QCOMPARE(logic.findAudio(10, 1).get(), rows.at(0).get());
        // findAudio takes the track id first and the owner second, so (1, 10) looks up the key
        // "10_1", which no row has.
        QVERIFY(!logic.findAudio(1, 10)); // owner and track swapped: another key
        QVERIFY(!logic.findAudio(99, 1));

        // Owner 1 with track id 99, a key no row has.
        const Audio stranger(99, 1, QString(), QString(), 0);
        QCOMPARE(logic.findRowIndex(stranger), -1);
        // Only the key counts: artist and title differ from row 3, yet row 3 is found.
        const Audio sameTrack(13, 1, QStringLiteral("other"), QStringLiteral("record"), 0);
        QCOMPARE(logic.findRowIndex(sameTrack), 3);
        QCOMPARE(logic.findAudioByRow(3).get(), rows.at(3).get());
        // Indexes past either end return null instead of failing.
        QVERIFY(!logic.findAudioByRow(int(rows.size())));
        QVERIFY(!logic.findAudioByRow(-1));
    }

    void theMapFollowsTheFilter()
    {
        PlainListLogic logic;
        const AudioVector rows = sampleRows();
        logic.setFullList(makeAudioList(rows));
        logic.updateAudioMap();
        QVERIFY(logic.findAudio(13, 1));
        logic.search(QStringLiteral("rock"));
        // The search rebuilds the map over the filter rows without another call to updateAudioMap,
        // so the full list's keys drop out of it.
        QCOMPARE(logic.audioMap(), (QHash<QString, int>{{QStringLiteral("1_10"), 0}}));
        QVERIFY(!logic.findAudio(13, 1));
        logic.search(QString());
        QCOMPARE(logic.findAudio(13, 1).get(), rows.at(3).get());
        // After the filter ends, the indexes refer to positions in the full list again.
        QCOMPARE(logic.audioMap().value(QStringLiteral("1_13")), 3);
    }

    void deleteFromSearchRemovesEveryOccurrenceOfTheRecord()
    {
        PlainListLogic logic;
        AudioVector rows = sampleRows();
        logic.setFullList(makeAudioList(rows));
        // Without a filter nothing happens.
        logic.deleteFromSearch(rows.at(0));
        QVERIFY(!logic.searchList());
        QCOMPARE(logic.list()->size(), rows.size());

        // Row 0 is set twice on purpose, to check that every copy is removed.
        logic.setSearchList(makeAudioList({rows.at(0), rows.at(1), rows.at(0)}));
        const AudioPtr sameTrackOtherRecord =
            track(1, 11, QStringLiteral("Тихие Огни"), QStringLiteral("x"));
        // Removal goes by object identity: the same key held in another record removes nothing.
        logic.deleteFromSearch(sameTrackOtherRecord); // another object: stays
        QCOMPARE(logic.list()->size(), 3);
        logic.deleteFromSearch(rows.at(0));
        QCOMPARE(keysOf(logic.list()), QStringList{QStringLiteral("1_11")});
        // Only the search list shrinks; the full list keeps all of its rows.
        QCOMPARE(logic.fullList()->size(), rows.size());
    }

    void updateAudioStateTellsTheDelegate()
    {
        PlainListLogic logic;
        auto delegate = std::make_shared<RecordingDelegate>();
        logic.setDelegate(delegate);
        const AudioPtr outside = track(3, 3, QStringLiteral("a"), QStringLiteral("b"));
        // The record is in no list, yet its state is still set and the delegate is still told.
        logic.updateAudioState(outside, AudioState::Queued);
        QCOMPARE(outside->state(), AudioState::Queued);
        QCOMPARE(delegate->states().size(), 1);
        QCOMPARE(delegate->states().first().get(), outside.get());
        QVERIFY(logic.respondsTo(ILogicController::Optional::UpdateAudioState));
    }

    void contractDefaults()
    {
        BaseLogicController base;
        QVERIFY(base.list());
        QVERIFY(base.list()->isEmpty());
        QCOMPARE(base.album(), -1);
        // The base class with no rows still answers that the rows changed.
        QVERIFY(base.search(QStringLiteral("anything")));
        bool called = false;
        // The base deleteAudio never calls its completion.
        base.deleteAudio(track(1, 1, {}, {}), [&called] { called = true; });
        QVERIFY(!called);
        base.updateAlbum(4);
        QCOMPARE(base.album(), 4);
        base.loadMore(); // no query: nothing to page
        QVERIFY(!base.needGlobalLoad());
    }

    void shuffleTwiceSortsByAidLargestFirst()
    {
        PlainListLogic logic;
        auto delegate = std::make_shared<RecordingDelegate>();
        logic.setDelegate(delegate);
        AudioVector rows;
        const QList<int> aids = {5, 40, 7, 300, 12, 1, 99, 64, 8, 2, 77, 31};
        for (int aid : aids) {
            rows << track(1, aid, QStringLiteral("a"), QStringLiteral("t"));
        }
        logic.setFullList(makeAudioList(rows));
        logic.updateAudioMap();

        // The first call turns shuffling on. QTRY_COMPARE waits on the event loop because the
        // delegate's contents update may arrive after shuffle() returns.
        logic.shuffle();
        QVERIFY(logic.shuffled());
        QTRY_COMPARE(delegate->contents().size(), 1);
        QVERIFY(delegate->contents().first().animated);
        QCOMPARE(logic.fullList()->size(), rows.size());
        // The map follows the new order.
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const AudioPtr a = logic.list()->at(i);
            // The map is rebuilt for the shuffled order, so each key points at its new position.
            QCOMPARE(logic.findAudio(a->aid(), a->owner_id()).get(), a.get());
            QCOMPARE(logic.audioMap().value(a->key()), int(i));
        }

        // The second call turns shuffling off and orders the rows by aid, largest first: 300, 99,
        // 77, 64 and so on.
        logic.shuffle();
        QVERIFY(!logic.shuffled());
        QList<int> sorted = aids;
        std::sort(sorted.begin(), sorted.end(), std::greater<int>());
        QList<int> shown;
        for (const AudioPtr &a : *logic.list()) {
            shown << a->aid();
        }
        QCOMPARE(shown, sorted);
        QTRY_COMPARE(delegate->contents().size(), 2);
        // 300 is the largest aid, so it sits at index 0 after the sort.
        QCOMPARE(logic.audioMap().value(QStringLiteral("1_300")), 0);
    }

    void shuffleKeepsTheFilterRows()
    {
        PlainListLogic logic;
        const AudioVector rows = sampleRows();
        logic.setFullList(makeAudioList(rows));
        logic.search(QStringLiteral("o"));
        const QStringList filtered = keysOf(logic.list());
        logic.shuffle();
        logic.shuffle();
        // With a filter active, two toggles leave the rows in their filter order, not sorted by
        // aid as the full list is above.
        QCOMPARE(keysOf(logic.list()), filtered);
    }

    void arrayShuffleIsAPermutation_data()
    {
        QTest::addColumn<int>("n");
        QTest::newRow("empty") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("two") << 2;
        QTest::newRow("thousand") << 1000;
    }

    void arrayShuffleIsAPermutation()
    {
        QFETCH(int, n);
        AudioVector rows;
        for (int i = 0; i < n; ++i) {
            rows << track(1, i, {}, {});
        }
        AudioVector shuffled = rows;
        // Shuffles in place; it is static and needs no controller.
        BaseLogicController::shuffleArray(shuffled);
        QCOMPARE(shuffled.size(), rows.size());
        // The records are all distinct, so equal sizes and equal pointer sets mean the result is a
        // permutation that loses or duplicates nothing.
        QSet<Audio *> before;
        QSet<Audio *> after;
        for (qsizetype i = 0; i < n; ++i) {
            before.insert(rows.at(i).get());
            after.insert(shuffled.at(i).get());
        }
        QCOMPARE(after, before);
        if (n == 1000) {
            // The chance of the same order is 1 in 1000!, far too small to make this check flaky.
            QVERIFY(shuffled != rows); // 1/1000! chance of the same order
        }
    }

    // About 1000 hits are expected for each of the six orders; the bounds of 700 to 1300 allow
    // wide variation while still catching a biased shuffle.
    void arrayShuffleReachesEveryOrder()
    {
        // Three elements: each of the 6 orders comes up in 6000 shuffles.
        const AudioVector rows = {track(1, 1, {}, {}), track(1, 2, {}, {}), track(1, 3, {}, {})};
        QHash<QString, int> seen;
        for (int i = 0; i < 6000; ++i) {
            AudioVector s = rows;
            BaseLogicController::shuffleArray(s);
            // Joins the keys, for example "1_2,1_1,1_3", so each order counts once.
            seen[keysOf(makeAudioList(s)).join(u',')]++;
        }
        QCOMPARE(seen.size(), 6);
        for (int count : std::as_const(seen)) {
            QVERIFY2(count > 700 && count < 1300, qPrintable(QString::number(count)));
        }
    }
};

// Runs the tests without a GUI application; QTRY_COMPARE above still gets an event loop to wait
// on.
QTEST_GUILESS_MAIN(BaseLogicTest)
#include "tst_base_logic.moc"
