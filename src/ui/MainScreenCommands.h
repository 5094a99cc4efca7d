#pragma once

#include "playback/NowPlaying.h"

namespace tunebox {

// The operations of the main screen that the application delegate calls: remote-control
// events and sign-out. The main screen implements them; the delegate (app/) holds the screen
// through this, beside it in ui/.
class MainScreenCommands
{
public:
    virtual ~MainScreenCommands() = default;

    virtual void needAudioToPlay(bool byUser) = 0; // next track
    virtual void needPrevToPlay(bool byUser) = 0;  // previous track
    virtual void playerDidPlayOrPause() = 0;       // pause if playing, else play
    virtual void stop() = 0;                       // stop playback, hide the player panel
    // A command of the desktop's media controls that carries a value (seek, position, volume,
    // repeat). A screen without playback ignores it.
    virtual void remoteCommand(const RemoteCommand &command) { Q_UNUSED(command); }
};

} // namespace tunebox
