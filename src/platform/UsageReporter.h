#pragma once

#include <QFile>
#include <QMutex>
#include <QString>

namespace tunebox {

// The usage and crash-report client: started once with the application's token, it keeps a
// remote-report line log under home (<home>/logs/usage.log), rotated when it grows past a
// size limit. Every line is scrubbed of session credentials before it is written.
class UsageReporter
{
public:
    static UsageReporter &instance();

    void start(const QString &token);
    bool isStarted() const;
    void log(const QString &line);

    QString logFilePath() const;
    // The log moves to usage.log.1 when a line would pass it; a line longer than the limit is
    // cut to fit.
    void setSizeLimit(qint64 bytes);
    qint64 sizeLimit() const;

private:
    UsageReporter() = default;
    bool ensureOpen();

    mutable QMutex m_mutex;
    QString m_token;
    bool m_started = false;
    qint64 m_limit = 1024 * 1024;
    QFile m_file;
};

} // namespace tunebox
