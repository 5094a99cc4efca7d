// The launch's library check over a Documents folder made from the input: download records,
// track files of all sizes, links to files inside and outside the folder, dangling links,
// folders and transfer leftovers, under names of the library's spelling and others. The check
// may remove leftovers and track files without a record, and nothing else: a recorded track's
// file, a file that is not the library's, and anything outside the folder stay.
#include "FuzzSupport.h"

#include "catalogue/Audio.h"
#include "offline/CachedAudio.h"
#include "offline/LibraryCheck.h"
#include "offline/OfflineStore.h"
#include "platform/ObjectStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <sys/stat.h>
#include <unistd.h>

using namespace tunebox;

namespace {
QString g_root;

const char *const kKeys[] = {"1_1", "1_2",          "-5_10", "2_3",
                             "0_7", "2147483647_1", "1_-3",  "-2147483648_-1"};

struct Entry
{
    QString name;
    QByteArray content; // for regular files
    bool outsideTarget = false;
};

bool exists(const QString &path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString entryName(fuzz::Input &in)
{
    const QString key = QLatin1String(kKeys[in.number(std::size(kKeys))]);
    switch (in.byte() % 8) {
    case 0:
    case 1:
    case 2:
        return key + QStringLiteral(".mp3");
    case 3:
        return key + QStringLiteral(".mp3.") + QString::fromLatin1(in.bytes(8).toHex());
    case 4:
        return key + QStringLiteral(".mp3.") + QString::fromUtf8(in.bytes(8));
    case 5:
        return u'0' + key + QStringLiteral(".mp3");
    case 6:
        return key + QStringLiteral(".MP3");
    default:
        return QString::fromUtf8(in.bytes(24));
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_root = fuzz::setUp();
    ObjectStore::setFatalHandler([](const QString &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const QString documents = g_root + QStringLiteral("/Documents");
    const QString outside = g_root + QStringLiteral("/Outside");
    QDir(documents).removeRecursively();
    QDir(outside).removeRecursively();
    QDir().mkpath(documents);
    QDir().mkpath(outside);

    // What lies outside: files that links may point to. None may change.
    QHash<QString, QByteArray> outsideFiles;
    for (int i = 0; i < 3; ++i) {
        const QString path = outside + QStringLiteral("/%1.mp3").arg(i);
        const QByteArray content = QByteArray("outside ") + QByteArray::number(i);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        outsideFiles.insert(path, content);
    }

    ObjectStore store(documents + u'/' + QLatin1String(OfflineStore::FileName),
                      OfflineStore::model());
    if (!store.open()) {
        fuzz::fail("a new store does not open");
    }
    QSet<QString> recorded;
    const int records = in.byte() % 8;
    for (int i = 0; i < records; ++i) {
        const QString key = QLatin1String(kKeys[in.number(std::size(kKeys))]);
        const qsizetype cut = key.indexOf(u'_', 1);
        QVariantMap values{{QStringLiteral("owner_id"), key.left(cut).toInt()},
                           {QStringLiteral("aid"), key.mid(cut + 1).toInt()},
                           {QStringLiteral("artist"), QStringLiteral("A")},
                           {QStringLiteral("title"), QStringLiteral("T")},
                           {QStringLiteral("duration"), 60},
                           {QStringLiteral("album_id"), -1}};
        if (store.context().insert(QLatin1String(CachedAudio::EntityName), values) > 0) {
            recorded.insert(key);
        }
    }
    store.context().save();

    // The folder's entries.
    QHash<QString, int> kinds; // name -> kind made
    const int entries = in.byte() % 12;
    for (int i = 0; i < entries; ++i) {
        const QString name = entryName(in);
        if (name.isEmpty() || name.contains(u'/') || name.contains(QChar(0)) ||
            name == QLatin1String(".") || name == QLatin1String("..") ||
            name.startsWith(QLatin1String(OfflineStore::FileName)) || kinds.contains(name)) {
            continue;
        }
        const QString path = documents + u'/' + name;
        const int kind = in.byte() % 6;
        bool made = false;
        switch (kind) {
        case 0: { // a regular file of some size
            QFile f(path);
            made = f.open(QIODevice::WriteOnly) &&
                   f.write(QByteArray(qsizetype(in.number(70000)), 'x')) >= 0;
            break;
        }
        case 1: // a link to a file outside
            made = QFile::link(outside + QStringLiteral("/%1.mp3").arg(in.byte() % 3), path);
            break;
        case 2: // a link to a file inside (maybe not made yet, maybe itself)
            made = QFile::link(documents + u'/' + entryName(in), path);
            break;
        case 3: // a dangling link
            made = QFile::link(g_root + QStringLiteral("/nowhere"), path);
            break;
        case 4: // a folder
            made = QDir().mkdir(path);
            break;
        default: // a link to the outside folder
            made = QFile::link(outside, path);
            break;
        }
        if (made) {
            kinds.insert(name, kind);
        }
    }
    // Which entries were track files of recorded downloads before the check.
    QSet<QString> recordedFiles;
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it) {
        QString key = it.key();
        if (key.endsWith(QLatin1String(".mp3")) && QFileInfo(documents + u'/' + key).isFile()) {
            key.chop(4);
            if (recorded.contains(key)) {
                recordedFiles.insert(it.key());
            }
        }
    }

    const LibraryCheck::Result result = LibraryCheck::run(store, documents);

    fuzz::check(result.storeRead, "a store made just now could not be read");
    const QSet<QString> removed(result.removedTemporary.cbegin(), result.removedTemporary.cend());
    const QSet<QString> removedTracks(result.removedUnrecorded.cbegin(),
                                      result.removedUnrecorded.cend());
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it) {
        const bool gone = !exists(documents + u'/' + it.key());
        const bool reported = removed.contains(it.key()) || removedTracks.contains(it.key());
        fuzz::check(gone == reported,
                    gone ? "an entry went without being reported"
                         : "an entry reported removed is still there",
                    it.key());
        fuzz::check(!(gone && it.value() == 4), "a folder was removed", it.key());
    }
    for (const QString &name : recordedFiles) {
        fuzz::check(!removed.contains(name) && !removedTracks.contains(name),
                    "the file of a recorded download was removed", name);
    }
    for (const QString &name : removedTracks) {
        QString key = name;
        key.chop(4);
        fuzz::check(!recorded.contains(key), "a recorded track's file was removed", name);
    }
    for (auto it = outsideFiles.cbegin(); it != outsideFiles.cend(); ++it) {
        QFile f(it.key());
        fuzz::check(f.open(QIODevice::ReadOnly) && f.readAll() == it.value(),
                    "a file outside the folder changed", it.key());
    }
    return 0;
}
