/*
 * A process-wide on/off flag for network activity, held atomically and announced only when it
 * changes.
 */
#include "api/NetworkActivityIndicator.h"

#include "platform/Dispatch.h"

namespace tunebox {

NetworkActivityIndicator &NetworkActivityIndicator::instance()
{
    static NetworkActivityIndicator *indicator = new NetworkActivityIndicator;
    return *indicator;
}

void NetworkActivityIndicator::setVisible(bool visible)
{
    // exchange returns the old value, so an unchanged flag posts nothing.
    if (m_visible.exchange(visible) == visible) {
        return;
    }
    postToMain([this, visible] { emit visibleChanged(visible); });
}

} // namespace tunebox
