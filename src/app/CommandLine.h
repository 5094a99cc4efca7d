#pragma once

#include <optional>

namespace tunebox {

// The first thing main() does, before any application object or window system exists: names
// the application (its version, and the desktop entry the window belongs to) and answers
// --help and --version, which therefore work on a machine without a display.
// Returns the exit code when the process is done, nothing when the application should start.
std::optional<int> handleCommandLine(int argc, char *argv[]);

} // namespace tunebox
