#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtDebug>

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

QString Paths::privateFolder(const QString &path)
{
    return ensured(path);
}

QString Paths::documents()
{
    return ensured(home() + QStringLiteral("/Documents"));
}

} // namespace tunebox
