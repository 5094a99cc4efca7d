// The network lists kept in the offline store: pages in their order, a fresh first page
// replacing what was kept, one user's lists apart from another's, a sign-out's clear, rows that
// cannot make a record skipped, a failed write losing nothing, and a store of the previous
// version gaining the lists. A real SQLite file; writes through the lists' worker.

#include "offline/KeptLists.h"
#include "offline/OfflineStore.h"
#include "offline/StoredQueue.h"
#include "platform/Dispatch.h"
#include "platform/ObjectStore.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

using namespace tunebox;

namespace {

using List = KeptTracks::List;
constexpr int UserA = 1000001;
constexpr int UserB = 2000002;

TrackFields fields(int aid, int ownerId, const QString &artist, const QString &title, int duration)
{
    TrackFields t;
    t.aid = aid;
    t.owner_id = ownerId;
    t.artist = artist;
    t.title = title;
    t.duration = duration;
    return t;
}

// A page of n tracks whose ids start at first (owner 5), titles naming them.
QVector<TrackFields> page(int first, int n)
{
    QVector<TrackFields> tracks;
    for (int i = 0; i < n; ++i) {
        tracks << fields(first + i, 5, QStringLiteral("Artist %1").arg(first + i),
                         QStringLiteral("Title %1").arg(first + i), 60 + i);
    }
    return tracks;
}

QStringList keys(const QVector<TrackFields> &tracks)
{
    QStringList k;
    for (const TrackFields &t : tracks) {
        k << QStringLiteral("%1_%2").arg(t.owner_id).arg(t.aid);
    }
    return k;
}

bool sameFields(const TrackFields &a, const TrackFields &b)
{
    return a.aid == b.aid && a.owner_id == b.owner_id && a.artist == b.artist &&
           a.title == b.title && a.duration == b.duration;
}

} // namespace

class KeptListsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_files = 0;
    std::unique_ptr<ObjectStore> m_store;
    std::unique_ptr<KeptLists> m_kept;

    QString newPath() { return m_dir.filePath(QStringLiteral("store%1.sqlite").arg(++m_files)); }
    // What load() hands to the main thread.
    QVector<TrackFields> loaded(int user, List list)
    {
        bool done = false;
        QVector<TrackFields> got;
        m_kept->load(user, list, [&](const QVector<TrackFields> &tracks) {
            QVERIFY(isMainThread());
            got = tracks;
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done; }, 10000)) {
            qWarning("the kept list did not come");
        }
        return got;
    }
    int rowCount()
    {
        QSqlQuery q(m_store->context().database());
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM KeptAudio")) || !q.next()) {
            return -1;
        }
        return q.value(0).toInt();
    }

private slots:
    void init()
    {
        m_store = std::make_unique<ObjectStore>(newPath(), OfflineStore::model());
        QVERIFY(m_store->open());
        m_kept = std::make_unique<KeptLists>(*m_store);
    }
    void cleanup()
    {
        m_kept.reset();
        m_store.reset();
    }

    // Pages come back in page order and row order, each track with its fields as given (HTML
    // entities, Cyrillic, negative owners), a track twice as the network sends it twice.
    void pagesKeepTheirOrder()
    {
        QVector<TrackFields> first = page(100, 30);
        first[3] = fields(7, -42, QStringLiteral("Ъ &amp; Б"), QStringLiteral("Песня \"x\""), 0);
        QVector<TrackFields> second = page(500, 12);
        second << first.at(3);
        m_kept->keepPage(UserA, List::Own, 0, first);
        m_kept->keepPage(UserA, List::Own, 30, second);
        const QVector<TrackFields> got = loaded(UserA, List::Own);
        QCOMPARE(keys(got), keys(first) + keys(second));
        for (qsizetype i = 0; i < got.size(); ++i) {
            QVERIFY2(sameFields(got.at(i), (first + second).at(i)), qPrintable(keys(got).at(i)));
        }
        // Nothing of the stream address or the session is there to keep: the columns are the
        // record's.
        QSqlQuery q(m_store->context().database());
        QVERIFY(q.exec(QStringLiteral("SELECT name FROM pragma_table_info('KeptAudio')")));
        QStringList columns;
        while (q.next()) {
            columns << q.value(0).toString();
        }
        QCOMPARE(columns, (QStringList{"id", "user_id", "list", "position", "aid", "owner_id",
                                       "artist", "title", "duration"}));
    }

    // A fresh first page replaces the whole list (tracks gone from the network do not linger);
    // a page fetched again replaces what was kept from its offset on; an empty first page
    // leaves nothing.
    void aPageReplacesFromItsOffset_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("expected");
        const QStringList kept = keys(page(100, 30) + page(200, 30));
        QTest::newRow("fresh first page") << 0 << 2 << keys(page(900, 2));
        QTest::newRow("empty first page") << 0 << 0 << QStringList();
        QTest::newRow("second page again") << 30 << 5 << kept.mid(0, 30) + keys(page(900, 5));
        QTest::newRow("next page") << 60 << 3 << kept + keys(page(900, 3));
    }
    void aPageReplacesFromItsOffset()
    {
        QFETCH(int, offset);
        QFETCH(int, count);
        QFETCH(QStringList, expected);
        m_kept->keepPage(UserA, List::Own, 0, page(100, 30));
        m_kept->keepPage(UserA, List::Own, 30, page(200, 30));
        m_kept->keepPage(UserA, List::Recommends, 0, page(300, 4));
        m_kept->keepPage(UserA, List::Own, offset, page(900, count));
        QCOMPARE(keys(loaded(UserA, List::Own)), expected);
        QCOMPARE(keys(loaded(UserA, List::Recommends)), keys(page(300, 4)));
    }

    // Each user's lists are their own; a sign-out's clear leaves none of anyone's.
    void usersApartAndClear()
    {
        m_kept->keepPage(UserA, List::Own, 0, page(100, 3));
        m_kept->keepPage(UserA, List::Recommends, 0, page(300, 2));
        QVERIFY(loaded(UserB, List::Own).isEmpty());
        QVERIFY(loaded(UserB, List::Recommends).isEmpty());
        m_kept->keepPage(UserB, List::Own, 0, page(700, 1));
        QCOMPARE(keys(loaded(UserA, List::Own)), keys(page(100, 3)));
        QCOMPARE(keys(loaded(UserB, List::Own)), keys(page(700, 1)));
        QCOMPARE(keys(loaded(UserA, List::Recommends)), keys(page(300, 2)));

        m_kept->clear();
        QVERIFY(loaded(UserA, List::Own).isEmpty());
        QVERIFY(loaded(UserA, List::Recommends).isEmpty());
        QVERIFY(loaded(UserB, List::Own).isEmpty());
        QCOMPARE(rowCount(), 0);
        // The store goes on keeping afterwards.
        m_kept->keepPage(UserB, List::Own, 0, page(800, 2));
        QCOMPARE(keys(loaded(UserB, List::Own)), keys(page(800, 2)));
    }

    // A row that cannot make a record is skipped with one log line; the others keep their
    // order.
    void aDamagedRowIsSkipped_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("no title") << "title = NULL";
        QTest::newRow("no artist") << "artist = NULL";
        QTest::newRow("no aid") << "aid = NULL";
        QTest::newRow("aid of text") << "aid = 'x'";
        QTest::newRow("aid beyond 32 bits") << "aid = 4294967297";
        QTest::newRow("owner of zero") << "owner_id = 0";
        QTest::newRow("no owner") << "owner_id = NULL";
        QTest::newRow("duration of text") << "duration = 'long'";
        QTest::newRow("negative duration") << "duration = -1";
    }
    void aDamagedRowIsSkipped()
    {
        QFETCH(QString, damage);
        m_kept->keepPage(UserA, List::Own, 0, page(100, 4));
        m_kept->waitForWorker();
        {
            QSqlQuery q(m_store->context().database());
            QVERIFY(
                q.exec(QStringLiteral("UPDATE KeptAudio SET %1 WHERE position = 2").arg(damage)));
        }
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral(
                                 "^KeptLists: 1 kept rows of the own tracks lack a field.*")));
        QStringList expected = keys(page(100, 4));
        expected.removeAt(2);
        QCOMPARE(keys(loaded(UserA, List::Own)), expected);
    }

    // A write the store refuses half-way is logged and rolled back: the list kept before is
    // whole, and the next write goes through.
    void aFailedWriteLosesNothing()
    {
        m_kept->keepPage(UserA, List::Own, 0, page(100, 30));
        m_kept->keepPage(UserA, List::Own, 30, page(200, 5));
        m_kept->waitForWorker();
        {
            QSqlQuery q(m_store->context().database());
            QVERIFY(q.exec(QStringLiteral(
                "CREATE TRIGGER refuse_third BEFORE INSERT ON KeptAudio WHEN NEW.aid = 902 "
                "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")));
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "^KeptLists: a page of the own tracks at 0 was not "
                                               "kept \\(what was kept stays\\):.*disk is full.*")));
        m_kept->keepPage(UserA, List::Own, 0, page(900, 5));
        QCOMPARE(keys(loaded(UserA, List::Own)), keys(page(100, 30) + page(200, 5)));
        m_kept->keepPage(UserA, List::Own, 0, page(950, 3));
        QCOMPARE(keys(loaded(UserA, List::Own)), keys(page(950, 3)));
    }

    // A store written by the previous version (downloads, albums, the download queue) opens
    // under the current model with every row it had, and keeps lists from then on.
    void thePreviousVersionGainsTheLists()
    {
        cleanup();
        const QString path = newPath();
        StoreModel previous = OfflineStore::model();
        previous.versions.removeLast();
        {
            ObjectStore old(path, previous);
            QVERIFY(old.open());
            StoreContext &ctx = old.context();
            QVERIFY(ctx.insert(QStringLiteral("CachedAudio"),
                               {{QStringLiteral("aid"), 12},
                                {QStringLiteral("artist"), QStringLiteral("a")},
                                {QStringLiteral("title"), QStringLiteral("t")},
                                {QStringLiteral("duration"), 3},
                                {QStringLiteral("album_id"), -1},
                                {QStringLiteral("owner_id"), 5}}));
            QVERIFY(ctx.save());
            StoredQueue queue(old);
            QVERIFY(queue.append(Audio(13, 5, QStringLiteral("q"), QStringLiteral("w"), 4)));
            QSqlQuery q(ctx.database());
            QVERIFY(!q.exec(QStringLiteral("SELECT 1 FROM KeptAudio")));
        }
        QCOMPARE(ObjectStore::fileVersion(path), OfflineStore::model().version() - 1);

        m_store = std::make_unique<ObjectStore>(path, OfflineStore::model());
        QString error;
        QVERIFY2(m_store->open(&error), qPrintable(error));
        QCOMPARE(ObjectStore::fileVersion(path), OfflineStore::model().version());
        QSqlQuery q(m_store->context().database());
        QVERIFY(q.exec(QStringLiteral("SELECT owner_id, aid FROM CachedAudio")));
        QVERIFY(q.next());
        QCOMPARE(q.value(1).toInt(), 12);
        QVERIFY(!q.next());
        const QVector<AudioPtr> queued = StoredQueue(*m_store).load();
        QCOMPARE(queued.size(), 1);
        QCOMPARE(queued.first()->key(), QStringLiteral("5_13"));

        m_kept = std::make_unique<KeptLists>(*m_store);
        QVERIFY(loaded(UserA, List::Own).isEmpty());
        m_kept->keepPage(UserA, List::Own, 0, page(100, 2));
        QCOMPARE(keys(loaded(UserA, List::Own)), keys(page(100, 2)));
    }
};

QTEST_GUILESS_MAIN(KeptListsTest)
#include "tst_kept_lists.moc"
