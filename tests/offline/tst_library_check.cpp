// The check at launch over a real store file and a real downloads folder: each kind of leftover
// of a run that ended in the middle, and what must never be touched.

#include "offline/CachedAudio.h"
#include "offline/LibraryCheck.h"
#include "offline/OfflineStore.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace tunebox;

namespace {

// "owner_aid" or "owner_aid@album"
void insertRecord(ObjectStore &store, const QString &entry)
{
    // Splits at "@" first and then at "_", so "5_12@1" gives the key parts "5" and "12" and album
    // 1. A leading minus, as in "-7_3", still gives two parts because only "_" separates them.
    // Without "@" the album is -1.
    const QStringList keyAndAlbum = entry.split(u'@');
    const QStringList parts = keyAndAlbum.first().split(u'_');
    // QVERIFY inside a void helper records the failure and returns from this helper only.
    QVERIFY(parts.size() == 2);
    const int album = keyAndAlbum.size() > 1 ? keyAndAlbum.at(1).toInt() : -1;
    StoreContext &context = store.context();
    // insert returns the new row's id, and 0 means it failed, so more than zero counts as
    // inserted; the save that follows commits each record on its own.
    QVERIFY(context.insert(QLatin1String(CachedAudio::EntityName),
                           {{QStringLiteral("owner_id"), parts.at(0).toInt()},
                            {QStringLiteral("aid"), parts.at(1).toInt()},
                            {QStringLiteral("artist"), QStringLiteral("A")},
                            {QStringLiteral("title"), QStringLiteral("T")},
                            {QStringLiteral("duration"), 60},
                            {QStringLiteral("album_id"), album}}) > 0);
    QVERIFY(context.save());
}

// Reads the rows straight with SQL on this thread's connection rather than through the store's
// objects, and returns sorted "owner_aid" keys so the comparison does not depend on row order. If
// the query fails, the list comes back empty.
QStringList recordKeys(ObjectStore &store)
{
    QStringList keys;
    QSqlQuery q(store.context().database());
    if (q.exec(QStringLiteral("SELECT owner_id, aid FROM CachedAudio"))) {
        while (q.next()) {
            keys << QStringLiteral("%1_%2").arg(q.value(0).toInt()).arg(q.value(1).toInt());
        }
    }
    keys.sort();
    return keys;
}

// Every name in the folder but the store's own files; folders end in "/".
QStringList folderNames(const QString &path)
{
    QStringList names;
    // Hidden and System are included so that hidden leftovers also count; NoDotAndDotDot drops "."
    // and "..". Any name that begins with the store's file name is skipped, which also covers side
    // files that share that prefix.
    const QFileInfoList entries = QDir(path).entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden |
                                                           QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (!entry.fileName().startsWith(QLatin1String(OfflineStore::FileName))) {
            names << entry.fileName() + (entry.isDir() ? QStringLiteral("/") : QString());
        }
    }
    names.sort();
    return names;
}

// A path ending in "/" makes a folder, with its parents, and no file. Otherwise a file is written
// with the given bytes, 1000 'x' bytes by default, and closed when the QFile goes out of scope.
void makeFile(const QString &path, const QByteArray &content = QByteArray(1000, 'x'))
{
    if (path.endsWith(u'/')) {
        QVERIFY(QDir().mkpath(path));
        return;
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

// Takes the list by value and sorts the copy, so the expected lists in the data rows may be
// written in any order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class LibraryCheckTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the folder and the records before the check, what must remain after it, and
    // how many entries each of the result's three lists must hold.
    void leftovers_data()
    {
        QTest::addColumn<QStringList>("files");   // in the folder before; "/" ends a folder
        QTest::addColumn<QStringList>("records"); // "owner_aid[@album]"
        QTest::addColumn<QStringList>("filesAfter");
        QTest::addColumn<QStringList>("recordsAfter");
        QTest::addColumn<int>("temporary"); // removed transfer leftovers
        QTest::addColumn<int>("unrecorded");
        QTest::addColumn<int>("dropped");

        // A track file whose record exists: nothing is removed and no record is dropped.
        const QStringList whole{QStringLiteral("5_12.mp3")};
        QTest::newRow("a whole download stays")
            << whole << QStringList{QStringLiteral("5_12")} << whole
            << QStringList{QStringLiteral("5_12")} << 0 << 0 << 0;
        // leftovers() writes names that begin with "-" as empty files, so this recorded file has
        // zero bytes and must still stay; its record also carries album 2.
        QTest::newRow("an empty recorded file stays (its size tells nothing)")
            << QStringList{QStringLiteral("-7_3.mp3")} << QStringList{QStringLiteral("-7_3@2")}
            << QStringList{QStringLiteral("-7_3.mp3")} << QStringList{QStringLiteral("-7_3")} << 0
            << 0 << 0;
        // Both names are a track name followed by one more suffix, so both count as temporary (2),
        // even though 6_1 has no record. The finished 5_12.mp3 beside them stays.
        QTest::newRow("a transfer's temporary file goes, the download beside it stays")
            << QStringList{QStringLiteral("5_12.mp3"), QStringLiteral("5_12.mp3.Ab3xYz"),
                           QStringLiteral("6_1.mp3.q0W9e8")}
            << QStringList{QStringLiteral("5_12")} << whole << QStringList{QStringLiteral("5_12")}
            << 2 << 0 << 0;
        // Neither 7_3.mp3 nor -1_2147483647.mp3 has a record, so both go (2). The second uses the
        // largest int as its id and is still taken as a track name.
        QTest::newRow("a track file without its record goes")
            << QStringList{QStringLiteral("5_12.mp3"), QStringLiteral("7_3.mp3"),
                           QStringLiteral("-1_2147483647.mp3")}
            << QStringList{QStringLiteral("5_12")} << whole << QStringList{QStringLiteral("5_12")}
            << 0 << 2 << 0;
        // Neither 7_3 nor 8_4@0 has a file, so both records are dropped (2). Album 0 makes no
        // difference.
        QTest::newRow("a record without its file goes, in an album or not")
            << whole
            << QStringList{QStringLiteral("5_12"), QStringLiteral("7_3"), QStringLiteral("8_4@0")}
            << whole << QStringList{QStringLiteral("5_12")} << 0 << 0 << 2;
        // A folder named like a track does not count as its file: the 9_9 record is dropped (1),
        // and the folder itself is left alone.
        QTest::newRow("a record whose file is a folder goes; the folder stays")
            << QStringList{QStringLiteral("5_12.mp3"), QStringLiteral("9_9.mp3/")}
            << QStringList{QStringLiteral("5_12"), QStringLiteral("9_9")}
            << QStringList{QStringLiteral("5_12.mp3"), QStringLiteral("9_9.mp3/")}
            << QStringList{QStringLiteral("5_12")} << 0 << 0 << 1;
        // No recorded download has its file here, so the check drops nothing. An emptied folder
        // therefore does not wipe the whole library.
        QTest::newRow("records stay when not one download has its file (a folder emptied)")
            << QStringList{QStringLiteral("notes.txt")}
            << QStringList{QStringLiteral("5_12@1"), QStringLiteral("7_3")}
            << QStringList{QStringLiteral("notes.txt")}
            << QStringList{QStringLiteral("5_12"), QStringLiteral("7_3")} << 0 << 0 << 0;
        // A leading zero, an upper-case extension, extra letters after the extension, an id too
        // large for an int and letters instead of ids: the check keeps every one of these names,
        // and its counts stay zero.
        const QStringList foreign{QStringLiteral("notes.txt"),         QStringLiteral("05_12.mp3"),
                                  QStringLiteral("5_12.MP3"),          QStringLiteral("5_12.mp3x"),
                                  QStringLiteral("99999999999_1.mp3"), QStringLiteral("a_b.mp3")};
        QTest::newRow("files that are not the library's stay")
            << foreign << QStringList{} << foreign << QStringList{} << 0 << 0 << 0;
        // One of each: the temporary file goes (1), the unrecorded 1_1.mp3 goes (1), and the 2_2
        // record is dropped (1). Because 5_12 still has its file, the rule for an emptied folder
        // does not hold back the drop.
        QTest::newRow("everything at once")
            << QStringList{QStringLiteral("5_12.mp3"), QStringLiteral("5_12.mp3.Zz9Yy8"),
                           QStringLiteral("1_1.mp3"), QStringLiteral("notes.txt")}
            << QStringList{QStringLiteral("5_12@1"), QStringLiteral("2_2")}
            << QStringList{QStringLiteral("5_12.mp3"), QStringLiteral("notes.txt")}
            << QStringList{QStringLiteral("5_12")} << 1 << 1 << 1;
    }

    void leftovers()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, records);
        QFETCH(QStringList, filesAfter);
        QFETCH(QStringList, recordsAfter);
        QFETCH(int, temporary);
        QFETCH(int, unrecorded);
        QFETCH(int, dropped);

        // Each row gets its own folder. The store file lives inside the folder being checked,
        // which is why folderNames() skips the store's names.
        QTemporaryDir documents;
        QVERIFY(documents.isValid());
        ObjectStore store(documents.filePath(QLatin1String(OfflineStore::FileName)),
                          OfflineStore::model());
        QVERIFY(store.open());
        // std::as_const keeps the range-for from detaching the implicitly shared QStringList.
        for (const QString &name : std::as_const(files)) {
            makeFile(documents.filePath(name),
                     name.startsWith(u'-') ? QByteArray() : QByteArray(1000, 'x'));
        }
        for (const QString &entry : std::as_const(records)) {
            insertRecord(store, entry);
        }

        // Counts didSave emissions during the check. The lambda captures saves by reference, and
        // both it and the connection end with this function.
        int saves = 0;
        connect(&store, &ObjectStore::didSave, this, [&saves] { ++saves; });
        const LibraryCheck::Result result = LibraryCheck::run(store, documents.path());
        // storeRead means the records were read, which is what allows unrecorded files to be
        // removed.
        QVERIFY(result.storeRead);
        QCOMPARE(folderNames(documents.path()), sorted(filesAfter));
        QCOMPARE(recordKeys(store), sorted(recordsAfter));
        QCOMPARE(result.removedTemporary.size(), temporary);
        QCOMPARE(result.removedUnrecorded.size(), unrecorded);
        QCOMPARE(result.droppedRecords.size(), dropped);
        // Dropped records reach the lists through one observed save.
        QCOMPARE(saves, dropped > 0 ? 1 : 0);

        // A second check finds nothing more to do.
        const LibraryCheck::Result again = LibraryCheck::run(store, documents.path());
        QVERIFY(again.removedTemporary.isEmpty() && again.removedUnrecorded.isEmpty() &&
                again.droppedRecords.isEmpty());
    }

    // Without the records every track file would look unrecorded: none may go then. A store
    // file is given by its path under the source tree; none: a store of another model.
    void anUnreadableStoreRemovesNoTrackFile_data()
    {
        // An empty storeFile selects a store of another model, which has no downloads table at
        // all.
        QTest::addColumn<QString>("storeFile");
        QTest::newRow("a store without the downloads' table") << QString();
        // Its first rows read, then a damaged page ends the table (found by fuzzing).
        QTest::newRow("a store whose downloads' table breaks off at a damaged page")
            << QStringLiteral("fuzz/regressions/offline_store/damaged-cachedaudio-page.sqlite");
        // Its rows read, but with neither owner nor track id (found by fuzzing).
        QTest::newRow("a store whose downloads have no readable ids")
            << QStringLiteral("fuzz/regressions/offline_store/downloads-without-ids.sqlite");
    }

    void anUnreadableStoreRemovesNoTrackFile()
    {
        QFETCH(QString, storeFile);
        QTemporaryDir documents;
        QVERIFY(documents.isValid());
        std::unique_ptr<ObjectStore> store;
        if (storeFile.isEmpty()) {
            // An empty model named "Other": the check opens nothing it can read downloads from.
            store =
                std::make_unique<ObjectStore>(documents.filePath(QStringLiteral("Other.sqlite")),
                                              StoreModel{QStringLiteral("Other"), {}});
        } else {
            const QString path = documents.filePath(QLatin1String(OfflineStore::FileName));
            // The fixture is copied from the source tree. The copy may keep read-only permissions,
            // so owner read and write are set before the store opens it.
            QVERIFY(QFile::copy(QStringLiteral(TUNEBOX_SOURCE_DIR "/") + storeFile, path));
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
            // Opened at the version it was written at: no later migration writes into it.
            StoreModel model = OfflineStore::model();
            // The file must be at a version between 1 and the current model's. mid(0, version)
            // keeps that many steps, so a file at version 2 is opened with steps 1 and 2 only.
            const int version = ObjectStore::fileVersion(path);
            QVERIFY(version > 0 && version <= model.version());
            model.versions = model.versions.mid(0, version);
            store = std::make_unique<ObjectStore>(path, model);
        }
        QVERIFY(store->open());
        // These files are written with 1000 bytes each, because this test calls makeFile() without
        // content, so the negative owner does not make -5_10.mp3 empty here.
        const QStringList tracks{QStringLiteral("1_1.mp3"),   QStringLiteral("1_2.mp3"),
                                 QStringLiteral("1_3.mp3"),   QStringLiteral("2_1.mp3"),
                                 QStringLiteral("-5_10.mp3"), QStringLiteral("5_12.mp3")};
        for (const QString &name : tracks) {
            makeFile(documents.filePath(name));
        }
        // A temporary leftover beside a track: it is expected to go even though the records cannot
        // be read.
        makeFile(documents.filePath(QStringLiteral("5_12.mp3.Ab3xYz")));
        const LibraryCheck::Result result = LibraryCheck::run(*store, documents.path());
        // With the store unread, no track file may go, yet the temporary file is still removed, so
        // that cleanup does not wait on the records.
        QVERIFY(!result.storeRead);
        QVERIFY(result.removedUnrecorded.isEmpty());
        for (const QString &name : tracks) {
            QVERIFY2(QFile::exists(documents.filePath(name)), qPrintable(name));
        }
        QVERIFY(!QFile::exists(documents.filePath(QStringLiteral("5_12.mp3.Ab3xYz"))));
    }

    // The launch's check runs over the documents folder of the home and the offline store on a
    // worker; whoever waits for it finds the folder checked, also when the check was only
    // booked and had not started yet.
    void theLaunchCheckCleansTheHomeOnce()
    {
        // TUNEBOX_HOME points the home at a temporary folder so that Paths::documents() resolves
        // inside it. The variable stays set for the rest of the process.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        qputenv("TUNEBOX_HOME", home.path().toUtf8());
        const QString documents = Paths::documents();
        makeFile(documents + QStringLiteral("/3_4.mp3"));
        makeFile(documents + QStringLiteral("/3_4.mp3.kK7hJ2"));
        LibraryCheck::waitForLaunchCheck(); // none booked: returns at once
        QVERIFY(QFile::exists(documents + QStringLiteral("/3_4.mp3")));

        // Booking alone must not start the check: after 100 ms of event processing the temporary
        // file is still there.
        LibraryCheck::reserveAtLaunch(); // booked, not started
        QTest::qWait(100);
        QVERIFY(QFile::exists(documents + QStringLiteral("/3_4.mp3.kK7hJ2")));
        // Once waitForLaunchCheck() returns, both the track file and its temporary leftover are
        // gone; folderNames() skips the store's own files.
        LibraryCheck::waitForLaunchCheck(); // starts it and waits for it
        QCOMPARE(folderNames(documents), QStringList{});

        // Once per process: a file left now stays until the next start.
        makeFile(documents + QStringLiteral("/3_5.mp3"));
        // The check has already run in this process, so starting it again leaves the new 3_5.mp3
        // in place.
        LibraryCheck::startAtLaunch();
        LibraryCheck::waitForLaunchCheck();
        QCOMPARE(folderNames(documents), QStringList{QStringLiteral("3_5.mp3")});
    }
};

// QTEST_GUILESS_MAIN builds a QCoreApplication, so the test runs without a GUI.
QTEST_GUILESS_MAIN(LibraryCheckTest)

#include "tst_library_check.moc"
