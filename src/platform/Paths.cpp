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
// The folders hold the user's secrets fallback, search history and library: only the user may
// enter them. Made so from the start, and closed again when an earlier version left one open.
QString ensured(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    {
    };
    if (::stat(native.constData(), &st) != 0) {
        const QFileInfo info(path);
        QDir().mkpath(info.path());
        if (!QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) &&
            !info.isDir()) {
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

QString Paths::documents()
{
    return ensured(home() + QStringLiteral("/Documents"));
}

} // namespace tunebox
