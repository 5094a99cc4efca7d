#pragma once

#include <QString>

namespace tunebox {

// What the web engine module (libtunebox-web.so) offers the application: its one exported
// function, tunebox_web_engine_module(), returns this table. Main thread, in a GUI application.
struct WebEngineModuleApi
{
    // Raised when the table changes; a module of another version is not used.
    static constexpr int Version = 1;

    int version;
    // The default profile keeps its data (cookies included) under storagePath.
    void (*setUpProfile)(const QString &storagePath, const QString &cachePath);
    void (*deleteAllCookies)();
};

} // namespace tunebox
