/*
 * Exercises the object store behind the offline data: contexts kept per thread, stores written by
 * older model versions reopened under the current one with their rows, the merging of duplicate
 * downloads, the download queue, failure to open checked in a child process, save notices that
 * make a FetchedList re-read, rollback after a failed insert, and values bound rather than spliced
 * into SQL. Older stores are made by cutting the current model's list of versions short and are
 * then reopened under the full model. main doubles as the child's entry: with TST_OPEN_STORE set,
 * the binary only opens that store and prints whether it did. Each test takes a fresh file from
 * newPath() in a temporary folder that lasts as long as the test object.
 */
#include "offline/CachedAudio.h"
#include "offline/OfflineStore.h"
#include "offline/StoredQueue.h"
#include "platform/FetchedList.h"
#include "platform/ObjectStore.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

#include <atomic>

using namespace tunebox;

namespace {

// Child mode: open the store at the given path the way the application does.
int openStoreAndReport(const QString &path)
{
    // The caller owns the store: dropped here, it would leak.
    const std::unique_ptr<ObjectStore> store(OfflineStore::openOrDie(path));
    // Prints "opened yes" or "opened no"; the parent looks for "opened" in the child's output.
    // Reaching this line always ends the child with code 0, so a nonzero exit can only come from
    // openOrDie() ending the process first.
    std::printf("opened %s\n", store ? "yes" : "no");
    return 0;
}

// Builds a CachedAudio row whose artist and duration follow from aid: aid 55 gives "Artist 55" and
// duration 155, as firstVersionMigratesForward checks. albumId defaults to -1.
QVariantMap track(int aid, int ownerId, const QString &title, int albumId = -1)
{
    return {{QStringLiteral("aid"), aid},
            {QStringLiteral("artist"), QStringLiteral("Artist %1").arg(aid)},
            {QStringLiteral("title"), title},
            {QStringLiteral("duration"), 100 + aid},
            {QStringLiteral("album_id"), albumId},
            {QStringLiteral("owner_id"), ownerId}};
}

} // namespace

class ObjectStoreTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The counter keeps file names unique within the test object (store1.sqlite, store2.sqlite,
    // …), so each data row also gets a fresh file.
    int m_files = 0;
    QString newPath() { return m_dir.filePath(QStringLiteral("store%1.sqlite").arg(++m_files)); }

private slots:
    void contextsArePerThread()
    {
        ObjectStore store(newPath(), OfflineStore::model());
        QVERIFY(store.open());
        StoreContext *main1 = &store.context();
        StoreContext *main2 = &store.context();
        QCOMPARE(main1, main2);

        StoreContext *workerA1 = nullptr;
        StoreContext *workerA2 = nullptr;
        StoreContext *workerB = nullptr;
        // The lambda runs on the new thread and captures by reference; the pointers are compared
        // only after wait() has returned.
        QThread *a = QThread::create([&] {
            workerA1 = &store.context();
            workerA2 = &store.context();
        });
        a->start();
        QVERIFY(a->wait(5000));
        // Thread b starts only after a has finished; its context must differ from the main
        // thread's as well.
        QThread *b = QThread::create([&] { workerB = &store.context(); });
        b->start();
        QVERIFY(b->wait(5000));
        delete a;
        delete b;
        QCOMPARE(workerA1, workerA2);
        QVERIFY(workerA1 != main1);
        QVERIFY(workerB != main1);
    }

    // A store written by the first version of the model opens under the current one with
    // every row it had.
    void firstVersionMigratesForward()
    {
        const QString path = newPath();
        StoreModel first = OfflineStore::model();
        // resize(1) keeps only the first migration step, so this model reports version 1; the next
        // check makes sure the current model is newer.
        first.versions.resize(1);
        QVERIFY(OfflineStore::model().version() > first.version());
        {
            ObjectStore v1(path, first);
            QVERIFY(v1.open());
            StoreContext &ctx = v1.context();
            QVERIFY(
                ctx.insert(QStringLiteral("CachedAudio"), track(55, 5, QStringLiteral("Ä"), 0)));
            QVERIFY(ctx.insert(QStringLiteral("CachedAudio"), track(300, -7, QStringLiteral("b"))));
            QVERIFY(ctx.insert(QStringLiteral("Album"),
                               {{QStringLiteral("owner_id"), 9},
                                {QStringLiteral("title"), QStringLiteral("Road")},
                                {QStringLiteral("album_id"), 0}}));
            QVERIFY(ctx.save());
        }
        // The file's stored version equals the number of steps that created it.
        QCOMPARE(ObjectStore::fileVersion(path), 1);

        ObjectStore current(path, OfflineStore::model());
        QString error;
        // open() fills error on failure, and QVERIFY2 prints it.
        QVERIFY2(current.open(&error), qPrintable(error));
        QCOMPARE(ObjectStore::fileVersion(path), OfflineStore::model().version());

        FetchedList<CachedAudio> tracks(current, QStringLiteral("CachedAudio"),
                                        QStringLiteral("aid"), false);
        QVERIFY(tracks.performFetch());
        const auto rows = tracks.fetchedObjects();
        QCOMPARE(rows->size(), 2);
        // With false as the last argument, the rows come out with the higher aid first: aid 300
        // (key -7_300) before aid 55 (key 5_55). Keys take the form "owner_aid".
        QCOMPARE(rows->at(0)->key(), QStringLiteral("-7_300"));
        QCOMPARE(rows->at(1)->key(), QStringLiteral("5_55"));
        QCOMPARE(rows->at(1)->title(), QStringLiteral("Ä"));
        QCOMPARE(rows->at(1)->album_id(), 0);
        QCOMPARE(rows->at(1)->duration(), 155);
        // Rows fetched from CachedAudio are in state Saved, while the queue's rows further down
        // load with state None.
        QCOMPARE(rows->at(1)->state(), AudioState::Saved);
        FetchedList<Album> albums(current, QStringLiteral("Album"), QStringLiteral("album_id"),
                                  true);
        QVERIFY(albums.performFetch());
        QCOMPARE(albums.fetchedObjects()->size(), 1);
        QCOMPARE(albums.fetchedObjects()->at(0)->title(), QStringLiteral("Road"));

        // The second version's indexes are there.
        QSqlQuery q(current.context().database());
        // The CachedAudio_key index must exist in sqlite_master after the migration.
        QVERIFY(q.exec(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'index' AND name = 'CachedAudio_key'")));
        QVERIFY(q.next());
    }

    // A store of the second version may hold a track twice. Opened under the current model it
    // keeps one row per track, chosen by album, and from then on refuses a second row.
    void duplicateDownloadsAreMergedOnMigration()
    {
        const QString path = newPath();
        StoreModel second = OfflineStore::model();
        // resize(2) makes a version 2 store, which still accepts two rows for one track.
        second.versions.resize(2);
        QVERIFY(OfflineStore::model().version() > second.version());
        struct Row
        {
            int aid, ownerId, albumId;
            bool kept;
        };
        // Albums 2 and 3 exist; album 7 was deleted, its tracks keep the number.
        const QList<Row> rows = {
            {10, 5, -1, false}, {10, 5, 3, true},   // the one in an album
            {11, 5, 7, false},  {11, 5, 2, true},   // the one in an album that still exists
            {12, 5, -1, true},  {12, 5, -1, false}, // the first recorded
            {12, -7, -1, true},                     // same aid, another owner: another track
            {13, 5, 7, true},   {13, 5, -1, false}, // any album over none
        };
        // Rows are inserted in the listed order, so their ids ascend; the ids of the rows marked
        // kept form the expected result.
        QList<qint64> keptIds;
        {
            ObjectStore v2(path, second);
            QVERIFY(v2.open());
            StoreContext &ctx = v2.context();
            // Only albums 2 and 3 are created, so album 7 is the deleted album that tracks still
            // name.
            for (int albumId : {2, 3})
                QVERIFY(ctx.insert(QStringLiteral("Album"),
                                   {{QStringLiteral("owner_id"), 5},
                                    {QStringLiteral("title"), QStringLiteral("A%1").arg(albumId)},
                                    {QStringLiteral("album_id"), albumId}}));
            for (const Row &r : rows) {
                const qint64 id =
                    ctx.insert(QStringLiteral("CachedAudio"),
                               track(r.aid, r.ownerId, QStringLiteral("t"), r.albumId));
                QVERIFY(id);
                if (r.kept)
                    keptIds << id;
            }
            QVERIFY(ctx.save());
        }
        QCOMPARE(ObjectStore::fileVersion(path), 2);
        // A file for the duplicated track 5_10 is written in the same folder to show that the
        // merge touches only rows.
        const QString file = m_dir.filePath(QStringLiteral("5_10.mp3"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("ID3");
        }

        ObjectStore current(path, OfflineStore::model());
        QString error;
        QVERIFY2(current.open(&error), qPrintable(error));
        QCOMPARE(ObjectStore::fileVersion(path), OfflineStore::model().version());
        QSqlQuery q(current.context().database());
        // Comparing ids in id order checks which rows survived and also that they kept their ids.
        QVERIFY(q.exec(QStringLiteral("SELECT id FROM CachedAudio ORDER BY id")));
        QList<qint64> ids;
        while (q.next())
            ids << q.value(0).toLongLong();
        QCOMPARE(ids, keptIds);
        QVERIFY(QFile::exists(file)); // rows only: the track's file stays
        FetchedList<Album> albums(current, QStringLiteral("Album"), QStringLiteral("album_id"),
                                  true);
        QVERIFY(albums.performFetch());
        QCOMPARE(albums.fetchedObjects()->size(), 2);

        // A second row of a stored track is refused; a new track is not.
        StoreContext &ctx = current.context();
        // After the migration a uniqueness rule refuses a second row for 5_10, and SQLite's error
        // names UNIQUE. rollback() clears what is pending in this context before the next insert.
        QVERIFY(!ctx.insert(QStringLiteral("CachedAudio"), track(10, 5, QStringLiteral("again")),
                            &error));
        QVERIFY2(error.contains(QStringLiteral("UNIQUE")), qPrintable(error));
        ctx.rollback();
        // The same aid under owner 6 is another key, so the row is accepted and saved.
        QVERIFY(ctx.insert(QStringLiteral("CachedAudio"), track(10, 6, QStringLiteral("other"))));
        QVERIFY(ctx.save());
    }

    // A store of the third version (downloads and albums, no download queue) opens under the
    // current model with its rows, and from then on keeps the download queue: in its order,
    // one row per track, each track's fields as they were given.
    void thirdVersionGainsTheQueue()
    {
        const QString path = newPath();
        StoreModel third = OfflineStore::model();
        third.versions.resize(3);
        QVERIFY(OfflineStore::model().version() > third.version());
        {
            ObjectStore v3(path, third);
            QVERIFY(v3.open());
            StoreContext &ctx = v3.context();
            QVERIFY(
                ctx.insert(QStringLiteral("CachedAudio"), track(20, 5, QStringLiteral("x"), 4)));
            QVERIFY(ctx.insert(QStringLiteral("Album"),
                               {{QStringLiteral("owner_id"), 5},
                                {QStringLiteral("title"), QStringLiteral("Road")},
                                {QStringLiteral("album_id"), 4}}));
            QVERIFY(ctx.save());
            QSqlQuery q(ctx.database());
            // A version 3 store has no QueuedAudio table, so this query must fail.
            QVERIFY(!q.exec(QStringLiteral("SELECT 1 FROM QueuedAudio")));
        }
        QCOMPARE(ObjectStore::fileVersion(path), 3);

        ObjectStore current(path, OfflineStore::model());
        QString error;
        QVERIFY2(current.open(&error), qPrintable(error));
        QCOMPARE(ObjectStore::fileVersion(path), OfflineStore::model().version());
        FetchedList<CachedAudio> tracks(current, QStringLiteral("CachedAudio"),
                                        QStringLiteral("aid"), false);
        QVERIFY(tracks.performFetch());
        QCOMPARE(tracks.fetchedObjects()->size(), 1);
        QCOMPARE(tracks.fetchedObjects()->at(0)->album_id(), 4);

        StoredQueue queue(current);
        // The queue created by the migration loads empty and reports no error.
        QVERIFY(queue.load(&error).isEmpty());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Quotes, an ampersand and non-ASCII text check that the fields come back exactly as
        // given. first is appended twice; the keys show three entries, so the repeat neither adds
        // a row nor moves it.
        const Audio first(9, -3, QStringLiteral("Ä & B"), QStringLiteral("O'Brien \"x\""), 181);
        const Audio second(2, 7, QStringLiteral("b"), QStringLiteral("t"), 5);
        const Audio third3(30, 7, QStringLiteral("c"), QStringLiteral("u"), 6);
        for (const Audio *a : {&first, &second, &third3, &first})
            QVERIFY2(queue.append(*a, &error), qPrintable(error));
        auto keys = [&] {
            QStringList k;
            for (const AudioPtr &a : queue.load())
                k << a->key();
            return k;
        };
        QCOMPARE(keys(), (QStringList{"-3_9", "7_2", "7_30"}));
        const AudioPtr loaded = queue.load().first();
        QCOMPARE(loaded->artist(), first.artist());
        QCOMPARE(loaded->title(), first.title());
        QCOMPARE(loaded->duration(), 181);
        QCOMPARE(loaded->state(), AudioState::None);

        // A removal left for the next save goes with it; a track queued again goes last.
        QVERIFY(queue.remove(second, false));
        QCOMPARE(keys().size(), 2); // the same connection sees it at once
        // With false the removal stays pending in the context until saveContext() commits it.
        QVERIFY(current.context().hasChanges());
        current.saveContext();
        QVERIFY(queue.remove(first, true));
        // Removing a track that is already gone still returns true.
        QVERIFY(queue.remove(first, true)); // gone already: nothing to do
        QVERIFY(queue.append(first));
        // 7_2 was removed, and first, appended again after its removal, now follows 7_30.
        QCOMPARE(keys(), (QStringList{"7_30", "-3_9"}));
    }

    void unopenableStoreEndsTheProcess_data()
    {
        // kind selects how the file is broken; cause is the text expected in the error line.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("cause");
        QTest::newRow("not a database") << "garbage"
                                        << "not a database";
        QTest::newRow("a folder in its place") << "folder"
                                               << "not a regular file";
        QTest::newRow("written by a newer version") << "newer"
                                                    << "newer version";
        // A damaged header (found by fuzzing): the migration read before its first version.
        QTest::newRow("a negative version") << "negative"
                                            << "version -2 is not one";
    }

    // The process ends after one "Unresolved error" line that names the file and the cause;
    // the file is left as it was.
    void unopenableStoreEndsTheProcess()
    {
        QFETCH(QString, kind);
        QFETCH(QString, cause);
        const QString path = newPath();
        QByteArray before;
        if (kind == "garbage") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // 8192 bytes of 'x' in place of a database file.
            f.write(QByteArray(8192, 'x'));
            f.close();
        } else if (kind == "folder") {
            // A folder in place of the store file.
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "negative") {
            {
                // Builds a valid store and then writes user_version -2. fileVersion() reads back
                // -2, so the version it reports is the one held in SQLite's user_version.
                ObjectStore store(path, OfflineStore::model());
                QVERIFY(store.open());
                QVERIFY(QSqlQuery(store.context().database())
                            .exec(QStringLiteral("PRAGMA user_version = -2")));
            }
            QCOMPARE(ObjectStore::fileVersion(path), -2);
        } else {
            // One extra step makes a file whose version is higher than the current model's.
            StoreModel future = OfflineStore::model();
            future.versions.append(QStringList{QStringLiteral("CREATE TABLE Later (id INTEGER)")});
            ObjectStore later(path, future);
            QVERIFY(later.open());
        }
        // Bytes are kept only for a regular file; in the folder case before stays empty and the
        // comparison at the end is skipped.
        if (QFileInfo(path).isFile()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            before = f.readAll();
        }

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TST_OPEN_STORE"), path);
        child.setProcessEnvironment(env);
        // Starts this same binary. Its main() sees TST_OPEN_STORE and takes the child path without
        // running the tests.
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(20000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        const QString err = QString::fromUtf8(child.readAllStandardError());
        // The child must exit normally but with a nonzero code, and must never print "opened", so
        // openOrDie() did not return.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() != 0,
                 qPrintable(out + err));
        QVERIFY2(!out.contains(QStringLiteral("opened")), qPrintable(out));
        // Exactly one error line, and it must name both the path and the cause.
        const QStringList lines = err.split(u'\n').filter(QStringLiteral("Unresolved error"));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(path), qPrintable(lines.first()));
        QVERIFY2(lines.first().contains(cause), qPrintable(lines.first()));
        // The file must be byte for byte what it was before the child ran.
        if (!before.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), before);
        }
    }

    void goodStoreOpensInAChild()
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // newPath() names a file that does not exist yet, so the child creates the store, prints
        // "opened yes" and exits with 0.
        env.insert(QStringLiteral("TST_OPEN_STORE"), newPath());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(child.readAllStandardOutput().contains("opened yes"));
    }

    void saveIsAnnouncedAndListFollows_data()
    {
        QTest::addColumn<bool>("fromWorker");
        QTest::newRow("save on the main thread") << false;
        QTest::newRow("save on a worker") << true;
    }

    // The list re-reads after a save touching its entity and tells its listener on the main
    // thread; one object per row survives the re-read; saves of another entity leave it alone.
    void saveIsAnnouncedAndListFollows()
    {
        QFETCH(bool, fromWorker);
        ObjectStore store(newPath(), OfflineStore::model());
        QVERIFY(store.open());
        QVERIFY(store.context().insert(QStringLiteral("CachedAudio"),
                                       track(10, 1, QStringLiteral("ten"))));
        QVERIFY(store.context().save());

        FetchedList<CachedAudio> list(store, QStringLiteral("CachedAudio"), QStringLiteral("aid"),
                                      false);
        QVERIFY(list.performFetch());
        const CachedAudioPtr ten = list.fetchedObjects()->at(0);

        // Atomic because the notice may run on another thread and write the flag there. It starts
        // true and can only turn false.
        std::atomic<bool> noticeOnMain{true};
        int notices = 0;
        connect(&list, &FetchedListBase::controllerDidChangeContent, this, [&] {
            ++notices;
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                noticeOnMain = false;
        });
        QSignalSpy saves(&store, &ObjectStore::didSave);

        // Runs fn here, or on a new thread that is waited for and deleted, depending on the data
        // row.
        auto inWorkerOrHere = [&](const std::function<void()> &fn) {
            if (!fromWorker) {
                fn();
                return;
            }
            QThread *t = QThread::create(fn);
            t->start();
            t->wait();
            delete t;
        };

        // One insert and one update in a single save must give one notice and one didSave, naming
        // one inserted row and the updated row's id.
        inWorkerOrHere([&] {
            StoreContext &ctx = store.context();
            ctx.insert(QStringLiteral("CachedAudio"), track(20, 1, QStringLiteral("twenty")));
            ctx.update(QStringLiteral("CachedAudio"), ten->objectId(),
                       {{QStringLiteral("album_id"), 4}});
            ctx.save();
        });
        if (!fromWorker) {
            // On the list's own thread the notice has come before save() returned.
            QCOMPARE(notices, 1);
        }
        // QTRY_COMPARE processes events until the notice that the worker's save queued has been
        // delivered.
        QTRY_COMPARE(notices, 1);
        QVERIFY(noticeOnMain);
        QCOMPARE(saves.size(), 1);
        // The StoreChanges are the first argument of the first didSave emission.
        const StoreChanges changes = saves.at(0).at(0).value<StoreChanges>();
        QCOMPARE(changes.inserted.value(QStringLiteral("CachedAudio")).size(), 1);
        QVERIFY(changes.updated.value(QStringLiteral("CachedAudio")).contains(ten->objectId()));

        auto rows = list.fetchedObjects();
        QCOMPARE(rows->size(), 2);
        // Row 20 comes before row 10, the higher aid first as in the migration test.
        QCOMPARE(rows->at(0)->aid(), 20);
        QCOMPARE(rows->at(1), ten); // the same object, updated in place
        QCOMPARE(ten->album_id(), 4);

        // A save of another entity still emits didSave (2 in all). processEvents() flushes any
        // queued notice, and notices must stay at 1.
        inWorkerOrHere([&] {
            StoreContext &ctx = store.context();
            ctx.insert(QStringLiteral("Album"), {{QStringLiteral("owner_id"), 1},
                                                 {QStringLiteral("title"), QStringLiteral("x")},
                                                 {QStringLiteral("album_id"), 0}});
            ctx.save();
        });
        QTRY_COMPARE(saves.size(), 2);
        QCoreApplication::processEvents();
        QCOMPARE(notices, 1);

        // Removing row 10 makes the list re-read, and only row 20 is left.
        inWorkerOrHere([&] {
            StoreContext &ctx = store.context();
            ctx.remove(QStringLiteral("CachedAudio"), ten->objectId());
            ctx.save();
        });
        QTRY_COMPARE(notices, 2);
        rows = list.fetchedObjects();
        QCOMPARE(rows->size(), 1);
        QCOMPARE(rows->at(0)->aid(), 20);
    }

    void failedInsertKeepsTheContext_data()
    {
        QTest::addColumn<bool>("rollBack");
        // The aids another connection must read from the file at the end.
        QTest::addColumn<QList<int>>("stored"); // aids in the file afterwards
        QTest::newRow("then rolled back") << true << QList<int>{1};
        QTest::newRow("then saved") << false << QList<int>{1, 2};
    }

    // A failed insert leaves the context as it was: the change pending before it is still
    // there, a rollback drops only what was not saved, and what an earlier save committed stays.
    void failedInsertKeepsTheContext()
    {
        QFETCH(bool, rollBack);
        QFETCH(QList<int>, stored);
        ObjectStore store(newPath(), OfflineStore::model());
        QVERIFY(store.open());
        QSignalSpy saves(&store, &ObjectStore::didSave);
        StoreContext &ctx = store.context();
        QVERIFY(ctx.insert(QStringLiteral("CachedAudio"), track(1, 1, QStringLiteral("saved"))));
        QVERIFY(ctx.save());
        QCOMPARE(saves.size(), 1);

        // Row 2 is left pending, not saved, when the failing insert comes.
        QVERIFY(ctx.insert(QStringLiteral("CachedAudio"), track(2, 1, QStringLiteral("pending"))));
        QString error;
        // aid is required: this insert fails and names the reason.
        QCOMPARE(
            ctx.insert(QStringLiteral("CachedAudio"), {{QStringLiteral("owner_id"), 1}}, &error),
            0);
        QVERIFY2(error.contains(QStringLiteral("NOT NULL")), qPrintable(error));
        QVERIFY(ctx.hasChanges());
        // Rolled back: row 2 is dropped, nothing is pending, and the save emits no didSave, so
        // saves stays 1 and the file holds {1}. Not rolled back: the save commits row 2, giving 2
        // saves and {1, 2}.
        if (rollBack)
            ctx.rollback();
        QCOMPARE(ctx.hasChanges(), !rollBack);
        QVERIFY(ctx.save());
        QCOMPARE(saves.size(), rollBack ? 1 : 2);

        // What another connection reads from the file.
        QList<int> aids;
        // The reader thread gets its own context and connection, so it sees only what was
        // committed to the file.
        QThread *reader = QThread::create([&] {
            QSqlQuery q(store.context().database());
            q.exec(QStringLiteral("SELECT aid FROM CachedAudio ORDER BY aid"));
            while (q.next())
                aids << q.value(0).toInt();
        });
        reader->start();
        QVERIFY(reader->wait(5000));
        delete reader;
        QCOMPARE(aids, stored);
    }

    // Bound values: text that looks like SQL is stored as text.
    void valuesAreBoundNotSpliced()
    {
        ObjectStore store(newPath(), OfflineStore::model());
        QVERIFY(store.open());
        // Text with a quote and a DROP TABLE statement. It must come back equal as the title, and
        // the Album table must still hold its one row.
        const QString evil = QStringLiteral("x'); DROP TABLE Album; --");
        QVERIFY(store.context().insert(QStringLiteral("Album"), {{QStringLiteral("owner_id"), 1},
                                                                 {QStringLiteral("title"), evil},
                                                                 {QStringLiteral("album_id"), 0}}));
        QVERIFY(store.context().save());
        FetchedList<Album> albums(store, QStringLiteral("Album"), QStringLiteral("album_id"), true);
        QVERIFY(albums.performFetch());
        QCOMPARE(albums.fetchedObjects()->size(), 1);
        QCOMPARE(albums.fetchedObjects()->at(0)->title(), evil);
    }
};

int main(int argc, char **argv)
{
    // The QCoreApplication is created before the check, so both child mode and the tests run with
    // an application instance.
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("TST_OPEN_STORE")) {
        return openStoreAndReport(qEnvironmentVariable("TST_OPEN_STORE"));
    }
    // The test object lives on the stack, and QTest::qExec() runs its private slots with the
    // command-line arguments.
    ObjectStoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_object_store.moc"
