#pragma once

namespace tunebox {

// The web engine's default profile, persistent under home (cookies included). The first call
// brings the web engine up (its helper processes start then); later calls do nothing. Main
// thread, in a GUI application whose web engine was prepared before it was made.
void setUpWebProfile();

} // namespace tunebox
