/*
 * Holds the installed shell in an atomic pointer that any thread may set or read; it is null until
 * install runs.
 */
#include "platform/ApplicationShell.h"

#include <atomic>

namespace tunebox {

namespace {
std::atomic<ApplicationShell *> g_shell{nullptr};
}

void ApplicationShell::install(ApplicationShell *shell)
{
    g_shell = shell;
}

ApplicationShell *ApplicationShell::installed()
{
    return g_shell.load();
}

} // namespace tunebox
