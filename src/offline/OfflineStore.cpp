#include "offline/OfflineStore.h"

#include "platform/Paths.h"

#include <QFileInfo>

namespace tunebox {

StoreModel OfflineStore::model()
{
    StoreModel m;
    m.name = QStringLiteral("Tunebox");
    // Version 1: the two entities. "id" is the row's identity; the attributes are the
    // network's fields as the app reads them.
    m.versions.append(QStringList{
        QStringLiteral("CREATE TABLE CachedAudio ("
                       "id INTEGER PRIMARY KEY, "
                       "aid INTEGER NOT NULL, "
                       "artist TEXT, "
                       "title TEXT, "
                       "duration INTEGER NOT NULL DEFAULT 0, "
                       "album_id INTEGER NOT NULL DEFAULT -1, "
                       "owner_id INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE Album ("
                       "id INTEGER PRIMARY KEY, "
                       "owner_id INTEGER NOT NULL, "
                       "title TEXT, "
                       "album_id INTEGER NOT NULL)"),
    });
    // Version 2: indexes for the two orders the lists read in and for lookups by track key.
    m.versions.append(QStringList{
        QStringLiteral("CREATE INDEX CachedAudio_aid ON CachedAudio (aid DESC)"),
        QStringLiteral("CREATE INDEX CachedAudio_key ON CachedAudio (owner_id, aid)"),
        QStringLiteral("CREATE INDEX Album_album_id ON Album (album_id)"),
    });
    // Version 3: one download per track. Earlier versions could record a track twice, and
    // deleting one of the two then removed the file of the other (the file is named by the
    // track). Of the rows of one track the one kept is in an album that still exists, else in
    // any album, else the first recorded. Only rows go; the track's file stays.
    m.versions.append(QStringList{
        QStringLiteral("DELETE FROM CachedAudio WHERE id NOT IN ("
                       "SELECT (SELECT k.id FROM CachedAudio k "
                       "WHERE k.owner_id = t.owner_id AND k.aid = t.aid "
                       "ORDER BY k.album_id IN (SELECT album_id FROM Album) DESC, "
                       "k.album_id <> -1 DESC, k.id LIMIT 1) "
                       "FROM CachedAudio t GROUP BY t.owner_id, t.aid)"),
        QStringLiteral("DROP INDEX CachedAudio_key"),
        QStringLiteral("CREATE UNIQUE INDEX CachedAudio_key ON CachedAudio (owner_id, aid)"),
    });
    // Version 4: the download queue, kept so that it resumes after a restart. One row per
    // waiting or running download, in the order of "position"; the track's fields are what
    // its record is made from again.
    m.versions.append(QStringList{
        QStringLiteral("CREATE TABLE QueuedAudio ("
                       "id INTEGER PRIMARY KEY, "
                       "position INTEGER NOT NULL, "
                       "aid INTEGER NOT NULL, "
                       "owner_id INTEGER NOT NULL, "
                       "artist TEXT, "
                       "title TEXT, "
                       "duration INTEGER NOT NULL DEFAULT 0)"),
        QStringLiteral("CREATE UNIQUE INDEX QueuedAudio_key ON QueuedAudio (owner_id, aid)"),
    });
    // Version 5: the network lists kept for a start without the network (the own tracks
    // fetched so far and the last recommendations), per signed-in user, each track in its
    // list's order with the fields its record is made from again. A track may occur twice in a
    // list, as it does on the network.
    m.versions.append(QStringList{
        QStringLiteral("CREATE TABLE KeptAudio ("
                       "id INTEGER PRIMARY KEY, "
                       "user_id INTEGER NOT NULL, "
                       "list INTEGER NOT NULL, "
                       "position INTEGER NOT NULL, "
                       "aid INTEGER, "
                       "owner_id INTEGER, "
                       "artist TEXT, "
                       "title TEXT, "
                       "duration INTEGER)"),
        QStringLiteral("CREATE INDEX KeptAudio_order ON KeptAudio (user_id, list, position)"),
    });
    return m;
}

QString OfflineStore::defaultPath()
{
    return Paths::documents() + u'/' + QLatin1String(FileName);
}

ObjectStore *OfflineStore::openOrDie(const QString &path)
{
    auto *store = new ObjectStore(path, model());
    QString error;
    if (!store->open(&error)) {
        const QFileInfo info(path);
        ObjectStore::fail(
            error, QStringLiteral("{file = \"%1\"; exists = %2; model = %3; "
                                  "version = %4}")
                       .arg(path, info.exists() ? QStringLiteral("YES") : QStringLiteral("NO"),
                            model().name)
                       .arg(model().version()));
        delete store;
        return nullptr;
    }
    return store;
}

ObjectStore &OfflineStore::instance()
{
    static ObjectStore *store = openOrDie(defaultPath());
    return *store;
}

} // namespace tunebox
