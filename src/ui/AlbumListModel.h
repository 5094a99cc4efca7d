#pragma once

#include "offline/CachedAudio.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>
#include <QVector>

namespace tunebox {

class AlbumsLogic;

// The rows of the albums screen: every local album, oldest first, with the number of downloads
// it holds. It follows the store: a change of the albums or of the downloads reloads it on the
// main thread (after the albums have recounted their tracks), and reloaded() lets the view fade.
class AlbumListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(int count READ rowCount NOTIFY reloaded)

public:
    enum Role { TitleRole = Qt::UserRole + 1, DetailRole, AlbumIdRole, TrackCountRole };

    explicit AlbumListModel(AlbumsLogic &logic, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The album shown at that row; null when the row is out of range.
    AlbumPtr albumAt(int row) const;
    int trackCountAt(int row) const;

    // Reads the albums and their sizes again.
    Q_INVOKABLE void reloadData();

signals:
    void reloaded();

private:
    AlbumsLogic &m_logic;
    QVector<AlbumPtr> m_albums;
    QVector<int> m_counts;
};

} // namespace tunebox
