#pragma once

namespace tunebox {

// Installs a handler that writes "CRASH: <exception>" and "Stack Trace: <frames>" to the
// console log when an exception escapes, before the process ends.
void installUncaughtExceptionLogger();

} // namespace tunebox
