#pragma once

#include "platform/ApplicationShell.h"
#include "ui/MainScreenCommands.h"

#include <QObject>

#include <functional>

namespace tunebox {

class NavigationController;
class ObjectStore;
class ViewController;

// The process-wide application object: chooses the first screen at launch, keeps the sign-in
// and main screens once made, signs the user out when asked to and turns remote-control events
// into main-screen commands.
class AppDelegate : public QObject, public ApplicationShell
{
    Q_OBJECT

public:
    // Created on first use and installed as the application shell.
    static AppDelegate &instance();

    // Returns the main screen, creating it through the factory on first call. The screen
    // answers the commands of MainScreenCommands.
    ViewController *returnOrCreateMainViewController();
    void setMainViewControllerFactory(std::function<ViewController *()> factory);
    // Returns the sign-in screen, creating it on first call.
    ViewController *returnOrCreateAuthViewController();

    // The launch: the first screen from the stored session (no network call decides it) as the
    // root of a new navigation stack. Main thread; the window is loaded afterwards.
    void applicationDidFinishLaunching();
    NavigationController *navigationController() const { return m_navigationController; }

    // ApplicationShell: posts to the main thread, stops the main screen and makes the sign-in
    // screen the root (its appearance clears the stored session).
    void logout() override;
    // ApplicationShell: the main screen (created if needed) replaces the root, when the launch
    // has made the navigation stack.
    void showMainScreen() override;

    // The offline store of this process; opened on first use (a store that cannot be opened
    // ends the process). Saved once more when the application ends.
    ObjectStore &persistentStore();
    void saveContext();
    void applicationWillTerminate();
    QString applicationDocumentsDirectory() const;

    // Background keep-alive. A desktop process is not suspended when its window loses focus,
    // so no background task is needed: isMultitaskingSupported() answers NO and entering the
    // background begins nothing. The identifier is kept for the day a platform needs one.
    static constexpr quint64 UIBackgroundTaskInvalid = 0;
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void endBackgroundTask(); // from any thread; the work runs on the main thread
    bool isMultitaskingSupported() const { return false; }
    quint64 backgroundTaskIdentifier() const { return m_backgroundTask; }

    // TogglePlayPause, NextTrack and PreviousTrack reach the main screen (created if needed),
    // every other event changes nothing.
    void remoteControlReceivedWithEvent(NowPlaying::RemoteControlEvent event);
    // The commands of the media controls that carry a value go to the main screen (created if
    // needed), as they come.
    void remoteCommandReceived(const RemoteCommand &command);

signals:
    void signedOut(); // after the sign-in screen became the root, on the main thread

private:
    AppDelegate();
    void logoutOnMain();
    MainScreenCommands *mainScreen();

    std::function<ViewController *()> m_mainFactory;
    ViewController *m_mainViewController = nullptr;
    ViewController *m_authViewController = nullptr;
    NavigationController *m_navigationController = nullptr;
    quint64 m_backgroundTask = UIBackgroundTaskInvalid;
};

} // namespace tunebox
