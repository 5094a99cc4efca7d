#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

#include <optional>

namespace tunebox {

// Keeps the session secrets out of the preferences file: in the desktop keyring when one
// answers, else in a file under home that only the user can read (mode 0600).
//
// Values are cached in memory and the cache is the truth: reads never block, and a write
// changes the cache at once. The keyring is only ever talked to from a thread of its own,
// never under the cache lock and never from an event loop of the caller's thread, so a caller
// on the GUI thread cannot be re-entered while a keyring call is pending. Writes to the
// keyring are therefore asynchronous; writes to the file persist before they return.
//
// The file is only written while the keyring is not in use, so a file that is present is
// the newest state: when the keyring answers at start, it gets the file's values (and loses
// the keys the file lacks), and the file is removed once the keyring holds them. If the
// keyring stops answering later, the cache is written to the file as it is; nothing older is
// merged back. Nothing here logs a value.
class SecretStore
{
public:
    enum class Backend { Keyring, File };

    // How long one keyring step may take before the store falls back to the file.
    static constexpr int KeyringTimeoutMs = 3000;

    // $TUNEBOX_SECRET_STORE=file skips the keyring (tests never wait on one).
    static SecretStore &instance();

    // With the keyring preferred, waits (without running events) until the keyring has given
    // the stored values or the timeout has passed.
    SecretStore(Backend preferred, QString fallbackFile);
    ~SecretStore(); // waits for the writes still on their way to the keyring

    SecretStore(const SecretStore &) = delete;
    SecretStore &operator=(const SecretStore &) = delete;

    QString read(const QString &key) const;               // null when absent
    void write(const QString &key, const QString &value); // a null value removes the key
    void remove(const QString &key) { write(key, QString()); }

    // Blocks, without running events, until every write made so far has reached the keyring
    // or the file. False when that took longer than timeoutMs.
    bool waitForPersistence(int timeoutMs = 4 * KeyringTimeoutMs);

    Backend backend() const;
    QString fallbackFile() const { return m_fallbackFile; }

    static QString defaultFallbackFile();
    // The keys this store keeps: the session's credentials.
    static bool isSessionKey(const QString &key);

private:
    void loadFromKeyring();
    void adoptFile(const QHash<QString, QString> &fromFile,
                   const QHash<QString, QString> &inKeyring);
    void storeInKeyring(const QString &key, const QString &value);
    void removeFileAfterMigration();
    void fallBackToFile(const char *why);
    std::optional<QHash<QString, QString>> loadFile() const; // nullopt when absent or unreadable
    bool saveFile();

    mutable QMutex m_mutex; // guards m_backend and m_cache; never held during keyring or file I/O
    Backend m_backend;
    QString m_fallbackFile;
    QHash<QString, QString> m_cache;
    quint64 m_lastTask = 0; // the newest of this store's steps on the keyring thread
    QMutex m_fileMutex;     // one writer of the file at a time, each with the newest cache
};

} // namespace tunebox
