#pragma once

#include "catalogue/Audio.h"

#include <QVariant>

namespace tunebox {

// How a list logic reports to the list view. Logics call these from whatever thread they run
// on; the view moves the work to the main thread. Every operation is optional.
class AudioLogicDelegate
{
public:
    virtual ~AudioLogicDelegate() = default;

    // The rows changed: animated asks for a fading reload, otherwise a plain one.
    virtual void didChangeContent(bool animated) { Q_UNUSED(animated); }
    // Declared for a single-row deletion; nothing sends it.
    virtual void didDeleteRowAtIndex(const QVariant &index) { Q_UNUSED(index); }
    // The record's state changed: redraw its row if it is visible.
    virtual void didChangeAudioState(const AudioPtr &audio) { Q_UNUSED(audio); }
    // The wait for the global search's first answer ended without new rows (the request
    // failed): whoever shows "nothing found" may show it now.
    virtual void didEndSearchWait() {}
};

} // namespace tunebox
