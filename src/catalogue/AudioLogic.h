#pragma once

#include "catalogue/BaseLogicController.h"

namespace tunebox {

// The user's own tracks on the network, and the application's gateway to the network's audio.
class AudioLogic : public BaseLogicController
{
public:
    static AudioLogic &instance();

    // The record of a track from a reply: the record already in the rows when there is one
    // (found by key), else a new one; its fields are set from the reply and its state drops to
    // AudioStateNone. Main thread. saveFlag has no effect.
    AudioPtr createNewAudio(bool saveFlag, int aid, int ownerId, const QString &artist,
                            const QString &title, int duration);

protected:
    AudioLogic();
    // The filter results or the full list, then the global results.
    AudioList composeList() const override;
};

} // namespace tunebox
