#include "ui/TrackListModel.h"

#include "catalogue/DisplayText.h"

#include "api/CryptoUtils.h"
#include "offline/CachedAudio.h"
#include "offline/SaveQueue.h"
#include "ui/CircularProgress.h"

namespace tunebox {

TrackListModel::TrackListModel(QObject *parent)
    : QAbstractListModel(parent), m_rows(makeAudioList())
{
    m_noteTimer.setSingleShot(true);
    m_noteTimer.setInterval(NoteMs);
    connect(&m_noteTimer, &QTimer::timeout, this,
            [this] { noteChanged(std::exchange(m_noteKey, QString())); });
}

int TrackListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows->size());
}

AudioPtr TrackListModel::audioAt(int row) const
{
    return row >= 0 && row < m_rows->size() ? m_rows->at(row) : nullptr;
}

QVariant TrackListModel::data(const QModelIndex &index, int role) const
{
    const AudioPtr audio = audioAt(index.row());
    if (!audio || index.parent().isValid()) {
        return {};
    }
    switch (role) {
    case TitleRole:
    case Qt::DisplayRole:
        return displayLine(audio->title());
    case ArtistRole:
        return displayLine(audio->artist());
    case StateRole:
        return int(audio->state());
    case StoredCopyRole:
        return dynamic_cast<const CachedAudio *>(audio.get()) != nullptr;
    case AccessibleNameRole:
        return displayLine(audio->artist()) + QStringLiteral(", ") + displayLine(audio->title());
    case FailedRole: {
        const SaveQueue *queue = SaveQueue::existing();
        return queue && audio->state() == AudioState::None && queue->hasFailed(*audio);
    }
    case NeedsNetworkRole:
        return !m_noteKey.isEmpty() && audio->key() == m_noteKey;
    case DurationTextRole:
        return lengthText(audio->duration());
    default:
        return {};
    }
}

QHash<int, QByteArray> TrackListModel::roleNames() const
{
    return {{TitleRole, "title"},
            {ArtistRole, "artist"},
            {StateRole, "downloadState"},
            {StoredCopyRole, "storedCopy"},
            {AccessibleNameRole, "accessibleName"},
            {FailedRole, "downloadFailed"},
            {NeedsNetworkRole, "needsNetwork"},
            {DurationTextRole, "durationText"}};
}

QString TrackListModel::lengthText(int seconds)
{
    if (seconds <= 0) {
        return {};
    }
    const int hours = seconds / 3600;
    const int minutes = (seconds / 60) % 60;
    const int secs = seconds % 60;
    const QChar zero(u'0');
    if (hours > 0) {
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, zero)
            .arg(secs, 2, 10, zero);
    }
    return QStringLiteral("%1:%2").arg(minutes).arg(secs, 2, 10, zero);
}

bool TrackListModel::setRows(AudioList rows)
{
    if (!rows) {
        rows = makeAudioList();
    }
    const AudioVector &before = *m_rows;
    const AudioVector &after = *rows;
    bool prefix = after.size() >= before.size();
    for (qsizetype i = 0; prefix && i < before.size(); ++i) {
        prefix = before.at(i).get() == after.at(i).get();
    }
    if (prefix) {
        const int kept = int(before.size());
        if (after.size() > before.size()) {
            beginInsertRows({}, kept, int(after.size() - 1));
            m_rows = std::move(rows);
            endInsertRows();
        } else {
            m_rows = std::move(rows);
        }
        // The same records, but a state may have been set directly (a download stored): the
        // rows on screen read it again.
        if (kept > 0) {
            emit dataChanged(index(0), index(kept - 1), {StateRole, FailedRole});
        }
        return false;
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    return true;
}

void TrackListModel::stateChanged(int row)
{
    if (row < 0 || row >= m_rows->size()) {
        return;
    }
    const QModelIndex i = index(row);
    emit dataChanged(i, i, {StateRole, FailedRole});
}

void TrackListModel::showNeedsNetwork(const AudioPtr &audio)
{
    if (!audio) {
        return;
    }
    const QString before = std::exchange(m_noteKey, audio->key());
    if (before != m_noteKey) {
        noteChanged(before);
    }
    noteChanged(m_noteKey);
    m_noteTimer.start(); // a second tap shows it for the whole time again
}

void TrackListModel::noteChanged(const QString &key)
{
    if (key.isEmpty()) {
        return;
    }
    for (int row = 0; row < m_rows->size(); ++row) {
        if (m_rows->at(row)->key() == key) {
            const QModelIndex i = index(row);
            emit dataChanged(i, i, {NeedsNetworkRole});
        }
    }
}

} // namespace tunebox
