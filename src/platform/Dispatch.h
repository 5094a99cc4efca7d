#pragma once

#include <functional>

namespace tunebox {

// Runs fn on the main (GUI) thread from the event loop, asynchronously, in posting order.
void postToMain(std::function<void()> fn);

// True on the thread that owns the application object.
bool isMainThread();

// Runs fn on the process-wide concurrent pool (the global queue).
void dispatchGlobal(std::function<void()> fn);

} // namespace tunebox
