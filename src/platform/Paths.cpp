#include "platform/Paths.h"

#include <QDir>
#include <QStandardPaths>

namespace tunebox {

namespace {
QString ensured(const QString &path)
{
    QDir().mkpath(path);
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

QString Paths::documents()
{
    return ensured(home() + QStringLiteral("/Documents"));
}

} // namespace tunebox
