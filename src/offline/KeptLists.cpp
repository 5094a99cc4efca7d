/*
 * Keeps pages of the network lists as KeptAudio rows and reads them back. keepPage, load and clear
 * hand their work to a one-thread OperationQueue, which runs writePage, read and removeAll on that
 * thread's context of the store. load's callback is posted to the main thread. A write removes the
 * rows the page replaces, inserts the page and saves, rolling the context back on any failure.
 */
#include "offline/KeptLists.h"

#include "offline/OfflineStore.h"
#include "platform/Dispatch.h"
#include "platform/ObjectStore.h"
#include "platform/OperationQueue.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtDebug>

namespace tunebox {

namespace {

const char *listName(KeptTracks::List list)
{
    return list == KeptTracks::List::Own ? "own tracks" : "recommendations";
}

void setError(QString *out, const QString &text)
{
    if (out) {
        *out = text;
    }
}

// The ids of the rows a statement selects, or false with the reason.
// Removes the kept rows whose ids the prepared query selects; on a failure the context's
// changes are rolled back.
bool removeSelected(StoreContext &context, QSqlQuery &q, QString *error)
{
    // All ids are collected and the query is finished before the first remove, so no result set is
    // still being stepped through while rows of the same table are deleted.
    if (!q.exec()) {
        setError(error, q.lastError().text());
        return false;
    }
    QVector<qint64> ids;
    while (q.next()) {
        ids.append(q.value(0).toLongLong());
    }
    q.finish();
    for (const qint64 id : std::as_const(ids)) {
        if (!context.remove(QLatin1String(KeptLists::EntityName), id, error)) {
            // The rollback also discards the removes already made in this call, so a half-removed
            // selection is never saved.
            context.rollback();
            return false;
        }
    }
    return true;
}

// Saves the context's changes, or rolls them back when they cannot be saved.
bool saveOrRollBack(StoreContext &context, QString *error)
{
    if (!context.save(error)) {
        context.rollback();
        return false;
    }
    return true;
}

} // namespace

KeptLists &KeptLists::instance()
{
    // The static local is initialised once even under concurrent first calls, so install runs only
    // once.
    static KeptLists *lists = [] {
        auto *l = new KeptLists(OfflineStore::instance()); // lives until the process ends
        KeptTracks::install(l);
        return l;
    }();
    return *lists;
}

KeptLists::KeptLists(ObjectStore &store)
    : m_store(store), m_worker(std::make_unique<OperationQueue>(1, QStringLiteral("KeptLists")))
{}

KeptLists::~KeptLists()
{
    // The installed lists are cleared only when they are still these ones, so other lists
    // installed later stay.
    if (KeptTracks::installed() == this) {
        KeptTracks::install(nullptr);
    }
    // Queued operations capture this, so they must all finish before the members go.
    m_worker->waitUntilAllOperationsAreFinished();
}

void KeptLists::waitForWorker()
{
    m_worker->waitUntilAllOperationsAreFinished();
}

void KeptLists::keepPage(int userId, List list, int offset, const QVector<TrackFields> &tracks)
{
    // tracks is captured by value, so the caller may change its vector once this returns.
    m_worker->addOperation([this, userId, list, offset, tracks] {
        QString error;
        if (!writePage(userId, list, offset, tracks, &error)) {
            qWarning("KeptLists: a page of the %s at %d was not kept (what was kept stays): %s",
                     listName(list), offset, qPrintable(error));
        }
    });
}

void KeptLists::load(int userId, List list, std::function<void(const QVector<TrackFields> &)> done)
{
    m_worker->addOperation([this, userId, list, done = std::move(done)] {
        QString error;
        const QVector<TrackFields> tracks = read(userId, list, &error);
        // On a failed query read returns what it had gathered (nothing), and done is still called,
        // here with an empty list.
        if (!error.isEmpty()) {
            qWarning("KeptLists: the kept %s cannot be read: %s", listName(list),
                     qPrintable(error));
        }
        postToMain([done, tracks] { done(tracks); });
    });
}

void KeptLists::clear()
{
    m_worker->addOperation([this] {
        QString error;
        if (!removeAll(&error)) {
            qWarning("KeptLists: the kept lists cannot be removed: %s", qPrintable(error));
        }
    });
}

bool KeptLists::writePage(int userId, List list, int offset, const QVector<TrackFields> &tracks,
                          QString *error)
{
    StoreContext &context = m_store.context();
    const QString entity = QLatin1String(EntityName);
    {
        // The query lives in its own block so it is gone before the inserts start.
        QSqlQuery q(context.database());
        // Every row from offset on is removed, not only the page's own positions. A page of 20 at
        // offset 40 drops positions 40 onward, including any longer tail from an earlier fetch, so
        // the kept list ends with this page.
        q.prepare(QStringLiteral(
            "SELECT id FROM KeptAudio WHERE user_id = ? AND list = ? AND position >= ?"));
        q.addBindValue(userId);
        q.addBindValue(int(list));
        q.addBindValue(offset);
        if (!removeSelected(context, q, error)) {
            return false;
        }
    }
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        const TrackFields &t = tracks.at(i);
        const QVariantMap values{
            {QStringLiteral("user_id"), userId},
            {QStringLiteral("list"), int(list)},
            {QStringLiteral("position"), offset + qint64(i)},
            {QStringLiteral("aid"), t.aid},
            {QStringLiteral("owner_id"), t.owner_id},
            {QStringLiteral("artist"), t.artist.isNull() ? QLatin1String("") : t.artist},
            {QStringLiteral("title"), t.title.isNull() ? QLatin1String("") : t.title},
            {QStringLiteral("duration"), t.duration}};
        if (!context.insert(entity, values, error)) {
            context.rollback();
            return false;
        }
    }
    return saveOrRollBack(context, error);
}

QVector<TrackFields> KeptLists::read(int userId, List list, QString *error) const
{
    QVector<TrackFields> tracks;
    QSqlQuery q(m_store.context().database());
    q.prepare(QStringLiteral(
        "SELECT id, aid, owner_id, artist, title, duration, typeof(aid), typeof(owner_id), "
        "typeof(artist), typeof(title), typeof(duration) FROM KeptAudio "
        "WHERE user_id = ? AND list = ? ORDER BY position, id"));
    q.addBindValue(userId);
    q.addBindValue(int(list));
    if (!q.exec()) {
        setError(error, q.lastError().text());
        return tracks;
    }
    QStringList damaged;
    const QString integer = QStringLiteral("integer");
    const QString text = QStringLiteral("text");
    while (q.next()) {
        TrackFields t;
        t.aid = q.value(1).toInt();
        t.owner_id = q.value(2).toInt();
        t.duration = q.value(5).toInt();
        // The typeof checks reject ids or durations stored as text or real. The toLongLong
        // comparisons reject numbers that do not fit in int and would change when read with toInt.
        const bool whole = q.value(6).toString() == integer && q.value(7).toString() == integer &&
                           q.value(10).toString() == integer && q.value(1).toLongLong() == t.aid &&
                           q.value(2).toLongLong() == t.owner_id &&
                           q.value(5).toLongLong() == t.duration;
        // Zero ids and a negative duration count as damaged too. An empty artist or title passes,
        // since it is still text.
        if (!whole || t.aid == 0 || t.owner_id == 0 || t.duration < 0 ||
            q.value(8).toString() != text || q.value(9).toString() != text) {
            damaged << q.value(0).toString();
            continue;
        }
        t.artist = q.value(3).toString();
        t.title = q.value(4).toString();
        tracks.append(t);
    }
    if (!damaged.isEmpty()) {
        qWarning("KeptLists: %lld kept rows of the %s lack a field or hold one of the wrong "
                 "kind (rows %s); they are skipped",
                 qlonglong(damaged.size()), listName(list), qPrintable(damaged.join(u',')));
    }
    return tracks;
}

bool KeptLists::removeAll(QString *error)
{
    StoreContext &context = m_store.context();
    QSqlQuery q(context.database());
    q.prepare(QStringLiteral("SELECT id FROM KeptAudio"));
    // When the removal fails it has already rolled back, and && keeps the save from being tried.
    return removeSelected(context, q, error) && saveOrRollBack(context, error);
}

} // namespace tunebox
