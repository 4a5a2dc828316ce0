#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace flc::service {

/// What the engineering window shows for a setting in place of its value panel (get row).
enum class GetDisplay : std::uint8_t { Value, CannotRead, SupervisorTab };
/// What the engineering window offers for a setting's value (set row).
enum class SetInput : std::uint8_t { Edit, None, AlarmList, SupervisorTab };

/// One numbered laser setting as the program names it. The index is its position in the table,
/// the list position in the engineering window and the number sent on the wire.
struct SettingName {
    std::string_view name;      ///< get list; with a RIC module fitted where the names differ
    std::string_view nameNoRic; ///< get and set lists without a RIC module; empty: as `name`
    std::string_view setName;   ///< set list where it differs from the get list; empty: same
    GetDisplay get = GetDisplay::Value;
    SetInput set = SetInput::Edit;
};

/// Settings the program names; 35 to 37 only exist from firmware 66.
inline constexpr std::size_t kNamedSettings = 38;
inline constexpr std::size_t kSettingsBeforeHumidity = 35;
inline constexpr std::uint32_t kHumiditySettingsFirmware = 66;

/// Indexes the decoders treat specially.
namespace settingIndex {
inline constexpr std::uint8_t UseInterpreter = 17;
inline constexpr std::uint8_t SetAlarm = 19;
inline constexpr std::uint8_t IpAddress = 21;
inline constexpr std::uint8_t IpMask = 22;
inline constexpr std::uint8_t EthernetMode = 23;
inline constexpr std::uint8_t Gateway = 25;
inline constexpr std::uint8_t Mac = 26;
inline constexpr std::uint8_t CurrentIp = 27;
inline constexpr std::uint8_t EthernetFirmware = 29;
inline constexpr std::uint8_t RalSetup = 30;
inline constexpr std::uint8_t SolenoidAlwaysOn = 31;
inline constexpr std::uint8_t OpfAlarm = 32;
inline constexpr std::uint8_t HumidityMonitor = 35;
} // namespace settingIndex

namespace vocabulary {
using G = GetDisplay;
using S = SetInput;

// clang-format off
inline constexpr std::array<SettingName, kNamedSettings> kSettingNames{{
    {"Supply Volt Limit", {}, {}, G::Value, S::Edit},
    {"RIC BDO Temp Alarm", "RIC BDO Not fitted", {}, G::Value, S::Edit},
    {"ESM Heat Sink Alarm Temp", {}, {}, G::Value, S::Edit},
    {"PSU Temp Alarm Limit", {}, {}, G::Value, S::Edit},
    {"Ambient Temp Alarm Limit", {}, {}, G::Value, S::Edit},
    {"OSM Heat Sink Alarm Limit", {}, {}, G::Value, S::Edit},
    {"Optical Temp Alarm Limit", {}, "Optical MonitorTemp Alarm Limit", G::Value, S::Edit},
    {"RIC BDO Temp Warning", "RIC BDO Not fitted", {}, G::Value, S::Edit},
    {"ESM Heat Sink Warning Temp", {}, {}, G::Value, S::Edit},
    {"PSU Temp Warning Limit", {}, {}, G::Value, S::Edit},
    {"Ambient Temp Warning Limit", {}, {}, G::Value, S::Edit},
    {"OSM Heat Sink Warning Limit", {}, {}, G::Value, S::Edit},
    {"Optical Temp Warning Limit", {}, {}, G::Value, S::Edit},
    {"Internal Power (0.1%)", {}, {}, G::Value, S::Edit},
    {"Safety Delay (Milliseconds)", {}, {}, G::Value, S::Edit},
    {"Unit On Time", {}, {}, G::Value, S::Edit},
    {"Unit Emit Time", {}, {}, G::Value, S::Edit},
    {"Use Interpreter", {}, {}, G::Value, S::None},
    {"Set defaults", {}, "Set Defaults", G::CannotRead, S::None},
    {"Set Alarm", {}, {}, G::CannotRead, S::AlarmList},
    {"Trigger Watchdog", {}, {}, G::CannotRead, S::None},
    {"Ethernet IP Address", {}, {}, G::SupervisorTab, S::SupervisorTab},
    {"Ethernet IP Mask", {}, {}, G::SupervisorTab, S::SupervisorTab},
    {"Ethernet Mode", {}, {}, G::SupervisorTab, S::SupervisorTab},
    {"RAL Timeout (Mins)", {}, {}, G::SupervisorTab, S::Edit},
    {"Ethernet IP Gateway", {}, {}, G::SupervisorTab, S::SupervisorTab},
    {"Ethernet MAC", {}, {}, G::SupervisorTab, S::SupervisorTab},
    {"Ethernet Current IP", {}, {}, G::CannotRead, S::SupervisorTab},
    {"Ethernet Start Flash", {}, {}, G::Value, S::SupervisorTab},
    {"Ethernet Firmware Ver", {}, {}, G::Value, S::SupervisorTab},
    {"RAL set up", {}, {}, G::Value, S::SupervisorTab},
    {"Solenoid always on", {}, {}, G::Value, S::SupervisorTab},
    {"OPF Alarm", {}, {}, G::Value, S::SupervisorTab},
    {"RIC Offset", "(RIC not fitted)", {}, G::Value, S::Edit},
    {"RIC Gain", "(RIC not fitted)", {}, G::Value, S::Edit},
    {"Humidity Monitor", {}, {}, G::Value, S::Edit},
    {"Humidity Alarm Level", {}, {}, G::Value, S::Edit},
    {"Humidity Warning Level", {}, {}, G::Value, S::Edit},
}};
// clang-format on
} // namespace vocabulary

/// The settings vocabulary, by index.
using vocabulary::kSettingNames;

/// The name shown for `index` in the get list (or the set list), choosing the RIC variant.
[[nodiscard]] std::string_view settingName(std::size_t index, bool ricFitted, bool setList);

/// The lists as the engineering window holds them before the first version answer.
[[nodiscard]] std::span<const std::string_view> initialGetList();
[[nodiscard]] std::span<const std::string_view> initialSetList();

/// Items of the "Set Alarm" list; the position is the value sent with setting 19.
[[nodiscard]] std::span<const std::string_view> alarmListItems();

/// Pilot-laser set-up (setting 30): the check box of each bit, without its "GetRal"/"SetRal"
/// prefix, in bit order.
[[nodiscard]] std::span<const std::string_view> ralCheckBoxes();

} // namespace flc::service
