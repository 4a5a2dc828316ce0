#pragma once

#include "net/DiscoveryPackets.h"
#include "net/UdpSockets.h"

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace flc::net::discovery {

inline constexpr core::Millis kReplyWait = 500;

struct ExchangeResult {
    /// The datagrams received, in arrival order, at most kMaxFound.
    std::vector<FoundLaser> found;
    /// False when a socket step failed before or while collecting: the list is not rebuilt.
    bool listIt = false;
};

/// One broadcast of `request` from the card's port 27015 to 255.255.255.255:58175 and the
/// collection of replies until 500 ms pass without one. Blocking: runs on the network worker.
/// Every step and failure goes to `log` as the debug memo's line; error codes are the socket
/// layer's. A stop request ends the collection early.
[[nodiscard]] ExchangeResult runExchange(UdpSockets& udp, Ipv4 card, const Request& request,
                                         std::stop_token stop,
                                         const std::function<void(std::string)>& log);

} // namespace flc::net::discovery
