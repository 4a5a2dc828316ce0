#pragma once

#include <cstdint>

namespace q7sim {

/// An IPv4 address (host order, first octet most significant) and a UDP port.
struct UdpEndpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    friend bool operator==(const UdpEndpoint&, const UdpEndpoint&) = default;
};

} // namespace q7sim
