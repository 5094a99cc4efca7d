#pragma once

namespace tunebox {

// What the player engine reports to its owner (the main screen). The engine calls these on
// the main thread.
class AudioPlayerDelegate
{
public:
    virtual ~AudioPlayerDelegate() = default;

    // Once a second while playing, from the moment the media's length is known: the position
    // and the length, in seconds.
    virtual void didUpdateCurrentTime(double currentTime, double duration) = 0;
    // The track played to its end: byUser is always false from the engine (the panel and the
    // media keys ask for the next track with true).
    virtual void needAudioToPlay(bool byUser) = 0;
    // Playback started (true), or paused, stopped or failed (false).
    virtual void playerDidPauseOrPlay(bool playing) = 0;
};

} // namespace tunebox
