#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>
#include <QtDebug>
#include <QTemporaryDir>

#include <memory>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tunebox {

namespace {
constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// Makes the folder and each missing one above it, 0700 (as the XDG base directories ask);
// folders that are there are left as they are.
bool makeFolders(const QString &path)
{
    if (QFileInfo(path).isDir()) {
        return true;
    }
    const QString parent = QFileInfo(path).path();
    if (parent != path && !makeFolders(parent)) {
        return false;
    }
    return QDir().mkdir(path, kOwnerOnly) || QFileInfo(path).isDir();
}

// The folders hold the user's secrets fallback, search history and library: only the user may
// enter them. Made so from the start, and closed again when an earlier version left one open.
QString ensured(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    {
    };
    if (::stat(native.constData(), &st) != 0) {
        if (!makeFolders(path)) {
            qWarning("Paths: cannot create %s", native.constData());
        }
    } else if (S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) {
        if (::chmod(native.constData(), 0700) != 0) {
            qWarning("Paths: cannot close %s to other users: %s", native.constData(),
                     std::strerror(errno));
        }
    }
    return path;
}
} // namespace

QString Paths::home()
{
    const QString fromEnv = qEnvironmentVariable("TUNEBOX_HOME");
    if (!fromEnv.isEmpty()) {
        return ensured(QDir::cleanPath(fromEnv));
    }
    QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (data.isEmpty()) {
        data = QDir::homePath() + QStringLiteral("/.local/share/Tunebox");
    }
    return ensured(data);
}

// Tunebox names no file relative to the current folder, but libraries it loads do: GStreamer's
// HTTP source asks GLib to load libsoup by its bare file name, and GLib looks for that name, and
// for a libtool archive of it (which names the library to load, from anywhere), in the current
// folder first. Whoever can write to the folder a person starts Tunebox from (a shared temporary
// folder, an unpacked archive) could so run their code in it. The process works in "/" instead.
void Paths::leaveStartFolder()
{
    const QString home = qEnvironmentVariable("TUNEBOX_HOME");
    if (!home.isEmpty() && QDir::isRelativePath(home)) {
        qputenv("TUNEBOX_HOME", QFile::encodeName(QDir::current().absoluteFilePath(home)));
    }
    if (::chdir("/") != 0) {
        qWarning("Paths: cannot leave the start folder: %s", std::strerror(errno));
    }
}

QString Paths::privateFolder(const QString &path)
{
    return ensured(path);
}

namespace {
// Why the documents folder at path cannot hold the library; empty when it can. A link is
// judged by what it points to and is never changed.
QString refusalOf(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    {
    };
    if (::lstat(native.constData(), &st) != 0) {
        return {}; // made below
    }
    if (!S_ISLNK(st.st_mode)) {
        return S_ISDIR(st.st_mode) ? QString() : QStringLiteral("it is not a folder");
    }
    if (::stat(native.constData(), &st) != 0) {
        return QStringLiteral("it is a link that leads nowhere");
    }
    if (!S_ISDIR(st.st_mode)) {
        return QStringLiteral("it is a link to something that is not a folder");
    }
    if (st.st_uid != ::geteuid()) {
        return QStringLiteral("it is a link to a folder of another user");
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return QStringLiteral("it is a link to a folder that other users can write to");
    }
    return {};
}

// The library's folder for a home whose Documents is refused: a temporary folder (0700) for
// this process, gone when it ends. Told once per home.
QString stopgapDocuments(const QString &path, const QString &refusal)
{
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<QTemporaryDir>> folders;
    QMutexLocker lock(&mutex);
    std::shared_ptr<QTemporaryDir> &folder = folders[path];
    if (!folder) {
        folder = std::make_shared<QTemporaryDir>(QDir::tempPath() +
                                                 QStringLiteral("/tunebox-documents-XXXXXX"));
        qWarning("Paths: %s cannot hold the library: %s. Running without offline storage: "
                 "nothing there is read or changed, and downloads last until the app quits",
                 qPrintable(path), qPrintable(refusal));
    }
    return folder->path();
}
} // namespace

QString Paths::documents()
{
    const QString path = home() + QStringLiteral("/Documents");
    const QString refusal = refusalOf(path);
    if (!refusal.isEmpty()) {
        return stopgapDocuments(path, refusal);
    }
    if (QFileInfo(path).isSymLink()) {
        return path; // the user's own folder elsewhere, as it is
    }
    return ensured(path);
}

QString Paths::documentsRefusal()
{
    return refusalOf(home() + QStringLiteral("/Documents"));
}

} // namespace tunebox
