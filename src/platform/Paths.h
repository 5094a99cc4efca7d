#pragma once

#include <QString>

namespace tunebox {

// Where the application keeps its files. Home is $TUNEBOX_HOME when set (tests use a temporary
// folder), else the application's data folder. Both folders are created on first use.
class Paths
{
public:
    static QString home();
    static QString documents(); // <home>/Documents: track files and the offline store

    // Moves the process out of the folder it was started in, to "/"; a relative $TUNEBOX_HOME
    // is made absolute first, so it names the same folder. Called once at the start of the
    // program, before any library is loaded on demand.
    static void leaveStartFolder();
};

} // namespace tunebox
