// The processes below this one, as /proc lists them.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMultiHash>
#include <QStringList>

namespace testsupport {

// The web engine's helper processes (QtWebEngineProcess) below this process, at any depth.
inline int webEngineHelpers()
{
    QMultiHash<qint64, qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!isPid || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray text = stat.readAll();
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1) {
            children.insert(fields.at(1).toLongLong(), pid);
        }
    }
    QList<qint64> below = children.values(QCoreApplication::applicationPid());
    int helpers = 0;
    for (qsizetype i = 0; i < below.size(); ++i) {
        QFile name(QStringLiteral("/proc/%1/comm").arg(below.at(i)));
        if (name.open(QIODevice::ReadOnly) && name.readAll().startsWith("QtWebEngineProc")) {
            ++helpers;
        }
        below += children.values(below.at(i));
    }
    return helpers;
}

} // namespace testsupport
