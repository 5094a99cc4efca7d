/*
 * Joins the documents folder, the track's audioKey and ".mp3" into its file path.
 */
#include "offline/TrackFiles.h"

#include "catalogue/Audio.h"
#include "platform/Paths.h"

namespace tunebox {

QString trackFilePath(int ownerId, int aid)
{
    return Paths::documents() + u'/' + audioKey(ownerId, aid) + QStringLiteral(".mp3");
}

} // namespace tunebox
