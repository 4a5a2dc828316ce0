#pragma once

#include "core/Clock.h"
#include "net/BootPackets.h"
#include "net/UdpSockets.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace flc::net {

/// The PC side of the Ethernet boot loader's exchange: wakes the loader with a magic packet,
/// answers its BOOTP request and serves one file by TFTP (read requests only), then returns a
/// result code. A run blocks until the last block is acknowledged or the transfer times out, so
/// it runs on a background runner; it looks at its stop token on every pass of its loop.
///
/// Only the configured file is ever served: a read request's file name opens nothing.
class BootServer {
public:
    enum Result : int {
        Done = 0,
        FileError = 1,
        BootpSocketError = 2,
        TftpSocketError = 3,
        MagicSocketError = 4,
        TransferTimeout = 5,
        SocketLibraryError = 6,
    };

    static constexpr core::Millis kWait = 500;
    static constexpr core::Millis kTransferTimeout = 5000;
    static constexpr std::uint16_t kDataPortFirst = 32768;
    /// Ports tried for a data socket before the read request is given up.
    static constexpr int kDataPortTries = 64;

    struct Config {
        std::string file;
        boot::Mac targetMac{};
        Ipv4 targetIp = 0;
    };

    /// Where a run reports: each log line and each progress percentage (0..100), in order, on
    /// the thread that runs it.
    struct Events {
        std::function<void(std::string)> log;
        std::function<void(int)> progress;
    };

    explicit BootServer(UdpSockets& sockets);

    void setFile(std::string path) { config_.file = std::move(path); }
    /// Index 6 or more is ignored.
    void setTargetMacByte(std::size_t index, std::uint8_t value);
    void setTargetIp(Ipv4 address) { config_.targetIp = address; }
    [[nodiscard]] const Config& config() const { return config_; }

    /// Serves the configured file from `pcAddress` (the chosen card). `wrappedPath` is the file
    /// the binary came from, for the log.
    [[nodiscard]] int run(Ipv4 pcAddress, std::string_view wrappedPath, const Events& events,
                          std::stop_token stop = {});

    /// Source of the data ports' random numbers; a seeded generator by default.
    std::function<std::uint32_t()> random;

private:
    UdpSockets& sockets_;
    Config config_;
};

} // namespace flc::net
