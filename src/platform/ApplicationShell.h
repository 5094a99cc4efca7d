#pragma once

namespace tunebox {

// What lower layers may ask of the application shell without including it. The shell
// installs itself at start-up; until then the calls do nothing.
class ApplicationShell
{
public:
    virtual ~ApplicationShell() = default;

    // Sign the user out as seen from the shell. Callable from any thread.
    virtual void logout() = 0;
    // After a sign-in: the main screen becomes the root of the window's navigation stack.
    // Main thread.
    virtual void showMainScreen() {}

    static void install(ApplicationShell *shell);
    static ApplicationShell *installed();
};

} // namespace tunebox
