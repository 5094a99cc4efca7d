/*
 * Gives the local file URL of a track's download, found in the offline library by aid and
 * owner_id, or an empty URL.
 */
#include "playback/TrackAddress.h"

#include "offline/CachedAudioLogic.h"
#include "offline/TrackFiles.h"

namespace tunebox {

QUrl downloadedTrackUrl(const Audio &audio)
{
    const AudioPtr stored = CachedAudioLogic::instance().findAudio(audio.aid(), audio.owner_id());
    if (!stored) {
        return {};
    }
    return QUrl::fromLocalFile(trackFilePath(stored->owner_id(), stored->aid()));
}

} // namespace tunebox
