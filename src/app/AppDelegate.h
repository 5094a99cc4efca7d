#pragma once

#include "app/MainScreenCommands.h"
#include "platform/ApplicationShell.h"

#include <QObject>

#include <functional>

namespace tunebox {

class ObjectStore;

// The process-wide application object: signs the user out when asked to and turns
// remote-control events into main-screen commands.
class AppDelegate : public QObject, public ApplicationShell
{
    Q_OBJECT

public:
    // Remote-control events (type 2) and their subtypes.
    enum EventType { UIEventTypeRemoteControl = 2 };
    enum EventSubtype {
        RemoteControlPlay = 100,
        RemoteControlPause = 101,
        RemoteControlStop = 102,
        RemoteControlTogglePlayPause = 103,
        RemoteControlNextTrack = 104,
        RemoteControlPreviousTrack = 105,
        RemoteControlBeginSeekingBackward = 106,
        RemoteControlEndSeekingBackward = 107,
        RemoteControlBeginSeekingForward = 108,
        RemoteControlEndSeekingForward = 109,
    };

    // Created on first use and installed as the application shell.
    static AppDelegate &instance();

    // Returns the main screen, creating it through the factory on first call.
    MainScreenCommands *returnOrCreateMainViewController();
    void setMainViewControllerFactory(std::function<MainScreenCommands *()> factory);

    // Runs on the main thread after the main screen was stopped: shows the sign-in screen
    // (whose appearance clears the stored session).
    void setSignOutHook(std::function<void()> hook);

    // ApplicationShell: posts to the main thread, stops the main screen, runs the hook.
    void logout() override;

    // The offline store of this process; opened on first use (a store that cannot be opened
    // ends the process). Saved once more when the application ends.
    ObjectStore &persistentStore();
    void saveContext();
    void applicationWillTerminate();
    QString applicationDocumentsDirectory() const;

    // Only remote-control events are handled; 103, 104 and 105 reach the main screen (created if
    // needed), every other subtype changes nothing.
    void remoteControlReceivedWithEvent(int type, int subtype);

signals:
    void signedOut(); // after the hook ran, on the main thread

private:
    AppDelegate();
    void logoutOnMain();

    std::function<MainScreenCommands *()> m_mainFactory;
    MainScreenCommands *m_mainViewController = nullptr;
    std::function<void()> m_signOutHook;
};

} // namespace tunebox
