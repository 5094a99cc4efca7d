#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

namespace tunebox {

// Keeps the session secrets out of the preferences file: in the desktop keyring when one
// answers, else in a file under home that only the user can read (mode 0600).
// Values are cached in memory; reads never block, writes persist before they return.
// Nothing here logs a value.
class SecretStore
{
public:
    enum class Backend { Keyring, File };

    // $TUNEBOX_SECRET_STORE=file skips the keyring (tests never wait on one).
    static SecretStore &instance();

    SecretStore(Backend preferred, QString fallbackFile);

    QString read(const QString &key) const;               // null when absent
    void write(const QString &key, const QString &value); // a null value removes the key
    void remove(const QString &key) { write(key, QString()); }

    Backend backend() const;
    QString fallbackFile() const { return m_fallbackFile; }

    static QString defaultFallbackFile();
    // The keys this store keeps: the session's credentials.
    static bool isSessionKey(const QString &key);

private:
    bool keyringRead(const QString &key, QString *value, bool *found);
    bool keyringWrite(const QString &key, const QString &value);
    void loadFile();
    bool saveFile();
    void fallBackToFile(const char *why);

    mutable QMutex m_mutex;
    Backend m_backend;
    QString m_fallbackFile;
    QHash<QString, QString> m_cache;
};

} // namespace tunebox
