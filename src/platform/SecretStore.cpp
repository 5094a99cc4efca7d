#include "platform/SecretStore.h"

#include "platform/Paths.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>
#include <QThread>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tunebox {

namespace {

const QString kService = QStringLiteral("Tunebox");
// Secrets kept by the keyring are the session's; only these keys are read back at start.
const char *const kKnownKeys[] = {"access_token", "secret"};

// The one thread that talks to the keyring. QtKeychain runs its jobs one at a time through an
// executor that lives on the thread of the first job, so every job of the process starts here.
// Steps run in the order they were posted; each waits for its jobs in an event loop of this
// thread, where nothing else is ever delivered, for at most the keyring timeout.
class KeyringThread : public QThread
{
public:
    static KeyringThread &instance()
    {
        static KeyringThread *thread = new KeyringThread; // lives as long as the process
        return *thread;
    }

    // Returns the step's number; steps are numbered in posting order.
    quint64 post(std::function<void()> step)
    {
        quint64 number;
        {
            std::lock_guard lock(m_mutex);
            m_steps.push_back(std::move(step));
            number = ++m_posted;
        }
        m_wake.notify_all();
        return number;
    }

    // Blocks, running no events, until step `number` has ended. timeoutMs < 0: no limit.
    bool waitFor(quint64 number, int timeoutMs)
    {
        std::unique_lock lock(m_mutex);
        const auto done = [&] { return m_finished >= number; };
        if (timeoutMs < 0) {
            m_idle.wait(lock, done);
            return true;
        }
        return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
    }

    bool isCurrent() const { return QThread::currentThread() == this; }

protected:
    void run() override
    {
        for (;;) {
            std::function<void()> step;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_steps.empty(); });
                step = std::move(m_steps.front());
                m_steps.pop_front();
            }
            step();
            {
                std::lock_guard lock(m_mutex);
                ++m_finished;
            }
            m_idle.notify_all();
        }
    }

private:
    KeyringThread()
    {
        setObjectName(QStringLiteral("keyring"));
        start();
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_steps;
    quint64 m_posted = 0;
    quint64 m_finished = 0;
};

// Runs keyring jobs on the keyring thread until each has finished or the timeout has passed,
// and returns those that finished (the caller reads and deletes them). A job that did not
// finish may still call back later: it deletes itself then.
QList<QKeychain::Job *> runJobs(const QList<QKeychain::Job *> &jobs)
{
    Q_ASSERT(KeyringThread::instance().isCurrent());
    QEventLoop loop;
    QList<QKeychain::Job *> finished;
    for (QKeychain::Job *job : jobs) {
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        QObject::connect(job, &QKeychain::Job::finished, &loop, [&, job] {
            finished.append(job);
            if (finished.size() == jobs.size()) {
                loop.quit();
            }
        });
    }
    QTimer::singleShot(SecretStore::KeyringTimeoutMs, &loop, &QEventLoop::quit);
    for (QKeychain::Job *job : jobs) {
        job->start();
    }
    if (finished.size() < jobs.size()) {
        loop.exec();
    }
    for (QKeychain::Job *job : jobs) {
        if (!finished.contains(job)) {
            QObject::disconnect(job, nullptr, &loop, nullptr);
            job->setAutoDelete(true);
        }
    }
    return finished;
}

QKeychain::Job *storeJob(const QString &key, const QString &value)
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
    return job;
}

// A store or removal that the keyring carried out (removing what is not there counts).
bool stored(QKeychain::Job *job)
{
    return job->error() == QKeychain::NoError ||
           (qobject_cast<QKeychain::DeletePasswordJob *>(job) &&
            job->error() == QKeychain::EntryNotFound);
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
        auto *created =
            new SecretStore(fileOnly ? Backend::File : Backend::Keyring, defaultFallbackFile());
        // Writes still on their way to the keyring are not lost at a normal exit.
        qAddPostRoutine([] { instance().waitForPersistence(); });
        return created;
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
    if (m_backend == Backend::File) {
        m_cache = loadFile().value_or(QHash<QString, QString>());
        return;
    }
    // A plain wait: no event of this thread runs while the keyring answers.
    KeyringThread &keyring = KeyringThread::instance();
    keyring.waitFor(keyring.post([this] { loadFromKeyring(); }), -1);
}

SecretStore::~SecretStore()
{
    // The steps still queued refer to this store; each ends within the keyring timeout.
    waitForPersistence(-1);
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
        if (m_backend == Backend::Keyring) {
            // Posted under the lock, so the keyring sees the writes in the cache's order.
            m_lastTask =
                KeyringThread::instance().post([this, key, value] { storeInKeyring(key, value); });
            return;
        }
    }
    saveFile();
}

bool SecretStore::waitForPersistence(int timeoutMs)
{
    quint64 last;
    {
        QMutexLocker lock(&m_mutex);
        last = m_lastTask;
    }
    return last == 0 || KeyringThread::instance().waitFor(last, timeoutMs);
}

// --- on the keyring thread -------------------------------------------------------------------

void SecretStore::loadFromKeyring()
{
    QList<QKeychain::Job *> jobs;
    for (const char *key : kKnownKeys) {
        auto *job = new QKeychain::ReadPasswordJob(kService);
        job->setKey(QLatin1String(key));
        jobs.append(job);
    }
    const QList<QKeychain::Job *> finished = runJobs(jobs);
    bool answered = finished.size() == jobs.size();
    QHash<QString, QString> inKeyring;
    for (QKeychain::Job *job : finished) {
        auto *read = static_cast<QKeychain::ReadPasswordJob *>(job);
        if (read->error() == QKeychain::NoError) {
            inKeyring.insert(read->key(), read->textData());
        } else if (read->error() != QKeychain::EntryNotFound) {
            answered = false;
        }
    }
    qDeleteAll(finished);

    const std::optional<QHash<QString, QString>> fromFile = loadFile();
    if (!answered) {
        qInfo("SecretStore: the keyring did not answer; keeping secrets in a file readable by "
              "this user only");
        QMutexLocker lock(&m_mutex);
        m_backend = Backend::File;
        m_cache = fromFile.value_or(QHash<QString, QString>());
        return;
    }
    if (fromFile) {
        adoptFile(*fromFile, inKeyring);
        return;
    }
    QMutexLocker lock(&m_mutex);
    m_cache = inKeyring;
}

void SecretStore::adoptFile(const QHash<QString, QString> &fromFile,
                            const QHash<QString, QString> &inKeyring)
{
    // The file was written while the keyring was not in use: it is the newer state, keys it
    // lacks included (they were removed meanwhile).
    qInfo("SecretStore: the keyring answers again; moving the secrets of the fallback file into "
          "it");
    QMutexLocker lock(&m_mutex);
    m_cache = fromFile;
    for (const char *name : kKnownKeys) {
        const QString key = QLatin1String(name);
        if (fromFile.value(key) != inKeyring.value(key) ||
            fromFile.contains(key) != inKeyring.contains(key)) {
            m_lastTask = KeyringThread::instance().post(
                [this, key, value = fromFile.value(key)] { storeInKeyring(key, value); });
        }
    }
    m_lastTask = KeyringThread::instance().post([this] { removeFileAfterMigration(); });
}

void SecretStore::storeInKeyring(const QString &key, const QString &value)
{
    if (backend() != Backend::Keyring) {
        return; // the file has taken over, this value with it
    }
    QKeychain::Job *job = storeJob(key, value);
    const bool finished = !runJobs({job}).isEmpty();
    const bool ok = finished && stored(job);
    if (finished) {
        delete job;
    }
    if (ok) {
        return;
    }
    fallBackToFile(value.isNull() ? "the keyring refused a removal"
                                  : "the keyring refused a write");
}

void SecretStore::removeFileAfterMigration()
{
    QMutexLocker fileLock(&m_fileMutex);
    if (backend() != Backend::Keyring) {
        return; // a step of the move failed: the file stays the newest state
    }
    const QByteArray path = QFile::encodeName(m_fallbackFile);
    if (::unlink(path.constData()) == 0 || errno == ENOENT) {
        return;
    }
    qWarning("SecretStore: cannot remove %s: %s", path.constData(), std::strerror(errno));
    fileLock.unlock();
    // A file that stays must keep the newest values, or it would win at the next start.
    fallBackToFile("the fallback file cannot be removed");
}

// --- either thread ---------------------------------------------------------------------------

void SecretStore::fallBackToFile(const char *why)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_backend == Backend::File) {
            return;
        }
        m_backend = Backend::File;
    }
    qInfo("SecretStore: %s; keeping secrets in a file readable by this user only", why);
    // The cache is the newest state: an older file is replaced, never merged back.
    saveFile();
}

std::optional<QHash<QString, QString>> SecretStore::loadFile() const
{
    QFile file(m_fallbackFile);
    if (!file.exists()) {
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("SecretStore: cannot read the secrets file: %s", qPrintable(file.errorString()));
        return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject()) {
        qWarning("SecretStore: the secrets file is not a JSON object; its content is ignored");
        return std::nullopt;
    }
    QHash<QString, QString> values;
    const QJsonObject obj = doc.object();
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        if (it.value().isString()) {
            values.insert(it.key(), it.value().toString());
        }
    }
    // An older or copied file may be more open than it should be.
    ::chmod(QFile::encodeName(m_fallbackFile).constData(), 0600);
    return values;
}

bool SecretStore::saveFile()
{
    QMutexLocker fileLock(&m_fileMutex);
    QJsonObject obj;
    {
        // Taken under the file lock: the last writer writes the newest cache.
        QMutexLocker lock(&m_mutex);
        for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
            obj.insert(it.key(), it.value());
        }
    }
    return writeWholeFile(m_fallbackFile, QJsonDocument(obj).toJson(QJsonDocument::Compact));
}

} // namespace tunebox
