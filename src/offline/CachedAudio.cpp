/*
 * Maps the stored download and album entities to and from store rows. attributes() names the
 * columns in the order assign() reads them, starting at the given column of the query.
 * valuesFromAudio builds the values inserted for a new download.
 */
#include "offline/CachedAudio.h"

#include <QSqlQuery>
#include <QVariant>

namespace tunebox {

QStringList CachedAudio::attributes()
{
    return {QStringLiteral("aid"),      QStringLiteral("artist"),   QStringLiteral("title"),
            QStringLiteral("duration"), QStringLiteral("album_id"), QStringLiteral("owner_id")};
}

void CachedAudio::assign(const QSqlQuery &row, int c)
{
    setAid(row.value(c).toInt());
    const QString artist = row.value(c + 1).toString();
    // Artist and title are set only when they differ, so reloading an unchanged row does not write
    // these strings again.
    if (artist != this->artist()) {
        setArtist(artist);
    }
    const QString title = row.value(c + 2).toString();
    if (title != this->title()) {
        setTitle(title);
    }
    setDuration(row.value(c + 3).toInt());
    setAlbum_id(row.value(c + 4).toInt());
    setOwner_id(row.value(c + 5).toInt());
}

QVariantMap CachedAudio::valuesFromAudio(const Audio &audio)
{
    return {
        {QStringLiteral("aid"), audio.aid()},     {QStringLiteral("artist"), audio.artist()},
        {QStringLiteral("title"), audio.title()}, {QStringLiteral("duration"), audio.duration()},
        {QStringLiteral("album_id"), -1},         {QStringLiteral("owner_id"), audio.owner_id()}};
}

QStringList Album::attributes()
{
    return {QStringLiteral("owner_id"), QStringLiteral("title"), QStringLiteral("album_id")};
}

QString Album::title() const
{
    // The title is a QString, so a mutex guards it where the numeric fields use atomics; assign
    // writes it under the same lock.
    std::lock_guard lock(m_titleMutex);
    return m_title;
}

void Album::assign(const QSqlQuery &row, int c)
{
    m_ownerId = row.value(c).toInt();
    {
        std::lock_guard lock(m_titleMutex);
        m_title = row.value(c + 1).toString();
    }
    m_albumId = row.value(c + 2).toInt();
}

} // namespace tunebox
