// What every fuzz target shares: a Qt application object, a private home, silence, and a
// reader that splits the fuzzer's bytes into the values a target needs.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Messages of the code under test would cost more time than the code itself; only a finding
// of the target (fuzz::fail) is printed. TUNEBOX_FUZZ_VERBOSE=1 keeps them, for replaying one
// input.
inline void quietHandler(QtMsgType, const QMessageLogContext &, const QString &) {}

// Made once per process, before the first input: QSettings, the SQL drivers and the logs need
// an application object and a home; the home is a temporary folder that goes with the process.
inline QString setUp()
{
    static int argc = 1;
    static char name[] = "tunebox-fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = new QCoreApplication(argc, argv);
    // In memory where there is such a file system: the stores and the preferences sync every
    // write to the disk, which would take most of each input's time.
    static const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                    ? QStringLiteral("/dev/shm")
                                    : QDir::tempPath();
    static QTemporaryDir *home = new QTemporaryDir(base + "/tunebox-fuzz-XXXXXX");
    Q_UNUSED(app);
    qputenv("TUNEBOX_HOME", home->path().toUtf8());
    qputenv("TUNEBOX_SECRET_STORE", "file");
    if (qgetenv("TUNEBOX_FUZZ_VERBOSE") != "1") {
        qInstallMessageHandler(quietHandler);
    }
    return home->path();
}

// A finding of the target's own checks: printed, then the process aborts so that libFuzzer
// keeps the input.
[[noreturn]] inline void fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "FUZZ FINDING: %s\n%s\n", what, qPrintable(detail.left(2000)));
    std::fflush(stderr);
    std::abort();
}

inline void check(bool condition, const char *what, const QString &detail = QString())
{
    if (!condition) {
        fail(what, detail);
    }
}

// Takes values from the front of the input; an exhausted input gives zeros and empty bytes.
class Input
{
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_pos >= m_size; }
    size_t remaining() const { return m_size - m_pos; }

    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint32_t number(uint32_t below)
    {
        if (below == 0) {
            return 0;
        }
        uint32_t v = byte();
        v = (v << 8) | byte();
        return v % below;
    }
    bool flag() { return byte() & 1; }
    // Up to maxLength bytes: a length byte, then that many bytes.
    QByteArray bytes(size_t maxLength)
    {
        const size_t want = std::min<size_t>(byte() % (maxLength + 1), remaining());
        QByteArray out(reinterpret_cast<const char *>(m_data + m_pos), qsizetype(want));
        m_pos += want;
        return out;
    }
    // Everything that is left.
    QByteArray rest()
    {
        QByteArray out(reinterpret_cast<const char *>(m_data + m_pos), qsizetype(remaining()));
        m_pos = m_size;
        return out;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

} // namespace fuzz
