/*
 * Link status, counters and poll-cycle position, shared as plain fields that the engine, poll
 * cycle, share and manager read and write directly.
 */
#pragma once

#include "core/Clock.h"

#include <cstdint>

namespace flc::link {

enum class CommsStatus : int {
    Idle = 0,
    CommandSent = 1,
    ResponseReceived = 2,
    ReceiveError = 3,
    CommandTimeout = 4
};

inline constexpr std::int32_t kPortSerial = 0;
inline constexpr std::int32_t kPortEthernet = 1;
inline constexpr std::int32_t kPortUsbBox = 2;

/// Link state shared by the engine, the poll cycle and the refresh routines.
struct LinkState {
    bool noComms = true;
    CommsStatus commsStatus = CommsStatus::Idle;
    bool firstResponseSeen = false;
    bool autoPoll = true;
    core::Millis responseDeadline = 0;
    std::uint16_t extraTimeoutMs = 0;
    std::uint32_t requestsSent = 0;
    std::uint32_t validResponses = 0;
    bool resetRequested = false;
    std::uint8_t lastSentCode = 0;
    std::uint8_t lastReceivedCode = 0;

    // Poll cycle.
    std::uint8_t pollState = 1;
    // A user command code waiting to be sent; 0 means none, as PollCycle's queueUser and
    // takeRequest treat it.
    std::uint8_t pendingCommand = 0;
    bool initialReadPending = true;
    // PollCycle counts status polls up to 5; EthernetManager::supervise zeroes the count while
    // disconnected.
    std::int32_t statusPollCount = 0;
};

} // namespace flc::link
