#pragma once

namespace tunebox {

// The web engine's default profile, persistent under home (cookies included). The web engine
// is reached through its module (libtunebox-web.so), loaded on the first call: a signed-in
// launch never maps the web engine's libraries. The first call brings the web engine up (its
// helper processes start then); later calls do nothing. False, logged, when the module cannot
// be loaded. Main thread, in a GUI application prepared by prepareWebEngine().
bool setUpWebProfile();

// Deletes every cookie of that profile, setting it up first; nothing (logged) outside a GUI
// application. Main thread. prepareWebEngine() makes it the session's cookie deletion, so that
// a sign-out (UserLogic::logout()) deletes the cookies.
void deleteWebCookies();

} // namespace tunebox
