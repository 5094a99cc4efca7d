/*
 * Tests the offline library: downloads held by CachedAudioLogic and albums held by AlbumsLogic,
 * both kept in a store under a temporary home. main either runs the test object or, when TST_CHILD
 * is set, runs childMain, so a test can restart the process over the same home through runChild
 * and read what it printed. cleanup removes every stored download and its file and empties the
 * remote lists, so each test starts with no downloads; albums are not touched by cleanup, so the
 * album tests delete their own. The RecordingDelegate is set once and counts fading reloads, which
 * tests compare before and after an action.
 */
#include "catalogue/AudioLogic.h"
#include "catalogue/RecommendsAudio.h"
#include "offline/AlbumsLogic.h"
#include "offline/CachedAudioLogic.h"
#include "offline/OfflineStore.h"
#include "offline/TrackFiles.h"
#include "platform/Dispatch.h"
#include "platform/Preferences.h"
#include "session/UserLogic.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cstdio>

using namespace tunebox;

namespace {

// The list view's part: counts the reloads it is asked for and keeps the rows each showed.
class RecordingDelegate : public AudioLogicDelegate
{
public:
    // Atomic because the deletion callback in deletionReloadShowsFilterResultsWithoutTheTrack
    // polls it from a worker thread while the main thread increments it.
    std::atomic<int> fadingReloads{0};
    // Guards lastReloadRows, which didChangeContent writes and rowsOfLastReload copies out.
    QMutex mutex;
    AudioList lastReloadRows;
    void didChangeContent(bool animated) override
    {
        // The list is read before the lock is taken, so the mutex covers only the copy; the rows
        // are what that reload would show.
        const AudioList rows = CachedAudioLogic::instance().list();
        {
            QMutexLocker lock(&mutex);
            lastReloadRows = rows;
        }
        // Only animated reloads are counted; tests compare this count before and after an action.
        if (animated)
            ++fadingReloads;
    }
    AudioList rowsOfLastReload()
    {
        QMutexLocker lock(&mutex);
        return lastReloadRows;
    }
};

// Builds a remote record, not a download; the duration is 60 + aid % 100, so aid 120 gives 80. The
// default title is never empty, which readersSeeWholeSnapshots relies on.
AudioPtr record(int aid, int ownerId, const QString &artist = QStringLiteral("Artist"),
                const QString &title = QStringLiteral("Title"))
{
    return std::make_shared<Audio>(aid, ownerId, artist, title, 60 + aid % 100);
}

// Keys come out in list order, written owner_aid, such as "5_300" or "-7_3".
QStringList keysOf(const AudioList &rows)
{
    QStringList keys;
    for (const AudioPtr &a : *rows)
        keys << a->key();
    return keys;
}

// A fresh process over the same home: prints what it finds, then optionally makes an album.
int childMain()
{
    CachedAudioLogic &downloads = CachedAudioLogic::instance();
    AlbumsLogic &albums = AlbumsLogic::instance();
    // One line per download, giving its key, its state as an integer, its album and whether
    // findAudio returns the same pointer; restartFindsEveryDownload matches these lines.
    for (const AudioPtr &a : *downloads.list()) {
        const AudioPtr found = downloads.findAudio(a->aid(), a->owner_id());
        std::printf("row %s state %d album %d found %s\n", qPrintable(a->key()), a->state(),
                    std::dynamic_pointer_cast<CachedAudio>(a)->album_id(),
                    found == a ? "yes" : "no");
    }
    for (const AlbumPtr &album : albums.albumList())
        std::printf("album %d %s\n", album->album_id(), qPrintable(album->title()));
    // When set, the new album's identifier is printed as "created N";
    // albumIdentifiersAreNeverReused expects 3.
    const QString name = qEnvironmentVariable("TST_CHILD_ALBUM");
    if (!name.isEmpty())
        std::printf("created %d\n", albums.createAlbumWithName(name));
    return 0;
}

} // namespace

class OfflineLibraryTest : public QObject
{
    Q_OBJECT

    std::shared_ptr<RecordingDelegate> m_delegate = std::make_shared<RecordingDelegate>();

    // Both return process-wide singletons, so state carries over from test to test except for what
    // cleanup resets.
    CachedAudioLogic &downloads() { return CachedAudioLogic::instance(); }
    AlbumsLogic &albums() { return AlbumsLogic::instance(); }

    // A finished download: the file in place, then the record.
    CachedAudioPtr addDownload(int aid, int ownerId,
                               const QString &artist = QStringLiteral("Artist"))
    {
        // The track file is written first and the record second; either failure returns null,
        // which every caller catches with QVERIFY. The body contains the key, so each file
        // differs.
        QFile f(trackFilePath(ownerId, aid));
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write("ID3 body of " + audioKey(ownerId, aid).toUtf8());
        f.close();
        if (!downloads().createCachedFromAudio(record(aid, ownerId, artist)))
            return {};
        // Returns the record as the logic holds it, so later identity checks such as
        // findCached(60, 5) == first compare the same object.
        return downloads().findCached(aid, ownerId);
    }

    // Relaunches this binary with TST_CHILD so that main goes to childMain; TUNEBOX_HOME, set in
    // main, is inherited, so the child opens the same store. On a timeout after 30 s or a nonzero
    // exit, the returned text starts with "child failed:" and carries stderr, so the callers'
    // contains checks fail and print it.
    QString runChild(const QString &album = {})
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TST_CHILD"), QStringLiteral("1"));
        if (!album.isEmpty())
            env.insert(QStringLiteral("TST_CHILD_ALBUM"), album);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        if (!child.waitForFinished(30000) || child.exitCode() != 0)
            return QStringLiteral("child failed: ") +
                   QString::fromUtf8(child.readAllStandardError());
        return QString::fromUtf8(child.readAllStandardOutput());
    }

private slots:
    void initTestCase()
    {
        // User 77 becomes the owner of every album made later; albumIdentifiersAreNeverReused
        // checks this.
        UserLogic::instance().createUserWithToken(QStringLiteral("token"), QStringLiteral("secret"),
                                                  77);
        downloads().setDelegate(m_delegate);
        QVERIFY(albums().albumList().isEmpty());
        QVERIFY(downloads().list()->isEmpty());
    }

    // Every test starts with no downloads and no filter.
    void cleanup()
    {
        // Clears the filter so that list() is the whole download list the QTRY_VERIFY below waits
        // on.
        downloads().search(QString());
        StoreContext &ctx = OfflineStore::instance().context();
        // Every fetched entity and its file are removed, then one save commits them all.
        for (const CachedAudioPtr &a : *downloads().controller().fetchedObjects()) {
            ctx.remove(QStringLiteral("CachedAudio"), a->objectId());
            QFile::remove(trackFilePath(a->owner_id(), a->aid()));
        }
        QVERIFY(ctx.save());
        // QTRY because the list shrinks only when the store's change notice is handled.
        QTRY_VERIFY(downloads().list()->isEmpty());
        // Empty remote lists, so records from an earlier test are not marked by this test's
        // downloads.
        AudioLogic::instance().setFullList(makeAudioList());
        AudioLogic::instance().updateAudioMap();
        RecommendsAudio::instance().setFullList(makeAudioList());
        RecommendsAudio::instance().updateAudioMap();
    }

    void downloadsAreOrderedByAidLargestFirst()
    {
        // Baseline, since earlier tests have reloaded too.
        const int reloads = m_delegate->fadingReloads;
        // The aids are added out of order; aid 3 under owner -7 shows that the order is by aid
        // alone, across owners.
        for (int aid : {55, 300, 120})
            QVERIFY(addDownload(aid, 5));
        QVERIFY(addDownload(3, -7));
        // Each save's change notice came before the save returned, with a fading reload.
        QCOMPARE(m_delegate->fadingReloads - reloads, 4);
        // Ordered by aid only: 300, 120, 55, 3.
        QCOMPARE(keysOf(downloads().list()), (QStringList{"5_300", "5_120", "5_55", "-7_3"}));
        for (const AudioPtr &a : *downloads().list()) {
            QCOMPARE(a->state(), AudioState::Saved);
            QCOMPARE(std::dynamic_pointer_cast<CachedAudio>(a)->album_id(), -1);
        }
        // Track files sit beside the store file, named by key plus ".mp3".
        QVERIFY(QFile::exists(
            QFileInfo(OfflineStore::instance().filePath()).dir().filePath("5_55.mp3")));
        QVERIFY(QFile::exists(
            QFileInfo(OfflineStore::instance().filePath()).dir().filePath("-7_3.mp3")));
        // Album -1 means no album, so all four new downloads count there.
        QCOMPARE(albums().albumCount(-1), 4);
    }

    // A finished download reads 3 on the records of the own list and the recommendations.
    void recordingMarksRemoteRecords()
    {
        // own and recommended are separate objects with the same key; both must be marked, while
        // other, with aid 41, must not.
        const AudioPtr own = record(40, 5);
        const AudioPtr recommended = record(40, 5);
        const AudioPtr other = record(41, 5);
        AudioLogic::instance().setFullList(makeAudioList({own, other}));
        AudioLogic::instance().updateAudioMap();
        RecommendsAudio::instance().setFullList(makeAudioList({recommended}));
        RecommendsAudio::instance().updateAudioMap();
        QVERIFY(addDownload(40, 5));
        QCOMPARE(own->state(), AudioState::Saved);
        QCOMPARE(recommended->state(), AudioState::Saved);
        QCOMPARE(other->state(), AudioState::None);
    }

    void updateListMarksOnlyDownloadedRecords()
    {
        QVERIFY(addDownload(10, 5));
        QVERIFY(addDownload(12, 5));
        // d shares aid 12 with c but has owner 6, so it is not a download; b is not downloaded
        // either, so its Queued state stays.
        const AudioPtr a = record(10, 5), b = record(11, 5), c = record(12, 5), d = record(12, 6);
        b->setState(AudioState::Queued);
        downloads().updateList(makeAudioList({a, b, c, d}));
        QCOMPARE(a->state(), AudioState::Saved);
        QCOMPARE(b->state(), AudioState::Queued);
        QCOMPARE(c->state(), AudioState::Saved);
        QCOMPARE(d->state(), AudioState::None);
    }

    void filterHoldsOldResultsUntilChanged()
    {
        QVERIFY(addDownload(1, 5, QStringLiteral("Queen")));
        // "que" matches "Queen", so matching does not depend on case here.
        downloads().search(QStringLiteral("que"));
        QCOMPARE(keysOf(downloads().list()), QStringList{"5_1"});
        QVERIFY(addDownload(2, 5, QStringLiteral("Queens of the Stone Age")));
        // With the filter text unchanged, the new download is not added to the shown results.
        QCOMPARE(keysOf(downloads().list()), QStringList{"5_1"});
        // Hidden by the filter, yet known as downloaded.
        QVERIFY(downloads().findAudio(2, 5));
        const AudioPtr remote = record(2, 5);
        downloads().updateList(makeAudioList({remote}));
        QCOMPARE(remote->state(), AudioState::Saved);
        // New filter text reruns the search over all downloads, which now matches both, largest
        // aid first.
        downloads().search(QStringLiteral("quee"));
        QCOMPARE(keysOf(downloads().list()), (QStringList{"5_2", "5_1"}));
    }

    void deletion_data()
    {
        // Runs deletion once with the track file present and once with it already removed.
        QTest::addColumn<bool>("fileThere");
        QTest::newRow("file on disk") << true;
        QTest::newRow("file already gone") << false;
    }

    // The file and the entity go; the remote records read 0 again; the callback runs on a
    // worker; the filter results lose the track at once; the list loses it with the notice.
    void deletion()
    {
        QFETCH(bool, fileThere);
        const AudioPtr own = record(70, 5, QStringLiteral("Muse"));
        const AudioPtr recommended = record(70, 5, QStringLiteral("Muse"));
        AudioLogic::instance().setFullList(makeAudioList({own}));
        AudioLogic::instance().updateAudioMap();
        RecommendsAudio::instance().setFullList(makeAudioList({recommended}));
        RecommendsAudio::instance().updateAudioMap();
        const CachedAudioPtr doomed = addDownload(70, 5, QStringLiteral("Muse"));
        QVERIFY(doomed);
        QVERIFY(addDownload(71, 5, QStringLiteral("Muse")));
        QCOMPARE(own->state(), AudioState::Saved);
        const QString path = trackFilePath(5, 70);
        // The deletion must finish even when there is no file left to remove.
        if (!fileThere)
            QVERIFY(QFile::remove(path));
        downloads().search(QStringLiteral("mus"));
        QCOMPARE(downloads().list()->size(), 2);

        std::atomic<bool> called{false};
        // Starts true, so the check below passes only if the callback itself wrote false.
        std::atomic<bool> calledOnMain{true};
        // Given the remote record, not the cached entity; the download is found by key.
        downloads().deleteAudio(own, [&] {
            calledOnMain = isMainThread();
            called = true;
        });
        // QTRY because deleteAudio returns before the work is done.
        QTRY_VERIFY(called);
        QVERIFY(!calledOnMain);
        QVERIFY(!QFile::exists(path));
        QVERIFY(QFile::exists(trackFilePath(5, 71)));
        QCOMPARE(own->state(), AudioState::None);
        QCOMPARE(recommended->state(), AudioState::None);
        QTRY_COMPARE(keysOf(downloads().list()), QStringList{"5_71"}); // filter results
        QTRY_VERIFY(!downloads().findAudio(70, 5));
        // The controller's fetched objects must have dropped the entity as well.
        for (const CachedAudioPtr &a : *downloads().controller().fetchedObjects())
            QVERIFY(a->key() != QStringLiteral("5_70"));
        // A record held elsewhere (an album's rows) no longer reads as a download.
        QCOMPARE(doomed->state(), AudioState::None);
        // Clearing the filter shows the whole list, which has lost the track too.
        downloads().search(QString());
        QCOMPARE(keysOf(downloads().list()), QStringList{"5_71"});
    }

    // The reload that the deletion's change notice causes already shows the filter results
    // without the track, whenever the main thread gets to the notice: nothing reloads later.
    void deletionReloadShowsFilterResultsWithoutTheTrack()
    {
        QVERIFY(addDownload(80, 5, QStringLiteral("Muse")));
        QVERIFY(addDownload(81, 5, QStringLiteral("Muse")));
        downloads().search(QStringLiteral("mus"));
        QCOMPARE(keysOf(downloads().list()), (QStringList{"5_81", "5_80"}));

        // The worker's last steps wait until the main thread has handled the notice.
        const int reloads = m_delegate->fadingReloads;
        std::atomic<bool> called{false};
        downloads().deleteAudio(record(80, 5, QStringLiteral("Muse")), [&] {
            QElapsedTimer waited;
            waited.start();
            while (m_delegate->fadingReloads == reloads && waited.elapsed() < 10000)
                QThread::msleep(5);
            called = true;
        });
        // The 15 s timeout exceeds the callback's 10 s spin.
        QTRY_VERIFY_WITH_TIMEOUT(called, 15000);
        QVERIFY(m_delegate->fadingReloads > reloads);
        QTRY_COMPARE(keysOf(downloads().list()), QStringList{"5_81"});
        // The rows captured at the reload itself already lack 5_80.
        QCOMPARE(keysOf(m_delegate->rowsOfLastReload()), QStringList{"5_81"});
    }

    // A deletion the store refuses changes nothing the user sees, and still ends with the
    // callback; the next attempt goes through.
    void refusedDeletionKeepsTheRowAndCallsBack()
    {
        const AudioPtr own = record(90, 5, QStringLiteral("Muse"));
        AudioLogic::instance().setFullList(makeAudioList({own}));
        AudioLogic::instance().updateAudioMap();
        QVERIFY(addDownload(90, 5, QStringLiteral("Muse")));
        QVERIFY(addDownload(91, 5, QStringLiteral("Muse")));
        downloads().search(QStringLiteral("mus"));
        QCOMPARE(keysOf(downloads().list()), (QStringList{"5_91", "5_90"}));

        // The store file itself refuses, as a full disk would.
        QSqlQuery q(OfflineStore::instance().context().database());
        // The trigger aborts every DELETE on the CachedAudio table, so the store's save of the
        // deletion fails.
        QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER refuse_deletion BEFORE DELETE ON "
                                      "CachedAudio BEGIN SELECT RAISE(ABORT, 'disk full'); END")));
        const auto dropTrigger = [] {
            QSqlQuery(OfflineStore::instance().context().database())
                .exec(QStringLiteral("DROP TRIGGER IF EXISTS refuse_deletion"));
        };
        // Drops the trigger if a failed check leaves the test early; dismissed after the explicit
        // drop below.
        auto dropOnFailure = qScopeGuard(dropTrigger);
        std::atomic<bool> called{false};
        downloads().deleteAudio(own, [&] { called = true; });
        QTRY_VERIFY(called);
        QCoreApplication::processEvents(); // whatever the worker posted to the main thread
        QCOMPARE(keysOf(downloads().list()), (QStringList{"5_91", "5_90"}));
        QVERIFY(downloads().findAudio(90, 5));
        // The track file stays along with the record.
        QVERIFY(QFile::exists(trackFilePath(5, 90)));
        QCOMPARE(own->state(), AudioState::Saved);
        QCOMPARE(downloads().findCached(90, 5)->state(), AudioState::Saved);

        // With the trigger gone, the same deletion is tried again and must now succeed.
        dropTrigger();
        dropOnFailure.dismiss();
        called = false;
        downloads().deleteAudio(own, [&] { called = true; });
        QTRY_VERIFY(called);
        QTRY_COMPARE(keysOf(downloads().list()), QStringList{"5_91"});
        QVERIFY(!QFile::exists(trackFilePath(5, 90)));
        QCOMPARE(own->state(), AudioState::None);
    }

    // A track is recorded once: recording it again keeps the first record and its album, also
    // when another thread recorded it a moment ago; deleting it leaves no record behind.
    void secondRecordOfATrackKeepsTheFirst()
    {
        const CachedAudioPtr first = addDownload(60, 5);
        QVERIFY(first);
        // Album 4, which the second recording must not reset.
        downloads().setAlbum(first, 4);
        // A different artist, to show that the first record's fields are kept.
        const AudioPtr again = record(60, 5, QStringLiteral("Other"));
        // Returns true for a track already recorded and still marks the record passed in as Saved.
        QVERIFY(downloads().createCachedFromAudio(again));
        QCOMPARE(again->state(), AudioState::Saved);
        QCOMPARE(downloads().findCached(60, 5), first);
        QCOMPARE(first->album_id(), 4);
        QCOMPARE(keysOf(downloads().list()), QStringList{"5_60"});

        // The worker inserts the entity straight into the store, so the logic learns of it only
        // from the change notice.
        QThread *worker = QThread::create([] {
            StoreContext &ctx = OfflineStore::instance().context();
            ctx.insert(QLatin1String(CachedAudio::EntityName),
                       CachedAudio::valuesFromAudio(*record(61, 5)));
            ctx.save();
        });
        worker->start();
        QVERIFY(worker->wait(5000));
        delete worker;
        QVERIFY(!downloads().findCached(61, 5)); // its change notice has not come yet
        // Recording it again now must not add a second row; storedRows(61) checks this below.
        QVERIFY(downloads().createCachedFromAudio(record(61, 5)));
        QTRY_COMPARE(keysOf(downloads().list()), (QStringList{"5_61", "5_60"}));

        // Counts table rows by aid directly through SQL, giving -1 if the query fails.
        auto storedRows = [](int aid) {
            QSqlQuery q(OfflineStore::instance().context().database());
            q.prepare(QStringLiteral("SELECT COUNT(*) FROM CachedAudio WHERE aid = ?"));
            q.addBindValue(aid);
            return q.exec() && q.next() ? q.value(0).toInt() : -1;
        };
        QCOMPARE(storedRows(60), 1);
        QCOMPARE(storedRows(61), 1);
        std::atomic<bool> deleted{false};
        // Deleting through the second record removes the one stored row.
        downloads().deleteAudio(again, [&] { deleted = true; });
        QTRY_VERIFY(deleted);
        QCOMPARE(storedRows(60), 0);
        QTRY_VERIFY(!downloads().findCached(60, 5));
    }

    void albumOfTrackNotDownloadedChangesNothing()
    {
        QVERIFY(addDownload(9, 5));
        // Counts the store's saves; none means the call did not even try to write.
        QSignalSpy saves(&OfflineStore::instance(), &ObjectStore::didSave);
        downloads().setAlbum(record(8, 5), 3);
        QCOMPARE(saves.size(), 0);
        QCOMPARE(downloads().findCached(9, 5)->album_id(), -1);
    }

    // Identifiers come from the counter and are never given out twice, across deletions and
    // across a restart of the process.
    void albumIdentifiersAreNeverReused()
    {
        // The counter starts at 0 in a fresh home; each creation returns its value and then
        // increments it.
        QCOMPARE(UserLogic::instance().maxAlbumId(), 0);
        QCOMPARE(albums().createAlbumWithName(QStringLiteral("Road")), 0);
        QCOMPARE(UserLogic::instance().maxAlbumId(), 1);
        QCOMPARE(albums().createAlbumWithName(QStringLiteral("Road")), 1); // same name, new album
        QCOMPARE(albums().albumList().size(), 2);
        // deleteAlbum takes a list index, not an identifier: index 0 here is album 0, and at the
        // call further down index 1 is album 2.
        albums().deleteAlbum(0);
        QCOMPARE(albums().albumList().size(), 1);
        QVERIFY(!albums().findAlbumById(0));
        QCOMPARE(albums().findAlbumById(1)->title(), QStringLiteral("Road"));
        QCOMPARE(albums().findAlbumById(1)->owner_id(), 77);
        QCOMPARE(albums().createAlbumWithName(QStringLiteral("Home")), 2);
        albums().deleteAlbum(1); // album 2
        QCOMPARE(albums().albumList().size(), 1);

        // The child sees album 1 only and gets 3 from the counter, since 3 was saved.
        const QString out = runChild(QStringLiteral("After restart"));
        QVERIFY2(out.contains(QStringLiteral("album 1 Road")), qPrintable(out));
        QVERIFY2(!out.contains(QStringLiteral("album 2")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("created 3")), qPrintable(out));
        // The other process's album reaches this one with the next save it sees.
        albums().deleteAlbum(0);
        QCOMPARE(albums().albumList().size(), 1);
        QCOMPARE(albums().albumList().at(0)->album_id(), 3);
        albums().deleteAlbum(0);
        QVERIFY(albums().albumList().isEmpty());
    }

    void albumCountsFollowMovesAndDeletions()
    {
        QList<CachedAudioPtr> tracks;
        for (int aid : {21, 22, 23, 24})
            tracks << addDownload(aid, 5);
        // The first three go to album 0; aid 24 stays without an album.
        for (int i = 0; i < 3; ++i)
            downloads().setAlbum(tracks[i], 0);
        QCOMPARE(albums().albumCount(0), 3);
        QCOMPARE(albums().albumCount(-1), 1);
        QCOMPARE(albums().albumCount(1), 0);

        albums().setAlbum(tracks[0], 1); // forwarded to the downloads
        QCOMPARE(tracks[0]->album_id(), 1);
        QCOMPARE(albums().albumCount(0), 2);
        QCOMPARE(albums().albumCount(1), 1);

        // The identifier is whatever the counter gives at this point.
        const int made = albums().createAlbumWithName(QStringLiteral("Tmp"));
        downloads().setAlbum(tracks[3], made);
        QCOMPARE(albums().albumCount(made), 1);
        // Removes the last album in the list, which is the one just made.
        albums().deleteAlbum(albums().albumList().size() - 1);
        // The tracks keep their identifier and stay downloaded.
        QCOMPARE(albums().albumCount(made), 1);
        QCOMPARE(downloads().list()->size(), 4);
        // Aid 24 now belongs to the made album, so none is left without one.
        QCOMPARE(albums().albumCount(-1), 0);

        bool deleted = false;
        downloads().deleteAudio(tracks[1], [&] { deleted = true; });
        QTRY_VERIFY(deleted);
        // The count falls only once the deletion's change notice is handled.
        QTRY_COMPARE(albums().albumCount(0), 1);
        QCOMPARE(albums().albumCount(1), 1);
    }

    // Choosing an album builds its rows; later moves show only at the next choice.
    void albumRowsAreBuiltOnlyWhenChosen()
    {
        for (int aid : {31, 35, 33, 34})
            QVERIFY(addDownload(aid, 5));
        // setAlbum accepts a remote record and finds the download by its key.
        downloads().setAlbum(record(31, 5), 10);
        downloads().setAlbum(record(35, 5), 10);
        downloads().setAlbum(record(33, 5), 11);
        // An album's rows stay empty until updateAlbum chooses one.
        QCOMPARE(albums().list()->size(), 0);

        // Rows are ordered by aid, largest first, as in the downloads list.
        albums().updateAlbum(10);
        QCOMPARE(albums().album(), 10);
        QCOMPARE(keysOf(albums().list()), (QStringList{"5_35", "5_31"}));
        // Moving 34 does not rebuild the rows already chosen.
        downloads().setAlbum(record(34, 5), 10);
        QCOMPARE(keysOf(albums().list()), (QStringList{"5_35", "5_31"}));
        // A filter on the downloads section does not narrow an album.
        downloads().search(QStringLiteral("no such artist"));
        albums().updateAlbum(11);
        QCOMPARE(keysOf(albums().list()), QStringList{"5_33"});
        // Choosing album 10 again rebuilds its rows and picks up 34.
        albums().updateAlbum(10);
        QCOMPARE(keysOf(albums().list()), (QStringList{"5_35", "5_34", "5_31"}));
    }

    // After a restart every download is a row in state 3, found by its key, in its album.
    void restartFindsEveryDownload()
    {
        QVERIFY(addDownload(12, 5));
        QVERIFY(addDownload(3, -7));
        downloads().setAlbum(record(3, -7), 4);
        const QString out = runChild();
        QVERIFY2(out.contains(QStringLiteral("row 5_12 state 3 album -1 found yes")),
                 qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("row -7_3 state 3 album 4 found yes")),
                 qPrintable(out));
        // Exactly two rows, so nothing else survived the restart.
        QCOMPARE(out.count(QStringLiteral("row ")), 2);
    }

    // Readers on other threads see whole lists: each snapshot is ordered, complete as of some
    // save, and agrees with the map.
    void readersSeeWholeSnapshots()
    {
        std::atomic<bool> stop{false};
        std::atomic<int> broken{0};
        std::atomic<int> reads{0};
        // Per snapshot: aids strictly falling, each row Saved with a title, size never smaller
        // than the last read since this test only adds, and the first row found in the map under
        // owner 5.
        QThread *reader = QThread::create([&] {
            qsizetype last = 0;
            while (!stop) {
                const AudioList rows = downloads().list();
                for (qsizetype i = 1; i < rows->size(); ++i) {
                    if (rows->at(i - 1)->aid() <= rows->at(i)->aid())
                        ++broken;
                }
                for (const AudioPtr &a : *rows) {
                    if (a->state() != AudioState::Saved || a->title().isEmpty())
                        ++broken;
                }
                if (rows->size() < last)
                    ++broken;
                last = rows->size();
                if (!rows->isEmpty() && !downloads().findAudio(rows->first()->aid(), 5))
                    ++broken;
                ++reads;
            }
        });
        reader->start();
        // Because 1013 is prime, aid * 7 % 1013 is distinct for aids 1000 to 1039, so 40 rows
        // arrive out of order; 1000 gives 922 and 1001 gives 929.
        for (int aid = 1000; aid < 1040; ++aid) {
            QVERIFY(addDownload(aid * 7 % 1013, 5));
            // Delivers pending change notices between saves, so the list grows while the reader is
            // running.
            QCoreApplication::processEvents();
        }
        // Ensures the reader checked enough snapshots before it is stopped.
        QTRY_VERIFY(reads > 100);
        stop = true;
        QVERIFY(reader->wait(5000));
        delete reader;
        QCOMPARE(broken.load(), 0);
        QCOMPARE(downloads().list()->size(), 40);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The child branch comes before the temporary home is made, so the child keeps the parent's
    // TUNEBOX_HOME.
    if (qEnvironmentVariableIsSet("TST_CHILD"))
        return childMain();
    // The directory is deleted when main returns; its path is exported before the tests run, so
    // the store is created inside it.
    QTemporaryDir home;
    qputenv("TUNEBOX_HOME", home.path().toUtf8());
    OfflineLibraryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_offline_library.moc"
