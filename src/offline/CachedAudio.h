#pragma once

#include "catalogue/Audio.h"
#include "platform/ObjectStore.h"

#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <memory>

class QSqlQuery;

namespace tunebox {

// A downloaded track as the store keeps it: the reads of Audio plus the local album it belongs
// to (-1 for none). Its state is not stored: every object made from the store reads 3.
class CachedAudio : public Audio, public StoredObject
{
public:
    static constexpr const char *EntityName = "CachedAudio";

    CachedAudio() { setState(AudioState::Saved); }

    int album_id() const { return m_albumId.load(); }
    void setAlbum_id(int albumId) { m_albumId = albumId; }

    // The stored attributes, in declaration order, and how a row fills them.
    static QStringList attributes();
    void assign(const QSqlQuery &row, int firstColumn);
    // The values to insert for a new download of the given track (album -1).
    static QVariantMap valuesFromAudio(const Audio &audio);

private:
    std::atomic<int> m_albumId{-1};
};

using CachedAudioPtr = std::shared_ptr<CachedAudio>;

// A local album: the user who made it, its name and its identifier, distinct for every album
// ever made on this device. A track is in an album when the two album_id values are equal.
class Album : public StoredObject
{
public:
    static constexpr const char *EntityName = "Album";

    int owner_id() const { return m_ownerId.load(); }
    QString title() const;
    int album_id() const { return m_albumId.load(); }

    static QStringList attributes();
    void assign(const QSqlQuery &row, int firstColumn);

private:
    std::atomic<int> m_ownerId{0};
    std::atomic<int> m_albumId{0};
    mutable std::mutex m_titleMutex;
    QString m_title;
};

using AlbumPtr = std::shared_ptr<Album>;

} // namespace tunebox
