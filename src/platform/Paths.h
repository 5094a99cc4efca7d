#pragma once

#include <QString>

namespace tunebox {

// Where the application keeps its files. Home is $TUNEBOX_HOME when set (tests use a temporary
// folder), else the application's data folder. Both folders are created on first use.
class Paths
{
public:
    static QString home();

    // Moves the process out of the folder it was started in, to "/"; a relative $TUNEBOX_HOME
    // is made absolute first, so it names the same folder. Called once at the start of the
    // program, before any library is loaded on demand.
    static void leaveStartFolder();

    // The folder of the track files and the offline store: <home>/Documents. It may be a link
    // (music kept on another disk), but only to a folder of the user's that others cannot
    // write to; such a folder is used as it is (its mode is left alone). Any other link, or a
    // Documents that is no folder, is refused: the library then lives in a temporary folder
    // that goes when the process ends (no offline storage), and documentsRefusal() says why.
    static QString documents();
    // Why <home>/Documents cannot hold the library; empty when it can.
    static QString documentsRefusal();
    // A folder of ours: made 0700 (with any missing folder above it), or closed to other users
    // when it is ours and open. Returns path.
    static QString privateFolder(const QString &path);
};

} // namespace tunebox
