#pragma once

#include <functional>

namespace tunebox {

// Work the first screen does not need (the launch check of the library, warming the media
// framework, the filter index of a list) waits while the launch builds that screen: on a
// machine with two cores it would take turns with it. Outside a launch (no launch begun, or
// the first frame is out) such work runs at once, so code and tests that never launch an
// application window are not affected.
namespace LaunchWork {

// From now on, runAfterLaunch() keeps the work until finishLaunch().
void beginLaunch();
// Runs the kept work, in the order it came, and ends the launch. Main thread.
void finishLaunch();
// True between beginLaunch() and finishLaunch().
bool isLaunching();
// Runs work now, on the calling thread, unless a launch is going on; then it runs on the main
// thread when the launch finishes. Any thread.
void runAfterLaunch(std::function<void()> work);

} // namespace LaunchWork

} // namespace tunebox
