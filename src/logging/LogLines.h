#pragma once

#include "laser/LaserStatus.h"
#include "logging/LogStorage.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace flc::logging {

/// The texts of the event log file: one line per event, "DD hh:mm:ss = Category, text", ending
/// in CR LF.
namespace lines {

/// The name after "Alarm, ON " / "Warning, ON " for each flag, in AlarmFlags order.
inline constexpr std::array<std::string_view, laser::kAlarmFlagCount> kFlagNames = {
    "ESM Temperature",
    "PSU Temperature",
    "Ambient Temperature",
    "OSM Temperature",
    "OSM Optics Temperature",
    "BDO Open",
    "BDO Short",
    "RIC BDO",
    "24v Internal Supply",
    "ESM Snap Switch",
    "OSM Snap Switch",
    "Output Fail",
    "Internal",
    "Memory",
    "Ground Fault",
    "Humidity",
    "ESM Temperature",
    "PSU Temperature",
    "Ambient Temperature",
    "OSM Temperature",
    "OSM Optics Temperature",
    "Cooling",
    "Calibration Failed",
    "Temperature Sensor",
    "Calibration Required",
    "RIC BDO",
    "Humidity",
};

/// The order in which a check compares the flags (BDO Short before BDO Open).
inline constexpr std::array<std::size_t, laser::kAlarmFlagCount> kCheckOrder = {
    0,  1,  2,  3,  4,  6,  5,  7,  8,  9,  10, 11, 12, 13,
    14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};

/// State texts for logged states 0..5 (every alarm state is 5).
inline constexpr std::array<std::string_view, 6> kStateNames = {
    "EMIT", "IDLE", "SAFETY DELAY", "SWITCH OPEN", "SWITCH CYCLE REQ", "ALARM"};

inline constexpr std::size_t kStampLength = 11;  ///< "DD hh:mm:ss"
inline constexpr std::size_t kPrefixLength = 14; ///< the stamp and " = "

inline constexpr std::string_view kLaserShutDown = "Laser Shut down";
inline constexpr std::string_view kGuiClosed = "GUI Closed";

[[nodiscard]] std::string stamp(const LocalTime& t);
/// "<stamp> = <category>, <text>\r\n".
[[nodiscard]] std::string line(std::string_view stamp, std::string_view category,
                               std::string_view text);
/// A text as the file holds it: the characters U+00A0..U+00FF that the program shows in UTF-8
/// (the degree sign above all) as their single Windows-1252 bytes, the form the plant's tools
/// read; anything else as it is.
[[nodiscard]] std::string fileText(std::string_view shown);
/// "<stamp> = Temperature, <name> <reading>": the reading in the file's form, at most 9
/// characters of it.
[[nodiscard]] std::string temperatureLine(std::string_view stamp, std::string_view name,
                                          std::string_view shownReading);
[[nodiscard]] std::string flagLine(std::string_view stamp, std::size_t flag, bool on);
[[nodiscard]] std::string stateLine(std::string_view stamp, int loggedState);

/// The file name for a laser and month: at most 24 characters of the model text (single-byte
/// characters), characters that file systems refuse replaced by '_', then " YYYY-MM.txt".
[[nodiscard]] std::string fileName(std::string_view modelString, int year, int month);

} // namespace lines

} // namespace flc::logging
