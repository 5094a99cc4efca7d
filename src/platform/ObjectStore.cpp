/*
 * Keeps an SQLite-backed object store with one connection per thread, made lazily by context() and
 * kept in a thread-local map under the store's serial number. open() runs once first: it restricts
 * the file's permissions, switches the file to WAL and migrates the schema through the model's
 * version steps. Contexts made after a successful open are configured as they are created. Writes
 * through a context start a transaction lazily and record inserted, updated and deleted ids, which
 * save() commits and announces through didSave. A failed save goes to fail(), which calls the
 * installed fatal handler or ends the process.
 */
#include "platform/ObjectStore.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QtDebug>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace tunebox {

namespace {

// Shared by stores and probe connections, so every connection name is unique in the process; the
// first store gets serial 1.
std::atomic<quint64> g_storeCounter{0};

// The contexts of the calling thread, by store serial. They close their connections when the
// thread ends; a store that is gone leaves its contexts unused until then.
struct ThreadContexts
{
    // Owned by the thread: when it exits, each StoreContext destructor rolls back any open
    // transaction and removes its connection.
    std::unordered_map<quint64, std::unique_ptr<StoreContext>> byStore;
};
// A QSqlDatabase connection may only be used on the thread that made it, so each thread keeps its
// own contexts.
thread_local ThreadContexts t_contexts;
QMutex g_fatalMutex;
ObjectStore::FatalHandler g_fatalHandler;

// Prefers the database's message, falls back to the driver's, and appends SQLite's native code
// when there is one.
QString sqlError(const QSqlError &error)
{
    QString text = error.databaseText();
    if (text.isEmpty()) {
        text = error.driverText();
    }
    if (!error.nativeErrorCode().isEmpty()) {
        text += QStringLiteral(" (SQLite code %1)").arg(error.nativeErrorCode());
    }
    return text;
}

// Lets callers pass nullptr when they do not want the message.
void setError(QString *out, const QString &text)
{
    if (out) {
        *out = text;
    }
}

QString quoted(const QSqlDatabase &db, const QString &name)
{
    // Table and column names are spliced into the SQL text and cannot be bound, so the driver
    // quotes them.
    return db.driver()->escapeIdentifier(name, QSqlDriver::TableName);
}

// The store holds the user's library: only the user may read it. SQLite gives its -wal and
// -shm files the mode of the database file, so the file is created 0600 before SQLite sees
// it, and files of an earlier version that were left open are closed. Best effort: a file
// that cannot be made here is reported by SQLite's own open.
void keepPrivate(const QString &filePath)
{
    const QByteArray db = QFile::encodeName(filePath);
    // Nothing is made or changed through a link.
    const int fd = ::open(db.constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);
    }
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        const QByteArray path = db + suffix;
        struct stat st
        {
        };
        // Only regular files owned by this user with a group or other bit set are changed, and the
        // owner bits are kept: 0644 and 0664 both become 0600; lstat does not follow links.
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0 &&
            st.st_uid == ::geteuid() && ::chmod(path.constData(), st.st_mode & 0700) != 0) {
            qWarning("ObjectStore: cannot close %s to other users: %s", path.constData(),
                     std::strerror(errno));
        }
    }
}

} // namespace

// --- StoreContext ----------------------------------------------------------------------------

StoreContext::StoreContext(ObjectStore *store, QString connectionName)
    : m_store(store), m_connectionName(std::move(connectionName))
{}

// Runs at thread exit, or when a store erases the calling thread's entry.
StoreContext::~StoreContext()
{
    {
        // The inner block lets db go out of scope before removeDatabase, so no handle to the
        // connection is still alive when it is removed.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen()) {
            if (m_inTransaction) {
                QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlDatabase StoreContext::database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

bool StoreContext::begin(QString *error)
{
    // Every write after the first joins the same transaction until save() or rollback().
    if (m_inTransaction) {
        return true;
    }
    QSqlQuery q(database());
    // IMMEDIATE takes the write lock now, so two writers queue up (busy timeout) instead of
    // failing when one of them tries to upgrade a read lock.
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        setError(error, QStringLiteral("cannot begin a transaction in %1: %2")
                            .arg(m_store->filePath(), sqlError(q.lastError())));
        return false;
    }
    m_inTransaction = true;
    return true;
}

// Returns 0 on failure; otherwise it returns the new row's id.
qint64 StoreContext::insert(const QString &entity, const QVariantMap &values, QString *error)
{
    if (!begin(error)) {
        return 0;
    }
    QSqlDatabase db = database();
    QStringList names;
    QStringList marks;
    // Names and values both walk the map in its sorted key order, so the i-th "?" binds the i-th
    // column.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        names << quoted(db, it.key());
        marks << QStringLiteral("?");
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(quoted(db, entity), names.join(u','), marks.join(u',')));
    for (const QVariant &v : values) {
        q.addBindValue(v);
    }
    if (!q.exec()) {
        setError(error, QStringLiteral("cannot insert into %1 in %2: %3")
                            .arg(entity, m_store->filePath(), sqlError(q.lastError())));
        return 0;
    }
    const qint64 id = q.lastInsertId().toLongLong();
    // Recorded only for the didSave report; nothing is committed here.
    m_pending.inserted[entity].insert(id);
    return id;
}

bool StoreContext::update(const QString &entity, qint64 objectId, const QVariantMap &values,
                          QString *error)
{
    if (!begin(error)) {
        return false;
    }
    QSqlDatabase db = database();
    QStringList sets;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        sets << quoted(db, it.key()) + QStringLiteral(" = ?");
    }
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("UPDATE %1 SET %2 WHERE id = ?").arg(quoted(db, entity), sets.join(u',')));
    for (const QVariant &v : values) {
        q.addBindValue(v);
    }
    q.addBindValue(objectId);
    if (!q.exec()) {
        setError(error, QStringLiteral("cannot update %1 in %2: %3")
                            .arg(entity, m_store->filePath(), sqlError(q.lastError())));
        return false;
    }
    // An object inserted and then updated in one transaction is reported only as inserted, and an
    // update that touched no row is not reported.
    if (q.numRowsAffected() > 0 && !m_pending.inserted.value(entity).contains(objectId)) {
        m_pending.updated[entity].insert(objectId);
    }
    return true;
}

bool StoreContext::remove(const QString &entity, qint64 objectId, QString *error)
{
    if (!begin(error)) {
        return false;
    }
    QSqlDatabase db = database();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(quoted(db, entity)));
    q.addBindValue(objectId);
    if (!q.exec()) {
        setError(error, QStringLiteral("cannot delete from %1 in %2: %3")
                            .arg(entity, m_store->filePath(), sqlError(q.lastError())));
        return false;
    }
    // A deleted object leaves the updated set, and an emptied set is dropped from the map.
    if (q.numRowsAffected() > 0) {
        m_pending.updated[entity].remove(objectId);
        if (m_pending.updated[entity].isEmpty()) {
            m_pending.updated.remove(entity);
        }
        m_pending.deleted[entity].insert(objectId);
    }
    return true;
}

bool StoreContext::save(QString *error)
{
    // With nothing written since the last save there is nothing to commit, which counts as
    // success.
    if (!m_inTransaction) {
        return true;
    }
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("COMMIT"))) {
        setError(
            error,
            QStringLiteral("cannot save %1: %2").arg(m_store->filePath(), sqlError(q.lastError())));
        // A failed COMMIT can leave the transaction open; rollback ends it and drops the pending
        // changes, so the next write starts fresh.
        rollback();
        return false;
    }
    m_inTransaction = false;
    // Pending changes are cleared before the signal, so a slot that writes again starts a new
    // record.
    const StoreChanges changes = std::exchange(m_pending, StoreChanges{});
    if (!changes.isEmpty()) {
        emit m_store->didSave(changes);
    }
    return true;
}

void StoreContext::rollback()
{
    if (m_inTransaction) {
        QSqlQuery(database()).exec(QStringLiteral("ROLLBACK"));
        m_inTransaction = false;
    }
    // Pending changes are dropped even with no transaction, so they stay in step with what the
    // database holds.
    m_pending = StoreChanges{};
}

// --- ObjectStore -----------------------------------------------------------------------------

ObjectStore::ObjectStore(QString filePath, StoreModel model, QObject *parent)
    : QObject(parent), m_filePath(std::move(filePath)), m_model(std::move(model)),
      m_serial(++g_storeCounter),
      m_connectionPrefix(QStringLiteral("ObjectStore-%1-").arg(m_serial))
{
    // Registered so StoreChanges can travel through queued connections when didSave is emitted on
    // a worker thread.
    qRegisterMetaType<tunebox::StoreChanges>();
}

ObjectStore::~ObjectStore()
{
    // The calling thread's connection closes now; those of other threads close as their
    // threads end.
    t_contexts.byStore.erase(m_serial);
}

StoreContext *ObjectStore::existingContext() const
{
    const auto it = t_contexts.byStore.find(m_serial);
    return it == t_contexts.byStore.end() ? nullptr : it->second.get();
}

StoreContext &ObjectStore::context()
{
    StoreContext *existing = existingContext();
    if (!existing) {
        // The name is the prefix plus a per-store count: store 3's first connection is
        // "ObjectStore-3-1".
        const QString name = m_connectionPrefix + QString::number(++m_connections);
        auto *context = new StoreContext(this, name);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_filePath);
        // Another thread's writer holds the lock for a moment at most: wait for it.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        // The context is in the map before configure runs, so a later call on this thread finds it
        // even if configuring failed.
        t_contexts.byStore[m_serial].reset(context);
        existing = context;
        // Before open() the connection stays unopened; open() configures the one of its own
        // thread.
        if (m_open.load()) {
            QString error;
            if (!configure(db, &error)) {
                qWarning("ObjectStore: %s", qPrintable(error));
            }
        }
    }
    return *existing;
}

bool ObjectStore::configure(QSqlDatabase &db, QString *error)
{
    // The connection is opened here, not in context(); one already open is reused.
    if (!db.isOpen() && !db.open()) {
        setError(error, sqlError(db.lastError()));
        return false;
    }
    QSqlQuery q(db);
    // The first statement that reads the file tells whether it is a database at all.
    if (!q.exec(QStringLiteral("PRAGMA journal_mode = WAL"))) {
        setError(error, sqlError(q.lastError()));
        return false;
    }
    // Not checked: if this fails, SQLite's default synchronous level stays in force.
    q.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    return true;
}

int ObjectStore::fileVersion(const QString &filePath, QString *error)
{
    // -1 means the version could not be read, and error then says why.
    int version = -1;
    const QString name = QStringLiteral("ObjectStore-probe-%1").arg(++g_storeCounter);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(filePath);
        // Read-only, so probing a missing file fails instead of creating it.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            setError(error, sqlError(db.lastError()));
        } else {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA user_version")) && q.next()) {
                version = q.value(0).toInt();
            } else {
                setError(error, sqlError(q.lastError()));
            }
            // finish() and the end of the inner scope release the query and the handle before
            // removeDatabase.
            q.finish();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return version;
}

bool ObjectStore::migrate(QSqlDatabase &db, QString *error)
{
    QSqlQuery q(db);
    // user_version is 0 in a new file, so a fresh store runs every version step from the first.
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
        setError(error, sqlError(q.lastError()));
        return false;
    }
    const int found = q.value(0).toInt();
    q.finish();
    if (found == m_model.version()) {
        return true;
    }
    if (found < 0) {
        // No version of any model is negative: the header is damaged.
        setError(error, QStringLiteral("the store's version %1 is not one of the model \"%2\"")
                            .arg(found)
                            .arg(m_model.name));
        return false;
    }
    if (found > m_model.version()) {
        setError(error, QStringLiteral("the store was written by a newer version of the model "
                                       "\"%1\" (version %2; this program knows up to %3)")
                            .arg(m_model.name)
                            .arg(found)
                            .arg(m_model.version()));
        return false;
    }
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        setError(error, sqlError(q.lastError()));
        return false;
    }
    // Step v holds the statements that take the schema from version v to v+1: with found 2 and
    // model version 4, steps 2 and 3 run.
    for (int v = found; v < m_model.version(); ++v) {
        for (const QString &statement : m_model.versions.at(v)) {
            if (!q.exec(statement)) {
                setError(error, QStringLiteral("migration of the model \"%1\" from version %2 to "
                                               "%3 failed: %4")
                                    .arg(m_model.name)
                                    .arg(v)
                                    .arg(v + 1)
                                    .arg(sqlError(q.lastError())));
                // All steps share one transaction, so a failed statement also undoes the steps
                // that ran before it.
                QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
                return false;
            }
        }
    }
    // The version is a number of our own; PRAGMA takes no bound parameters.
    if (!q.exec(QStringLiteral("PRAGMA user_version = %1").arg(m_model.version())) ||
        !q.exec(QStringLiteral("COMMIT"))) {
        setError(error, sqlError(q.lastError()));
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    // Found 0 means a new file is being created, which is not logged.
    if (found > 0) {
        qInfo("ObjectStore: %s migrated from version %d to %d", qPrintable(m_filePath), found,
              m_model.version());
    }
    return true;
}

bool ObjectStore::open(QString *error)
{
    // m_open is atomic because context() reads it on other threads.
    if (m_open.load()) {
        return true;
    }
    QSqlDatabase db = context().database();
    QString cause;
    const QFileInfo info(m_filePath);
    // A directory or other non-file at the path is refused before SQLite touches it.
    if (info.exists() && !info.isFile()) {
        cause = QStringLiteral("the path is not a regular file");
    } else {
        keepPrivate(m_filePath);
        // On failure the connection is closed so a later open() starts over, and cause carries the
        // message.
        if (!configure(db, &cause) || !migrate(db, &cause)) {
            db.close();
        }
    }
    if (!cause.isEmpty()) {
        setError(error, QStringLiteral("cannot open the store %1: %2").arg(m_filePath, cause));
        return false;
    }
    // Set only after success, so a failed open can be retried.
    m_open = true;
    return true;
}

void ObjectStore::saveContext()
{
    // A thread that never wrote has no context, and context() would create one only to find
    // nothing.
    if (!existingContext()) {
        return;
    }
    StoreContext &ctx = context();
    if (!ctx.hasChanges()) {
        return;
    }
    QString error;
    // A failed save is not returned to the caller; it goes to the fatal path.
    if (!ctx.save(&error)) {
        fail(error, QStringLiteral("{file = \"%1\"; model = %2; operation = save}")
                        .arg(m_filePath, m_model.name));
    }
}

void ObjectStore::setFatalHandler(FatalHandler handler)
{
    // Guarded because fail() can run on any thread that saves.
    QMutexLocker lock(&g_fatalMutex);
    g_fatalHandler = std::move(handler);
}

void ObjectStore::fail(const QString &error, const QString &userInfo)
{
    FatalHandler handler;
    {
        QMutexLocker lock(&g_fatalMutex);
        // Copied under the lock and called outside it, so a handler may replace itself or fail
        // again without deadlock.
        handler = g_fatalHandler;
    }
    if (handler) {
        handler(error, userInfo);
        return;
    }
    qCritical("Unresolved error %s, %s", qPrintable(error), qPrintable(userInfo));
    // _Exit skips atexit handlers and stdio flushing, so stderr is flushed by hand first.
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

} // namespace tunebox
