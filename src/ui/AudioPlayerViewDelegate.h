#pragma once

namespace tunebox {

// What the player panel reports to its owner (the main screen): the gestures on the panel.
// Called on the main thread.
class AudioPlayerViewDelegate
{
public:
    virtual ~AudioPlayerViewDelegate() = default;

    // The play/pause button was tapped.
    virtual void playerDidPlayOrPause() = 0;
    // The panel was swiped up or told to stop; it is already hiding.
    virtual void playerDidStop() = 0;
    // Swipe left: the previous track; byUser is always true from the panel.
    virtual void needPrevToPlay(bool byUser) = 0;
    // Swipe right: the next track; byUser is always true from the panel.
    virtual void needAudioToPlay(bool byUser) = 0;
};

} // namespace tunebox
