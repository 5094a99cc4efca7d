// What the demo network keeps across restarts when DemoOptions::stateFile is set: the sessions
// it issued (API tokens with their secrets, login cookies), the user's state that the API
// changes (the broadcast flag, the status) and the port it listened on.
//
// The file holds secrets: it is made readable by its owner only, written whole to a temporary
// name and renamed into place, so that it is always either the old or the new state. A file
// that cannot be read or parsed is logged and ignored: the server starts with no sessions.
#include "Private.h"

#include "Log.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <httplib.h> // for the server member of Private

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace demo {

using namespace detail;

namespace {

constexpr int stateVersion = 1;
// Far more than any number of sessions a person makes; a bigger file is not this server's.
constexpr qint64 maxStateBytes = 16 * 1024 * 1024;

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Writes bytes to path through a temporary file of mode 0600 in the same folder, flushed to disk
// and renamed over path. False, with errno's text in error, when any step fails; path is then
// untouched and no temporary file is left.
bool replaceFile(const QString &path, const QByteArray &bytes, QString *error)
{
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC); // mode 0600
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const bool written =
        ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && writeAll(fd, bytes) && ::fdatasync(fd) == 0;
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.constData(), target.constData()) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(written && closed ? errno : writeErrno));
        ::unlink(temporary.constData());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace

void DemoServer::Private::loadState()
{
    if (options.stateFile.isEmpty())
        return;
    const QByteArray native = QFile::encodeName(options.stateFile);
    QFile file(options.stateFile);
    if (!file.exists())
        return; // the first start
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcDemo, "state file %s cannot be read (%s); starting without sessions",
                  native.constData(), qPrintable(file.errorString()));
        return;
    }
    // An earlier version, or a person, may have left it open to others: it holds secrets.
    struct stat st
    {
    };
    if (::fstat(file.handle(), &st) == 0 && (st.st_mode & 077) != 0 && st.st_uid == ::geteuid())
        ::fchmod(file.handle(), S_IRUSR | S_IWUSR);
    if (file.size() > maxStateBytes) {
        qCWarning(lcDemo, "state file %s is larger than %lld bytes; starting without sessions",
                  native.constData(), maxStateBytes);
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    auto broken = [&](const QString &why) {
        qCWarning(lcDemo, "state file %s is not usable (%s); starting without sessions",
                  native.constData(), qPrintable(why));
    };
    if (!doc.isObject())
        return broken(parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                   : QStringLiteral("no object"));
    const QJsonObject o = doc.object();
    if (o.value(QLatin1String("version")).toInt() != stateVersion)
        return broken(QStringLiteral("version %1, not %2")
                          .arg(o.value(QLatin1String("version")).toVariant().toString())
                          .arg(stateVersion));

    // Everything is checked before anything is taken: a file is used whole or not at all.
    QHash<QString, ApiSession> keptTokens;
    for (const QJsonValue &v : o.value(QLatin1String("sessions")).toArray()) {
        const QJsonObject s = v.toObject();
        const QString token = s.value(QLatin1String("access_token")).toString();
        const QString secret = s.value(QLatin1String("secret")).toString();
        const int userId = s.value(QLatin1String("user_id")).toInt();
        if (token.isEmpty() || secret.isEmpty() || userId <= 0)
            return broken(QStringLiteral("a session without token, secret or user id"));
        keptTokens.insert(token, {secret, userId});
    }
    QSet<QString> keptWebSessions;
    for (const QJsonValue &v : o.value(QLatin1String("web_sessions")).toArray()) {
        if (v.toString().isEmpty())
            return broken(QStringLiteral("an empty login session"));
        keptWebSessions.insert(v.toString());
    }
    const int keptPort = o.value(QLatin1String("port")).toInt();
    if (keptPort < 0 || keptPort > 65535)
        return broken(QStringLiteral("port %1").arg(keptPort));

    std::lock_guard lock(mutex);
    tokens = std::move(keptTokens);
    webSessions = std::move(keptWebSessions);
    broadcast = o.value(QLatin1String("broadcast")).toBool();
    statusAudio = o.value(QLatin1String("status_audio")).toString();
    preferredPort = quint16(keptPort);
    qCInfo(lcDemo, "state file %s: %lld sessions kept, port %d", native.constData(),
           qint64(tokens.size()), keptPort);
}

void DemoServer::Private::saveState()
{
    if (options.stateFile.isEmpty())
        return;
    // The snapshot is taken under the file lock, so the last file written holds the last state.
    std::lock_guard fileLock(stateFileMutex);
    QJsonObject o;
    {
        std::lock_guard lock(mutex);
        QJsonArray sessions;
        for (auto it = tokens.cbegin(); it != tokens.cend(); ++it) {
            sessions.append(QJsonObject{{QStringLiteral("access_token"), it.key()},
                                        {QStringLiteral("secret"), it->secret},
                                        {QStringLiteral("user_id"), it->userId}});
        }
        QJsonArray logins;
        for (const QString &sid : std::as_const(webSessions))
            logins.append(sid);
        o = QJsonObject{{QStringLiteral("version"), stateVersion},
                        {QStringLiteral("port"), int(preferredPort)},
                        {QStringLiteral("broadcast"), broadcast},
                        {QStringLiteral("status_audio"), statusAudio},
                        {QStringLiteral("sessions"), sessions},
                        {QStringLiteral("web_sessions"), logins}};
    }
    QString error;
    if (!replaceFile(options.stateFile, QJsonDocument(o).toJson(QJsonDocument::Indented), &error))
        qCWarning(lcDemo, "state file %s cannot be written: %s",
                  QFile::encodeName(options.stateFile).constData(), qPrintable(error));
}

} // namespace demo
