#pragma once

#include <QFunctionPointer>

namespace tunebox {

// The parts of the application built as modules of their own (lib/tunebox/lib<name>.so), loaded
// when first needed so that a launch that does not need them maps none of their libraries.
// Looked for beside an installed program (<prefix>/bin/../lib/tunebox), and, for a program that
// runs inside the build tree (the application, a test, a benchmark), where the build puts them;
// nowhere else, since a library is code. A loaded module stays loaded. Returns the module's
// exported function entryName; null, logged, when the module or the function is missing. Main
// thread.
QFunctionPointer moduleEntry(const char *fileName, const char *entryName);

} // namespace tunebox
