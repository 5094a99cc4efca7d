#pragma once

#include "catalogue/AudioLogic.h"

namespace tunebox {

// The network's recommendations for the user: filled by AudioLogic's first request, paged with
// audio.getRecommendations. The local filter never starts a global search here. Replies arrive
// on a concurrent queue of its own.
class RecommendsAudio : public AudioLogic
{
public:
    static RecommendsAudio &instance();

private:
    RecommendsAudio();
};

} // namespace tunebox
