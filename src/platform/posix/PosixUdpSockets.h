#pragma once

#include "net/UdpSockets.h"

namespace flc::platform {

/// UDP sockets on POSIX (Linux). A broadcast-enabled socket bound to a card's address is bound
/// to any address on the card's interface (SO_BINDTODEVICE) instead: Linux delivers datagrams
/// sent to 255.255.255.255 only to sockets bound to any address, and sends a broadcast from a
/// socket that no interface holds by the default route. Its datagrams leave with the card's
/// address as their source. A socket's broadcast setting must be made before it is bound.
///
/// The factory keeps no state of its own: any thread may call it.
class PosixUdpSockets final : public net::UdpSockets {
public:
    [[nodiscard]] net::CreateResult create() override;
    /// poll() on the sockets; each must come from this factory.
    [[nodiscard]] net::WaitResult wait(std::span<net::UdpSocket* const> sockets,
                                       core::Millis timeout) override;
    /// CLOCK_MONOTONIC in milliseconds.
    [[nodiscard]] core::Millis now() override;
};

} // namespace flc::platform
