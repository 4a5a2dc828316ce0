#pragma once

#include "EventLog.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace q7sim {

/// Synthetic fault history: every reason code (also unused and out-of-range ones), every
/// sub-code of the memory, fibre, cooling and internal reasons (also unknown ones) and every
/// state, so a client's decoder meets all of them in any run of `cases()` records.
class LogHistory {
public:
    /// Records a laser starts with, before its few recent faults.
    static constexpr std::size_t kStartRecords = 2000;

    struct Case {
        std::uint8_t reason;
        std::uint16_t info;
    };
    [[nodiscard]] static const std::vector<Case>& cases();

    /// Record i of a history of `count` records ending at the given clock readings, one hour
    /// apart on the on-time clock.
    [[nodiscard]] static LogRecord record(std::size_t i, std::size_t count, std::uint32_t onNow,
                                          std::uint32_t emitNow);
};

} // namespace q7sim
