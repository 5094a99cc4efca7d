#pragma once

#include <functional>
#include <memory>

namespace tunebox {

// A monitor of how the device reaches the local network. Its status answers 1
// (ReachableViaLocalLink) when the link in use is Wi-Fi (or a wired LAN, which is no more
// metered than Wi-Fi), 0 otherwise, also when the platform cannot tell. The platform source is
// Qt's network information (transport medium); tests replace it with setStatusSource().
class Reachability
{
public:
    enum Status { NotReachable = 0, ReachableViaLocalLink = 1 };
    using StatusSource = std::function<int()>;

    // A new monitor for the local Wi-Fi link.
    static std::unique_ptr<Reachability> reachabilityForLocalWiFi();

    int currentReachabilityStatus() const;

    // Replaces the platform source for every monitor (an empty function restores it).
    static void setStatusSource(StatusSource source);

private:
    Reachability() = default;
};

} // namespace tunebox
