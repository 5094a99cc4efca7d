/*
 * Exposes the albums of AlbumsLogic as list rows. It keeps a snapshot of the album list and a
 * parallel vector of per-album track counts, both taken together in reloadData. A change in either
 * the albums controller or the downloads controller triggers a full model reset, and data() reads
 * only the snapshot.
 */
#include "ui/AlbumListModel.h"

#include "offline/AlbumsLogic.h"
#include "offline/CachedAudioLogic.h"

namespace tunebox {

AlbumListModel::AlbumListModel(AlbumsLogic &logic, QObject *parent)
    : QAbstractListModel(parent), m_logic(logic)
{
    // Queued: the notice is taken up after every direct listener, so the downloads' notice has
    // had the albums recount their tracks before the rows read the counts.
    connect(&m_logic.controller(), &FetchedListBase::controllerDidChangeContent, this,
            &AlbumListModel::reloadData, Qt::QueuedConnection);
    connect(&CachedAudioLogic::instance().controller(),
            &FetchedListBase::controllerDidChangeContent, this, &AlbumListModel::reloadData,
            Qt::QueuedConnection);
    reloadData();
}

int AlbumListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_albums.size());
}

QVariant AlbumListModel::data(const QModelIndex &index, int role) const
{
    const AlbumPtr album = albumAt(index.row());
    if (!album || index.parent().isValid()) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return album->title();
    case DetailRole:
        // For example, a translated TRACKS text and a count of 5 give "<text>: 5"; m_counts
        // matches m_albums row for row, so at() stays in range.
        return QStringLiteral("%1: %2").arg(qtTrId("TRACKS")).arg(m_counts.at(index.row()));
    case AlbumIdRole:
        return album->album_id();
    case TrackCountRole:
        return m_counts.at(index.row());
    default:
        return {};
    }
}

QHash<int, QByteArray> AlbumListModel::roleNames() const
{
    return {{TitleRole, "title"},
            {DetailRole, "detail"},
            {AlbumIdRole, "albumId"},
            {TrackCountRole, "trackCount"}};
}

AlbumPtr AlbumListModel::albumAt(int row) const
{
    return row >= 0 && row < m_albums.size() ? m_albums.at(row) : AlbumPtr();
}

int AlbumListModel::trackCountAt(int row) const
{
    return row >= 0 && row < m_counts.size() ? m_counts.at(row) : 0;
}

void AlbumListModel::reloadData()
{
    // Rebuilt as a whole inside one reset, so views never see albums and counts from two different
    // reloads.
    beginResetModel();
    m_albums = m_logic.albumList();
    m_counts.clear();
    m_counts.reserve(m_albums.size());
    for (const AlbumPtr &album : m_albums) {
        m_counts.append(m_logic.albumCount(album->album_id()));
    }
    endResetModel();
    // Emitted after the reset ends, which also notifies the count property.
    emit reloaded();
}

} // namespace tunebox
