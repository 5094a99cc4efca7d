#include "platform/SecretStore.h"

#include "platform/Paths.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tunebox {

namespace {

const QString kService = QStringLiteral("Tunebox");
// Secrets kept by the keyring are the session's; only these keys are read back at start.
const char *const kKnownKeys[] = {"access_token", "secret"};
constexpr int kKeyringTimeoutMs = 3000;

// Runs a keyring job to its end on the calling thread. False when it did not finish in time.
bool runJob(QKeychain::Job *job)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(kKeyringTimeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (!finished) {
        loop.exec();
    }
    return finished;
}

bool writeWholeFile(const QString &path, const QByteArray &data)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".tmp";
    // Created with 0600 from the start: the secrets are never readable by others.
    int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        qWarning("SecretStore: cannot create %s: %s", temp.constData(), std::strerror(errno));
        return false;
    }
    ::fchmod(fd, 0600);
    qsizetype written = 0;
    while (written < data.size()) {
        ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            qWarning("SecretStore: cannot write %s: %s", temp.constData(), std::strerror(errno));
            ::close(fd);
            ::unlink(temp.constData());
            return false;
        }
        written += n;
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced || ::rename(temp.constData(), target.constData()) != 0) {
        qWarning("SecretStore: cannot replace %s: %s", target.constData(), std::strerror(errno));
        ::unlink(temp.constData());
        return false;
    }
    return true;
}

} // namespace

SecretStore &SecretStore::instance()
{
    static SecretStore *store = [] {
        const bool fileOnly = qEnvironmentVariable("TUNEBOX_SECRET_STORE")
                                  .compare(QLatin1String("file"), Qt::CaseInsensitive) == 0;
        return new SecretStore(fileOnly ? Backend::File : Backend::Keyring, defaultFallbackFile());
    }();
    return *store;
}

bool SecretStore::isSessionKey(const QString &key)
{
    for (const char *known : kKnownKeys) {
        if (key == QLatin1String(known)) {
            return true;
        }
    }
    return false;
}

QString SecretStore::defaultFallbackFile()
{
    return Paths::home() + QStringLiteral("/secrets.json");
}

SecretStore::SecretStore(Backend preferred, QString fallbackFile)
    : m_backend(preferred), m_fallbackFile(std::move(fallbackFile))
{
    QMutexLocker lock(&m_mutex);
    if (m_backend == Backend::Keyring) {
        for (const char *key : kKnownKeys) {
            QString value;
            bool found = false;
            if (!keyringRead(QLatin1String(key), &value, &found)) {
                fallBackToFile("the keyring did not answer");
                break;
            }
            if (found) {
                m_cache.insert(QLatin1String(key), value);
            }
        }
    }
    if (m_backend == Backend::File) {
        loadFile();
    }
}

SecretStore::Backend SecretStore::backend() const
{
    QMutexLocker lock(&m_mutex);
    return m_backend;
}

QString SecretStore::read(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_cache.value(key);
}

void SecretStore::write(const QString &key, const QString &value)
{
    QMutexLocker lock(&m_mutex);
    const bool present = m_cache.contains(key);
    if (value.isNull() ? !present : (present && m_cache.value(key) == value)) {
        return;
    }
    if (value.isNull()) {
        m_cache.remove(key);
    } else {
        m_cache.insert(key, value);
    }
    if (m_backend == Backend::Keyring && !keyringWrite(key, value)) {
        fallBackToFile("the keyring refused a write");
    }
    if (m_backend == Backend::File) {
        saveFile();
    }
}

void SecretStore::fallBackToFile(const char *why)
{
    qInfo("SecretStore: %s; keeping secrets in a file readable by this user only", why);
    m_backend = Backend::File;
    const QHash<QString, QString> fromKeyring = m_cache;
    loadFile();
    // What the keyring already gave us wins over an older file.
    for (auto it = fromKeyring.begin(); it != fromKeyring.end(); ++it) {
        m_cache.insert(it.key(), it.value());
    }
    if (!fromKeyring.isEmpty()) {
        saveFile();
    }
}

bool SecretStore::keyringRead(const QString &key, QString *value, bool *found)
{
    auto *job = new QKeychain::ReadPasswordJob(kService);
    job->setKey(key);
    const bool finished = runJob(job);
    bool ok = false;
    if (finished) {
        if (job->error() == QKeychain::NoError) {
            *value = job->textData();
            *found = true;
            ok = true;
        } else if (job->error() == QKeychain::EntryNotFound) {
            *found = false;
            ok = true;
        }
    }
    // A job that did not finish may still call back: let it delete itself then.
    finished ? delete job : job->setAutoDelete(true);
    return ok;
}

bool SecretStore::keyringWrite(const QString &key, const QString &value)
{
    QKeychain::Job *job;
    if (value.isNull()) {
        job = new QKeychain::DeletePasswordJob(kService);
    } else {
        auto *write = new QKeychain::WritePasswordJob(kService);
        write->setTextData(value);
        job = write;
    }
    job->setKey(key);
    const bool finished = runJob(job);
    const bool ok = finished && (job->error() == QKeychain::NoError ||
                                 (value.isNull() && job->error() == QKeychain::EntryNotFound));
    finished ? delete job : job->setAutoDelete(true);
    return ok;
}

void SecretStore::loadFile()
{
    QFile file(m_fallbackFile);
    if (!file.exists()) {
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("SecretStore: cannot read the secrets file: %s", qPrintable(file.errorString()));
        return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject()) {
        qWarning("SecretStore: the secrets file is not a JSON object; starting without secrets");
        return;
    }
    const QJsonObject obj = doc.object();
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        if (it.value().isString()) {
            m_cache.insert(it.key(), it.value().toString());
        }
    }
    // An older or copied file may be more open than it should be.
    ::chmod(QFile::encodeName(m_fallbackFile).constData(), 0600);
}

bool SecretStore::saveFile()
{
    QJsonObject obj;
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        obj.insert(it.key(), it.value());
    }
    return writeWholeFile(m_fallbackFile, QJsonDocument(obj).toJson(QJsonDocument::Compact));
}

} // namespace tunebox
