/*
 * Appends timestamped lines to a log file under home, with session secrets scrubbed and newlines
 * flattened before the mutex is taken. Under the mutex, log cuts an entry larger than the whole
 * limit, opens the file on demand with owner-only permissions, moves it to usage.log.1 when the
 * entry would pass the limit, then appends and flushes. start and setSizeLimit only change state
 * under that same mutex; a line logged before start is still written, with a warning.
 */
#include "platform/UsageReporter.h"

#include "platform/LogScrub.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QtDebug>

namespace tunebox {

UsageReporter &UsageReporter::instance()
{
    // Allocated and never deleted, so the reference stays valid until the process ends.
    static UsageReporter *reporter = new UsageReporter;
    return *reporter;
}

void UsageReporter::start(const QString &token)
{
    QMutexLocker lock(&m_mutex);
    m_token = token;
    m_started = true;
    // The token identifies the application, not the user; only its length is worth a line.
    qInfo("UsageReporter: started (token of %d characters)", int(token.size()));
}

bool UsageReporter::isStarted() const
{
    QMutexLocker lock(&m_mutex);
    return m_started;
}

QString UsageReporter::logFilePath() const
{
    return Paths::home() + QStringLiteral("/logs/usage.log");
}

void UsageReporter::setSizeLimit(qint64 bytes)
{
    QMutexLocker lock(&m_mutex);
    m_limit = bytes;
}

qint64 UsageReporter::sizeLimit() const
{
    QMutexLocker lock(&m_mutex);
    return m_limit;
}

bool UsageReporter::ensureOpen()
{
    if (m_file.isOpen()) {
        return true;
    }
    const QString path = logFilePath();
    Paths::privateFolder(QFileInfo(path).path());
    m_file.setFileName(path);
    // The log holds search texts: only the user may read it, a log of an earlier version too.
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    // The permissions given to open apply only when the file is created; an existing file keeps
    // its mode, which the check below corrects.
    if (!m_file.open(QIODevice::Append | QIODevice::WriteOnly, ownerOnly)) {
        qWarning("UsageReporter: cannot open %s: %s", qPrintable(path),
                 qPrintable(m_file.errorString()));
        return false;
    }
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // Any group or other bit at all is enough to reset the mode to owner read and write.
    if ((m_file.permissions() & others) && !m_file.setPermissions(ownerOnly)) {
        qWarning("UsageReporter: cannot close %s to other users", qPrintable(path));
    }
    return true;
}

void UsageReporter::log(const QString &line)
{
    QString clean = scrubSecrets(line);
    // Each entry then stays on exactly one line of the file.
    clean.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QByteArray entry = (QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) +
                        QLatin1Char(' ') + clean + QLatin1Char('\n'))
                           .toUtf8();

    QMutexLocker lock(&m_mutex);
    if (!m_started) {
        qWarning("UsageReporter: log before start; the line is kept anyway");
    }
    if (entry.size() > m_limit) {
        // A line larger than the whole log (an error text of megabytes) would carry the file
        // past its limit: its head is kept, cut between characters.
        static const QByteArray marker = QByteArrayLiteral(" [cut]\n");
        // With a limit of 100 and the 7-byte marker, keep starts at 93; while the byte there is a
        // UTF-8 continuation byte (10xxxxxx) it steps back, so the cut comes before a whole
        // character and the entry ends at most 100 bytes long.
        qsizetype keep = qMax<qsizetype>(0, m_limit - marker.size());
        while (keep > 0 && (uchar(entry.at(keep)) & 0xc0) == 0x80) {
            --keep;
        }
        entry.truncate(keep);
        entry += marker;
    }
    if (!ensureOpen()) {
        return;
    }
    // An empty file never rotates, and after the cut above an entry always fits a fresh file. With
    // a limit of 1000, a file of 950 bytes and an entry of 60, 1010 passes the limit and the file
    // rotates first.
    if (m_file.size() > 0 && m_file.size() + entry.size() > m_limit) {
        const QString path = m_file.fileName();
        m_file.close();
        // Only one older generation is kept; the old .1 is removed first because rename does not
        // overwrite.
        QFile::remove(path + QStringLiteral(".1"));
        QFile::rename(path, path + QStringLiteral(".1"));
        if (!ensureOpen()) {
            return;
        }
    }
    // A short write or a failed flush is only logged; the line is not retried.
    if (m_file.write(entry) != entry.size() || !m_file.flush()) {
        qWarning("UsageReporter: cannot write the log: %s", qPrintable(m_file.errorString()));
    }
}

} // namespace tunebox
