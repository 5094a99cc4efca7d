/*
 * Keeps the download queue in the QueuedAudio table through the store's context. rowOf finds a
 * track's row by owner_id and aid and answers with the row id, 0 or -1; append and remove decide
 * from that answer whether to go on. append gives a new track the position after the highest one
 * stored, then inserts and saves it. remove deletes the row found and can leave the save to the
 * caller. load rebuilds the tracks ordered by position, then id.
 */
#include "offline/StoredQueue.h"

#include "platform/ObjectStore.h"

#include <QSqlError>
#include <QSqlQuery>

namespace tunebox {

namespace {

// The row id of the track's entry, 0 when it has none, -1 when the store cannot be read.
qint64 rowOf(QSqlDatabase db, const Audio &audio, QString *error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id FROM QueuedAudio WHERE owner_id = ? AND aid = ?"));
    q.addBindValue(audio.owner_id());
    q.addBindValue(audio.aid());
    if (!q.exec()) {
        if (error) {
            *error = q.lastError().text();
        }
        return -1;
    }
    // Only the first matching row is read; 0 means no row matched.
    return q.next() ? q.value(0).toLongLong() : 0;
}

} // namespace

bool StoredQueue::append(const Audio &audio, QString *error)
{
    StoreContext &context = m_store.context();
    const qint64 existing = rowOf(context.database(), audio, error);
    // A stored track (row id above 0) answers true with no new row; a failed lookup (-1) answers
    // false with error already set by rowOf.
    if (existing != 0) {
        return existing > 0;
    }
    QSqlQuery q(context.database());
    // COALESCE makes an empty table start at position 1; with stored positions 1, 2 and 5 the new
    // track gets 6.
    if (!q.exec(QStringLiteral("SELECT COALESCE(MAX(position), 0) + 1 FROM QueuedAudio")) ||
        !q.next()) {
        if (error) {
            *error = q.lastError().text();
        }
        return false;
    }
    const qint64 position = q.value(0).toLongLong();
    // Tells the driver no more rows are wanted from the SELECT before the insert uses the same
    // connection.
    q.finish();
    const QVariantMap values{{QStringLiteral("position"), position},
                             {QStringLiteral("aid"), audio.aid()},
                             {QStringLiteral("owner_id"), audio.owner_id()},
                             {QStringLiteral("artist"), audio.artist()},
                             {QStringLiteral("title"), audio.title()},
                             {QStringLiteral("duration"), audio.duration()}};
    // A failed insert or a failed save is rolled back before false is returned.
    if (!context.insert(QLatin1String(EntityName), values, error) || !context.save(error)) {
        context.rollback();
        return false;
    }
    return true;
}

bool StoredQueue::remove(const Audio &audio, bool save, QString *error)
{
    StoreContext &context = m_store.context();
    const qint64 id = rowOf(context.database(), audio, error);
    // A missing row (0) skips the delete but still reaches the optional save, so the answer is
    // true.
    if (id < 0) {
        return false;
    }
    if (id > 0 && !context.remove(QLatin1String(EntityName), id, error)) {
        return false;
    }
    if (save && !context.save(error)) {
        context.rollback();
        return false;
    }
    return true;
}

QVector<AudioPtr> StoredQueue::load(QString *error) const
{
    QVector<AudioPtr> tracks;
    QSqlQuery q(m_store.context().database());
    if (!q.exec(QStringLiteral("SELECT aid, owner_id, artist, title, duration FROM QueuedAudio "
                               "ORDER BY position, id"))) {
        if (error) {
            *error = q.lastError().text();
        }
        // On failure the list is empty, as for an empty queue; only error tells the two apart.
        return tracks;
    }
    while (q.next()) {
        // Columns come in the SELECT's order (aid, owner_id, artist, title, duration) and go to
        // Audio's constructor in that order.
        tracks.append(std::make_shared<Audio>(q.value(0).toInt(), q.value(1).toInt(),
                                              q.value(2).toString(), q.value(3).toString(),
                                              q.value(4).toInt()));
    }
    return tracks;
}

} // namespace tunebox
