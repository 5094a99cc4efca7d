#pragma once

namespace tunebox {

// Builds the application from the command line and runs its main loop; returns the exit code.
int runApplication(int argc, char *argv[]);

} // namespace tunebox
