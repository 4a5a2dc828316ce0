/*
 * Decodes GetLogEntry answers into LogAnswer values and builds the texts shown for each record.
 * The table view takes a column each from reasonText, stateText, infoText and hms, while the text
 * view gets a whole line from textLine. Both views look reason codes up in the one kReasons table
 * and share the sub-code texts for memory, fibre, cooling and internal errors, with internalText
 * wording some codes differently per view. Every function is static and keeps no state.
 */
#include "service/LogRecordDecoder.h"

#include "core/Text.h"

#include <array>
#include <string>
#include <string_view>

namespace flc::service {

namespace {
std::uint32_t u32(std::span<const std::uint8_t> p, std::size_t at) {
    // Little-endian: the bytes 0x10, 0x27, 0, 0 give 10000.
    return static_cast<std::uint32_t>(p[at]) | (static_cast<std::uint32_t>(p[at + 1]) << 8) |
           (static_cast<std::uint32_t>(p[at + 2]) << 16) |
           (static_cast<std::uint32_t>(p[at + 3]) << 24);
}
std::uint16_t u16(std::span<const std::uint8_t> p, std::size_t at) {
    return static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8));
}
double tenths(std::uint16_t info) {
    // Info carries tenths of a unit, e.g. 253 becomes 25.3.
    return info * 0.1;
}

// Reason codes that get handling beyond their kReasons row; each equals its row's index in that
// table.
constexpr std::uint8_t kMemory = 14;
constexpr std::uint8_t kFibre = 15;
constexpr std::uint8_t kCalibration = 17;
constexpr std::uint8_t kCooling = 18;
constexpr std::uint8_t kInternal = 19;
constexpr std::uint8_t kHumidity = 21;

struct Reason {
    std::string_view column;
    const char* info;       ///< format of Info × 0.1, or nullptr
    const char* textPrefix; ///< text-view prefix; a format when info is set
};

// Indexed by reason code: column is the table's Reason text, info formats Info for the table, and
// textPrefix begins the reason part of a text-view line.
constexpr std::array<Reason, 22> kReasons{{
    {"24v Supply", "%2.1f V", "24v Supply = %2.1f - "},
    {"BDO Short Cct", nullptr, "BDO Short Circuit - "},
    {"BDO Open Cct", nullptr, "BDO Open Circuit - "},
    {"BDO Temp", "%3.1f C", "BDO Temperature = %3.1f - "},
    {"ESM Snap Sw", nullptr, "ESM Snap Switch - "},
    {"OSM Snap Sw", nullptr, "OSM Snap Switch - "},
    {"ESM Temp", "%3.1f C", "ESM Temperature = %3.1f - "},
    {"PSU Temp", "%3.1f C", "PSU Temperature = %3.1f - "},
    {"Ambient Temp", "%3.1f C", "Ambient Temperature = %3.1f - "},
    {"OSM Temp", "%3.1f C", "OSM Temperature = %3.1f - "},
    {"Optics Temp", "%3.1f C", "Optics Temperature = %3.1f - "},
    {"Thermistor 6", "%3.1f C", "Thermistor 6 = %3.1f - "},
    {"Thermistor 7", "%3.1f C", "Thermistor 7 = %3.1f - "},
    {"Thermistor 8", "%3.1f C", "Thermistor 8 = %3.1f - "},
    {"Memory", nullptr, "Memory - "},
    {"OPF", nullptr, "Fibre Fail - "},
    {"Ground Fault", nullptr, "Ground Fault - "},
    {"Calibration", nullptr, "Calibration - %i"},
    {"Cooling", nullptr, "Cooling - "},
    {"Internal Error", nullptr, "Internal Error - "},
    {"Bad Reason", nullptr, "Bad Reason - "},
    {"Humidity", "Water temp %2.1f c ", "Bad Reason - "},
}};
constexpr Reason kBadReason{"Bad Reason", nullptr, "Bad Reason - "};

const Reason& reasonOf(std::uint8_t r) {
    // Codes 22 and above use kBadReason, which has the same texts as row 20.
    return r < kReasons.size() ? kReasons[r] : kBadReason;
}

template <std::size_t N>
std::string pick(const std::array<std::string_view, N>& texts, std::uint16_t info) {
    // An Info past the end of the list, e.g. 9 for a seven-entry list, gives "Unknown".
    return std::string(info < N ? texts[info] : std::string_view("Unknown"));
}

/// The sub-code text of a reason that has one, else empty.
std::optional<std::string> subCode(const LogEntry& e, bool tableView) {
    // Only these four reasons have a named sub-code; calibration's number is formatted by each
    // caller instead.
    switch (e.reason) {
    case kMemory:
        return LogRecordDecoder::memoryText(e.info);
    case kFibre:
        return LogRecordDecoder::fibreText(e.info);
    case kCooling:
        return LogRecordDecoder::coolingText(e.info);
    case kInternal:
        return LogRecordDecoder::internalText(e.info, tableView);
    default:
        return std::nullopt;
    }
}
} // namespace

std::optional<LogAnswer> LogRecordDecoder::decode(std::span<const std::uint8_t> p) {
    if (p.size() < kPayloadSize) {
        return std::nullopt;
    }
    LogAnswer a;
    // Layout: emit time at bytes 0..3, on time 4..7, reason 8, state 9, info 10..11, signal bits
    // 12..15, count 16..17, status 18.
    a.count = u16(p, 16);
    const std::uint8_t status = p[18];
    a.status = status == 0   ? LogStatus::Valid
               : status == 1 ? LogStatus::NoRecords
               : status == 2 ? LogStatus::BadRequest
                             : LogStatus::Unknown;
    // Only a valid status fills the entry, so other answers keep an all-zero entry but still carry
    // the count.
    if (a.status == LogStatus::Valid) {
        a.entry = {u32(p, 0), u32(p, 4), p[8], p[9], u16(p, 10), u32(p, 12)};
    }
    return a;
}

std::string LogRecordDecoder::hms(std::uint32_t s) {
    // Five of these per log entry: built by hand rather than through printf.
    std::string out = std::to_string(s / 3600);
    // E.g. 3725 s gives 1 hour, 2 minutes and 5 seconds: "1:02:05".
    const std::uint32_t minutes = s / 60 % 60;
    const std::uint32_t seconds = s % 60;
    const char tail[] = {
        ':', static_cast<char>('0' + minutes / 10), static_cast<char>('0' + minutes % 10),
        ':', static_cast<char>('0' + seconds / 10), static_cast<char>('0' + seconds % 10)};
    out.append(tail, sizeof tail);
    return out;
}

std::string LogRecordDecoder::reasonText(std::uint8_t reason) {
    return std::string(reasonOf(reason).column);
}

std::string LogRecordDecoder::stateText(std::uint8_t state) {
    static constexpr std::array<std::string_view, 6> kStates{
        "Emitting", "Idle", "Safety Delay", "Key Open", "Cycle Key", "Alarm"};
    return std::string(state < kStates.size() ? kStates[state] : std::string_view("Unknown"));
}

std::string LogRecordDecoder::infoText(const LogEntry& e) {
    if (const auto sub = subCode(e, true)) {
        return *sub;
    }
    if (e.reason == kCalibration) {
        // Calibration shows Info as a plain integer, not in tenths.
        return core::format("%i", int{e.info});
    }
    const Reason& r = reasonOf(e.reason);
    // Reasons without a format, such as BDO Short Cct, leave the column empty.
    return r.info ? core::format(r.info, tenths(e.info)) : std::string();
}

std::string LogRecordDecoder::memoryText(std::uint16_t info) {
    static constexpr std::array<std::string_view, 7> kTexts{
        "None??",        "FLASH CLEAR", "EEPROM Checksum", "EEPROM Read",
        "FRAM Checksum", "FRAM Read",   "FRAM Value"};
    return pick(kTexts, info);
}

std::string LogRecordDecoder::fibreText(std::uint16_t info) {
    static constexpr std::array<std::string_view, 3> kTexts{"None??", "Software Detected",
                                                            "Hardware Detcted"};
    return pick(kTexts, info);
}

std::string LogRecordDecoder::coolingText(std::uint16_t info) {
    if (info == 0) {
        return "Solenoid";
    }
    // Codes 1 to 8 name a fan by number; 0 is the solenoid and 9 the cooling water.
    if (info <= 8) {
        return core::format("FAN %i", int{info});
    }
    return info == 9 ? "Cooling Water" : "Unknown";
}

std::string LogRecordDecoder::internalText(std::uint16_t info, bool tableView) {
    switch (info) {
    case 0:
        return "None??";
    case 1:
        return "Interprocessor Comms";
    case 2:
        return "Pumps failed - ON";
    case 4:
        return "Enabled Feature missing hardware";
    case 8:
        return "Firmware";
    case 16:
        return tableView ? "Interlock circuit has failed" : "Power Relay";
    case 32:
        return tableView ? "Ethernet Interface failure" : "Ethernet failure";
    default:
        // The table shows the code it does not know, e.g. "Unknown = 3"; the text view shows only
        // "Unknown".
        return tableView ? core::format("Unknown = %i", int{info}) : "Unknown";
    }
}

std::string LogRecordDecoder::textLine(const LogAnswer& a, std::uint32_t entryNumber) {
    switch (a.status) {
    case LogStatus::NoRecords:
        return core::format("No Records = %i", int{a.count});
    case LogStatus::BadRequest:
        return core::format("Bad Request! No Records = %i", int{a.count});
    case LogStatus::Unknown:
        return "Unknown Response";
    case LogStatus::Valid:
        break;
    }
    const LogEntry& e = a.entry;
    const Reason& r = reasonOf(e.reason);
    std::string reason;
    // Calibration's prefix takes Info as an integer, and other reasons with an info format put
    // Info in tenths into their prefix. The rest, Humidity among them, use the prefix as plain
    // text.
    if (e.reason == kCalibration) {
        reason = core::format(r.textPrefix, int{e.info});
    } else if (r.info && e.reason != kHumidity) {
        reason = core::format(r.textPrefix, tenths(e.info));
    } else {
        reason = r.textPrefix;
    }
    // Reasons without a sub-code get a single space in its place.
    const std::string detail = subCode(e, false).value_or(" ");
    // E.g. record 3, reason 14 with Info 5 and a count of 12 gives "   3) Emit=1:02:05 - On
    // Time=2:00:00 - Memory - FRAM Read - No Records=12  Type=0x0e  Info=5".
    return core::format("%4u) %s%s%s%s%s", entryNumber, ("Emit=" + hms(e.emitTime) + " - ").c_str(),
                        ("On Time=" + hms(e.onTime) + " - ").c_str(), reason.c_str(),
                        detail.c_str(), core::format(" - No Records=%i", int{a.count}).c_str()) +
           core::format("  Type=0x%02x  Info=%i", unsigned{e.reason}, int{e.info});
}

} // namespace flc::service
