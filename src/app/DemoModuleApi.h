#pragma once

#include <QString>

namespace tunebox {

// What the demo server module (libtunebox-demo.so, behind --demo) offers the application: its
// one exported function, tunebox_demo_module(), returns this table.
struct DemoModuleApi
{
    // Raised when the table changes; a module of another version is not used.
    static constexpr int Version = 2;

    int version;
    // Starts a demo server on loopback and writes its base address ("http://127.0.0.1:<port>");
    // null when it could not start. The server keeps its sessions, the user's state it changed
    // and its port in stateFile (mode 0600) across starts, and listens on the kept port when it
    // is free, else on any. Any thread; the server serves on threads of its own.
    void *(*start)(const QString &stateFile, QString *baseUrl);
    void (*stop)(void *server);
};

} // namespace tunebox
