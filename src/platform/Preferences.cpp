#include "platform/Preferences.h"

#include "platform/Paths.h"
#include "platform/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tunebox {

Preferences &Preferences::standard()
{
    static Preferences *prefs =
        new Preferences(Paths::home() + QStringLiteral("/Tunebox.ini"), SecretStore::instance());
    return *prefs;
}

namespace {

// QSettings saves through QSaveFile, which writes "<file>.XXXXXX" and renames it over the file
// where the file system has no unnamed temporary files. A process killed in between leaves
// that copy behind for good; the file itself is whole, so the copy is only clutter. Assumes,
// like the rest of the home, one Tunebox process per home.
void removeCutWrites(const QString &filePath)
{
    const QFileInfo file(filePath);
    const QRegularExpression leftover(
        QStringLiteral("^%1\\.[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(file.fileName())));
    const QDir dir = file.absoluteDir();
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
        if (!leftover.match(name).hasMatch()) {
            continue;
        }
        QFile copy(dir.filePath(name));
        if (copy.remove()) {
            qInfo("Preferences: removed %s, left by a write that was cut off", qPrintable(name));
        } else {
            qWarning("Preferences: cannot remove %s: %s", qPrintable(copy.fileName()),
                     qPrintable(copy.errorString()));
        }
    }
}

// Only the user may read the preferences (they tell who is signed in and what was searched).
// QSettings saves through QSaveFile, which gives a new file the process's default mode and an
// existing one's mode to its replacement: the file is made 0600 before QSettings first writes
// it, and closed when an earlier version left it open.
void keepPrivate(const QString &filePath)
{
    const QByteArray path = QFile::encodeName(filePath);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return; // QSettings reports what it cannot write
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0 &&
        st.st_uid == ::geteuid() && ::fchmod(fd, st.st_mode & 0700) != 0) {
        qWarning("Preferences: cannot close %s to other users: %s", path.constData(),
                 std::strerror(errno));
    }
    ::close(fd);
}

} // namespace

Preferences::Preferences(const QString &filePath, SecretStore &secrets) : m_secrets(secrets)
{
    removeCutWrites(filePath);
    keepPrivate(filePath);
    m_settings = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
}

Preferences::~Preferences() = default;

bool Preferences::isSecretKey(const QString &key)
{
    return SecretStore::isSessionKey(key);
}

QVariant Preferences::objectForKey(const QString &key) const
{
    if (isSecretKey(key)) {
        const QString value = m_secrets.read(key);
        return value.isNull() ? QVariant() : QVariant(value);
    }
    QMutexLocker lock(&m_mutex);
    return m_settings->value(key);
}

bool Preferences::contains(const QString &key) const
{
    return objectForKey(key).isValid();
}

void Preferences::setObject(const QString &key, const QVariant &value)
{
    const bool removes = !value.isValid() || value.isNull();
    if (isSecretKey(key)) {
        m_secrets.write(key, removes ? QString() : value.toString());
        return;
    }
    QMutexLocker lock(&m_mutex);
    if (removes) {
        m_settings->remove(key);
    } else {
        m_settings->setValue(key, value);
    }
}

void Preferences::removeObjectForKey(const QString &key)
{
    setObject(key, QVariant());
}

bool Preferences::boolForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    // INI files give strings back: "true"/"false" and numbers convert as expected.
    return v.isValid() && v.toBool();
}

void Preferences::setBool(const QString &key, bool value)
{
    setObject(key, value);
}

int Preferences::integerForKey(const QString &key) const
{
    bool ok = false;
    const int value = objectForKey(key).toInt(&ok);
    return ok ? value : 0;
}

void Preferences::setInteger(const QString &key, int value)
{
    setObject(key, value);
}

QString Preferences::stringForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (!v.isValid()) {
        return QString();
    }
    return v.toString();
}

void Preferences::setString(const QString &key, const QString &value)
{
    setObject(key, value.isNull() ? QVariant() : QVariant(value));
}

bool Preferences::synchronize()
{
    QMutexLocker lock(&m_mutex);
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

bool Preferences::waitForSecrets(int timeoutMs)
{
    return m_secrets.waitForPersistence(timeoutMs);
}

QString Preferences::fileName() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings->fileName();
}

} // namespace tunebox
