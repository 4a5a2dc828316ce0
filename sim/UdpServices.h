#pragma once

#include "BootLoader.h"
#include "DiscoveryResponder.h"
#include "UdpPort.h"

#include <array>
#include <cstdint>
#include <functional>
#include <poll.h>
#include <span>
#include <string>
#include <vector>

namespace q7sim {

/// The sockets of the laser's Ethernet interface beside its TCP link: the discovery responder
/// and, while it runs, the boot loader. Runs on the thread that owns the model.
class UdpServices {
public:
    struct Options {
        std::uint32_t address = 0x7F000001; ///< the laser's own address; replies leave from it
        bool discovery = true;
        std::uint16_t discoveryPort = DiscoveryResponder::kPort;
    };
    using Log = std::function<void(const std::string&)>;

    UdpServices(DiscoveryResponder& responder, BootLoader& boot, Options options, Log log);

    /// Opens the discovery sockets; empty on success.
    [[nodiscard]] std::string start();
    void close();
    [[nodiscard]] std::uint16_t discoveryPort() const;

    /// Appends one entry per socket (closed ones with fd -1); pass the same entries to service().
    void appendPollFds(std::vector<pollfd>& fds) const;
    void service(std::span<const pollfd> fds, std::int64_t nowMs);
    /// Time-outs, opening and closing the boot loader's sockets, sending what it queued.
    void tick(std::int64_t nowMs);

private:
    enum Socket : std::size_t {
        DiscoveryAny,
        DiscoveryOwn,
        Magic,
        BootpIn,
        BootpOut,
        Tftp,
        SocketCount
    };

    void readDiscovery(UdpPort& port);
    void openBootSockets();
    void closeBootSockets();
    void flush();

    DiscoveryResponder& responder_;
    BootLoader& boot_;
    Options options_;
    Log log_;
    std::array<UdpPort, SocketCount> sockets_;
    std::array<std::uint8_t, 1500> buffer_{};
};

} // namespace q7sim
