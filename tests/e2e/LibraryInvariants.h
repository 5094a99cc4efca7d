// What must hold of a home folder whatever happened to the process or the network: every
// recorded download has its whole file, every track file is recorded, nothing half-written is
// left, and the session's credentials are nowhere but in the secret store. Shared by the fault
// run and the crash runs; each check returns the first fault it finds, empty when all holds.
#pragma once

#include "app/Launcher.h"
#include "offline/CachedAudioLogic.h"

#include "demoserver/DemoServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

namespace testsupport {

struct StoredTrack
{
    int owner_id = 0;
    int aid = 0;
    int album_id = -1;
    QString key() const { return QStringLiteral("%1_%2").arg(owner_id).arg(aid); }
};

// The "CachedAudio" rows of the store file, read through a connection of their own (another
// process may hold the store too). ok is false when the file cannot be read.
inline QList<StoredTrack> storedTracks(const QString &storeFile, bool *ok,
                                       QString *integrity = nullptr)
{
    QList<StoredTrack> tracks;
    *ok = false;
    const QString name = QStringLiteral("invariants-%1").arg(quintptr(&tracks));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(storeFile);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery q(db);
            if (integrity && q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next()) {
                *integrity = q.value(0).toString();
            }
            if (q.exec(QStringLiteral("SELECT owner_id, aid, album_id FROM CachedAudio"))) {
                *ok = true;
                while (q.next()) {
                    tracks.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt()});
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return tracks;
}

// The keys of the downloads the application lists now, sorted, to compare with the store or
// the folder.
inline QStringList listedDownloadKeys()
{
    QStringList keys;
    const tunebox::AudioList rows = tunebox::CachedAudioLogic::instance().list();
    for (const tunebox::AudioPtr &a : *rows) {
        keys << a->key();
    }
    keys.sort();
    return keys;
}

// Names a process leaves when it dies while writing: QSaveFile's and QTemporaryFile's
// "<name>.XXXXXX", lock files, and the usual partial-download suffixes.
inline bool looksHalfWritten(const QString &fileName)
{
    static const QRegularExpression pattern(
        QStringLiteral("(\\.(mp3|ini|json|log|sqlite)\\.[A-Za-z0-9]{6}$)|(\\.(part|partial|tmp|lck|"
                       "crdownload)$)|~$"));
    return pattern.match(fileName).hasMatch();
}

// The downloads folder and the store agree, each file is the server's whole track, and nothing
// half-written is left anywhere under home (the web engine's own folder aside).
inline QString libraryFault(const QString &home, const demo::DemoServer &server)
{
    const QString documents = home + QStringLiteral("/Documents");
    bool ok = false;
    QString integrity;
    const QList<StoredTrack> tracks =
        storedTracks(documents + QStringLiteral("/Tunebox.sqlite"), &ok, &integrity);
    if (!ok) {
        return QStringLiteral("the store cannot be read");
    }
    if (integrity != QLatin1String("ok")) {
        return QStringLiteral("the store is damaged: ") + integrity;
    }
    QSet<QString> recorded;
    for (const StoredTrack &track : tracks) {
        if (recorded.contains(track.key())) {
            return QStringLiteral("%1 is recorded twice").arg(track.key());
        }
        recorded.insert(track.key());
        const demo::DemoTrack *served = server.findTrack(track.owner_id, track.aid);
        if (!served) {
            return QStringLiteral("%1 is recorded but the server has no such track")
                .arg(track.key());
        }
        const QFileInfo file(documents + u'/' + track.key() + QStringLiteral(".mp3"));
        const qint64 whole = server.trackMp3(*served).size();
        if (!file.isFile() || file.size() != whole) {
            return QStringLiteral("%1 is recorded but its file has %2 of %3 bytes")
                .arg(track.key())
                .arg(file.isFile() ? file.size() : -1)
                .arg(whole);
        }
    }
    static const QRegularExpression trackName(QStringLiteral("^(-?[0-9]+_-?[0-9]+)\\.mp3$"));
    const QStringList storeFiles{QStringLiteral("Tunebox.sqlite"),
                                 QStringLiteral("Tunebox.sqlite-wal"),
                                 QStringLiteral("Tunebox.sqlite-shm")};
    for (const QString &name : QDir(documents).entryList(QDir::Files | QDir::Hidden | QDir::System |
                                                         QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch m = trackName.match(name);
        if (m.hasMatch()) {
            if (!recorded.contains(m.captured(1))) {
                return QStringLiteral("the track file %1 is not recorded").arg(name);
            }
        } else if (!storeFiles.contains(name)) {
            return QStringLiteral("the downloads folder holds a stray %1").arg(name);
        }
    }
    QDirIterator files(home, QDir::Files | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (!path.contains(QStringLiteral("/WebEngine/")) &&
            looksHalfWritten(QFileInfo(path).fileName())) {
            return QStringLiteral("a half-written file is left: ") + path;
        }
    }
    return {};
}

// No file under home but the secret store holds the token, the secret or a request signature
// (the sign-in page's own storage included). The demo network's own file (with --demo) holds
// the sessions it issued, as the network's servers do, and is skipped by its name too.
inline QString credentialFault(const QString &home, const QString &secretsFile,
                               const QStringList &credentials)
{
    static const QRegularExpression signature(QStringLiteral("sig=[0-9a-fA-F]{32}"));
    QDirIterator files(home, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    const QString secrets = QFileInfo(secretsFile).canonicalFilePath();
    const QString demoNetwork =
        QFileInfo(home + u'/' + QLatin1String(tunebox::kDemoNetworkStateFileName))
            .canonicalFilePath();
    while (files.hasNext()) {
        const QString path = files.next();
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (canonical == secrets || canonical == demoNetwork) {
            continue; // the store itself; the demo network's sessions
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray bytes = file.readAll();
        const QString text = QString::fromLatin1(bytes);
        for (const QString &credential : credentials) {
            if (!credential.isEmpty() && bytes.contains(credential.toUtf8())) {
                return QStringLiteral("%1 holds a credential").arg(path);
            }
        }
        if (signature.match(text).hasMatch()) {
            return QStringLiteral("%1 holds a request signature").arg(path);
        }
    }
    return {};
}

} // namespace testsupport
