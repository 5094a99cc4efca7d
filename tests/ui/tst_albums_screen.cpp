// The albums screen's controller without drawing, over the real offline store in a temporary
// home: the rows and their track counts, making and deleting albums, the delete button's row,
// choosing an album and the section menu.

#include "offline/AlbumsLogic.h"
#include "offline/CachedAudioLogic.h"
#include "offline/OfflineStore.h"
#include "offline/TrackFiles.h"
#include "session/UserLogic.h"
#include "ui/AlbumListModel.h"
#include "ui/AlbumViewController.h"
#include "ui/SectionListModel.h"
#include "ui/SectionMenuDelegate.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace tunebox;

namespace {

// Takes the place of the main screen as the section menu's delegate and records each position it
// is told of, in order.
class RecordingMainScreen : public SectionMenuDelegate
{
public:
    QList<int> chosen;
    void didSelectItemAtIndex(int position) override { chosen << position; }
};

// The title of each row, top to bottom, so that the tests can compare the whole list at once.
QStringList titles(const AlbumListModel &model)
{
    QStringList t;
    for (int row = 0; row < model.rowCount(); ++row)
        t << model.data(model.index(row), AlbumListModel::TitleRole).toString();
    return t;
}

} // namespace

class AlbumsScreenTest : public QObject
{
    Q_OBJECT

    AlbumsLogic &albums() { return AlbumsLogic::instance(); }
    CachedAudioLogic &downloads() { return CachedAudioLogic::instance(); }

    // A finished download: the file in place, then the record.
    AudioPtr addDownload(int aid)
    {
        // Every download belongs to owner 5; only the aid changes between tracks.
        const int owner = 5;
        // Writes a small file at the track's path before the record is made, and returns a null
        // pointer if either step fails, so callers check the result.
        QFile f(trackFilePath(owner, aid));
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write("ID3 body");
        f.close();
        auto audio = std::make_shared<Audio>(aid, owner, QStringLiteral("Artist"),
                                             QStringLiteral("Title"), 60);
        if (!downloads().createCachedFromAudio(audio))
            return {};
        // Returns the store's own row, found again by aid and owner, rather than the object built
        // above.
        return downloads().findAudio(aid, owner);
    }

    // A failed QVERIFY here returns only from this helper, so the calling test goes on after the
    // failure is logged.
    void makeAlbums(const QStringList &names)
    {
        for (const QString &name : names)
            QVERIFY(albums().createAlbumWithName(name) >= 0);
    }

private slots:
    // Signs in as user 77 over the fresh home that main set up, so the test starts with no albums.
    void initTestCase()
    {
        UserLogic::instance().createUserWithToken(QStringLiteral("token"), QStringLiteral("secret"),
                                                  77);
        QVERIFY(albums().albumList().isEmpty());
    }

    // Every test starts with no albums and no downloads.
    void cleanup()
    {
        // Removes every album and download record through the store context and deletes each
        // track's file, then saves; the wait allows the lists to refresh after the save.
        StoreContext &ctx = OfflineStore::instance().context();
        for (const AlbumPtr &a : albums().albumList())
            ctx.remove(QLatin1String(Album::EntityName), a->objectId());
        for (const CachedAudioPtr &a : *downloads().controller().fetchedObjects()) {
            ctx.remove(QStringLiteral("CachedAudio"), a->objectId());
            QFile::remove(trackFilePath(a->owner_id(), a->aid()));
        }
        QVERIFY(ctx.save());
        QTRY_VERIFY(albums().albumList().isEmpty() && downloads().list()->isEmpty());
    }

    // Rows keep their creation order, not the order of their names, and the identifiers rise in
    // that order.
    void rowsOldestFirstWithTheirCounts()
    {
        AlbumViewController screen;
        AlbumListModel &model = *screen.viewList();
        // The tester checks every signal the model sends while the test runs.
        QAbstractItemModelTester tester(&model);
        QCOMPARE(model.rowCount(), 0);
        makeAlbums({"Zeta", "Alpha", "Mid"});
        QTRY_COMPARE(titles(model), (QStringList{"Zeta", "Alpha", "Mid"}));
        const int zeta = model.data(model.index(0), AlbumListModel::AlbumIdRole).toInt();
        const int mid = model.data(model.index(2), AlbumListModel::AlbumIdRole).toInt();
        QVERIFY(zeta < mid);
        QCOMPARE(model.data(model.index(1), AlbumListModel::DetailRole).toString(),
                 qtTrId("TRACKS") + QStringLiteral(": 0"));

        // Counts follow the downloads: assigned, moved, deleted.
        const AudioPtr a = addDownload(1), b = addDownload(2), c = addDownload(3);
        QVERIFY(a && b && c);
        // Two tracks go to Zeta and one to Mid, so the counts read 2, 0 and 1.
        for (const AudioPtr &t : {a, b})
            downloads().setAlbum(t, zeta);
        downloads().setAlbum(c, mid);
        QTRY_COMPARE(model.trackCountAt(0), 2);
        QCOMPARE(model.trackCountAt(1), 0);
        QCOMPARE(model.trackCountAt(2), 1);
        QCOMPARE(model.data(model.index(0), AlbumListModel::DetailRole).toString(),
                 qtTrId("TRACKS") + QStringLiteral(": 2"));

        // Moving b makes the counts 1 for Zeta and 2 for Mid.
        downloads().setAlbum(b, mid);
        QTRY_COMPARE(model.trackCountAt(2), 2);
        QCOMPARE(model.trackCountAt(0), 1);

        bool deleted = false;
        // The deletion reports through its callback; after it, Mid's count drops back to 1.
        downloads().deleteAudio(c, [&deleted] { deleted = true; });
        QTRY_VERIFY(deleted);
        QTRY_COMPARE(model.trackCountAt(2), 1);
    }

    // The list of sections the sidebar draws: the menu's sections in its order, the albums
    // right after the albums section (following every change), the settings entry last.
    void sectionsListTheAlbumsUnderTheirSection()
    {
        SectionListModel model;
        QAbstractItemModelTester tester(&model);
        // Section 3 is named as the albums section below, so album rows go right after the
        // "Albums" row.
        model.setSections({0, 1, 2, 3}, {"All", "Downloads", "Recommended", "Albums"});
        model.setAlbums(&albums(), 3);
        model.setSettingsText(QStringLiteral("Settings"));
        // Each entry as "kind:text"; the expected lists use 0 for sections, 1 for albums and 2 for
        // the settings row.
        auto entries = [&model] {
            QStringList seen;
            for (int row = 0; row < model.rowCount(); ++row) {
                const QVariantMap e = model.get(row);
                seen << QStringLiteral("%1:%2")
                            .arg(e.value("kind").toInt())
                            .arg(e.value("text").toString());
            }
            return seen;
        };
        QCOMPARE(entries(),
                 (QStringList{"0:All", "0:Downloads", "0:Recommended", "0:Albums", "2:Settings"}));
        QCOMPARE(model.sectionCount(), 4);
        makeAlbums({"Zeta", "Alpha"});
        QTRY_COMPARE(entries(), (QStringList{"0:All", "0:Downloads", "0:Recommended", "0:Albums",
                                             "1:Zeta", "1:Alpha", "2:Settings"}));
        // Alpha is the second album made; four section rows plus Zeta put it at row 5.
        const int alpha = albums().albumList().at(1)->album_id();
        QCOMPARE(model.rowOfAlbum(alpha), 5);
        QCOMPARE(model.get(5).value("albumId").toInt(), alpha);
        QCOMPARE(model.rowOfSection(2), 2);
        QCOMPARE(model.get(2).value("position").toInt(), 2);
        QCOMPARE(model.rowOfSettings(), 6);
        // Deleting the first album (Zeta) moves Alpha up to row 4.
        albums().deleteAlbum(0);
        QTRY_COMPARE(entries(), (QStringList{"0:All", "0:Downloads", "0:Recommended", "0:Albums",
                                             "1:Alpha", "2:Settings"}));
        QCOMPARE(model.rowOfAlbum(alpha), 4);

        // A menu of two sections: no albums section, so no albums; the positions count in it.
        model.setSections({0, 2}, {"All", "Recommended"});
        // An empty settings text leaves no settings row, so its row is -1 and reading past the end
        // gives an empty map.
        model.setSettingsText({});
        QCOMPARE(entries(), (QStringList{"0:All", "0:Recommended"}));
        QCOMPARE(model.get(1).value("section").toInt(), 2);
        QCOMPARE(model.get(1).value("position").toInt(), 1);
        QCOMPARE(model.rowOfSettings(), -1);
        QVERIFY(model.get(2).isEmpty());
        // Texts that do not match the sections list nothing, said in the log.
        QTest::ignoreMessage(QtWarningMsg,
                             "SectionListModel: 2 sections with 1 texts; listing none");
        // Two sections with one text do not match, so the model lists no rows and logs the
        // warning.
        model.setSections({0, 2}, {"All"});
        QCOMPARE(model.rowCount(), 0);

        // The albums screen's menu: the four sections, each at its section's position.
        AlbumViewController screen;
        // The albums screen's own menu, each row carrying its section and a text taken from
        // menuItems.
        QCOMPARE(screen.sections()->sectionCount(), 4);
        for (int row = 0; row < 4; ++row) {
            QCOMPARE(screen.sections()->get(row).value("text").toString(),
                     screen.menuItems().at(row));
            QCOMPARE(screen.sections()->get(row).value("section").toInt(), row);
        }
    }

    // Button 1 confirms and 0 cancels; the name is trimmed, and an empty or blank name makes
    // nothing.
    void nameOfTheNewAlbum_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("made"); // empty: nothing made
        QTest::newRow("create") << 1 << QStringLiteral("Road trip") << QStringLiteral("Road trip");
        QTest::newRow("blanks around are cut")
            << 1 << QStringLiteral("  Night  ") << QStringLiteral("Night");
        QTest::newRow("empty name") << 1 << QString() << QString();
        QTest::newRow("only blanks") << 1 << QStringLiteral("   ") << QString();
        QTest::newRow("cancel") << 0 << QStringLiteral("Road trip") << QString();
    }

    void nameOfTheNewAlbum()
    {
        QFETCH(int, button);
        QFETCH(QString, text);
        QFETCH(QString, made);
        AlbumViewController screen;
        QSignalSpy prompt(&screen, &AlbumViewController::namePromptRequested);
        // The identifier a new album will get is read before the prompt; a made album must carry
        // it, and a refused one must leave the counter unchanged.
        const int nextId = UserLogic::instance().maxAlbumId();
        screen.add();
        QCOMPARE(prompt.count(), 1);
        QCOMPARE(albums().albumList().size(), 0); // the prompt alone makes nothing

        // Returns the new album's identifier, or -1 when nothing was made.
        const int id = screen.alertView(button, text);
        if (made.isEmpty()) {
            QCOMPARE(id, -1);
            QCOMPARE(albums().albumList().size(), 0);
            QCOMPARE(UserLogic::instance().maxAlbumId(), nextId);
        } else {
            QCOMPARE(id, nextId);
            QTRY_COMPARE(titles(*screen.viewList()), QStringList{made});
        }
    }

    // The album goes, its tracks stay downloaded and counted under its old identifier.
    void deleteKeepsTheTracks()
    {
        AlbumViewController screen;
        makeAlbums({"One", "Two", "Three"});
        QTRY_COMPARE(screen.viewList()->rowCount(), 3);
        const int two = screen.viewList()->albumAt(1)->album_id();
        const AudioPtr track = addDownload(9);
        downloads().setAlbum(track, two);
        QTRY_COMPARE(screen.viewList()->trackCountAt(1), 1);

        // Showing the delete button marks row 1 as editing; committing the deletion clears the
        // mark.
        screen.showOrHideDelete(1);
        QCOMPARE(screen.editingRow(), 1);
        screen.commitEditingStyle(1);
        QCOMPARE(screen.editingRow(), -1);
        QTRY_COMPARE(titles(*screen.viewList()), (QStringList{"One", "Three"}));
        QCOMPARE(downloads().list()->size(), 1);
        // The track still counts under the deleted album's identifier, while the album record
        // itself is gone.
        QCOMPARE(albums().albumCount(two), 1);
        QVERIFY(!albums().findAlbumById(two));
    }

    // The row deleted is the one the user saw, even when the store changed since the rows were
    // last read.
    void deleteTakesTheAlbumShown()
    {
        AlbumViewController screen;
        makeAlbums({"A", "B", "C"});
        QTRY_COMPARE(titles(*screen.viewList()), (QStringList{"A", "B", "C"}));
        // The store loses A at once, but the rows are checked without waiting and still show A, B
        // and C.
        albums().deleteAlbum(0); // elsewhere; the rows still show A
        QCOMPARE(titles(*screen.viewList()), (QStringList{"A", "B", "C"}));
        // Row 1 as shown is B, not the store's current second album C, so A and B are gone
        // afterwards and only C remains.
        screen.commitEditingStyle(1); // B
        QTRY_COMPARE(titles(*screen.viewList()), QStringList{"C"});

        // Posted events are flushed so that any delayed deletion would have run before the count
        // is checked.
        screen.commitEditingStyle(5); // no such row: nothing
        QCoreApplication::sendPostedEvents();
        QCOMPARE(albums().albumList().size(), 1);
    }

    void deleteButtonOnOneRowAtATime()
    {
        AlbumViewController screen;
        makeAlbums({"A", "B"});
        QTRY_COMPARE(screen.viewList()->rowCount(), 2);
        QSignalSpy changed(&screen, &AlbumViewController::editingRowChanged);
        screen.showOrHideDelete(0);
        QCOMPARE(screen.editingRow(), 0);
        screen.showOrHideDelete(1); // moves
        QCOMPARE(screen.editingRow(), 1);
        screen.showOrHideDelete(1); // hides
        QCOMPARE(screen.editingRow(), -1);
        screen.showOrHideDelete(7); // no row there
        QCOMPARE(screen.editingRow(), -1);
        // Three changes: to 0, to 1 and back to -1; the call for row 7 changes nothing and sends
        // no signal.
        QCOMPARE(changed.count(), 3);
        screen.showOrHideDelete(0);
        // A new album reloads the rows, and the reload clears the editing row.
        makeAlbums({"C"}); // a reload forgets it
        QTRY_COMPARE(screen.editingRow(), -1);
    }

    void chooseCallsTheHandlerOnceAndCloses()
    {
        AlbumViewController screen;
        makeAlbums({"A", "B"});
        QTRY_COMPARE(screen.viewList()->rowCount(), 2);
        QList<int> handled;
        screen.setHandler([&handled](int albumId) { handled << albumId; });
        QSignalSpy presented(&screen, &AlbumViewController::presentedChanged);
        screen.present();
        QVERIFY(screen.isPresented());

        // A choice calls the handler with that row's album identifier and closes the screen;
        // choices made while it closes are ignored, so presentedChanged fires only for opening and
        // closing.
        screen.didSelectRow(1);
        QCOMPARE(handled, QList<int>{screen.viewList()->albumAt(1)->album_id()});
        QVERIFY(!screen.isPresented());
        screen.didSelectRow(1); // a second click while it closes
        screen.didSelectRow(0);
        QCOMPARE(handled.size(), 1);
        QCOMPARE(presented.count(), 2);

        // The handler of the last presentation is the one a choice reaches.
        QList<int> second;
        screen.setHandler([&second](int albumId) { second << albumId; });
        screen.present();
        // A row that does not exist calls no handler and leaves the screen open.
        screen.didSelectRow(9); // no such row: stays open
        QVERIFY(screen.isPresented());
        screen.didSelectRow(0);
        QCOMPARE(second, QList<int>{screen.viewList()->albumAt(0)->album_id()});
        QCOMPARE(handled.size(), 1);
    }

    void sectionMenuReportsToTheMainScreen()
    {
        AlbumViewController screen;
        QCOMPARE(screen.menuItems(), (QStringList{qtTrId("ALL"), qtTrId("DOWNLOADS"),
                                                  qtTrId("RECOMMENDS"), qtTrId("ALBUMS")}));
        // With no main screen set, a menu choice goes nowhere and does not fail.
        screen.menuDidSelectItem(0); // no main screen yet: nothing
        RecordingMainScreen main;
        screen.setMainController(&main);
        screen.present();
        screen.menuDidSelectItem(0);
        screen.menuDidSelectItem(3);
        QCOMPARE(main.chosen, (QList<int>{0, 3}));
        // The screen stays open after a menu choice, since the main screen decides whether to
        // close it.
        QVERIFY(screen.isPresented()); // closing is the main screen's decision
    }
};

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // The home is set before the application and any store exist, so everything is kept in the
    // temporary folder, which is removed when main returns.
    qputenv("TUNEBOX_HOME", home.path().toUtf8());
    QGuiApplication app(argc, argv);
    AlbumsScreenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_albums_screen.moc"
