/*
 * Command-line handling may finish the program with an exit code; otherwise the application runs.
 */
#include "app/CommandLine.h"
#include "app/Launcher.h"

int main(int argc, char *argv[])
{
    if (const auto exitCode = tunebox::handleCommandLine(argc, argv)) {
        return *exitCode;
    }
    return tunebox::runApplication(argc, argv);
}
