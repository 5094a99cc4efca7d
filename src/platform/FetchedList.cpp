/*
 * Builds one entity's SELECT once, at construction, and runs it under a mutex on each fetch,
 * handing the rows to the subclass through replaceRows. The base hears the store's didSave on the
 * saving thread. If the save touched its entity, it refetches at once on its own thread or queues
 * the refetch there from any other thread. controllerDidChangeContent follows only a refetch that
 * succeeded.
 */
#include "platform/FetchedList.h"

#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlError>
#include <QtDebug>
#include <QThread>

namespace tunebox {

namespace {
QString selectStatement(ObjectStore &store, const QString &entity, const QStringList &attributes,
                        const QString &sortKey, bool ascending)
{
    QSqlDriver *driver = store.context().database().driver();
    QStringList columns{QStringLiteral("id")};
    for (const QString &a : attributes) {
        // The driver escapes attribute and table names; id always comes first, which replaceRows
        // relies on.
        columns << driver->escapeIdentifier(a, QSqlDriver::FieldName);
    }
    // Rows with equal sort keys keep the order in which they were stored.
    return QStringLiteral("SELECT %1 FROM %2 ORDER BY %3 %4, id")
        .arg(columns.join(u','), driver->escapeIdentifier(entity, QSqlDriver::TableName),
             driver->escapeIdentifier(sortKey, QSqlDriver::FieldName),
             ascending ? QStringLiteral("ASC") : QStringLiteral("DESC"));
}
} // namespace

FetchedListBase::FetchedListBase(ObjectStore &store, QString entity, QStringList attributes,
                                 QString sortKey, bool ascending)
    : m_store(store), m_entity(std::move(entity)),
      m_select(selectStatement(store, m_entity, attributes, sortKey, ascending))
{
    if (QCoreApplication *app = QCoreApplication::instance();
        app && QThread::currentThread() != app->thread()) {
        // A list made on a worker thread moves to the application thread, so queued refetches land
        // where an event loop runs.
        moveToThread(app->thread());
    }
    // Direct, so the entity check runs on the saving thread, and a save on this list's own thread
    // refreshes it before save returns.
    connect(&m_store, &ObjectStore::didSave, this, &FetchedListBase::storeDidSave,
            Qt::DirectConnection);
}

FetchedListBase::~FetchedListBase() = default;

bool FetchedListBase::performFetch(QString *error)
{
    QMutexLocker lock(&m_fetchMutex);
    QSqlQuery query(m_store.context().database());
    // Forward-only, since the rows are read once, in order.
    query.setForwardOnly(true);
    if (!query.exec(m_select)) {
        const QString reason = QStringLiteral("cannot read %1 from %2: %3")
                                   .arg(m_entity, m_store.filePath(), query.lastError().text());
        if (error) {
            *error = reason;
        }
        qWarning("FetchedList: %s", qPrintable(reason));
        return false;
    }
    replaceRows(query);
    return true;
}

void FetchedListBase::storeDidSave(const StoreChanges &changes)
{
    if (!changes.touches(m_entity)) {
        return;
    }
    if (QThread::currentThread() == thread()) {
        refetchAndNotify();
    } else {
        QMetaObject::invokeMethod(this, &FetchedListBase::refetchAndNotify, Qt::QueuedConnection);
    }
}

void FetchedListBase::refetchAndNotify()
{
    // A failed fetch keeps the old objects and emits nothing.
    if (performFetch()) {
        emit controllerDidChangeContent();
    }
}

} // namespace tunebox
