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
    // A folder of ours: made 0700 (with any missing folder above it), or closed to other users
    // when it is ours and open. Returns path.
    static QString privateFolder(const QString &path);
};

} // namespace tunebox
