#pragma once

#include "core/Clock.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace flc::net {

/// An IPv4 address as one number, first octet most significant (192.168.1.2 = 0xC0A80102).
using Ipv4 = std::uint32_t;

inline constexpr Ipv4 kLimitedBroadcast = 0xFFFFFFFFu;

struct Endpoint {
    Ipv4 address = 0;
    std::uint16_t port = 0;
    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

/// Outcome of a socket call: 0 or the platform's error number (errno on Linux).
struct SocketResult {
    int error = 0;
    [[nodiscard]] bool ok() const { return error == 0; }
};

struct SendResult {
    int error = 0;
    std::size_t sent = 0;
    [[nodiscard]] bool ok() const { return error == 0; }
};

struct ReceiveResult {
    int error = 0;
    /// The datagram's bytes, cut to the size asked for; `length` is what the datagram held.
    std::vector<std::uint8_t> bytes;
    std::size_t length = 0;
    Endpoint from;
    [[nodiscard]] bool ok() const { return error == 0; }
};

/// One IPv4 UDP socket of the platform. Used from one thread at a time.
class UdpSocket {
public:
    virtual ~UdpSocket() = default;
    [[nodiscard]] virtual SocketResult setBroadcast(bool on) = 0;
    /// Binds to the card address and port (port 0: any). A broadcast-enabled socket bound to a
    /// card also receives datagrams sent to 255.255.255.255 on that card, and its broadcasts
    /// leave by that card only (address 0: the platform's choice).
    [[nodiscard]] virtual SocketResult bind(Endpoint local) = 0;
    [[nodiscard]] virtual SendResult sendTo(Endpoint to, std::span<const std::uint8_t> bytes) = 0;
    /// Takes one waiting datagram; call after `UdpSockets::wait` reported the socket readable.
    [[nodiscard]] virtual ReceiveResult receive(std::size_t maxBytes) = 0;
};

struct CreateResult {
    std::unique_ptr<UdpSocket> socket;
    int error = 0;
};

struct WaitResult {
    int error = 0;
    /// One flag per socket passed to `wait`, in the same order.
    std::vector<bool> readable;
    [[nodiscard]] bool timedOut() const {
        for (bool r : readable) {
            if (r) {
                return false;
            }
        }
        return error == 0;
    }
};

/// The platform's UDP socket layer and its monotonic clock. The blocking calls (`wait`) run on
/// the network worker thread, never on the thread that owns the windows.
class UdpSockets {
public:
    virtual ~UdpSockets() = default;
    [[nodiscard]] virtual CreateResult create() = 0;
    /// Waits up to `timeout` for any of the sockets to become readable.
    [[nodiscard]] virtual WaitResult wait(std::span<UdpSocket* const> sockets,
                                          core::Millis timeout) = 0;
    [[nodiscard]] virtual core::Millis now() = 0;
};

/// A usable network card: a name for the list and its IPv4 address.
struct NetworkCardInfo {
    std::string description;
    Ipv4 address = 0;
};

/// The system's network cards that are up and carry an IPv4 address: Ethernet and Wi-Fi cards
/// first, loopback last (so a simulator on this computer can be found).
class NetworkCardSource {
public:
    virtual ~NetworkCardSource() = default;
    [[nodiscard]] virtual std::vector<NetworkCardInfo> cards() = 0;
};

/// No socket layer: every socket creation fails (the memo says so), no socket ever waits.
class NoUdpSockets final : public UdpSockets {
public:
    /// "Address family not supported", the error a system without IPv4 sockets reports.
    static constexpr int kError = 97;
    [[nodiscard]] CreateResult create() override { return {nullptr, kError}; }
    [[nodiscard]] WaitResult wait(std::span<UdpSocket* const> sockets, core::Millis) override {
        return {0, std::vector<bool>(sockets.size(), false)};
    }
    [[nodiscard]] core::Millis now() override { return 0; }
};

/// No network cards.
class NoNetworkCards final : public NetworkCardSource {
public:
    [[nodiscard]] std::vector<NetworkCardInfo> cards() override { return {}; }
};

} // namespace flc::net
