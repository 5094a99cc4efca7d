#include "offline/LibraryCheck.h"

#include "catalogue/Audio.h"
#include "offline/CachedAudio.h"
#include "offline/OfflineStore.h"
#include "platform/Dispatch.h"
#include "platform/ObjectStore.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QtDebug>

#include <future>
#include <memory>
#include <optional>
#include <utility>

namespace tunebox {

namespace {

// "<owner>_<aid>.mp3" exactly as the queue names a track file.
std::optional<QString> trackKeyOf(const QString &fileName)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(-?[0-9]{1,10})_(-?[0-9]{1,10})\\.mp3$"));
    const QRegularExpressionMatch m = pattern.match(fileName);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    bool ownerOk = false;
    bool aidOk = false;
    const int owner = m.captured(1).toInt(&ownerOk);
    const int aid = m.captured(2).toInt(&aidOk);
    const QString key = audioKey(owner, aid);
    // Only the queue's own spelling ("05_1.mp3" is not one of ours).
    if (!ownerOk || !aidOk || key + QStringLiteral(".mp3") != fileName) {
        return std::nullopt;
    }
    return key;
}

// A file a transfer writes before it becomes the track file: the track file's name with a
// suffix (QSaveFile's "<name>.XXXXXX" where the file system has no unnamed temporary files).
bool isTransferLeftover(const QString &fileName)
{
    static const QRegularExpression pattern(
        QStringLiteral("^-?[0-9]{1,10}_-?[0-9]{1,10}\\.mp3\\.[A-Za-z0-9._-]+$"));
    return pattern.match(fileName).hasMatch();
}

struct Record
{
    qint64 id = 0;
    QString key;
};

bool readRecords(ObjectStore &store, QList<Record> *records)
{
    QSqlQuery q(store.context().database());
    if (!q.exec(QStringLiteral("SELECT id, owner_id, aid FROM %1")
                    .arg(QLatin1String(CachedAudio::EntityName)))) {
        qWarning("LibraryCheck: cannot read the downloads of %s: %s", qPrintable(store.filePath()),
                 qPrintable(q.lastError().text()));
        return false;
    }
    while (q.next()) {
        // A row without whole-number ids (a damaged record) names no file: which file is its
        // own cannot be told, so none may be taken for unrecorded.
        bool ownerOk = false;
        bool aidOk = false;
        const int owner = q.value(1).toInt(&ownerOk);
        const int aid = q.value(2).toInt(&aidOk);
        if (q.isNull(1) || q.isNull(2) || !ownerOk || !aidOk) {
            qWarning("LibraryCheck: a download of %s has no readable track key",
                     qPrintable(store.filePath()));
            return false;
        }
        records->append({q.value(0).toLongLong(), audioKey(owner, aid)});
    }
    // A damaged page ends the rows early: what was read is not all that is recorded.
    if (q.lastError().isValid()) {
        qWarning("LibraryCheck: cannot read all the downloads of %s: %s",
                 qPrintable(store.filePath()), qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

bool removeFile(const QString &path, const char *what)
{
    QFile file(path);
    if (file.remove()) {
        qInfo("LibraryCheck: removed %s %s", what, qPrintable(QFileInfo(path).fileName()));
        return true;
    }
    qWarning("LibraryCheck: cannot remove %s %s: %s", what, qPrintable(path),
             qPrintable(file.errorString()));
    return false;
}

QMutex g_launchMutex;
std::shared_ptr<std::promise<void>> g_launchDone; // set while booked and not started
std::shared_future<void> g_launchCheck;

} // namespace

LibraryCheck::Result LibraryCheck::run(ObjectStore &store, const QString &documents)
{
    Result result;
    const QDir dir(documents);
    // Broken links and other non-directories count as files here.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);

    QHash<QString, QString> trackFiles; // key -> path
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (isTransferLeftover(name)) {
            if (removeFile(entry.filePath(), "the unfinished transfer")) {
                result.removedTemporary.append(name);
            }
        } else if (const std::optional<QString> key = trackKeyOf(name)) {
            trackFiles.insert(*key, entry.filePath());
        }
    }

    QList<Record> records;
    result.storeRead = readRecords(store, &records);
    if (!result.storeRead) {
        return result; // without the records every file would look unrecorded
    }

    QSet<QString> recorded;
    QList<Record> withoutFile;
    for (const Record &record : std::as_const(records)) {
        recorded.insert(record.key);
        const QString path = trackFiles.value(record.key);
        if (path.isEmpty() || !QFileInfo(path).isFile()) {
            withoutFile.append(record);
        }
    }
    // Not one download with its file: the folder was more likely emptied or swapped from
    // outside than every download lost, and dropping the records would lose their albums for
    // good. They stay until a file of the library is back beside them.
    if (!records.isEmpty() && withoutFile.size() == records.size()) {
        qWarning("LibraryCheck: none of the %d downloads has its file in %s; their records stay",
                 int(records.size()), qPrintable(documents));
        withoutFile.clear();
    }
    for (auto it = trackFiles.cbegin(); it != trackFiles.cend(); ++it) {
        if (!recorded.contains(it.key()) && QFileInfo(it.value()).isFile() &&
            removeFile(it.value(), "the unrecorded track file")) {
            result.removedUnrecorded.append(QFileInfo(it.value()).fileName());
        }
    }

    if (!withoutFile.isEmpty()) {
        StoreContext &context = store.context();
        QString error;
        bool ok = true;
        for (const Record &record : std::as_const(withoutFile)) {
            ok = ok && context.remove(QLatin1String(CachedAudio::EntityName), record.id, &error);
        }
        if (ok && context.save(&error)) {
            for (const Record &record : std::as_const(withoutFile)) {
                qInfo("LibraryCheck: the download %s has no file; its record is dropped",
                      qPrintable(record.key));
                result.droppedRecords.append(record.key);
            }
        } else {
            context.rollback();
            qWarning("LibraryCheck: the records of downloads without a file stay: %s",
                     qPrintable(error));
        }
    }
    return result;
}

void LibraryCheck::reserveAtLaunch()
{
    QMutexLocker lock(&g_launchMutex);
    if (g_launchCheck.valid()) {
        return;
    }
    g_launchDone = std::make_shared<std::promise<void>>();
    g_launchCheck = g_launchDone->get_future().share();
}

void LibraryCheck::startAtLaunch()
{
    reserveAtLaunch();
    std::shared_ptr<std::promise<void>> done;
    {
        QMutexLocker lock(&g_launchMutex);
        done = std::exchange(g_launchDone, nullptr);
    }
    if (!done) {
        return; // started before
    }
    dispatchGlobal([done] {
        run(OfflineStore::instance(), Paths::documents());
        done->set_value();
    });
}

void LibraryCheck::waitForLaunchCheck()
{
    std::shared_future<void> check;
    bool booked = false;
    {
        QMutexLocker lock(&g_launchMutex);
        check = g_launchCheck;
        booked = g_launchDone != nullptr;
    }
    if (booked) {
        startAtLaunch();
    }
    if (check.valid()) {
        check.wait();
    }
}

} // namespace tunebox
