#include "ui/TrackListModel.h"

#include "catalogue/DisplayText.h"

#include "api/CryptoUtils.h"
#include "offline/CachedAudio.h"
#include "offline/SaveQueue.h"

#include <algorithm>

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
    return parent.isValid() ? 0 : m_count;
}

AudioPtr TrackListModel::audioAt(int row) const
{
    return row >= 0 && row < m_count ? m_rows->at(row) : nullptr;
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
    case TrackKeyRole:
        return audio->key();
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
            {DurationTextRole, "durationText"},
            {TrackKeyRole, "trackKey"}};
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
    const int shown = m_count;
    const int next = int(rows->size());
    bool prefix = next >= shown;
    for (int i = 0; prefix && i < shown; ++i) {
        prefix = m_rows->at(i).get() == rows->at(i).get();
    }
    if (prefix) {
        m_rows = std::move(rows);
        if (next > shown) {
            beginInsertRows({}, shown, next - 1);
            m_count = next;
            endInsertRows();
        }
        // The same records, but a state may have been set directly (a download stored): the
        // rows on screen read it again.
        if (shown > 0) {
            emit dataChanged(index(0), index(shown - 1), {StateRole, FailedRole});
        }
        return false;
    }
    // Other rows take the places of those shown: the view keeps its row items, and those on
    // screen read their new records; only the difference in count is removed or inserted at
    // the end. A reset would make the view drop every row item and make new ones, which is
    // most of a keystroke's time with a long list. The count lags the new records so that
    // each notice holds for the rows as they are when it is sent: the surplus rows go while
    // they still read the old records, the kept places read the new ones, then the rest come.
    if (next < shown) {
        beginRemoveRows({}, next, shown - 1);
        m_count = next;
        endRemoveRows();
    }
    m_rows = std::move(rows);
    if (const int rewritten = std::min(shown, next); rewritten > 0) {
        emit dataChanged(index(0), index(rewritten - 1));
    }
    if (next > shown) {
        beginInsertRows({}, shown, next - 1);
        m_count = next;
        endInsertRows();
    }
    return true;
}

void TrackListModel::stateChanged(int row)
{
    if (row < 0 || row >= m_count) {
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
