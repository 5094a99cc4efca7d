// The settings and albums screens drawn offscreen with the real QML, driven by mouse and key
// events on the drawn items; screenshots of both at phone size and in a wide window go to
// ./screenshots (named after the locale, so that LANG=ru_RU.UTF-8 and en_US.UTF-8 runs keep
// theirs).

#include "app/AppDelegate.h"
#include "offline/AlbumsLogic.h"
#include "offline/CachedAudioLogic.h"
#include "offline/OfflineStore.h"
#include "offline/TrackFiles.h"
#include "platform/Preferences.h"
#include "session/UserLogic.h"
#include "ui/AlbumListModel.h"
#include "ui/AlbumViewController.h"
#include "ui/NavigationController.h"
#include "ui/QmlRegistration.h"
#include "ui/SectionMenuDelegate.h"
#include "ui/SettingsController.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "QuickItems.h"

using testsupport::centreOf;
using namespace tunebox;

namespace {

// Runs the settings and albums screens through one QQmlApplicationEngine, loaded from the inline
// host QML with the navigation and album controllers exposed as the context properties `nav` and
// `albums`. Qt Test runs the private slots in the order they are declared, and they share one
// window and the singleton user, album and cached-audio state, so each slot starts where the one
// before it stopped. For example, the footer and sign-out checks expect the settings screen that
// the earlier slots pushed, and the album-count checks build on albums made by earlier slots. The
// helpers find drawn items by objectName and click their centres only after any fade has finished.
// RecordingMainScreen serves as the album screen's section-menu delegate and keeps every index
// passed to it, so the test can read back which section was chosen.
class RecordingMainScreen : public SectionMenuDelegate
{
public:
    QList<int> chosen;
    void didSelectItemAtIndex(int position) override { chosen << position; }
};

// The window as the application lays it out: the bar over the stack, and the albums page over
// both.
const char *kHost = R"(
import QtQuick
import QtQuick.Controls
import Tunebox
ApplicationWindow {
    id: window
    width: 320; height: 568; visible: true; color: "white"
    header: NavigationBar { navigation: nav; currentPage: stack.currentItem }
    NavigationStackView { id: stack; anchors.fill: parent; navigation: nav }
    Loader {
        objectName: "albumsLoader"
        parent: window.contentItem.parent
        anchors.fill: parent
        z: 10
        Component.onCompleted: setSource(albums.viewSource, { controller: albums })
    }
}
)";

} // namespace

class ScreensViewTest : public QObject
{
    Q_OBJECT

    ViewController m_root{QUrl(QStringLiteral("qrc:/Tunebox/MainViewController.qml"))};
    // Created in initTestCase with the test as parent, so it lives until QObject's destructor
    // runs.
    NavigationController *m_navigation = nullptr;
    SettingsController *m_settings = nullptr;
    AlbumViewController *m_albums = nullptr;
    // Passed to the albums controller as its main controller, so section-menu choices made in the
    // albums screen end up in `chosen`.
    RecordingMainScreen m_main;
    // Members are destroyed in reverse order of declaration, so the engine and its QML go before
    // m_main and m_root. The controllers parented to the test are deleted later still, by
    // ~QObject.
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QString m_shots;

    QQuickWindow *window()
    {
        // Returns null if loading produced no root object, because value(0) on an empty list gives
        // a default pointer.
        return qobject_cast<QQuickWindow *>(m_engine->rootObjects().value(0));
    }
    // Walks the drawn items (delegates and popups included), visible ones first.
    static void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &found)
    {
        // Recurses depth-first through childItems and collects every item with the name, whether
        // it is visible or not.
        if (item->objectName() == name)
            found << item;
        for (QQuickItem *child : item->childItems())
            collect(child, name, found);
    }
    QQuickItem *find(const QString &name)
    {
        // Prefers the first visible match in depth-first order. If none is visible it falls back
        // to the first match of any visibility, and it returns null when nothing has the name.
        QList<QQuickItem *> items;
        collect(window()->contentItem(), name, items);
        for (QQuickItem *item : items) {
            if (item->isVisible())
                return item;
        }
        return items.value(0);
    }
    // A popup (menu, dialog) by name; it is no item itself.
    QObject *popup(const QString &name)
    {
        // findChild searches the whole QObject tree under the root window, which reaches popups
        // that are not listed among childItems.
        return m_engine->rootObjects().value(0)->findChild<QObject *>(name);
    }
    bool opened(const QString &name)
    {
        QObject *p = popup(name);
        // Reads the `opened` property rather than `visible`, so a popup counts as open only once
        // its opening transition has finished.
        return p && p->property("opened").toBool();
    }
    bool closed(const QString &name)
    {
        QObject *p = popup(name);
        // A popup that cannot be found counts as neither opened nor closed, so waits on either
        // condition keep retrying until the timeout.
        return p && !p->property("visible").toBool();
    }
    void click(const QString &name)
    {
        QQuickItem *item = find(name);
        QVERIFY2(item, qPrintable(name));
        // Waits for full opacity as well as visibility, so a click is not sent while a fade-in is
        // still running and could land on nothing.
        QTRY_VERIFY2(item->isVisible() && item->opacity() == 1.0, qPrintable(name));
        QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf(item));
    }
    void shoot(const QString &name)
    {
        // The wait is a fixed 400 ms, not a condition, so a transition longer than that would show
        // in the picture half done.
        QTest::qWait(400); // let transitions settle; the picture is for people to look at
        const QImage image = window()->grabWindow();
        QVERIFY(!image.isNull());
        // For example, the settings screen at phone size under en_US is saved as
        // `settings_320x568_en_US.png`; the wide runs reuse the same name with a different size,
        // so neither overwrites the other.
        QVERIFY(image.save(QStringLiteral("%1/%2_%3x%4_%5.png")
                               .arg(m_shots, name)
                               .arg(window()->width())
                               .arg(window()->height())
                               .arg(QLocale::system().name())));
    }
    QQuickItem *accessory(const char *row)
    {
        QQuickItem *r = find(QStringLiteral("settingRow_") + QLatin1String(row));
        // findChild is recursive, so the `accessory` item may sit at any depth inside the row.
        return r ? r->findChild<QQuickItem *>(QStringLiteral("accessory")) : nullptr;
    }
    bool sheetUp()
    {
        QQuickItem *sheet = find(QStringLiteral("albumSheet"));
        // A y of exactly 0 means the sheet has finished sliding into place, not merely started to
        // appear.
        return sheet && sheet->y() == 0 && sheet->isVisible();
    }
    bool sheetDown()
    {
        QQuickItem *loader = find(QStringLiteral("albumsLoader"));
        // The first child of the loader is the page it loaded from `albums.viewSource`; when it is
        // hidden the sheet is considered dismissed.
        QQuickItem *page = loader ? loader->childItems().value(0) : nullptr;
        return page && !page->isVisible();
    }
    void addDownloads(int albumId, int count, int firstAid)
    {
        // Each aid from firstAid up to firstAid+count-1 gets a small file on disk, a cached audio
        // record, and an assignment to albumId. For example, firstAid 100 with count 3 covers aids
        // 100, 101 and 102.
        for (int aid = firstAid; aid < firstAid + count; ++aid) {
            QFile f(trackFilePath(5, aid));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("ID3");
            f.close();
            auto audio =
                std::make_shared<Audio>(aid, 5, QStringLiteral("A"), QStringLiteral("T"), 9);
            QVERIFY(CachedAudioLogic::instance().createCachedFromAudio(audio));
            CachedAudioLogic::instance().setAlbum(CachedAudioLogic::instance().findAudio(aid, 5),
                                                  albumId);
        }
    }
    void resize(int w, int h)
    {
        window()->resize(w, h);
        // The resize may be applied asynchronously, so this waits until the window reports the new
        // width before anything is measured or shot.
        QTRY_COMPARE(window()->width(), w);
    }

private slots:
    void initTestCase()
    {
        m_shots = QDir::currentPath() + QStringLiteral("/screenshots");
        QDir().mkpath(m_shots);
        // Translations are installed before the qtTrId title is read, so the root title comes out
        // in the run's locale.
        installTranslations();
        // A current user must exist before the settings screen reads its switches and before
        // AppDelegate can sign it out later.
        UserLogic::instance().createUserWithToken(QStringLiteral("token"), QStringLiteral("secret"),
                                                  77);
        UserLogic::instance().currentUser().setBool(QStringLiteral("vkbroadcast"), true);
        m_root.setTitle(qtTrId("ALL"));
        m_navigation = new NavigationController(&m_root, this);
        m_settings = new SettingsController(this);
        m_albums = new AlbumViewController(this);
        m_albums->setMainController(&m_main);

        m_engine = std::make_unique<QQmlApplicationEngine>();
        registerQmlTypes(*m_engine);
        // Both context properties must be set before loadData, because the host QML binds to `nav`
        // and `albums` while it is being created.
        m_engine->rootContext()->setContextProperty(QStringLiteral("nav"), m_navigation);
        m_engine->rootContext()->setContextProperty(QStringLiteral("albums"), m_albums);
        // Its URL places it beside the views, so that it sees them as they see each other.
        m_engine->loadData(kHost, QUrl(QStringLiteral("qrc:/Tunebox/ScreensTestHost.qml")));
        QVERIFY(window());
        // Nothing is drawn or grabbed until the window is exposed, so every later slot relies on
        // this wait.
        QVERIFY(QTest::qWaitForWindowExposed(window()));
    }

    void settingsSwitchByClick()
    {
        m_settings->update();
        m_navigation->pushViewController(m_settings, true);
        QTRY_VERIFY(accessory("SETTINGS_AUTOSAVE"));
        QQuickItem *autosave = accessory("SETTINGS_AUTOSAVE");
        // Positions are only read after the push transition ends and the stack is no longer busy;
        // during the slide the x coordinate would be offset.
        QTRY_VERIFY(!find(QStringLiteral("navigationStack"))->property("busy").toBool());
        // At the 320 px phone width the switch's left edge is expected at 320 - 10 - 40 = 270 in
        // scene coordinates.
        QCOMPARE(autosave->mapToScene({0, 0}).x(), 320 - 10 - 40.0);
        QVERIFY(!UserLogic::instance().autosave());
        QCOMPARE(autosave->property("source").toUrl().fileName(),
                 QStringLiteral("unchecked_white.svg"));

        QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf(autosave));
        QTRY_VERIFY(UserLogic::instance().autosave());
        QCOMPARE(autosave->property("source").toUrl().fileName(),
                 QStringLiteral("success_default.svg"));

        // A click on the row's text switches nothing; the keyboard does.
        QQuickItem *row = find(QStringLiteral("settingRow_SETTINGS_WIFI"));
        // Point (30, 30) inside the row falls on its label and not on its switch, so the setting
        // must stay unchanged.
        QTest::mouseClick(window(), Qt::LeftButton, {}, row->mapToScene({30, 30}).toPoint());
        QVERIFY(!UserLogic::instance().onlyWifi());
        // The row needs active focus before Space can reach it; each Space toggles onlyWifi, so
        // two presses return it to false.
        row->forceActiveFocus();
        QTest::keyClick(window(), Qt::Key_Space);
        QTRY_VERIFY(UserLogic::instance().onlyWifi());
        QTest::keyClick(window(), Qt::Key_Space);
        QTRY_VERIFY(!UserLogic::instance().onlyWifi());
        // Moves focus off the row before the screenshot is taken.
        window()->contentItem()->forceActiveFocus();
        shoot(QStringLiteral("settings"));
    }

    // A pressed bar button (and one under the pointer, where the platform shows hover) keeps
    // its white icon readable on the bar's colour: the corner of its square stays a blue, not
    // the style's opaque square.
    void barButtonPressedKeepsItsIcon()
    {
        m_settings->update();
        m_navigation->pushViewController(m_settings, true);
        QTRY_VERIFY(find(QStringLiteral("settingsBack")));
        QQuickItem *back = find(QStringLiteral("settingsBack"));
        QTRY_VERIFY(!find(QStringLiteral("navigationStack"))->property("busy").toBool());
        QTest::mousePress(window(), Qt::LeftButton, {}, centreOf(back));
        QTRY_VERIFY(back->property("down").toBool());
        QTest::qWait(50); // the next frame
        const QImage image = window()->grabWindow();
        // grabWindow returns the image in device pixels, so the scene point is scaled by the
        // image's pixel ratio before it is sampled.
        const QPoint corner = back->mapToScene({6, 6}).toPoint() * image.devicePixelRatio();
        const QColor seen = image.pixelColor(corner);
        shoot(QStringLiteral("settings-back-pressed"));
        // Let go away from the button: no click, the screen stays.
        QTest::mouseRelease(window(), Qt::LeftButton, {}, QPoint(160, 300));
        QVERIFY2(seen.blue() > seen.red() + 40,
                 qPrintable(QStringLiteral("corner of the pressed button: %1").arg(seen.name())));
    }

    // The footer's buttons stand 5 px below the top of their 53 px slots; the rows' text is
    // the bold 18 px text of every cell.
    void settingsFooterAndRowText()
    {
        QQuickItem *about = find(QStringLiteral("settingButton_SETTINGS_ABOUT"));
        QQuickItem *logout = find(QStringLiteral("settingButton_SETTINGS_LOGOUT"));
        QVERIFY(about && logout);
        QCOMPARE(about->parentItem(), logout->parentItem());
        // The logout button sits one 53 px slot below the about button, at 5 + 53 = 58, and the
        // two slots together make up the 106 px parent.
        QCOMPARE(about->y(), 5.0);
        QCOMPARE(logout->y(), 58.0);
        QCOMPARE(about->x(), 10.0);
        QCOMPARE(about->height(), 43.0);
        QCOMPARE(about->parentItem()->height(), 106.0);
        for (const char *key : {"SETTINGS_BROADCAST", "SETTINGS_AUTOSAVE", "SETTINGS_WIFI"}) {
            QQuickItem *row = find(QStringLiteral("settingRow_") + QLatin1String(key));
            QVERIFY2(row, key);
            QQuickItem *text = row->findChild<QQuickItem *>(QStringLiteral("settingText"));
            QVERIFY2(text, key);
            const QFont font = text->property("font").value<QFont>();
            QVERIFY2(font.bold(), key);
            QCOMPARE(font.pixelSize(), 18);
            QCOMPARE(text->property("color").value<QColor>().rgb(),
                     QColor::fromRgbF(0.266f, 0.266f, 0.266f).rgb());
        }
    }

    void settingsSignOutIsConfirmed()
    {
        QSignalSpy signedOut(&AppDelegate::instance(), &AppDelegate::signedOut);
        click(QStringLiteral("settingButton_SETTINGS_LOGOUT"));
        QTRY_VERIFY(opened(QStringLiteral("logoutDialog")));
        shoot(QStringLiteral("settings_logout"));
        click(QStringLiteral("logoutCancel"));
        QTRY_VERIFY(closed(QStringLiteral("logoutDialog")));
        // Delivers any queued events first, so a signedOut queued by the cancel would be counted
        // before the zero check.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(signedOut.count(), 0);

        click(QStringLiteral("settingButton_SETTINGS_LOGOUT"));
        QTRY_VERIFY(opened(QStringLiteral("logoutDialog")));
        click(QStringLiteral("logoutConfirm"));
        QTRY_COMPARE(signedOut.count(), 1);
    }

    void settingsWideAndBack()
    {
        resize(1024, 700);
        shoot(QStringLiteral("settings"));
        resize(320, 568);
        // At phone width the navigation bar's own back button is hidden and the screen supplies
        // `settingsBack` instead.
        QVERIFY(!find(QStringLiteral("backButton"))->isVisible()); // the screen's own instead
        click(QStringLiteral("settingsBack"));
        // Clicking back pops the settings screen, leaving only the root controller on the stack.
        QTRY_COMPARE(m_navigation->depth(), 1);
    }

    void albumsCreateThroughTheDialog()
    {
        // The list is reloaded before the sheet is presented, so the empty-state check reflects
        // the store as it currently is.
        m_albums->viewList()->reloadData();
        m_albums->present();
        QTRY_VERIFY(sheetUp());
        QVERIFY(find(QStringLiteral("albumsEmpty"))->isVisible());
        shoot(QStringLiteral("albums_empty"));

        // An empty name makes nothing.
        click(QStringLiteral("albumAdd"));
        QTRY_VERIFY(opened(QStringLiteral("albumNameDialog")));
        // Pressing create with an empty name closes the dialog, but the album count must stay at
        // zero.
        click(QStringLiteral("albumNameCreate"));
        QTRY_VERIFY(closed(QStringLiteral("albumNameDialog")));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(AlbumsLogic::instance().albumList().size(), 0);

        click(QStringLiteral("albumAdd"));
        QTRY_VERIFY(opened(QStringLiteral("albumNameDialog")));
        // Typing is only sent once the field has focus; keys sent earlier would reach some other
        // item.
        QTRY_VERIFY(find(QStringLiteral("albumNameField"))->hasActiveFocus());
        for (const char c : QByteArrayLiteral("Road trip"))
            QTest::keyClick(window(), c);
        shoot(QStringLiteral("albums_new"));
        // Return submits the dialog just as the create button does.
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE(m_albums->viewList()->rowCount(), 1);
        QCOMPARE(AlbumsLogic::instance().albumList().first()->title(), QStringLiteral("Road trip"));
    }

    void albumsDragShowsDelete()
    {
        for (const QString &name : {QStringLiteral("Дорога домой"), QStringLiteral("Evening"),
                                    QStringLiteral("A long name for an album of quiet songs")})
            QVERIFY(AlbumsLogic::instance().createAlbumWithName(name) >= 0);
        addDownloads(AlbumsLogic::instance().albumList().at(0)->album_id(), 3, 100);
        addDownloads(AlbumsLogic::instance().albumList().at(1)->album_id(), 12, 200);
        // The three new albums plus "Road trip" from the previous slot give four rows.
        QTRY_COMPARE(m_albums->viewList()->rowCount(), 4);
        QTRY_COMPARE(m_albums->viewList()->trackCountAt(1), 12);
        shoot(QStringLiteral("albums"));

        QQuickItem *row = find(QStringLiteral("albumRow_2"));
        QVERIFY(row);
        // The drag starts 220 px into the row and moves left in 10 px steps to 120 px, so the row
        // receives a gradual drag rather than a single jump.
        const QPoint start = row->mapToScene({220, 30}).toPoint();
        QTest::mousePress(window(), Qt::LeftButton, {}, start);
        for (int dx = 10; dx <= 120; dx += 10)
            QTest::mouseMove(window(), start - QPoint(dx, 0));
        QTest::mouseRelease(window(), Qt::LeftButton, {}, start - QPoint(120, 0));
        QTRY_COMPARE(m_albums->editingRow(), 2);
        QVERIFY(m_albums->isPresented()); // a drag chooses nothing
        shoot(QStringLiteral("albums_delete"));

        const QString doomed = m_albums->viewList()->albumAt(2)->title();
        click(QStringLiteral("albumDelete"));
        QTRY_COMPARE(m_albums->viewList()->rowCount(), 3);
        for (const AlbumPtr &a : AlbumsLogic::instance().albumList())
            QVERIFY(a->title() != doomed);
        // Deleting the album leaves its tracks cached: 3 + 12 = 15 cached records remain.
        QCOMPARE(CachedAudioLogic::instance().list()->size(), 15);
    }

    // The row menu's "Delete" only shows the row's delete button, as on the track list; the
    // button deletes. A second choice of the item hides the button again.
    void albumsMenuDeleteShowsTheButton()
    {
        const int before = m_albums->viewList()->rowCount();
        // Relies on the three rows left over from the drag slot.
        QVERIFY(before >= 2);
        auto chooseDeleteInMenu = [this](int row) {
            QQuickItem *item = find(QStringLiteral("albumRow_%1").arg(row));
            QVERIFY(item);
            // A right click on the row opens its context menu; the lambda then waits for that menu
            // to close after the choice is made.
            QTest::mouseClick(window(), Qt::RightButton, {}, centreOf(item));
            QTRY_VERIFY(find(QStringLiteral("albumDeleteMenuItem")));
            click(QStringLiteral("albumDeleteMenuItem"));
            QTRY_VERIFY(!find(QStringLiteral("albumDeleteMenuItem")));
        };
        chooseDeleteInMenu(1);
        QTRY_COMPARE(m_albums->editingRow(), 1);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(m_albums->viewList()->rowCount(), before);
        QCOMPARE(AlbumsLogic::instance().albumList().size(), before);
        QVERIFY(m_albums->isPresented());
        shoot(QStringLiteral("albums_menu_delete"));
        chooseDeleteInMenu(1);
        // Choosing Delete a second time on the same row clears editingRow back to -1.
        QTRY_COMPARE(m_albums->editingRow(), -1);

        chooseDeleteInMenu(1);
        QTRY_COMPARE(m_albums->editingRow(), 1);
        const QString doomed = m_albums->viewList()->albumAt(1)->title();
        click(QStringLiteral("albumDelete"));
        QTRY_COMPARE(m_albums->viewList()->rowCount(), before - 1);
        for (const AlbumPtr &a : AlbumsLogic::instance().albumList())
            QVERIFY(a->title() != doomed);
    }

    void albumsWide()
    {
        resize(1024, 700);
        shoot(QStringLiteral("albums"));
        // The section menu is opened wide and then shot again after shrinking to phone size, so it
        // is checked while still open at both widths.
        click(QStringLiteral("albumSectionMenu"));
        QTRY_VERIFY(opened(QStringLiteral("albumSectionList")));
        shoot(QStringLiteral("albums_menu"));
        resize(320, 568);
        shoot(QStringLiteral("albums_menu"));
        click(QStringLiteral("sectionMenuItem2"));
        // The delegate records the choice synchronously during the click, so no wait is needed
        // before this comparison.
        QCOMPARE(m_main.chosen, QList<int>{2});
        QTRY_VERIFY(closed(QStringLiteral("albumSectionList")));
    }

    void albumsChooseByClick()
    {
        QList<int> handled;
        // The handler captures a local by reference, so it has to fire before this slot returns.
        m_albums->setHandler([&handled](int albumId) { handled << albumId; });
        // The album id is read before the click, because choosing a row dismisses the sheet.
        const int expected = m_albums->viewList()->albumAt(1)->album_id();
        click(QStringLiteral("albumRow_1"));
        QCOMPARE(handled, QList<int>{expected});
        QVERIFY(!m_albums->isPresented());
        // isPresented turns false immediately, but the page is only hidden once the dismissal has
        // finished.
        QTRY_VERIFY(sheetDown());
    }
};

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // TUNEBOX_HOME is set before the application and the test object are created, pointing at a
    // temporary directory that QTemporaryDir deletes when main returns.
    qputenv("TUNEBOX_HOME", home.path().toUtf8());
    QGuiApplication app(argc, argv);
    ScreensViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screens_view.moc"
