#pragma once

#include <QString>

namespace tunebox {

// What the demo server module (libtunebox-demo.so, behind --demo) offers the application: its
// one exported function, tunebox_demo_module(), returns this table.
struct DemoModuleApi
{
    // Raised when the table changes; a module of another version is not used.
    static constexpr int Version = 1;

    int version;
    // Starts a demo server on loopback and writes its base address ("http://127.0.0.1:<port>");
    // null when it could not start. Any thread; the server serves on threads of its own.
    void *(*start)(QString *baseUrl);
    void (*stop)(void *server);
};

} // namespace tunebox
