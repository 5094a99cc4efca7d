// Opening the offline store from a damaged file. Every input is the store file of a Documents
// folder that also holds track files; the launch opens the store (creating, migrating or
// refusing it) and, when it opened, runs the library check. The program may refuse the file
// or repair it, but a track file may only go when the store was read and holds no record of it.
#include "FuzzSupport.h"

#include "catalogue/Audio.h"
#include "offline/LibraryCheck.h"
#include "offline/OfflineStore.h"
#include "platform/ObjectStore.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <optional>

using namespace tunebox;

namespace {
QString g_documents;

// Track files of the keys the seed stores record, and some they do not.
const char *const kTrackFiles[] = {"1_1.mp3", "1_2.mp3",   "1_3.mp3",
                                   "2_1.mp3", "-5_10.mp3", "1_4.mp3.tmp1"};

// The keys of the store's records as the store's own connection reads them from the table
// itself (an index may be damaged where the table is not); nothing when the table cannot be
// read to its end.
std::optional<QSet<QString>> recordedKeys(ObjectStore &store)
{
    std::optional<QSet<QString>> keys;
    QSqlQuery q(store.context().database());
    if (q.exec(QStringLiteral("SELECT owner_id, aid FROM CachedAudio NOT INDEXED"))) {
        keys.emplace();
        while (q.next()) {
            if (q.isNull(0) || q.isNull(1)) { // a record that names no file
                return std::nullopt;
            }
            keys->insert(audioKey(q.value(0).toInt(), q.value(1).toInt()));
        }
    }
    if (q.lastError().isValid()) {
        qWarning("probe: %s", qPrintable(q.lastError().text()));
        keys.reset();
    }
    return keys;
}

// The seed stores: one real store file per version of the model, each made by the program's
// own creation and migration path (a model cut after that version), then filled with rows in
// every table it has. A version the model gains later gets its file the next time the seeds
// are made (scripts/fuzz.sh --seeds).
void makeSeeds(const QString &folder)
{
    QDir().mkpath(folder);
    const StoreModel full = OfflineStore::model();
    for (int version = 0; version <= full.version(); ++version) {
        const QString path = folder + QStringLiteral("/v%1.sqlite").arg(version);
        QFile::remove(path);
        if (version == 0) { // a store that was never written: an empty file
            QFile(path).open(QIODevice::WriteOnly);
            continue;
        }
        StoreModel model = full;
        model.versions = full.versions.mid(0, version);
        {
            ObjectStore store(path, model);
            QString error;
            if (!store.open(&error)) {
                fuzz::fail("cannot make a seed store", error);
            }
            QSqlDatabase db = store.context().database();
            for (const QString &table : db.tables()) {
                const QSqlRecord columns = db.record(table);
                for (int row = 0; row < 3; ++row) {
                    QVariantMap values;
                    for (int c = 0; c < columns.count(); ++c) {
                        const QString name = columns.fieldName(c);
                        if (name == QLatin1String("id")) {
                            continue;
                        }
                        if (columns.field(c).metaType().id() == QMetaType::QString) {
                            values.insert(name, QStringLiteral("%1 %2").arg(name).arg(row + 1));
                        } else if (name == QLatin1String("owner_id")) {
                            values.insert(name, row == 2 ? -5 : 1);
                        } else if (name == QLatin1String("aid")) {
                            values.insert(name, row == 2 ? 10 : row + 1);
                        } else if (name == QLatin1String("album_id")) {
                            values.insert(name, row == 0 ? -1 : 1);
                        } else {
                            values.insert(name, (row + 1) * 60);
                        }
                    }
                    if (store.context().insert(table, values, &error) <= 0) {
                        fuzz::fail("cannot fill a seed store", error);
                    }
                }
            }
            if (!store.context().save(&error)) {
                fuzz::fail("cannot save a seed store", error);
            }
        }
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
        std::printf("%s: version %d\n", qPrintable(path), version);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_documents = fuzz::setUp() + QStringLiteral("/Documents");
    if (const QByteArray seeds = qgetenv("TUNEBOX_FUZZ_MAKE_SEEDS"); !seeds.isEmpty()) {
        makeSeeds(QString::fromLocal8Bit(seeds));
        std::exit(0);
    }
    // A store that cannot be opened ends the program; here the input simply ends.
    ObjectStore::setFatalHandler([](const QString &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QDir(g_documents).removeRecursively();
    QDir().mkpath(g_documents);
    const QString path = g_documents + u'/' + QLatin1String(OfflineStore::FileName);
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    for (const char *name : kTrackFiles) {
        QFile track(g_documents + u'/' + QLatin1String(name));
        track.open(QIODevice::WriteOnly);
        track.write("ID3");
    }

    ObjectStore store(path, OfflineStore::model());
    QString error;
    if (!store.open(&error)) {
        fuzz::check(!error.isEmpty(), "a store refused without a reason");
        return 0; // the launch ends here, and no file was touched
    }
    const LibraryCheck::Result result = LibraryCheck::run(store, g_documents);
    if (result.removedUnrecorded.isEmpty()) {
        return 0;
    }
    const std::optional<QSet<QString>> recorded = recordedKeys(store);
    fuzz::check(result.storeRead && recorded.has_value(),
                "a track file removed although the store could not be read",
                result.removedUnrecorded.join(u' '));
    for (const QString &name : result.removedUnrecorded) {
        QString key = name;
        key.chop(4);
        fuzz::check(!recorded->contains(key), "a recorded track's file was removed", name);
    }
    return 0;
}
