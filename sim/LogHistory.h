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
    /// Faults of the last days that every history ends with.
    static constexpr std::size_t kRecentFaults = 4;
    /// Records a laser starts with: a long synthetic past that covers every case, then the
    /// recent faults.
    static constexpr std::size_t kDefaultRecords = 2000 + kRecentFaults;

    struct Case {
        std::uint8_t reason;
        std::uint16_t info;
    };
    [[nodiscard]] static const std::vector<Case>& cases();

    /// Record i of a history of `count` records ending at the given clock readings, one hour
    /// apart on the on-time clock.
    [[nodiscard]] static LogRecord record(std::size_t i, std::size_t count, std::uint32_t onNow,
                                          std::uint32_t emitNow);

    /// The log of a laser from the field, `records` long (at most the log's capacity): the
    /// synthetic past, then the recent faults (as many of the last ones as fit).
    [[nodiscard]] static std::vector<LogRecord> fieldLog(std::size_t records, std::uint32_t onNow,
                                                         std::uint32_t emitNow, bool waterCooled);
};

} // namespace q7sim
