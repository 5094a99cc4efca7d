#pragma once

#include "catalogue/Audio.h"

#include <QUrl>

namespace tunebox {

// The address of a downloaded track: the file of its download (found in the offline library by
// the track's key), or an empty URL when it has none. Any other track plays from a stream
// address that the network resolves (AudioLogic::loadUrlWithAudio). Any thread: the library's
// lookup reads a snapshot.
QUrl downloadedTrackUrl(const Audio &audio);

} // namespace tunebox
