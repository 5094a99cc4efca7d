#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QVariantMap>
#include <QVector>

namespace tunebox {

class AlbumsLogic;

// The entries a person chooses a section from: the sections of the screen's menu, in its
// order; optionally the local albums listed right after the albums section, and the settings
// entry last. One model for every place that offers the sections: the drop-down menus (which
// show only the sections) and the wide window's sidebar (all of it). It only lists; a choice
// goes to the screen's controller with the entry's section, menu position or album.
// Main thread only.
class SectionListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    // The number of section entries (the menus' length).
    Q_PROPERTY(int sectionCount READ sectionCount NOTIFY entriesChanged)
    Q_PROPERTY(int count READ count NOTIFY entriesChanged)

public:
    enum Kind { SectionEntry = 0, AlbumEntry = 1, SettingsEntry = 2 };
    Q_ENUM(Kind)
    enum Role {
        KindRole = Qt::UserRole + 1,
        TextRole,
        SectionRole,  // the section index of a section entry, else -1
        PositionRole, // the position of a section entry in its menu, else -1
        AlbumIdRole,  // the album of an album entry, else -1
    };

    explicit SectionListModel(QObject *parent = nullptr);

    // The menu's sections: their indexes and texts, in the menu's order.
    void setSections(const QList<int> &sections, const QStringList &texts);
    // Lists the albums of the logic after the section albumsSection (when the menu has it),
    // following every change of the albums; null lists none.
    void setAlbums(AlbumsLogic *logic, int albumsSection);
    // The settings entry, last, with its text; an empty text shows none.
    void setSettingsText(const QString &text);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int sectionCount() const { return int(m_sections.size()); }
    int count() const { return rowCount(); }
    // The row of the section entry with that section index / of that album; -1 when none.
    Q_INVOKABLE int rowOfSection(int section) const;
    Q_INVOKABLE int rowOfAlbum(int albumId) const;
    Q_INVOKABLE int rowOfSettings() const;
    // The entry at that row: kind, text, section, position, albumId (empty when out of range).
    Q_INVOKABLE QVariantMap get(int row) const;

signals:
    void entriesChanged();

private:
    struct Entry
    {
        Kind kind;
        QString text;
        int section = -1;
        int position = -1;
        int albumId = -1;
    };
    void rebuild();

    QList<int> m_sections;
    QStringList m_texts;
    AlbumsLogic *m_albumsLogic = nullptr;
    int m_albumsSection = -1;
    QString m_settingsText;
    QVector<Entry> m_entries;
    QMetaObject::Connection m_albumsWatch;
};

} // namespace tunebox
