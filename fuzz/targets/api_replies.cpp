// The readers of the API's replies: every input is one reply body, read as each method's
// reply, and as an error reply.
#include "FuzzSupport.h"

#include "api/APIRequest.h"
#include "catalogue/ApiReplies.h"
#include "ui/SettingsController.h"

#include <QUrl>

using namespace tunebox;

namespace {

// Aborts through fuzz::check at the first track whose aid or owner_id is 0, reporting the reader's
// name; an empty list passes.
void checkTracks(const QVector<TrackFields> &tracks, const char *reader)
{
    for (const TrackFields &t : tracks) {
        // The readers promise ids that are not 0.
        fuzz::check(t.aid != 0 && t.owner_id != 0, reader, QStringLiteral("a track id of 0"));
    }
}

} // namespace

// Runs once per process, before the first input, so that the readers find an application object
// and a temporary home.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));

    const FirstReply first = readFirstReply(body);
    checkTracks(first.audio, "execute.firstRequest");
    checkTracks(first.recommends, "execute.firstRequest");
    // A reply that is not ok may only pass if the reader set none of hasUser, hasAudio and
    // hasRecommends.
    fuzz::check(first.ok || (!first.hasUser && !first.hasAudio && !first.hasRecommends),
                "execute.firstRequest: parts taken from a reply that is not ok");

    for (const QString &method :
         {QStringLiteral("audio.get"), QStringLiteral("audio.getRecommendations")}) {
        const TrackPage page = readOwnPage(body, method);
        checkTracks(page.tracks, "own page");
    }
    for (const int offset : {0, 40}) {
        const TrackPage page = readSearchPage(body, offset);
        checkTracks(page.tracks, "audio.search");
        // Whatever the offset, a search page may never hold more tracks than its elements count.
        fuzz::check(page.tracks.size() <= page.elements, "audio.search: more tracks than elements");
    }

    const QUrl stream = readStreamAddress(body, QStringLiteral("1_2"));
    if (!stream.isEmpty()) {
        // Lower-cased first, so "HTTPS" passes like "https".
        const QString scheme = stream.scheme().toLower();
        fuzz::check((scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
                        !stream.host().isEmpty(),
                    "audio.getById: an address the player must not open", stream.toString());
    }

    // These two readers have no check of their own: the input passes when they return.
    SettingsController::broadcastFromReply(body);
    APIRequest::inspectReply(body);
    return 0;
}
