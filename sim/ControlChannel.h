#pragma once

#include "BootLoader.h"
#include "DiscoveryResponder.h"
#include "FaultInjector.h"
#include "LaserModel.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace q7sim {

/// Counters kept by the transport that serves the laser link.
struct LinkStats {
    std::uint64_t responsesSent = 0;
    std::uint64_t connections = 0;
    bool clientConnected = false;
    /// Requests that arrived while an answer was still owed: more than one on the wire.
    std::uint64_t overlapping = 0;
};

/// The outcome of one control line: the reply and anything the transport must do now.
struct ControlReply {
    std::string text; ///< one line, "ok ..." or "error: ...", without newline
    std::vector<std::uint8_t> sendNow;
    bool closeNow = false;
};

/// Splits a control line into words at blanks, tabs and carriage returns.
[[nodiscard]] std::vector<std::string> splitWords(std::string_view line);

/// The line as it may be shown or logged: the code of a "passcode" line is masked.
[[nodiscard]] std::string loggable(std::string_view line);

/// Interprets the line-based control language ("key on", "alarm 8 on", "fault drop 3").
/// Runs on the thread that owns the model.
class ControlChannel {
public:
    static constexpr std::size_t kMaxLineLength = 1024;

    /// `discovery` and `boot` are absent where the laser has no Ethernet interface to serve.
    ControlChannel(LaserModel& model, FaultInjector& faults, const LinkStats& link,
                   const DiscoveryResponder* discovery = nullptr, BootLoader* boot = nullptr)
        : model_(model), faults_(faults), link_(link), discovery_(discovery), boot_(boot) {}

    [[nodiscard]] ControlReply execute(std::string_view line, std::int64_t nowMs);

private:
    ControlReply dispatch(const std::vector<std::string>& words, std::int64_t nowMs);
    ControlReply fault(const std::vector<std::string>& words);
    ControlReply bootCommand(const std::vector<std::string>& words, std::int64_t nowMs);
    [[nodiscard]] std::string network() const;
    [[nodiscard]] std::string stats() const;

    LaserModel& model_;
    FaultInjector& faults_;
    const LinkStats& link_;
    const DiscoveryResponder* discovery_;
    BootLoader* boot_;
};

} // namespace q7sim
