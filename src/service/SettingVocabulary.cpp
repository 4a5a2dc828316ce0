/*
 * Holds the lookup tables of the settings vocabulary and the functions that hand them out.
 * settingName chooses among a setting's names. The initial get and set lists, the alarm list and
 * the RAL check box names are returned as spans over namespace-scope arrays, so they stay valid
 * for the whole run.
 */
#include "service/SettingVocabulary.h"

namespace flc::service {

namespace {

// The names the window was built with: older words at 1, 7, 23, 26 and 27, and blank rows
// where the humidity settings go once the firmware is known.
constexpr std::array<std::string_view, kNamedSettings> kInitialGet{
    "Supply Volt Limit",
    "Not Used",
    "ESM Heat Sink Alarm Temp",
    "PSU Temp Alarm Limit",
    "Ambient Temp Alarm Limit",
    "OSM Heat Sink Alarm Limit",
    "Optical Temp Alarm Limit",
    "Not used",
    "ESM Heat Sink Warning Temp",
    "PSU Temp Warning Limit",
    "Ambient Temp Warning Limit",
    "OSM Heat Sink Warning Limit",
    "Optical Temp Warning Limit",
    "Internal Power (0.1%)",
    "Safety Delay (Milliseconds)",
    "Unit On Time",
    "Unit Emit Time",
    "Use Interpreter",
    "Set defaults",
    "Set Alarm",
    "Trigger Watchdog",
    "Ethernet IP Address",
    "Ethernet IP Mask",
    "Ethernet Port",
    "RAL Timeout (Mins)",
    "Ethernet IP Gateway",
    "Ethernet Port No",
    "Ethernet Reset",
    "Ethernet Start Flash",
    "Ethernet Firmware Ver",
    "RAL set up",
    "Solenoid always on",
    "OPF Alarm",
    "RIC Offset",
    "RIC Gain",
    "",
    "",
    "",
};

// The set list differs from the get list only at indexes 6 and 18, the only entries of
// kSettingNames that have a set name, so those two names are copied in.
constexpr std::array<std::string_view, kNamedSettings> kInitialSet = [] {
    auto names = kInitialGet;
    names[6] = kSettingNames[6].setName;
    names[18] = kSettingNames[18].setName;
    return names;
}();

// Position 0 is "Clear all". Since the position is the value sent with setting 19, the order of
// this list fixes the values sent.
constexpr std::array<std::string_view, 23> kAlarmItems{
    "Clear all",    "Supply volts", "BDO Short",    "BDO Open",     "BDO Thermal",  "Snap Sw 1",
    "Snap Sw 2",    "Thermistor 1", "Thermistor 2", "Thermistor 3", "Thermistor 4", "Thermistor 5",
    "Thermistor 6", "Thermistor 7", "Thermistor 8", "Memory",       "Fibre Fail",   "Ground Fault",
    "Internal",     "Clear Warn",   "Set Cal Fail", "Set Cal Req",  "Humidity",
};

// Bits 0-3 allow the pilot laser on, 4-7 switch it on, 8-11 switch it off; in each group the
// states emit, idle, delay, other.
constexpr std::array<std::string_view, 12> kRalBoxes{
    "EmitAllowOnCheckBox", "IdleAllowOnCheckBox", "DelayAllowOnCheckBox", "OtherAllowOnCheckBox",
    "EmitAutoOnCheckBox",  "IdleAutoOnCheckBox",  "DelayAutoOnCheckBox",  "OtherAutoOnCheckBox",
    "EmitAutoOffCheckBox", "IdleAutoOffCheckBox", "DelayAutoOffCheckBox", "OtherAutoOffCheckBox",
};

} // namespace

std::string_view settingName(std::size_t index, bool ricFitted, bool setList) {
    // An index out of range gives an empty name.
    if (index >= kSettingNames.size()) {
        return {};
    }
    const SettingName& s = kSettingNames[index];
    // The name without RIC wins over a set-list name. Index 1 without RIC reads "RIC BDO Not
    // fitted" in both lists, while index 6 in the set list reads "Optical MonitorTemp Alarm
    // Limit".
    if (!ricFitted && !s.nameNoRic.empty()) {
        return s.nameNoRic;
    }
    return setList && !s.setName.empty() ? s.setName : s.name;
}

std::span<const std::string_view> initialGetList() {
    return kInitialGet;
}

std::span<const std::string_view> initialSetList() {
    return kInitialSet;
}

std::span<const std::string_view> alarmListItems() {
    return kAlarmItems;
}

std::span<const std::string_view> ralCheckBoxes() {
    return kRalBoxes;
}

} // namespace flc::service
