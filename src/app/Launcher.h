#pragma once

#include "app/WebProfile.h"

class QQmlApplicationEngine;

namespace tunebox {

// Before the application object exists: the web engine's set-up, kept quiet. It loads none
// of the web engine's libraries and starts no web engine process; setUpWebProfile() (the
// sign-in screen's view) does.
void prepareWebEngine();

// With the application object and Config::current() in place: the application delegate's
// launch (first screen from the stored session, translations, the offline lists) and the
// window, loaded into the engine. False when the window could not be loaded.
bool launchShell(QQmlApplicationEngine &engine);

// Builds the application from the command line and runs its main loop; returns the exit code.
int runApplication(int argc, char *argv[]);

} // namespace tunebox
