#pragma once

#include <QFunctionPointer>
#include <QtDebug>

namespace tunebox {

// The parts of the application built as modules of their own (lib/tunebox/lib<name>.so), loaded
// when first needed so that a launch that does not need them maps none of their libraries.
// Looked for beside an installed program (<prefix>/bin/../lib/tunebox), and, for a program that
// runs inside the build tree (the application, a test, a benchmark), where the build puts them;
// nowhere else, since a library is code. A loaded module stays loaded. Returns the module's
// exported function entryName; null, logged, when the module or the function is missing. Main
// thread.
QFunctionPointer moduleEntry(const char *fileName, const char *entryName);

// A module's table: its entry function (taking nothing, returning const Api *) called, and the
// table taken only when its version is Api::Version. Null, logged, otherwise. Main thread.
template <typename Api> const Api *moduleApi(const char *fileName, const char *entryName)
{
    using Entry = const Api *(*)();
    const auto entry = reinterpret_cast<Entry>(moduleEntry(fileName, entryName));
    const Api *api = entry ? entry() : nullptr;
    if (api && api->version != Api::Version) {
        qWarning("Modules: %s is of version %d, not %d", fileName, api->version, Api::Version);
        return nullptr;
    }
    return api;
}

} // namespace tunebox
