#pragma once

#include "catalogue/Audio.h"

#include <QAbstractListModel>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace tunebox {

// The rows of a list logic for a ListView: a view over one snapshot of the logic's list().
// Holds no copy of the records' texts; the decoded artist and title are made when a row is
// drawn. Main thread only.
class TrackListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")

public:
    enum Role {
        TitleRole = Qt::UserRole + 1, // decoded for display
        ArtistRole,
        StateRole,      // the AudioState as its number ("downloadState", DownloadState in QML)
        StoredCopyRole, // the row is a downloaded record (CachedAudio)
        AccessibleNameRole,
        FailedRole,       // the track's last download failed (the download queue's mark)
        NeedsNetworkRole, // a tap could not start the track: it needs the network (a short note)
        DurationTextRole, // the track's length as the wide rows show it (lengthText)
        TrackKeyRole,     // the track's key: a row item shows another track when it changes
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
    // kept rows are read again. Anything else (a new filter, another list) rewrites the rows
    // in place: every row shown changes its data, and the rows past the shorter of the two
    // counts are removed or inserted; the model is never reset. True when rows were rewritten.
    bool setRows(AudioList rows);
    // The state of the row (or its failure mark) changed: redraw its accessory.
    void stateChanged(int row);
    // The track's row says for NoteMs that the track needs the network (NeedsNetworkRole); a
    // note for another track replaces it. Follows the track when the rows change meanwhile.
    void showNeedsNetwork(const AudioPtr &audio);
    QString needsNetworkKey() const { return m_noteKey; }
    static constexpr int NoteMs = 2000;

    // A track's length for its row: "m:ss", "h:mm:ss" from one hour on; empty for a length
    // that is unknown (0 or less).
    static QString lengthText(int seconds);

private:
    void noteChanged(const QString &key);

    AudioList m_rows;
    int m_count = 0;   // the rows the view has been told of: m_rows's size, except while
                       // setRows announces a change
    QString m_noteKey; // the track whose row shows the note, empty when none does
    QTimer m_noteTimer;
};

} // namespace tunebox
