#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>

namespace tunebox {

// The schema of a store: a name and the statements that take a store from one version to the
// next. versions[i] takes a store written at version i to version i + 1, so a store of any
// earlier version is brought forward step by step and keeps its rows. The version a store was
// written at is kept in the file (PRAGMA user_version).
struct StoreModel
{
    QString name;
    QList<QStringList> versions;

    int version() const { return int(versions.size()); }
};

// What one save changed, by entity (table) and row id.
struct StoreChanges
{
    QHash<QString, QSet<qint64>> inserted;
    QHash<QString, QSet<qint64>> updated;
    QHash<QString, QSet<qint64>> deleted;

    bool isEmpty() const { return inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty(); }
    bool touches(const QString &entity) const
    {
        return inserted.contains(entity) || updated.contains(entity) || deleted.contains(entity);
    }
};

// A row of a store as an object: the id of the row it was read from (0 while it has none).
class StoredObject
{
public:
    qint64 objectId() const { return m_objectId.load(); }
    void setObjectId(qint64 id) { m_objectId = id; }

private:
    std::atomic<qint64> m_objectId{0};
};

class ObjectStore;

// The calling thread's view of a store: its own connection and the changes it has made since
// its last save. Changes are written at once inside a transaction of this connection and become
// visible to other threads when save() commits them. Use it on its own thread only.
class StoreContext
{
public:
    ~StoreContext();
    StoreContext(const StoreContext &) = delete;
    StoreContext &operator=(const StoreContext &) = delete;

    QSqlDatabase database() const;

    // Values are bound, never spliced into the statement; entity and attribute names come from
    // the program. Each returns false (and keeps the context as it was) on failure.
    qint64 insert(const QString &entity, const QVariantMap &values, QString *error = nullptr);
    bool update(const QString &entity, qint64 objectId, const QVariantMap &values,
                QString *error = nullptr);
    bool remove(const QString &entity, qint64 objectId, QString *error = nullptr);

    bool hasChanges() const { return !m_pending.isEmpty(); }
    // Commits the changes and then tells the store's observers (didSave) on this thread.
    // On failure the changes are rolled back and the reason is returned.
    bool save(QString *error = nullptr);
    void rollback();

private:
    friend class ObjectStore;
    StoreContext(ObjectStore *store, QString connectionName);
    bool begin(QString *error);

    ObjectStore *m_store;
    QString m_connectionName;
    bool m_inTransaction = false;
    StoreChanges m_pending;
};

// One SQLite file under a model, with one connection per thread (WAL mode, so readers never
// wait for a writer). Opening creates the file or brings an older one forward to the model's
// version. Every committed save is announced with didSave on the saving thread.
class ObjectStore : public QObject
{
    Q_OBJECT

public:
    ObjectStore(QString filePath, StoreModel model, QObject *parent = nullptr);
    ~ObjectStore() override;

    // Creates or migrates the file. On failure the reason names the file and the cause.
    bool open(QString *error = nullptr);
    bool isOpen() const { return m_open.load(); }
    QString filePath() const { return m_filePath; }
    const StoreModel &model() const { return m_model; }

    // The version a store file was written at (0 for a new or empty file), or -1 with a reason
    // when the file cannot be read.
    static int fileVersion(const QString &filePath, QString *error = nullptr);

    // The calling thread's context, made on first use; it lives as long as its thread.
    StoreContext &context();

    // Saves the calling thread's context if it has changes; a failure runs the fatal handler
    // (the process cannot go on without its store).
    void saveContext();

    // What happens when the store cannot be opened or saved: by default the "Unresolved error"
    // line is logged and the process ends at once.
    using FatalHandler = std::function<void(const QString &error, const QString &userInfo)>;
    static void setFatalHandler(FatalHandler handler);
    static void fail(const QString &error, const QString &userInfo);

signals:
    void didSave(const tunebox::StoreChanges &changes);

private:
    friend class StoreContext;
    StoreContext *existingContext() const;
    bool configure(QSqlDatabase &db, QString *error);
    bool migrate(QSqlDatabase &db, QString *error);

    const QString m_filePath;
    const StoreModel m_model;
    const quint64 m_serial; // never reused, unlike addresses
    const QString m_connectionPrefix;
    std::atomic<bool> m_open{false};
    std::atomic<int> m_connections{0};
};

} // namespace tunebox

Q_DECLARE_METATYPE(tunebox::StoreChanges)
