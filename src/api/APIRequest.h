#pragma once

#include "platform/UrlLoader.h"

#include <functional>
#include <memory>

namespace tunebox {

class APIData;

// Sends one API call and hands the raw reply to the caller's block on the call's queue.
class APIRequest
{
public:
    // The response, the unparsed body and a connection error (each possibly empty), exactly as
    // the connection delivered them.
    using Block =
        std::function<void(const UrlResponse &, const QByteArray &body, const UrlError &)>;

    // Error code of a connection error made here when no request could be sent because no
    // session is stored.
    static constexpr int NoSessionError = -1;

    // Returns at once; the block runs later, exactly once, on data's queue (never on the main
    // thread unless that is the queue given). An API error with code 5 signs the user out; every
    // API or connection error goes to the remote report log. Connectivity hears of every
    // outcome (a connection failure takes the application offline, an answer back online).
    static void executeRequestWithData(std::shared_ptr<APIData> data, Block block);

    // Looks into a reply body for an API error: logs it (credentials cut out), asks the shell to
    // sign out on code 5, and returns the code (0 when "error" has none), or -1 when the body
    // is not an error envelope.
    static int inspectReply(const QByteArray &body);
};

} // namespace tunebox
