/*
 * Finds a module library by trying a fixed list of candidate paths in order and resolves its entry
 * function; each library whose entry resolves is kept in a list that lives as long as the process.
 */
#include "app/Modules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QList>
#include <QStringList>
#include <QtDebug>

namespace tunebox {

namespace {

QStringList moduleCandidates(const QString &fileName)
{
    const QString programDir = QDir::cleanPath(QCoreApplication::applicationDirPath());
    // The first candidate is lib/tunebox beside the program's folder: a program in /opt/t/bin
    // gives /opt/t/lib/tunebox.
    QStringList candidates{QDir::cleanPath(programDir + QStringLiteral("/../lib/tunebox/"))};
#ifdef TUNEBOX_BUILD_DIR
    const QString buildDir = QDir::cleanPath(QStringLiteral(TUNEBOX_BUILD_DIR));
    // The build-tree folder is added second, and only when the program itself lies under the build
    // directory; the trailing slash keeps /build2 from matching /build.
    if (programDir.startsWith(buildDir + u'/')) {
        candidates << buildDir + QStringLiteral("/lib/tunebox");
    }
#endif
    for (QString &folder : candidates) {
        folder += u'/' + fileName;
    }
    return candidates;
}

} // namespace

QFunctionPointer moduleEntry(const char *fileName, const char *entryName)
{
    const QStringList candidates = moduleCandidates(QString::fromLatin1(fileName));
    for (const QString &path : candidates) {
        if (!QFileInfo::exists(path)) {
            continue;
        }
        auto *library = new QLibrary(path);
        if (const QFunctionPointer entry = library->resolve(entryName)) {
            // Kept, and never unloaded, past the static destructors too: its code runs for
            // the life of the process.
            static auto *loaded = new QList<QLibrary *>;
            loaded->append(library);
            return entry;
        }
        qWarning("Modules: %s has no %s: %s", qPrintable(path), entryName,
                 qPrintable(library->errorString()));
        // A library without the entry is dropped, and the next candidate is tried.
        delete library;
    }
    qWarning("Modules: %s is missing (looked in %s)", fileName,
             qPrintable(candidates.join(QStringLiteral(", "))));
    return nullptr;
}

} // namespace tunebox
