#pragma once

#include <QMutex>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>

namespace tunebox {

class SecretStore;

// The application's key-value preferences, safe to use from several threads at once.
// A key never written reads as NO, 0 or absent. Writing an absent (null) string removes the
// key. The session secrets ("access_token", "secret") go through the same calls but persist in
// the SecretStore, never in the preferences file.
class Preferences
{
public:
    // The standard store: <home>/Tunebox.ini with secrets in SecretStore::instance().
    static Preferences &standard();

    Preferences(const QString &filePath, SecretStore &secrets);
    ~Preferences();

    bool boolForKey(const QString &key) const;
    void setBool(const QString &key, bool value);
    int integerForKey(const QString &key) const;
    void setInteger(const QString &key, int value);
    QString stringForKey(const QString &key) const; // null when absent or not a string
    void setString(const QString &key, const QString &value);
    QVariant objectForKey(const QString &key) const; // invalid when absent
    QVariant valueForKey(const QString &key) const { return objectForKey(key); }
    void setObject(const QString &key, const QVariant &value); // invalid or null removes
    void removeObjectForKey(const QString &key);
    bool contains(const QString &key) const;
    bool synchronize();
    // Blocks until every write of a secret made so far has reached the keyring or the file;
    // false when that took longer than timeoutMs.
    bool waitForSecrets(int timeoutMs);

    QString fileName() const;
    static bool isSecretKey(const QString &key);

private:
    mutable QMutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
    SecretStore &m_secrets;
};

} // namespace tunebox
