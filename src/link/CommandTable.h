#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace flc::link {

/// Command codes of the laser link. The value is the byte sent in position 2 of a frame.
enum class Command : std::uint8_t {
    ErrorReport = 0,
    GetStatus = 1,
    GetDigitalIo = 2,
    GetAnalogueChannel = 3,
    GetAlarms = 4,
    ClearAlarms = 5,
    Calibrate = 6,
    SetControlModes = 7,
    GetPasscodes = 8,
    Login = 9,
    SetPower = 10,
    GetPower = 11,
    GetVersion = 12,
    SetModel = 13,
    Maintenance = 14,
    PulseGenerator = 15,
    TogglePilotLaser = 16,
    I2cRead = 17,
    I2cWrite = 18,
    GetLogEntry = 19,
    ClearLog = 20,
    GetClock = 21,
    GetModeData = 22,
    GetSetting = 23,
    SetSetting = 24,
    ClearFibreAlarm = 25,
    GetFactoryAdc = 26,
    TriggerPulses = 27,
    PseBias = 28,
    SetHspMode = 29,
    GetOptions = 30,
    GetNetworkInfo = 31,
    Reserved32 = 32,
    GetHumidity = 33,
};

struct CommandInfo {
    std::string_view name;
    std::uint8_t requestLength;  ///< L of the request: command byte plus payload
    std::uint8_t responseLength; ///< L of the response
    std::uint16_t extraTimeoutMs;
};

inline constexpr std::size_t kCommandCount = 34;
inline constexpr std::uint8_t kStartByte = 0x1B;
inline constexpr std::uint8_t kStopByte = 0x0D;
/// Frame overhead: start, length, stop, checksum.
inline constexpr std::size_t kFrameOverhead = 4;
/// Payload capacity of the shared request buffer (after the command code).
inline constexpr std::size_t kRequestPayloadCapacity = 140;
inline constexpr std::size_t kMaxRequestFrame = kRequestPayloadCapacity + 1 + kFrameOverhead - 1;
/// Extra allowance of PseBias when its first payload byte is 2 (a long adjustment).
inline constexpr std::uint16_t kPseBiasLongTimeoutMs = 20000;

// One command per line, indexed by code.
// clang-format off
inline constexpr std::array<CommandInfo, kCommandCount> kCommandTable{{
    {"ErrorReport", 0, 2, 0},
    {"GetStatus", 1, 3, 1000},
    {"GetDigitalIo", 1, 9, 1000},
    {"GetAnalogueChannel", 2, 5, 1000},
    {"GetAlarms", 1, 5, 1000},
    {"ClearAlarms", 1, 2, 1000},
    {"Calibrate", 1, 3, 20000},
    {"SetControlModes", 2, 3, 1000},
    {"GetPasscodes", 5, 14, 1000},
    {"Login", 5, 3, 1000},
    {"SetPower", 3, 2, 1000},
    {"GetPower", 1, 4, 1000},
    {"GetVersion", 1, 112, 1000},
    {"SetModel", 101, 2, 5000},
    {"Maintenance", 3, 4, 1000},
    {"PulseGenerator", 11, 12, 1000},
    {"TogglePilotLaser", 2, 2, 1000},
    {"I2cRead", 4, 7, 1000},
    {"I2cWrite", 5, 2, 1000},
    {"GetLogEntry", 3, 20, 1000},
    {"ClearLog", 1, 2, 3000},
    {"GetClock", 1, 9, 1000},
    {"GetModeData", 1, 7, 1000},
    {"GetSetting", 2, 7, 1000},
    {"SetSetting", 6, 2, 1000},
    {"ClearFibreAlarm", 1, 2, 3000},
    {"GetFactoryAdc", 1, 14, 1000},
    {"TriggerPulses", 1, 2, 1000},
    {"PseBias", 4, 4, 1000},
    {"SetHspMode", 2, 2, 1000},
    {"GetOptions", 5, 4, 1000},
    {"GetNetworkInfo", 2, 250, 3000},
    {"Reserved32", 6, 4, 1000},
    {"GetHumidity", 2, 6, 1000},
}};
// clang-format on

/// Response L for a received code; codes outside the table count as 0 so that nothing beyond
/// the four framing bytes is ever read for them.
[[nodiscard]] constexpr std::uint8_t responseLength(std::uint8_t code) {
    return code < kCommandCount ? kCommandTable[code].responseLength : 0;
}

[[nodiscard]] constexpr std::uint8_t requestLength(std::uint8_t code) {
    return code < kCommandCount ? kCommandTable[code].requestLength : 0;
}

[[nodiscard]] constexpr std::uint8_t code(Command c) {
    return static_cast<std::uint8_t>(c);
}

} // namespace flc::link
