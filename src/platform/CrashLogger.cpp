/*
 * Replaces the terminate handler, so that when an exception escapes, a description of it and a
 * symbolized stack trace go to stderr before the process aborts. describeCurrentException and
 * stackTrace build the two lines, and onTerminate writes them.
 */
#include "platform/CrashLogger.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <execinfo.h>

namespace tunebox {

namespace {

QString describeCurrentException()
{
    std::exception_ptr current = std::current_exception();
    // With no exception in flight, as when std::terminate is called directly, there is nothing to
    // rethrow.
    if (!current) {
        return QStringLiteral("terminate called without an active exception");
    }
    try {
        // Rethrowing is the only way to reach the exception's type; one not derived from
        // std::exception gets a fixed text.
        std::rethrow_exception(current);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

QString stackTrace()
{
    // At most 64 frames are captured; deeper frames are left out.
    void *frames[64];
    const int count = backtrace(frames, 64);
    char **symbols = backtrace_symbols(frames, count);
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        // If symbol lookup fails, each frame is printed as a hex address instead.
        lines << (symbols ? QString::fromLocal8Bit(symbols[i])
                          : QStringLiteral("0x%1").arg(quintptr(frames[i]), 0, 16));
    }
    std::free(symbols);
    return QLatin1Char('(') + lines.join(QStringLiteral(",\n    ")) + QLatin1Char(')');
}

[[noreturn]] void onTerminate()
{
    // Plain stdio: the Qt message handler may itself be what broke.
    std::fprintf(stderr, "CRASH: %s\n", qPrintable(describeCurrentException()));
    std::fprintf(stderr, "Stack Trace: %s\n", qPrintable(stackTrace()));
    std::fflush(stderr);
    std::abort();
}

} // namespace

void installUncaughtExceptionLogger()
{
    std::set_terminate(onTerminate);
}

} // namespace tunebox
