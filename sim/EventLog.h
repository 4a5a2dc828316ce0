#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace q7sim {

/// One fault record as the laser stores it.
struct LogRecord {
    std::uint32_t emitTime = 0; ///< seconds
    std::uint32_t onTime = 0;   ///< seconds
    std::uint8_t reason = 0;
    std::uint8_t state = 0;
    std::uint16_t info = 0;
    std::uint32_t signalWord = 0;
};

/// Reason codes of the log records.
namespace reason {
inline constexpr std::uint8_t kSupply = 0;
inline constexpr std::uint8_t kBdoShort = 1;
inline constexpr std::uint8_t kBdoOpen = 2;
inline constexpr std::uint8_t kBdoTemp = 3;
inline constexpr std::uint8_t kEsmSnap = 4;
inline constexpr std::uint8_t kOsmSnap = 5;
inline constexpr std::uint8_t kEsmTemp = 6;
inline constexpr std::uint8_t kPsuTemp = 7;
inline constexpr std::uint8_t kAmbientTemp = 8;
inline constexpr std::uint8_t kOsmTemp = 9;
inline constexpr std::uint8_t kOpticsTemp = 10;
inline constexpr std::uint8_t kMemory = 14;
inline constexpr std::uint8_t kFibre = 15;
inline constexpr std::uint8_t kGroundFault = 16;
inline constexpr std::uint8_t kCalibration = 17;
inline constexpr std::uint8_t kCooling = 18;
inline constexpr std::uint8_t kInternal = 19;
inline constexpr std::uint8_t kHumidity = 21;
} // namespace reason

/// The laser's fault log: entry numbers start at 1 (oldest); when full the oldest is dropped.
class EventLog {
public:
    /// The most records the 16-bit count of a log answer can report.
    static constexpr std::size_t kCapacity = 65535;

    void add(const LogRecord& record);
    void clear() { records_.clear(); }
    [[nodiscard]] std::size_t size() const { return records_.size(); }
    /// entryNumber in 1..size().
    [[nodiscard]] const LogRecord& entry(std::size_t entryNumber) const {
        return records_[entryNumber - 1];
    }

private:
    std::deque<LogRecord> records_;
};

} // namespace q7sim
