#pragma once

#include "ui/SectionListModel.h"
#include "ui/ViewController.h"

#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace tunebox {

class AlbumListModel;
class AlbumsLogic;

class SectionMenuDelegate;

// The albums screen, presented over the main screen to choose a local album: the chosen
// album's identifier goes to the handler the main screen gave, and the screen closes. On it
// the user also makes albums (a name prompt), deletes them (a delete button that a horizontal
// drag over a row shows, or the row's context menu), and switches section through its own
// section menu, which reports to the main screen.
//
// The main screen keeps one instance and, before each presentation:
//   albums->setMainController(this);
//   albums->setHandler([](int albumId) { ... });
//   albums->viewList()->reloadData();
//   albums->present();
// Its QML (AlbumViewController.qml, a page over the whole window) slides up while presented
// and down when dismissed. Main thread only.
class AlbumViewController : public tunebox::ViewController
{
    Q_OBJECT
    QML_NAMED_ELEMENT(AlbumScreenController)
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(bool presented READ isPresented NOTIFY presentedChanged)
    Q_PROPERTY(tunebox::AlbumListModel *viewList READ viewList CONSTANT)
    Q_PROPERTY(int editingRow READ editingRow NOTIFY editingRowChanged)
    Q_PROPERTY(QStringList menuItems READ menuItems CONSTANT)
    Q_PROPERTY(int menuSelectedIndex READ menuSelectedIndex CONSTANT)
    Q_PROPERTY(tunebox::SectionListModel *sections READ sections CONSTANT)

public:
    using Handler = std::function<void(int albumId)>;

    explicit AlbumViewController(QObject *parent = nullptr); // over AlbumsLogic::instance()
    explicit AlbumViewController(AlbumsLogic &logic, QObject *parent = nullptr);

    AlbumsLogic &logic() const { return m_logic; }
    AlbumListModel *viewList() const { return m_viewList; }
    SectionMenuDelegate *controller() const { return m_controller; }
    void setMainController(SectionMenuDelegate *controller) { m_controller = controller; }
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    bool isPresented() const { return m_presented; }
    // Slides the screen up (the main screen's modal presentation) / down, animated.
    Q_INVOKABLE void present();
    Q_INVOKABLE void dismiss();

    // The row showing the delete button, -1 for none.
    int editingRow() const { return m_editingRow; }
    // The section menu: the texts of the four sections, and this screen's own ("ALBUMS").
    QStringList menuItems() const;
    int menuSelectedIndex() const { return 3; }
    // The same texts as the entries the section menu draws.
    SectionListModel *sections() const { return m_sections; }

    // The add button: asks for a name (namePromptRequested).
    Q_INVOKABLE void add();
    // The name prompt's answer: button 1 ("CREATE") with a name makes the album; button 0
    // ("CANCEL"), or a name of only blanks, makes nothing. Returns the new album's identifier,
    // or -1 when none was made.
    Q_INVOKABLE int alertView(int buttonIndex, const QString &text);
    // A row chosen: the screen closes and the handler gets the album's identifier, once.
    Q_INVOKABLE void didSelectRow(int row);
    // A horizontal drag over a row: shows the delete button there, or hides it when it is
    // already there; at most one row shows it.
    Q_INVOKABLE void showOrHideDelete(int row);
    // The delete button or the context menu: deletes the album shown at that row. Its tracks
    // stay downloaded.
    Q_INVOKABLE void commitEditingStyle(int row);
    // The section menu's choice, for the main screen.
    Q_INVOKABLE void menuDidSelectItem(int position);

signals:
    void presentedChanged();
    void editingRowChanged();
    void namePromptRequested();

private:
    void setPresented(bool presented);
    void setEditingRow(int row);

    AlbumsLogic &m_logic;
    AlbumListModel *m_viewList;
    SectionListModel *m_sections;
    SectionMenuDelegate *m_controller = nullptr;
    Handler m_handler;
    bool m_presented = false;
    int m_editingRow = -1;
};

} // namespace tunebox
