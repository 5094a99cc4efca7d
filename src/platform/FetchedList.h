#pragma once

#include "platform/ObjectStore.h"

#include <QMutex>
#include <QObject>
#include <QSqlQuery>
#include <QVector>

#include <memory>

namespace tunebox {

// Every row of one entity of a store, in one order, as objects. It follows the store: after a
// save that touches its entity it reads the rows again and then emits
// controllerDidChangeContent. It belongs to the main thread (the one thread of the process
// that surely runs an event loop): a save made there is followed by the notice before save()
// returns; a save made on another thread reaches it as a queued call. Readers on any thread
// take fetchedObjects(), a snapshot that never changes under them.
class FetchedListBase : public QObject
{
    Q_OBJECT

public:
    FetchedListBase(ObjectStore &store, QString entity, QStringList attributes, QString sortKey,
                    bool ascending);
    ~FetchedListBase() override;

    QString entity() const { return m_entity; }
    ObjectStore &store() const { return m_store; }

    // Reads the rows now, with the calling thread's context. False with a reason on failure;
    // the previous objects then stay.
    bool performFetch(QString *error = nullptr);

signals:
    void controllerDidChangeContent();

protected:
    // The query's columns are the row id and then the attributes, in their order.
    virtual void replaceRows(QSqlQuery &query) = 0;

private:
    void storeDidSave(const StoreChanges &changes);
    void refetchAndNotify();

    ObjectStore &m_store;
    const QString m_entity;
    const QString m_select;
    QMutex m_fetchMutex;
};

// T is a StoredObject with:
//   static QStringList attributes();                    // stored attribute names, in order
//   void assign(const QSqlQuery &row, int firstColumn); // reads them from a row
// One object per row: a row read again updates the object already made for it.
template <class T> class FetchedList : public FetchedListBase
{
public:
    using Ptr = std::shared_ptr<T>;
    using Snapshot = std::shared_ptr<const QVector<Ptr>>;

    FetchedList(ObjectStore &store, const QString &entity, const QString &sortKey, bool ascending)
        : FetchedListBase(store, entity, T::attributes(), sortKey, ascending),
          m_objects(std::make_shared<const QVector<Ptr>>())
    {}

    Snapshot fetchedObjects() const
    {
        QMutexLocker lock(&m_snapshotMutex);
        return m_objects;
    }

protected:
    void replaceRows(QSqlQuery &query) override
    {
        QHash<qint64, Ptr> byId;
        QVector<Ptr> rows;
        while (query.next()) {
            const qint64 id = query.value(0).toLongLong();
            Ptr object = m_byId.value(id);
            if (!object) {
                object = std::make_shared<T>();
                object->setObjectId(id);
            }
            object->assign(query, 1);
            rows.append(object);
            byId.insert(id, object);
        }
        m_byId = std::move(byId);
        auto snapshot = std::make_shared<const QVector<Ptr>>(std::move(rows));
        QMutexLocker lock(&m_snapshotMutex);
        m_objects = std::move(snapshot);
    }

private:
    QHash<qint64, Ptr> m_byId; // under the fetch lock of the base
    mutable QMutex m_snapshotMutex;
    Snapshot m_objects;
};

} // namespace tunebox
