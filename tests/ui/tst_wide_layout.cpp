// The window laid out for a desktop (from 700 px of width): the sidebar of sections, albums and
// settings, the albums and settings screens in the list's place, a change of layout while
// running, and the keyboard's Tab order. The whole application against the demo server, drawn
// offscreen, driven by clicks and keys sent one at a time with the event loop running between
// them. Run inside the region gate (ru_RU) and outside it (en_US); TUNEBOX_TEST_REGION_GATE=1
// or 0 forces the gate. With TUNEBOX_SCREENSHOTS set to a folder, the last case leaves there a
// picture of every screen at 320x568 and 1280x800, named after the locale.

#include "app/AppDelegate.h"
#include "app/Launcher.h"
#include "catalogue/AudioLogic.h"
#include "offline/AlbumsLogic.h"
#include "offline/CachedAudioLogic.h"
#include "offline/TrackFiles.h"
#include "playback/AudioPlayer.h"
#include "session/UserLogic.h"
#include "ui/AlbumViewController.h"
#include "ui/FullListTableView.h"
#include "ui/MainViewController.h"
#include "ui/NavigationController.h"
#include "ui/PlayerView.h"
#include "ui/SectionListModel.h"

#include "demoserver/DemoServer.h"

#include "../e2e/E2eSupport.h"
#include "QuickItems.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace tunebox;

namespace {
const QSize kWide(1280, 800);
const QSize kNarrow(320, 568);
} // namespace

class WideLayoutTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<demo::DemoServer> m_server;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    bool m_gateOpen = false;

    MainViewController *main()
    {
        return qobject_cast<MainViewController *>(
            AppDelegate::instance().returnOrCreateMainViewController());
    }
    FullListTableView *list() { return main()->fullList(); }
    NavigationController *navigation() { return AppDelegate::instance().navigationController(); }
    QQuickWindow *window()
    {
        return qobject_cast<QQuickWindow *>(m_engine->rootObjects().value(0));
    }
    QQuickItem *find(const QString &name)
    {
        return testsupport::findItem(window()->contentItem(), name);
    }
    static bool within(QQuickItem *item, QQuickItem *ancestor)
    {
        for (QQuickItem *p = item; p; p = p->parentItem()) {
            if (p == ancestor) {
                return true;
            }
        }
        return false;
    }
    void clickItem(QQuickItem *item, Qt::MouseButton button = Qt::LeftButton)
    {
        QVERIFY(item);
        QTest::mouseClick(window(), button, {}, testsupport::centreOf(item));
    }
    void typeKey(Qt::Key key, const QString &text = {}, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::sendKeyEvent(QTest::Click, window(), key, text, modifiers);
        QTest::qWait(120);
    }
    void resize(QSize size)
    {
        window()->resize(size);
        QTRY_COMPARE(window()->size(), size);
        QTRY_COMPARE(window()->property("wide").toBool(), size.width() >= 700);
    }
    QQuickItem *sidebar() { return find(QStringLiteral("sidebar")); }
    SectionListModel *sections() { return main()->sections(); }
    QQuickItem *entry(int row) { return find(QStringLiteral("sidebarEntry%1").arg(row)); }
    // The entries drawn with the chosen entry's mark.
    QList<int> markedEntries()
    {
        QList<int> rows;
        for (int row = 0; row < sections()->count(); ++row) {
            QQuickItem *item = entry(row);
            QQuickItem *mark =
                item ? testsupport::findItem(item, QStringLiteral("sidebarCurrentMark")) : nullptr;
            if (mark && mark->isVisible()) {
                rows << row;
            }
        }
        return rows;
    }
    // The stack's area: right of the sidebar, below the bar, above the player bar.
    bool inListPlace(QQuickItem *item)
    {
        QQuickItem *bar = find(QStringLiteral("navigationBar"));
        if (!item || !bar || !sidebar()) {
            return false;
        }
        const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return r.left() >= sidebar()->width() - 0.5 && r.top() >= bar->height() - 0.5 &&
               r.right() <= window()->width() + 0.5;
    }
    bool stackSettled()
    {
        QQuickItem *stack = find(QStringLiteral("navigationStack"));
        return stack && !stack->property("busy").toBool();
    }
    QString focusName()
    {
        QQuickItem *item = window()->activeFocusItem();
        return item ? item->objectName() + QLatin1Char(' ') + QDebug::toString(item)
                    : QStringLiteral("<none>");
    }
    void focusNothing()
    {
        for (int i = 0; i < 10 && window()->activeFocusItem() &&
                        window()->activeFocusItem() != window()->contentItem();
             ++i) {
            window()->activeFocusItem()->setFocus(false);
        }
    }
    void backToAll()
    {
        if (navigation()->depth() > 1) {
            navigation()->popViewControllerAnimated(false);
        }
        QTRY_VERIFY(stackSettled());
        main()->chooseSection(MainViewController::SectionAll);
        QTRY_VERIFY(!main()->albums() || !main()->albums()->isPresented());
        QTRY_VERIFY(list()->count() >= 30);
    }
    // A download of the own list's row, as the queue leaves one (a file and its record).
    AudioPtr storeDownload(int row)
    {
        const AudioPtr audio = AudioLogic::instance().list()->at(row);
        QFile file(trackFilePath(audio->owner_id(), audio->aid()));
        if (!QDir().mkpath(QFileInfo(file).path()) || !file.open(QIODevice::WriteOnly)) {
            return nullptr;
        }
        file.write("ID3");
        file.close();
        if (!CachedAudioLogic::instance().createCachedFromAudio(audio)) {
            return nullptr;
        }
        return CachedAudioLogic::instance().findAudio(audio->aid(), audio->owner_id());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("TUNEBOX_HOME", m_home.path().toUtf8());
        demo::DemoOptions options;
        options.maxDurationSeconds = 40;
        m_server = testsupport::startSignedInDemo(options);
        QVERIFY(m_server);
        const QByteArray forced = qgetenv("TUNEBOX_TEST_REGION_GATE");
        if (!forced.isEmpty()) {
            MainViewController::setRegionGateForTesting(forced == "1" ? 1 : 0);
        }
        m_engine = std::make_unique<QQmlApplicationEngine>();
        QVERIFY(launchShell(*m_engine));
        QVERIFY(window());
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        QTRY_VERIFY_WITH_TIMEOUT(list()->count() >= 30, 20000);
        m_gateOpen = main()->settingsButtonShown();
        // Signed in with no downloads: the own tracks.
        QCOMPARE(main()->section(), int(MainViewController::SectionAll));
        resize(kWide);
        QTRY_VERIFY(sidebar());
    }

    // The sidebar lists what the section menu offers (two sections outside the gate, four
    // inside) and, inside, the settings entry; the bar has the plain title, no drop-down and
    // no settings button; narrow, the phone's layout comes back whole.
    void theSidebarOffersTheGatedSections()
    {
        QStringList texts;
        QList<int> kinds;
        for (int row = 0; row < sections()->count(); ++row) {
            QTRY_VERIFY2(entry(row) || row == sections()->rowOfSettings(),
                         qPrintable(QString::number(row)));
            texts << sections()->get(row).value(QStringLiteral("text")).toString();
            kinds << sections()->get(row).value(QStringLiteral("kind")).toInt();
        }
        QStringList expected{qtTrId("ALL"), qtTrId("RECOMMENDS")};
        QList<int> expectedKinds{SectionListModel::SectionEntry, SectionListModel::SectionEntry};
        if (m_gateOpen) {
            expected = QStringList{qtTrId("ALL"), qtTrId("DOWNLOADS"), qtTrId("RECOMMENDS"),
                                   qtTrId("ALBUMS"), qtTrId("SETTINGS")};
            expectedKinds = {0, 0, 0, 0, SectionListModel::SettingsEntry};
        }
        QCOMPARE(texts, expected);
        QCOMPARE(kinds, expectedKinds);
        QCOMPARE(main()->menuItems(), expected.mid(0, m_gateOpen ? 4 : 2));
        // The settings entry at the sidebar's foot.
        if (m_gateOpen) {
            QQuickItem *settings = entry(sections()->rowOfSettings());
            QVERIFY(settings);
            QVERIFY(settings->mapToScene({0, settings->height()}).y() > window()->height() - 20);
        }
        QCOMPARE(markedEntries(), QList<int>{sections()->rowOfSection(0)});
        QVERIFY(!find(QStringLiteral("sectionMenu")));
        QVERIFY(!find(QStringLiteral("settingsButton")));
        QQuickItem *title = find(QStringLiteral("navigationTitle"));
        QVERIFY(title);
        QCOMPARE(title->property("text").toString(), qtTrId("ALL"));
        QVERIFY(title->mapToScene({0, 0}).x() > sidebar()->width());
        QVERIFY(inListPlace(find(QStringLiteral("trackList"))));

        resize(kNarrow);
        QTRY_VERIFY(!sidebar());
        QVERIFY(find(QStringLiteral("sectionMenu")));
        QCOMPARE(bool(find(QStringLiteral("settingsButton"))), m_gateOpen);
        QTRY_COMPARE(qRound(find(QStringLiteral("trackRow0"))->width()), kNarrow.width());
        QCOMPARE(find(QStringLiteral("trackList"))->mapToScene({0, 0}).x(), 0.0);
        resize(kWide);
        QTRY_VERIFY(sidebar());
    }

    // A click on a section's entry chooses it as the menu does; the entry is marked.
    void choosingASectionFromTheSidebar()
    {
        QList<int> order{MainViewController::SectionRecommends, MainViewController::SectionAll};
        if (m_gateOpen) {
            order.prepend(MainViewController::SectionDownloads);
        }
        for (const int section : order) {
            const int row = sections()->rowOfSection(section);
            QVERIFY(row >= 0);
            clickItem(entry(row));
            QTRY_COMPARE(main()->section(), section);
            QCOMPARE(main()->title(), sections()->get(row).value(QStringLiteral("text")));
            QTRY_COMPARE(markedEntries(), QList<int>{row});
            QTRY_COMPARE(find(QStringLiteral("navigationTitle"))->property("text").toString(),
                         main()->title());
        }
        QTRY_VERIFY(list()->count() >= 30);
    }

    // Inside the gate: the albums under "Albums"; an album's entry shows its tracks; the albums
    // screen stands in the list's place with a back button in the bar.
    void albumsInTheSidebarAndInTheListsPlace()
    {
        if (!m_gateOpen) {
            QSKIP("no albums section outside the region gate");
        }
        const AudioPtr stored = storeDownload(1);
        QVERIFY(stored);
        const int first = AlbumsLogic::instance().createAlbumWithName(QStringLiteral("Evening"));
        const int second = AlbumsLogic::instance().createAlbumWithName(QStringLiteral("Дорога"));
        QVERIFY(first >= 0 && second > first);
        CachedAudioLogic::instance().setAlbum(stored, second);
        // Listed right under "Albums", oldest first.
        const int albumsRow = sections()->rowOfSection(MainViewController::SectionAlbum);
        QTRY_COMPARE(sections()->rowOfAlbum(first), albumsRow + 1);
        QCOMPARE(sections()->rowOfAlbum(second), albumsRow + 2);
        QTRY_VERIFY(entry(albumsRow + 2));
        QCOMPARE(entry(albumsRow + 2)->property("label").toString(), QStringLiteral("Дорога"));

        // An album's entry: its tracks under its title.
        clickItem(entry(albumsRow + 2));
        QTRY_COMPARE(main()->section(), int(MainViewController::SectionAlbum));
        QCOMPARE(main()->shownAlbumId(), second);
        QCOMPARE(main()->title(), QStringLiteral("Дорога"));
        QTRY_COMPARE(list()->count(), 1);
        QCOMPARE(list()->findAudioByRow(0)->key(), stored->key());
        QVERIFY(!main()->albums() || !main()->albums()->isPresented());
        QTRY_COMPARE(markedEntries(), QList<int>{albumsRow + 2});

        // "Albums": the albums screen beside the sidebar, under the bar, its toolbar gone.
        clickItem(entry(albumsRow));
        QTRY_VERIFY(main()->albums() && main()->albums()->isPresented());
        QTRY_VERIFY(find(QStringLiteral("albumSheet")) &&
                    find(QStringLiteral("albumSheet"))->y() == 0.0);
        QVERIFY(inListPlace(find(QStringLiteral("albumSheet"))));
        QVERIFY(!find(QStringLiteral("albumToolbar")));
        QVERIFY(inListPlace(find(QStringLiteral("albumRow_0"))));
        QVERIFY(sidebar()->isVisible());
        QTRY_COMPARE(markedEntries(), QList<int>{albumsRow});
        QVERIFY(find(QStringLiteral("albumsBack")));
        QVERIFY(find(QStringLiteral("albumsBack"))->mapToScene({0, 0}).x() >= sidebar()->width());
        QCOMPARE(find(QStringLiteral("albumsTitle"))->property("text").toString(),
                 qtTrId("ALBUMS"));
        // The bar's add button asks for a name.
        clickItem(find(QStringLiteral("albumAddBar")));
        QTRY_VERIFY(find(QStringLiteral("albumNameField")) &&
                    find(QStringLiteral("albumNameField"))->hasActiveFocus());
        typeKey(Qt::Key_Escape);
        QTRY_VERIFY(!find(QStringLiteral("albumNameField")));
        // Back: the album shown before.
        clickItem(find(QStringLiteral("albumsBack")));
        QTRY_VERIFY(!main()->albums()->isPresented());
        QCOMPARE(main()->section(), int(MainViewController::SectionAlbum));
        QCOMPARE(main()->shownAlbumId(), second);
        QCOMPARE(main()->title(), QStringLiteral("Дорога"));
        QTRY_COMPARE(list()->count(), 1);

        // From another section, back goes to it; an album chosen on the screen is shown.
        clickItem(entry(sections()->rowOfSection(MainViewController::SectionRecommends)));
        QTRY_COMPARE(main()->section(), int(MainViewController::SectionRecommends));
        clickItem(entry(albumsRow));
        QTRY_VERIFY(main()->albums()->isPresented());
        QTRY_VERIFY(find(QStringLiteral("albumsBack")));
        clickItem(find(QStringLiteral("albumsBack")));
        QTRY_VERIFY(!main()->albums()->isPresented());
        QCOMPARE(main()->section(), int(MainViewController::SectionRecommends));
        QCOMPARE(main()->title(), qtTrId("RECOMMENDS"));
        clickItem(entry(albumsRow));
        QTRY_VERIFY(main()->albums()->isPresented());
        QTRY_VERIFY(find(QStringLiteral("albumRow_1")) &&
                    find(QStringLiteral("albumSheet"))->y() == 0.0);
        clickItem(find(QStringLiteral("albumRow_1")));
        QTRY_VERIFY(!main()->albums()->isPresented());
        QCOMPARE(main()->shownAlbumId(), second);
        QTRY_COMPARE(markedEntries(), QList<int>{albumsRow + 2});
        backToAll();
    }

    // Inside the gate: settings in the list's place, the sidebar beside it; its back button,
    // and a section chosen from the sidebar, go back to the list.
    void settingsInTheListsPlace()
    {
        if (!m_gateOpen) {
            QVERIFY(sections()->rowOfSettings() < 0);
            QSKIP("no settings entry outside the region gate");
        }
        const int settingsRow = sections()->rowOfSettings();
        for (const bool bySidebar : {false, true}) {
            clickItem(entry(settingsRow));
            QTRY_COMPARE(navigation()->depth(), 2);
            QTRY_VERIFY(stackSettled());
            QTRY_VERIFY(find(QStringLiteral("settingRow_SETTINGS_AUTOSAVE")));
            QVERIFY(inListPlace(find(QStringLiteral("settingRow_SETTINGS_AUTOSAVE"))));
            QVERIFY(sidebar() && sidebar()->isVisible());
            QTRY_COMPARE(markedEntries(), QList<int>{settingsRow});
            QQuickItem *back = find(QStringLiteral("settingsBack"));
            QVERIFY(back);
            QVERIFY(back->mapToScene({0, 0}).x() >= sidebar()->width());
            // Space on a focused switch switches it; with nothing focused it plays and pauses
            // (the player bar stays in sight beside the settings).
            QQuickItem *wifi = find(QStringLiteral("settingRow_SETTINGS_WIFI"));
            QVERIFY(wifi);
            wifi->forceActiveFocus(Qt::TabFocusReason);
            const bool playing = main()->player()->isPlay();
            const bool onlyWifi = UserLogic::instance().onlyWifi();
            for (const bool after : {!onlyWifi, onlyWifi}) {
                typeKey(Qt::Key_Space, QStringLiteral(" "));
                QTRY_COMPARE(UserLogic::instance().onlyWifi(), after);
            }
            QCOMPARE(main()->player()->isPlay(), playing);
            if (bySidebar) {
                clickItem(entry(sections()->rowOfSection(MainViewController::SectionDownloads)));
                QTRY_COMPARE(navigation()->depth(), 1);
                QTRY_COMPARE(main()->section(), int(MainViewController::SectionDownloads));
            } else {
                clickItem(back);
                QTRY_COMPARE(navigation()->depth(), 1);
                QCOMPARE(main()->section(), int(MainViewController::SectionAll));
            }
            QTRY_VERIFY(stackSettled());
        }
        backToAll();
    }

    // A person resizing the window across the threshold: the section, the selected and the
    // playing row, the scroll position and the search text stay; menus close; an open albums
    // or settings screen and a dialog with its typed text stay.
    void resizingAcrossTheThresholdKeepsTheState()
    {
        backToAll();
        // The letter most rows have: a search that leaves enough rows to scroll.
        QHash<QChar, int> rowsWith;
        for (int row = 0; row < list()->count(); ++row) {
            const AudioPtr audio = list()->findAudioByRow(row);
            const QString text = (audio->artist() + audio->title()).toLower();
            for (const QChar c : QSet<QChar>(text.begin(), text.end())) {
                if (c.isLetter()) {
                    ++rowsWith[c];
                }
            }
        }
        QChar common;
        for (auto it = rowsWith.cbegin(); it != rowsWith.cend(); ++it) {
            if (common.isNull() || it.value() > rowsWith.value(common)) {
                common = it.key();
            }
        }
        const QString search(common);
        list()->setSearchText(search);
        QTRY_VERIFY(list()->count() >= 20);
        QQuickItem *trackList = find(QStringLiteral("trackList"));
        QVERIFY(trackList);
        QTRY_VERIFY(find(QStringLiteral("trackRow2")));
        clickItem(find(QStringLiteral("trackRow2")));
        const AudioPtr chosen = list()->findAudioByRow(2);
        QTRY_VERIFY_WITH_TIMEOUT(
            main()->player()->audio() && main()->player()->audio()->key() == chosen->key(), 20000);
        QTRY_COMPARE(list()->selectedRow(), 2);
        QTRY_VERIFY(find(QStringLiteral("playerBar")));
        // Scrolled once the list has made room for the panel (as it does in both layouts).
        QTRY_COMPARE(trackList->property("topMargin").toReal(),
                     qreal(main()->playerView()->panelHeight()));
        const qreal scrolled = trackList->property("originY").toReal() + 5 * 60 + 17;
        trackList->setProperty("contentY", scrolled);
        auto keptState = [&](const char *where) {
            QCOMPARE(main()->section(), int(MainViewController::SectionAll));
            QCOMPARE(list()->searchText(), search);
            QTRY_COMPARE(find(QStringLiteral("searchField"))->property("text").toString(), search);
            QCOMPARE(list()->selectedRow(), 2);
            QCOMPARE(main()->player()->audio()->key(), chosen->key());
            QTRY_VERIFY2(qAbs(trackList->property("contentY").toReal() - scrolled) < 0.5,
                         qPrintable(QStringLiteral("%1: %2 instead of %3")
                                        .arg(QLatin1String(where))
                                        .arg(trackList->property("contentY").toReal())
                                        .arg(scrolled)));
        };
        for (const QSize size : {kNarrow, kWide, kNarrow, kWide}) {
            resize(size);
            keptState(size == kWide ? "wide" : "narrow");
            // Wide: the player bar below the list, the panel gone; narrow the other way round.
            const bool wide = size == kWide;
            QTRY_COMPARE(bool(find(QStringLiteral("playerBar"))), wide);
            QTRY_COMPARE(bool(find(QStringLiteral("playerView"))), !wide);
            if (wide) {
                QQuickItem *bar = find(QStringLiteral("playerBar"));
                QTRY_COMPARE(bar->mapToScene({0, bar->height()}).y(), qreal(window()->height()));
                QVERIFY(trackList->mapToScene({0, trackList->height()}).y() <=
                        bar->mapToScene({0, 0}).y() + 0.5);
            }
        }

        // The row menu closes.
        for (const QSize size : {kNarrow, kWide}) {
            QTRY_VERIFY(find(QStringLiteral("trackRow6")));
            clickItem(find(QStringLiteral("trackRow6")), Qt::RightButton);
            QObject *rowMenu = testsupport::findPopup(window(), QStringLiteral("rowMenu"));
            QTRY_VERIFY(rowMenu && rowMenu->property("opened").toBool());
            resize(size);
            QTRY_VERIFY(!rowMenu->property("visible").toBool());
            keptState("after the row menu");
        }
        list()->setSearchText(QString());
        QTRY_VERIFY(list()->count() >= 30);
        // The section menu (narrow) closes on widening.
        resize(kNarrow);
        QTRY_VERIFY(stackSettled() && find(QStringLiteral("sectionMenu")) &&
                    find(QStringLiteral("sectionMenu"))->width() > 0);
        clickItem(find(QStringLiteral("sectionMenu")));
        QObject *sectionPopup =
            testsupport::findPopup(window(), QStringLiteral("sectionMenuPopup"));
        QTRY_VERIFY(sectionPopup && sectionPopup->property("opened").toBool());
        resize(kWide);
        QTRY_VERIFY(!testsupport::findPopup(window(), QStringLiteral("sectionMenuPopup")) ||
                    !testsupport::findPopup(window(), QStringLiteral("sectionMenuPopup"))
                         ->property("visible")
                         .toBool());
        QCOMPARE(main()->section(), int(MainViewController::SectionAll));

        if (!m_gateOpen) {
            return;
        }
        // The albums screen with a half-typed name, across both changes.
        clickItem(entry(sections()->rowOfSection(MainViewController::SectionAlbum)));
        QTRY_VERIFY(main()->albums()->isPresented());
        QTRY_VERIFY(find(QStringLiteral("albumAddBar")));
        clickItem(find(QStringLiteral("albumAddBar")));
        QTRY_VERIFY(find(QStringLiteral("albumNameField")) &&
                    find(QStringLiteral("albumNameField"))->hasActiveFocus());
        for (const QChar c : QStringLiteral("Trip")) {
            typeKey(Qt::Key_unknown, QString(c));
        }
        for (const QSize size : {kNarrow, kWide}) {
            resize(size);
            QVERIFY(main()->albums()->isPresented());
            QObject *dialog = testsupport::findPopup(window(), QStringLiteral("albumNameDialog"));
            QTRY_VERIFY(dialog && dialog->property("opened").toBool());
            QCOMPARE(find(QStringLiteral("albumNameField"))->property("text").toString(),
                     QStringLiteral("Trip"));
            QTRY_COMPARE(find(QStringLiteral("albumSheet"))->y(), 0.0);
            QCOMPARE(inListPlace(find(QStringLiteral("albumSheet"))), size == kWide);
            QCOMPARE(bool(find(QStringLiteral("albumToolbar"))), size == kNarrow);
        }
        typeKey(Qt::Key_Escape);
        QTRY_VERIFY(!find(QStringLiteral("albumNameField")));
        clickItem(find(QStringLiteral("albumsBack")));
        QTRY_VERIFY(!main()->albums()->isPresented());
        QCOMPARE(main()->section(), int(MainViewController::SectionAll));

        // The settings screen, across both changes.
        clickItem(entry(sections()->rowOfSettings()));
        QTRY_COMPARE(navigation()->depth(), 2);
        for (const QSize size : {kNarrow, kWide}) {
            resize(size);
            QTRY_VERIFY(stackSettled());
            QCOMPARE(navigation()->depth(), 2);
            QTRY_VERIFY(find(QStringLiteral("settingRow_SETTINGS_AUTOSAVE")));
            QCOMPARE(inListPlace(find(QStringLiteral("settingRow_SETTINGS_AUTOSAVE"))),
                     size == kWide);
        }
        clickItem(find(QStringLiteral("settingsBack")));
        QTRY_COMPARE(navigation()->depth(), 1);
        QTRY_VERIFY(stackSettled());
    }

    // Tab: the search field, the list, the sidebar, the player bar (then the bar's buttons),
    // round to the search field; in the sidebar Up and Down move its ring, Enter and Space
    // choose; Space elsewhere plays and pauses, Ctrl+F goes to the search field.
    void theKeyboardInTheWideLayout()
    {
        resize(kWide);
        backToAll();
        QVERIFY(find(QStringLiteral("playerBar")));
        focusNothing();
        typeKey(Qt::Key_F, {}, Qt::ControlModifier);
        QQuickItem *field = find(QStringLiteral("searchField"));
        QTRY_VERIFY2(field && field->hasActiveFocus(), qPrintable(focusName()));
        QQuickItem *trackList = find(QStringLiteral("trackList"));
        QQuickItem *bar = find(QStringLiteral("playerBar"));
        QList<QQuickItem *> stops;
        for (int i = 0; i < 12; ++i) {
            typeKey(Qt::Key_Tab);
            QQuickItem *focused = window()->activeFocusItem();
            if (focused == field) {
                break;
            }
            stops << focused;
        }
        QVERIFY2(window()->activeFocusItem() == field, qPrintable(QDebug::toString(stops)));
        QVERIFY2(stops.size() >= 3, qPrintable(QDebug::toString(stops)));
        QCOMPARE(stops.at(0), trackList);
        QCOMPARE(stops.at(1), sidebar());
        QVERIFY2(within(stops.at(2), bar), qPrintable(QDebug::toString(stops)));
        // Shift+Tab: the same stops the other way round.
        QList<QQuickItem *> back;
        for (int i = 0; i < 12; ++i) {
            typeKey(Qt::Key_Backtab, {}, Qt::ShiftModifier);
            QQuickItem *focused = window()->activeFocusItem();
            if (focused == field) {
                break;
            }
            back.prepend(focused);
        }
        QVERIFY2(back == stops, qPrintable(QDebug::toString(back) + QStringLiteral(" instead of ") +
                                           QDebug::toString(stops)));

        // Into the sidebar: its ring on the chosen entry, then moved by Down.
        typeKey(Qt::Key_Tab);
        typeKey(Qt::Key_Tab);
        QTRY_VERIFY(sidebar()->hasActiveFocus());
        const int allRow = sections()->rowOfSection(MainViewController::SectionAll);
        QCOMPARE(sidebar()->property("keyRow").toInt(), allRow);
        auto ringOn = [this](int row) {
            QQuickItem *ring =
                entry(row) ? testsupport::findItem(entry(row), QStringLiteral("sidebarKeyRing"))
                           : nullptr;
            return ring && ring->isVisible();
        };
        QVERIFY(ringOn(allRow));
        const int recommends = sections()->rowOfSection(MainViewController::SectionRecommends);
        while (sidebar()->property("keyRow").toInt() < recommends) {
            typeKey(Qt::Key_Down);
        }
        QVERIFY(ringOn(recommends));
        QVERIFY(!ringOn(allRow));
        QCOMPARE(main()->section(), int(MainViewController::SectionAll));
        const bool playing = main()->player()->isPlay();
        typeKey(Qt::Key_Return);
        QTRY_COMPARE(main()->section(), int(MainViewController::SectionRecommends));
        QTRY_COMPARE(markedEntries(), QList<int>{recommends});
        while (sidebar()->property("keyRow").toInt() > allRow) {
            typeKey(Qt::Key_Up);
        }
        typeKey(Qt::Key_Space, QStringLiteral(" "));
        QTRY_COMPARE(main()->section(), int(MainViewController::SectionAll));
        QCOMPARE(main()->player()->isPlay(), playing); // Space chose; it did not pause
        QVERIFY(sidebar()->hasActiveFocus());

        // Space with nothing that takes it: play and pause.
        focusNothing();
        for (const bool after : {!playing, playing}) {
            typeKey(Qt::Key_Space, QStringLiteral(" "));
            QTRY_COMPARE(main()->player()->isPlay(), after);
        }
        // The player's keys work without the panel: Ctrl+Right is the next track.
        const QString before = main()->player()->audio()->key();
        typeKey(Qt::Key_Right, {}, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(
            main()->player()->audio() && main()->player()->audio()->key() != before, 20000);
        typeKey(Qt::Key_F, {}, Qt::ControlModifier);
        QTRY_VERIFY(field->hasActiveFocus());
        typeKey(Qt::Key_Escape);
        focusNothing();
    }

    // Pictures of every screen at both sizes, for people to look at.
    void screenshots()
    {
        const QString folder = qEnvironmentVariable("TUNEBOX_SCREENSHOTS");
        if (folder.isEmpty()) {
            QSKIP("TUNEBOX_SCREENSHOTS is not set");
        }
        QDir().mkpath(folder);
        backToAll();
        const QString locale = QLocale::system().name();
        auto shoot = [&](const QString &name) {
            QTest::qWait(500);
            QTRY_VERIFY(stackSettled());
            const QImage image = window()->grabWindow();
            QVERIFY(!image.isNull());
            QVERIFY(image.save(QStringLiteral("%1/%2-%3x%4-%5.png")
                                   .arg(folder, name)
                                   .arg(window()->width())
                                   .arg(window()->height())
                                   .arg(locale)));
        };
        for (const QSize size : {kNarrow, kWide}) {
            resize(size);
            list()->scrollToTop();
            shoot(QStringLiteral("main"));
            if (size == kWide) {
                // The keyboard in the sidebar: its ring on the entry after the chosen one.
                sidebar()->forceActiveFocus(Qt::TabFocusReason);
                typeKey(Qt::Key_Down);
                shoot(QStringLiteral("main-sidebar-keyboard"));
                focusNothing();
            }
            if (!m_gateOpen) {
                continue;
            }
            main()->chooseSection(MainViewController::SectionAlbum);
            QTRY_VERIFY(main()->albums()->isPresented());
            QTRY_VERIFY(find(QStringLiteral("albumSheet")) &&
                        find(QStringLiteral("albumSheet"))->y() == 0.0);
            shoot(QStringLiteral("albums"));
            if (size == kWide) {
                clickItem(find(QStringLiteral("albumsBack")));
            } else {
                main()->chooseSection(MainViewController::SectionAll);
            }
            QTRY_VERIFY(!main()->albums()->isPresented());
            QTRY_VERIFY(!find(QStringLiteral("albumSheet")));
            main()->openSettings();
            QTRY_COMPARE(navigation()->depth(), 2);
            shoot(QStringLiteral("settings"));
            navigation()->popViewControllerAnimated(false);
            QTRY_COMPARE(navigation()->depth(), 1);
        }
    }
};

int main(int argc, char *argv[])
{
    prepareWebEngine();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tunebox")); // as the program
    WideLayoutTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wide_layout.moc"
