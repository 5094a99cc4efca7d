/*
 * Builds the recommendations logic once, as a never-freed singleton. It hands AudioLogic a request
 * queue of its own, the recommendations method, the flag false and the Recommends kept list.
 */
#include "catalogue/RecommendsAudio.h"

#include "api/APIData.h"
#include "platform/OperationQueue.h"

namespace tunebox {

RecommendsAudio &RecommendsAudio::instance()
{
    static RecommendsAudio *logic = new RecommendsAudio; // made once, lives until the end
    return *logic;
}

RecommendsAudio::RecommendsAudio()
    : AudioLogic(std::make_shared<OperationQueue>(OperationQueue::DefaultConcurrency,
                                                  QStringLiteral("RecommendsAudio.requests")),
                 ApiMethod::AudioGetRecommendations, false, KeptTracks::List::Recommends)
{}

} // namespace tunebox
