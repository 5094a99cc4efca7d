/*
 * Turns three inputs into one flat list of section, album and settings entries; each setter stores
 * its input and calls rebuild. rebuild walks the sections in menu order, puts the logic's albums
 * right after the entry whose section equals the albums section, and adds the settings entry last.
 * It resets the model only when the new entries differ from the current ones. The row lookups and
 * get read those stored entries, so their answers change only after a reset.
 */
#include "ui/SectionListModel.h"

#include "offline/AlbumsLogic.h"
#include "platform/FetchedList.h"

#include <QtDebug>

#include <algorithm>

namespace tunebox {

SectionListModel::SectionListModel(QObject *parent) : QAbstractListModel(parent) {}

void SectionListModel::setSections(const QList<int> &sections, const QStringList &texts)
{
    // Mismatched lengths would make rebuild read past the shorter list with at(), so both are
    // cleared. For example, 3 sections with 2 texts list no section entries and no albums (albums
    // hang off a section entry), leaving at most the settings entry.
    if (sections.size() != texts.size()) {
        qWarning("SectionListModel: %lld sections with %lld texts; listing none",
                 qlonglong(sections.size()), qlonglong(texts.size()));
        m_sections.clear();
        m_texts.clear();
    } else {
        m_sections = sections;
        m_texts = texts;
    }
    rebuild();
}

void SectionListModel::setAlbums(AlbumsLogic *logic, int albumsSection)
{
    // The watch on the previous logic goes first, so its changes no longer trigger rebuild; an
    // empty connection disconnects nothing.
    disconnect(m_albumsWatch);
    m_albumsLogic = logic;
    m_albumsSection = albumsSection;
    if (logic) {
        // Queued, as the albums screen's rows: the store's notice has reached every direct
        // listener before the titles are read.
        m_albumsWatch = connect(&logic->controller(), &FetchedListBase::controllerDidChangeContent,
                                this, &SectionListModel::rebuild, Qt::QueuedConnection);
    }
    rebuild();
}

void SectionListModel::setSettingsText(const QString &text)
{
    m_settingsText = text;
    rebuild();
}

void SectionListModel::rebuild()
{
    QVector<Entry> entries;
    for (int i = 0; i < m_sections.size(); ++i) {
        // position is the loop index, the entry's place in the menu, while section is the index it
        // stands for: sections {0, 3} give positions 0 and 1 with sections 0 and 3.
        entries.append({SectionEntry, m_texts.at(i), m_sections.at(i), i, -1});
        if (m_albumsLogic && m_sections.at(i) == m_albumsSection) {
            for (const AlbumPtr &album : m_albumsLogic->albumList()) {
                entries.append({AlbumEntry, album->title(), -1, -1, album->album_id()});
            }
        }
    }
    if (!m_settingsText.isEmpty()) {
        entries.append({SettingsEntry, m_settingsText, -1, -1, -1});
    }
    // position needs no comparison: it counts section entries in order, so equal kinds in equal
    // order give equal positions. An unchanged list returns here, so an album notice that alters
    // no title resets no view and sends no entriesChanged.
    const bool same = std::equal(entries.begin(), entries.end(), m_entries.begin(), m_entries.end(),
                                 [](const Entry &a, const Entry &b) {
                                     return a.kind == b.kind && a.text == b.text &&
                                            a.section == b.section && a.albumId == b.albumId;
                                 });
    if (same) {
        return;
    }
    // A full reset rather than row inserts, since any input can add, drop or move entries anywhere
    // in the list.
    beginResetModel();
    m_entries = entries;
    endResetModel();
    emit entriesChanged();
}

int SectionListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant SectionListModel::data(const QModelIndex &index, int role) const
{
    if (index.parent().isValid() || index.row() < 0 || index.row() >= m_entries.size()) {
        return {};
    }
    const Entry &entry = m_entries.at(index.row());
    switch (role) {
    // Both roles give the text, so a plain view shows it as well.
    case Qt::DisplayRole:
    case TextRole:
        return entry.text;
    case KindRole:
        return int(entry.kind);
    case SectionRole:
        return entry.section;
    case PositionRole:
        return entry.position;
    case AlbumIdRole:
        return entry.albumId;
    default:
        return {};
    }
}

QHash<int, QByteArray> SectionListModel::roleNames() const
{
    return {{KindRole, "kind"},
            {TextRole, "text"},
            {SectionRole, "section"},
            {PositionRole, "position"},
            {AlbumIdRole, "albumId"}};
}

QVariantMap SectionListModel::get(int row) const
{
    if (row < 0 || row >= m_entries.size()) {
        return {};
    }
    const Entry &entry = m_entries.at(row);
    // The keys match roleNames, so QML reads the same fields by row outside a delegate.
    return {{QStringLiteral("kind"), int(entry.kind)},
            {QStringLiteral("text"), entry.text},
            {QStringLiteral("section"), entry.section},
            {QStringLiteral("position"), entry.position},
            {QStringLiteral("albumId"), entry.albumId}};
}

// Linear scans where the first match wins; that only matters when a section index or album id
// appears twice.
int SectionListModel::rowOfSection(int section) const
{
    for (int row = 0; row < m_entries.size(); ++row) {
        if (m_entries.at(row).kind == SectionEntry && m_entries.at(row).section == section) {
            return row;
        }
    }
    return -1;
}

int SectionListModel::rowOfAlbum(int albumId) const
{
    for (int row = 0; row < m_entries.size(); ++row) {
        if (m_entries.at(row).kind == AlbumEntry && m_entries.at(row).albumId == albumId) {
            return row;
        }
    }
    return -1;
}

int SectionListModel::rowOfSettings() const
{
    for (int row = 0; row < m_entries.size(); ++row) {
        if (m_entries.at(row).kind == SettingsEntry) {
            return row;
        }
    }
    return -1;
}

} // namespace tunebox
