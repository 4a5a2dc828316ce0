#pragma once

#include "LaserModel.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace q7sim {

struct DiscoveryCounters {
    std::uint64_t answered = 0;
    std::uint64_t ignored = 0; ///< malformed, unknown code, another laser's serial, or busy
    std::uint64_t applied = 0; ///< IP configurations taken over
};

struct DiscoveryOutcome {
    std::vector<std::uint8_t> reply; ///< empty: the datagram gets no answer
    std::string note;                ///< what changed, for the log; empty when nothing did
};

/// The Ethernet interface's answer to discovery broadcasts (UDP 58175): a 23-byte request in,
/// a 71-byte reply out, and the IP set-up of a request that names this laser's serial number.
/// Pure: the caller owns the sockets.
class DiscoveryResponder {
public:
    static constexpr std::uint16_t kPort = 58175;
    static constexpr std::size_t kRequestSize = 23;
    static constexpr std::size_t kReplySize = 71;
    static constexpr std::uint8_t kDiscover = 0;
    static constexpr std::uint8_t kConfigureIp = 6;

    explicit DiscoveryResponder(LaserModel& model) : model_(model) {}

    [[nodiscard]] DiscoveryOutcome handle(std::span<const std::uint8_t> datagram);
    /// Counts a request that arrived while the interface could not answer.
    void ignore() { ++counters_.ignored; }
    /// The reply as the laser sends it now; byte 1 echoes the request code.
    [[nodiscard]] std::vector<std::uint8_t> reply(std::uint8_t code) const;
    [[nodiscard]] const DiscoveryCounters& counters() const { return counters_; }

private:
    [[nodiscard]] bool namesThisLaser(std::span<const std::uint8_t> request) const;
    std::string apply(std::span<const std::uint8_t> request);

    LaserModel& model_;
    DiscoveryCounters counters_;
};

} // namespace q7sim
