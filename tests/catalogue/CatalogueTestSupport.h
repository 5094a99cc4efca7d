// Shared by the catalogue tests: a delegate that records what a logic reports, and an offline
// library that knows a set of stored tracks.
#pragma once

#include "catalogue/AudioLogicDelegate.h"
#include "catalogue/ILogicController.h"
#include "platform/Dispatch.h"

#include <QMutex>
#include <QSet>
#include <QStringList>

#include <utility>

class RecordingDelegate : public tunebox::AudioLogicDelegate
{
public:
    struct Content
    {
        bool animated = false;
        bool onMain = false;
    };

    void didChangeContent(bool animated) override
    {
        QMutexLocker lock(&m_mutex);
        m_contents.append({animated, tunebox::isMainThread()});
    }
    void didChangeAudioState(const tunebox::AudioPtr &audio) override
    {
        QMutexLocker lock(&m_mutex);
        m_states.append(audio);
    }

    QList<Content> contents() const
    {
        QMutexLocker lock(&m_mutex);
        return m_contents;
    }
    QList<tunebox::AudioPtr> states() const
    {
        QMutexLocker lock(&m_mutex);
        return m_states;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_contents.clear();
        m_states.clear();
    }

private:
    mutable QMutex m_mutex;
    QList<Content> m_contents;
    QList<tunebox::AudioPtr> m_states;
};

// Stands in for the downloaded-track library behind the interface the remote lists call: the
// tracks whose keys it holds are "on the device".
class StoredTracks : public tunebox::OfflineTracks
{
public:
    void updateList(const tunebox::AudioList &list) override
    {
        QMutexLocker lock(&m_mutex);
        for (const tunebox::AudioPtr &a : *list) {
            if (m_keys.contains(a->key())) {
                a->setState(tunebox::AudioState::Saved);
            }
        }
    }
    void setAlbum(const tunebox::AudioPtr &audio, int albumId) override
    {
        QMutexLocker lock(&m_mutex);
        m_albums.append({audio, albumId});
    }

    void store(const QString &key)
    {
        QMutexLocker lock(&m_mutex);
        m_keys.insert(key);
    }
    QList<std::pair<tunebox::AudioPtr, int>> albums() const
    {
        QMutexLocker lock(&m_mutex);
        return m_albums;
    }

private:
    mutable QMutex m_mutex;
    QSet<QString> m_keys;
    QList<std::pair<tunebox::AudioPtr, int>> m_albums;
};

inline QStringList keysOf(const tunebox::AudioList &list)
{
    QStringList keys;
    for (const tunebox::AudioPtr &a : *list) {
        keys << a->key();
    }
    return keys;
}
