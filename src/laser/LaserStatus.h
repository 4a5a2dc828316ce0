#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace flc::laser {

/// Laser state codes of the status byte's high nibble; 5..15 are all shown as an alarm.
enum class LaserState : std::uint8_t {
    Emitting = 0,
    Idle = 1,
    SafetyDelay = 2,
    KeyOff = 3,
    CycleKey = 4,
    Alarm = 5,
};

/// Indexes into AlarmFlags. The order is fixed: the event logger copies and labels the flags in
/// this order.
enum AlarmFlag : std::size_t {
    EsmTemperatureAlarm = 0,
    PsuTemperatureAlarm,
    AmbientTemperatureAlarm,
    OpticalModuleTemperatureAlarm,
    BackReflectionTemperatureAlarm,
    BdoOpenCircuitAlarm,
    BdoShortCircuitAlarm,
    BdoTemperatureAlarm,
    PsuFailureAlarm,
    EsmSnapSwitchAlarm,
    OsmSnapSwitchAlarm,
    OutputPowerFailAlarm,
    InternalErrorAlarm,
    MemoryChecksumAlarm,
    GroundFaultAlarm,
    CoolantTemperatureAlarm,
    EsmTemperatureWarning, // 16: the first warning
    PsuTemperatureWarning,
    AmbientTemperatureWarning,
    OpticalModuleTemperatureWarning,
    BackReflectionTemperatureWarning,
    CoolingFailureWarning,
    CalibrationFailedWarning,
    TemperatureSensorWarning,
    CalibrationRequiredWarning,
    BdoTemperatureWarning,
    HumidityWarning,
};

inline constexpr std::size_t kAlarmFlagCount = 27;
inline constexpr std::size_t kAlarmKindCount = 16; ///< flags below this index are alarms

using AlarmFlags = std::array<bool, kAlarmFlagCount>;

/// Options the laser reports once per connection.
struct OptionFlags {
    bool xprOption = false;
    bool pseOption = false;
    bool canOption = false;
    bool ipmOption = false;
    bool enetOption = false;
    friend bool operator==(const OptionFlags&, const OptionFlags&) = default;
};

/// The laser's digital inputs and outputs from the last GetDigitalIo response.
struct DigitalIoMirror {
    bool useInterfaceInput = false;
    bool openLoopInput = false;
    bool cwSlowModInput = false;
    bool pilotLaserInput = false;
    bool alarmReset1Input = false;
    bool alarmReset2Input = false;
    bool xprInput = false;
    bool status1Output = false;
    bool status2Output = false;
    bool status3Output = false;
    bool status4Output = false;
    bool warningOutput = false;
    bool spareOutput = false;
};

/// A sensor reading as shown: "%0.1f" followed by the degree sign and C (UTF-8), or "OR" when
/// the sensor is out of range. Empty until the first reading.
using TemperatureText = std::string;

/// The laser's polled condition. Only response decoders write it; nothing clears it when the
/// link is lost, so readers may see stale values while the windows show "???".
struct LaserStatus {
    // GetStatus: status byte.
    std::uint8_t laserState = 0;
    bool emissionOutput = false;
    bool enabledOutput = false;
    bool alarmOutput = false;
    bool pilotLaserOn = false;
    // GetStatus: control byte.
    bool modulationInput = false;
    bool modGateInput = false;
    bool closedLoop = false;
    bool plcPortControl = false;
    bool keySwitchClosed = false;

    // Mode byte of the SetControlModes and GetPower responses.
    bool averagePowerMode = false;
    bool externalSetpoint = false;
    bool slowModThreshold100us = false;
    bool xprActive = false;
    bool pseActive = false;

    OptionFlags options;

    /// Tenths of a percent of rated power, as the laser holds it.
    std::uint16_t setPowerReadback = 0;
    /// Units of 100 ns.
    std::uint32_t measuredPulseWidth = 0;
    /// Tenths of a percent of rated power.
    std::uint16_t measuredAveragePower = 0;

    AlarmFlags alarmFlags{};
    std::int32_t alarmCount = 0;
    std::int32_t warningCount = 0;

    TemperatureText psuTemperatureText;
    TemperatureText esmTemperatureText;
    TemperatureText opticalModuleTemperatureText;
    TemperatureText backReflectionTemperatureText;
    TemperatureText ambientTemperatureText;
    TemperatureText bdoTemperatureText;
    TemperatureText waterTemperatureText;

    DigitalIoMirror digitalIo;
};

} // namespace flc::laser
