#include "ui/AlbumViewController.h"

#include "offline/AlbumsLogic.h"
#include "ui/AlbumListModel.h"
#include "ui/SectionListModel.h"
#include "ui/SectionMenuDelegate.h"

#include <QtDebug>

namespace tunebox {

AlbumViewController::AlbumViewController(QObject *parent)
    : AlbumViewController(AlbumsLogic::instance(), parent)
{}

AlbumViewController::AlbumViewController(AlbumsLogic &logic, QObject *parent)
    : ViewController(QUrl(QStringLiteral("qrc:/Tunebox/AlbumViewController.qml")), parent),
      m_logic(logic), m_viewList(new AlbumListModel(logic, this)),
      m_sections(new SectionListModel(this))
{
    setTitle(qtTrId("ALBUMS"));
    // Its menu counts in sections: the position of an entry is its section's index.
    m_sections->setSections({0, 1, 2, 3}, menuItems());
    // A reload can move rows under the delete button; it is shown again by a new drag.
    connect(m_viewList, &QAbstractItemModel::modelReset, this, [this] { setEditingRow(-1); });
}

QStringList AlbumViewController::menuItems() const
{
    return {qtTrId("ALL"), qtTrId("DOWNLOADS"), qtTrId("RECOMMENDS"), qtTrId("ALBUMS")};
}

void AlbumViewController::present()
{
    setPresented(true);
}

void AlbumViewController::dismiss()
{
    setEditingRow(-1);
    setPresented(false);
}

void AlbumViewController::setPresented(bool presented)
{
    if (m_presented != presented) {
        m_presented = presented;
        emit presentedChanged();
    }
}

void AlbumViewController::setEditingRow(int row)
{
    if (m_editingRow != row) {
        m_editingRow = row;
        emit editingRowChanged();
    }
}

void AlbumViewController::add()
{
    setEditingRow(-1);
    emit namePromptRequested();
}

int AlbumViewController::alertView(int buttonIndex, const QString &text)
{
    // A name of blanks only would be a row with no visible title.
    const QString name = text.trimmed();
    if (buttonIndex != 1 || name.isEmpty()) {
        return -1;
    }
    return m_logic.createAlbumWithName(name);
}

void AlbumViewController::didSelectRow(int row)
{
    // Once the screen is closing, a second click (a double click) chooses nothing more.
    if (!m_presented) {
        return;
    }
    const AlbumPtr album = m_viewList->albumAt(row);
    if (!album) {
        qWarning("AlbumViewController: no album at row %d", row);
        return;
    }
    dismiss();
    if (m_handler) {
        m_handler(album->album_id());
    }
}

void AlbumViewController::showOrHideDelete(int row)
{
    if (!m_viewList->albumAt(row)) {
        return;
    }
    setEditingRow(m_editingRow == row ? -1 : row);
}

void AlbumViewController::commitEditingStyle(int row)
{
    setEditingRow(-1);
    // The row is the one the user saw; the store's list may have moved since the last reload,
    // so the album is looked up there by its identifier.
    const AlbumPtr shown = m_viewList->albumAt(row);
    if (!shown) {
        qWarning("AlbumViewController: no album at row %d to delete", row);
        return;
    }
    const QVector<AlbumPtr> albums = m_logic.albumList();
    for (int i = 0; i < albums.size(); ++i) {
        if (albums.at(i)->album_id() == shown->album_id()) {
            m_logic.deleteAlbum(i);
            return;
        }
    }
    qInfo("AlbumViewController: album %d is already gone", shown->album_id());
}

void AlbumViewController::menuDidSelectItem(int position)
{
    setEditingRow(-1);
    if (m_controller) {
        m_controller->didSelectItemAtIndex(position);
    } else {
        qWarning("AlbumViewController: a section chosen with no main screen to switch");
    }
}

} // namespace tunebox
