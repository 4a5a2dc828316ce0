#pragma once

#include "LaserModel.h"
#include "UdpEndpoint.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace q7sim {

/// Which of the boot loader's sockets a datagram leaves from: the BOOTP client socket (port 68,
/// broadcasts) or the TFTP client socket.
enum class BootSocket : std::uint8_t { Bootp, Tftp };

struct BootDatagram {
    BootSocket via = BootSocket::Bootp;
    UdpEndpoint to;
    std::vector<std::uint8_t> bytes;
};

enum class BootPhase : std::uint8_t {
    Normal,     ///< the application runs; the TCP link is served
    AwaitMagic, ///< jumped into the boot loader; the TCP link is down
    Bootp,      ///< asking for an address and a file name
    Tftp,       ///< reading the file
    Dally,      ///< application restarted; still answers a repeated last block
};

struct BootDownload {
    std::size_t size = 0;
    std::uint32_t sum = 0; ///< sum of the bytes modulo 2^32
    std::uint32_t firmware = 0;
};

/// The Ethernet interface's boot loader: woken by a magic packet (UDP 9), asks BOOTP for an
/// address and a file, reads the file by TFTP, then restarts the application with the new
/// firmware version. Pure: datagrams and time in, datagrams and log lines out.
class BootLoader {
public:
    static constexpr std::uint16_t kMagicPort = 9;
    static constexpr std::uint16_t kBootpServerPort = 67;
    static constexpr std::uint16_t kBootpClientPort = 68;
    static constexpr std::uint16_t kTftpPort = 69;
    static constexpr std::int64_t kMagicWaitMs = 30000;
    static constexpr std::int64_t kRetryMs = 1000;
    static constexpr int kTries = 5;
    static constexpr std::int64_t kDallyMs = 3000;
    static constexpr std::size_t kBlockSize = 512;
    static constexpr std::size_t kMaxFileSize = 16U << 20;

    explicit BootLoader(LaserModel& model, std::uint32_t seed = std::random_device{}());

    /// The application jumped into the boot loader (the jump was acknowledged).
    void jump(std::int64_t nowMs);
    /// Back to the application with the old firmware.
    void abort(const std::string& why);
    void magic(std::span<const std::uint8_t> datagram, std::int64_t nowMs);
    void bootp(std::span<const std::uint8_t> datagram, std::int64_t nowMs);
    void tftp(std::span<const std::uint8_t> datagram, UdpEndpoint from, std::int64_t nowMs);
    void tick(std::int64_t nowMs);

    /// Faults: ignore the next `count` magic packets; drop the `nth` ACK sent from now (0: off).
    void ignoreMagic(std::uint32_t count) { ignoreMagic_ = count; }
    void dropAck(std::uint32_t nth) { dropAck_ = nth; }

    [[nodiscard]] BootPhase phase() const { return phase_; }
    /// While true the application is not running: no TCP link, no discovery answers.
    [[nodiscard]] bool interfaceDown() const {
        return phase_ != BootPhase::Normal && phase_ != BootPhase::Dally;
    }
    /// While true the loader's sockets must stay open.
    [[nodiscard]] bool active() const { return phase_ != BootPhase::Normal; }
    [[nodiscard]] bool hasDownload() const { return downloads_ != 0; }
    [[nodiscard]] const BootDownload& lastDownload() const { return last_; }
    [[nodiscard]] std::string stateText() const;

    [[nodiscard]] std::vector<BootDatagram> takeOutgoing() { return std::move(outgoing_); }
    [[nodiscard]] std::vector<std::string> takeLog() { return std::move(log_); }

    /// The firmware word after a download: "VER=x.y[.z]" in the binary, else one patch up.
    [[nodiscard]] static std::uint32_t nextFirmware(std::span<const std::uint8_t> binary,
                                                    std::uint32_t current);

private:
    void sendBootpRequest(std::int64_t nowMs);
    void sendRrq(std::int64_t nowMs);
    void sendAck(std::uint16_t block, std::int64_t nowMs);
    void sendError(UdpEndpoint to, std::uint16_t code, const std::string& text);
    void finish(std::int64_t nowMs);
    void backToNormal(const std::string& why);
    void note(std::string line);
    [[nodiscard]] std::array<std::uint8_t, 6> mac() const;

    LaserModel& model_;
    std::mt19937 random_;
    BootPhase phase_ = BootPhase::Normal;
    std::int64_t deadlineMs_ = 0;
    int tries_ = 0;
    std::uint32_t xid_ = 0;
    std::uint32_t ignoreMagic_ = 0;
    std::uint32_t dropAck_ = 0;

    UdpEndpoint server_;   ///< siaddr, port 69
    UdpEndpoint transfer_; ///< the server's data socket, once block 1 arrived
    std::uint32_t yiaddr_ = 0;
    std::string file_;
    std::vector<std::uint8_t> data_;
    std::uint16_t expected_ = 1; ///< next block wanted
    std::vector<std::uint8_t> lastSent_;

    std::uint64_t downloads_ = 0;
    BootDownload last_;
    std::string lastReason_ = "none";
    std::vector<BootDatagram> outgoing_;
    std::vector<std::string> log_;
};

} // namespace q7sim
