#pragma once

#include "catalogue/Audio.h"

#include <QAbstractListModel>

namespace tunebox {

// The rows of a list logic for a ListView: a view over one snapshot of the logic's list().
// Holds no copy of the records' texts; the decoded artist and title are made when a row is
// drawn. Main thread only.
class TrackListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        TitleRole = Qt::UserRole + 1, // decoded for display
        ArtistRole,
        StateRole,
        StoredCopyRole, // the row is a downloaded record (CachedAudio)
        AccessibleNameRole,
        FailedRole, // the track's last download failed (the download queue's mark)
    };
    Q_ENUM(Role)

    explicit TrackListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    AudioList rows() const { return m_rows; }
    AudioPtr audioAt(int row) const;
    // Shows the snapshot. When it keeps the rows shown and perhaps adds some after them (a new
    // page), the new rows are inserted and the view keeps its place, and the states of the
    // kept rows are read again; anything else resets the model. True when it was reset.
    bool setRows(AudioList rows);
    // The state of the row (or its failure mark) changed: redraw its accessory.
    void stateChanged(int row);

private:
    AudioList m_rows;
};

} // namespace tunebox
