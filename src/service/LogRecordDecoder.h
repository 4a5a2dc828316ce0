#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace flc::service {

/// One record of the laser's own fault log.
struct LogEntry {
    std::uint32_t emitTime = 0; ///< emission-time counter, seconds
    std::uint32_t onTime = 0;   ///< power-on-time counter, seconds
    std::uint8_t reason = 0;
    std::uint8_t state = 0;
    std::uint16_t info = 0;
    std::uint32_t signalBits = 0;
    friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

enum class LogStatus : std::uint8_t { Valid, NoRecords, BadRequest, Unknown };

/// One GetLogEntry answer: the record (all zero unless valid) and the laser's record count.
struct LogAnswer {
    LogEntry entry;
    std::uint16_t count = 0;
    LogStatus status = LogStatus::Unknown;
};

/// Pure decoding of GetLogEntry answers and the texts both log views show.
class LogRecordDecoder {
public:
    /// Payload bytes after the command byte.
    static constexpr std::size_t kPayloadSize = 19;

    /// Empty when the payload is too short to hold a record.
    [[nodiscard]] static std::optional<LogAnswer> decode(std::span<const std::uint8_t> payload);

    /// Seconds as "%i:%02i:%02i", hours unbounded.
    [[nodiscard]] static std::string hms(std::uint32_t seconds);
    [[nodiscard]] static std::string reasonText(std::uint8_t reason);
    [[nodiscard]] static std::string stateText(std::uint8_t state);
    /// The table view's Info column.
    [[nodiscard]] static std::string infoText(const LogEntry& e);
    [[nodiscard]] static std::string memoryText(std::uint16_t info);
    [[nodiscard]] static std::string fibreText(std::uint16_t info);
    [[nodiscard]] static std::string coolingText(std::uint16_t info);
    /// Internal-error sub-code; the text view names two codes differently and has no number.
    [[nodiscard]] static std::string internalText(std::uint16_t info, bool tableView);
    /// One line of the text view for the record requested as `entryNumber`.
    [[nodiscard]] static std::string textLine(const LogAnswer& answer, std::uint32_t entryNumber);
};

} // namespace flc::service
