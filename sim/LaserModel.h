#pragma once

#include "EventLog.h"
#include "I2cDevices.h"
#include "LaserClock.h"
#include "LogHistory.h"
#include "MasterPasscode.h"
#include "PerformanceModes.h"
#include "RequestParser.h"
#include "Sensors.h"
#include "SettingTable.h"
#include "link/CommandTable.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace q7sim {

/// Values of the status byte's state nibble.
enum class LaserState : std::uint8_t {
    Emitting = 0,
    Idle = 1,
    SafetyDelay = 2,
    KeyOff = 3,
    CycleKey = 4,
    Alarm = 5,
};

inline constexpr std::size_t kAlarmCount = 16;
inline constexpr std::size_t kWarningCount = 11;

/// Alarm numbers (0..15) and warning numbers (0..10) as the control channel names them.
namespace alarm {
inline constexpr std::size_t kEsmTemp = 0;
inline constexpr std::size_t kPsuTemp = 1;
inline constexpr std::size_t kAmbientTemp = 2;
inline constexpr std::size_t kOsmTemp = 3;
inline constexpr std::size_t kBackReflectionTemp = 4;
inline constexpr std::size_t kBdoOpen = 5;
inline constexpr std::size_t kBdoShort = 6;
inline constexpr std::size_t kBdoTemp = 7;
inline constexpr std::size_t kPsuFailure = 8;
inline constexpr std::size_t kEsmSnap = 9;
inline constexpr std::size_t kOsmSnap = 10;
inline constexpr std::size_t kOutputPowerFail = 11;
inline constexpr std::size_t kInternalError = 12;
inline constexpr std::size_t kMemoryChecksum = 13;
inline constexpr std::size_t kGroundFault = 14;
inline constexpr std::size_t kCoolantTemp = 15;
} // namespace alarm
namespace warning {
inline constexpr std::size_t kEsmTemp = 0;
inline constexpr std::size_t kPsuTemp = 1;
inline constexpr std::size_t kAmbientTemp = 2;
inline constexpr std::size_t kOsmTemp = 3;
inline constexpr std::size_t kBackReflectionTemp = 4;
inline constexpr std::size_t kCoolingFailure = 5;
inline constexpr std::size_t kCalibrationFailed = 6;
inline constexpr std::size_t kTemperatureSensor = 7;
inline constexpr std::size_t kCalibrationRequired = 8;
inline constexpr std::size_t kBdoTemp = 9;
inline constexpr std::size_t kHumidity = 10;
} // namespace warning

struct LaserOptions {
    bool xpr = true;
    bool pse = true;
    bool can = false;
    bool ipm = false;
    bool enet = true;
};

/// Identity and fitted hardware: what a laser leaves the factory with.
struct LaserConfig {
    std::uint32_t firmware = 66;
    std::uint32_t adFirmware = 12;
    std::uint16_t ratedPower = 500;
    bool waterCooled = true;
    char variant = 'H'; ///< 'H' standard, 'R' RS, 'M' Msq
    bool ricFitted = false;
    std::string serial = "240123";
    std::string laserType; ///< discovery replies' laser type; empty: the product code (Q7050W)
    /// Ethernet interface firmware as setting 29 reports it: byte 0 interface type (0 TCP-IP),
    /// bytes 1-3 major, minor, patch. Kept apart from the settings so defaults leave it alone.
    std::uint32_t ethernetFirmware = 0x02040100;
    LaserOptions options;
    std::array<std::string, 3> passcodes{"1357", "2468", "9753"}; ///< levels 1, 2, 3
    std::string masterPasscode = defaultMasterPasscode();
    std::size_t logRecords = LogHistory::kDefaultRecords; ///< event log records at start
};

/// How the current client reaches the laser.
enum class ClientLink : std::uint8_t { Serial, Ethernet };

struct ModelCounters {
    std::uint64_t requests = 0;
    std::uint64_t errorReports = 0;
    std::array<std::uint64_t, flc::link::kCommandCount> perCode{};
};

/// The laser: bytes of requests in, response frames out. Pure and single-threaded; time is
/// passed in by the caller (milliseconds from any fixed origin, never decreasing).
class LaserModel {
public:
    struct Response {
        std::vector<std::uint8_t> frame;
        std::int64_t delayMs = 0; ///< how long the laser works on the request before answering
    };

    explicit LaserModel(LaserConfig config = {}, std::int64_t nowMs = 0);

    [[nodiscard]] std::vector<Response> receive(std::span<const std::uint8_t> bytes,
                                                std::int64_t nowMs);
    /// Lets time pass: safety delay, temperatures, clocks, stalled request frames.
    [[nodiscard]] std::vector<Response> tick(std::int64_t nowMs);
    /// A new client connected: forget partial requests; the access level is per connection.
    void connectionReset(std::int64_t nowMs);

    // Inputs and conditions, as the control channel drives them.
    void setKeySwitch(bool on, std::int64_t nowMs);
    void setEmissionRequest(bool on, std::int64_t nowMs);
    void setModulation(bool on, std::int64_t nowMs);
    void setPlcControl(bool on, std::int64_t nowMs);
    void setExternalSetpoint(bool on, std::int64_t nowMs);
    void setExternalPower(std::uint16_t tenthsPercent) { externalPower_ = tenthsPercent; }
    void setAlarmCondition(std::size_t alarm, bool on, std::int64_t nowMs);
    void setWarningCondition(std::size_t warning, bool on, std::int64_t nowMs);
    void setTemperature(Sensor s, double celsius, std::int64_t nowMs);
    void setSensorOutOfRange(Sensor s, bool outOfRange, std::int64_t nowMs);
    void setHumidity(double percent, std::int64_t nowMs);
    void setOpticalHumidityFitted(bool fitted) { sensors_.setOpticalHumidityFitted(fitted); }
    void setAccessLevel(std::uint8_t level) { accessLevel_ = level; }
    /// Firmware 64 cannot rewrite its Ethernet set-up over its own Ethernet link.
    void setClientLink(ClientLink link) { clientLink_ = link; }
    void setPowerLimits(std::uint16_t min, std::uint16_t max);
    /// Writes a setting directly, bypassing access and range checks.
    void forceSetting(std::size_t index, std::int32_t value);
    void fillLog(std::size_t count, std::int64_t nowMs);
    /// Replaces the log with a field history of `records` records (at most the capacity).
    void resetLog(std::size_t records, std::int64_t nowMs);
    void clearLog() { log_.clear(); }

    LaserConfig& config() { return config_; }
    [[nodiscard]] const LaserConfig& config() const { return config_; }

    [[nodiscard]] LaserState state() const { return state_; }
    [[nodiscard]] std::uint8_t statusByte() const;
    [[nodiscard]] std::uint8_t controlByte() const;
    [[nodiscard]] std::uint8_t modeByte() const;
    [[nodiscard]] std::uint8_t accessLevel() const { return accessLevel_; }
    [[nodiscard]] std::uint16_t setpoint() const { return setpoint_; }
    [[nodiscard]] bool pilotOn() const { return pilotOn_; }
    [[nodiscard]] std::int32_t setting(std::size_t index) const;
    [[nodiscard]] const EventLog& log() const { return log_; }
    [[nodiscard]] const I2cDevices& i2c() const { return i2c_; }
    [[nodiscard]] const ModelCounters& counters() const { return counters_; }
    [[nodiscard]] std::string summary() const;
    /// The product code and serial number the laser names itself by ("Q7050W 240123").
    [[nodiscard]] std::string modelText() const;
    /// Laser type text of discovery replies.
    [[nodiscard]] std::string laserTypeText() const;
    /// True once after the laser acknowledged the jump into its Ethernet boot loader.
    [[nodiscard]] bool takeBootJump();

private:
    using Bytes = std::vector<std::uint8_t>;

    void advance(std::int64_t nowMs);
    void integrate(std::int64_t untilMs);
    void evaluate(std::int64_t nowMs);
    void enterState(LaserState s, std::int64_t nowMs);
    void updateTemperatureConditions();
    void latchNewAlarms();
    void addLogEntry(std::uint8_t reasonCode, std::uint16_t info);
    void loadFieldLog(std::size_t records);
    [[nodiscard]] bool anyAlarm() const;
    [[nodiscard]] bool anyWarning() const;
    [[nodiscard]] std::uint32_t alarmBits() const;
    [[nodiscard]] bool warningActive(std::size_t w) const;
    [[nodiscard]] std::uint32_t signalBits() const;
    [[nodiscard]] std::uint16_t heldSetpoint() const;
    [[nodiscard]] std::uint16_t measuredPower() const;
    [[nodiscard]] int stateCategory() const;
    [[nodiscard]] bool featureEnabled(SettingFeature f) const;
    [[nodiscard]] bool knowsCommand(std::uint8_t code) const;

    Response handle(const ParsedRequest& request, std::int64_t nowMs);
    Bytes getStatus() const;
    Bytes getDigitalIo() const;
    Bytes getAnalogueChannel(std::uint8_t channel) const;
    Bytes getAlarms() const;
    Bytes clearAlarms(std::int64_t nowMs);
    Bytes calibrate(std::int64_t nowMs);
    Bytes setControlModes(std::uint8_t mode);
    Bytes getPasscodes(std::span<const std::uint8_t> code);
    Bytes login(std::span<const std::uint8_t> code, std::int64_t nowMs);
    Bytes setPower(std::uint16_t value);
    Bytes getVersion() const;
    Bytes setModel(std::span<const std::uint8_t> text);
    Bytes maintenance(std::uint8_t operation, std::uint8_t parameter);
    Bytes pulseGenerator(std::span<const std::uint8_t> p);
    Bytes togglePilot(std::uint8_t on, std::int64_t nowMs);
    Bytes getLogEntry(std::uint16_t entry) const;
    Bytes clearLogCommand();
    Bytes getModeData() const;
    Bytes getSetting(std::uint8_t index) const;
    Bytes setSetting(std::uint8_t index, std::int32_t value, std::int64_t nowMs);
    Bytes clearFibreAlarm(std::int64_t nowMs);
    Bytes getFactoryAdc() const;
    Bytes getOptions() const;
    Bytes getHumidity(std::uint8_t selector) const;
    void applySetAlarm(std::int32_t which, std::int64_t nowMs);
    void restoreDefaults();
    void watchdogReset(std::int64_t nowMs);

    LaserConfig config_;
    RequestParser parser_;
    Sensors sensors_;
    EventLog log_;
    LaserClock clock_;
    PerformanceModes performance_;
    ModelCounters counters_;

    std::int64_t lastUpdateMs_;
    std::int64_t delayEndMs_ = 0;
    std::int64_t pilotOnSinceMs_ = 0;
    std::int64_t loginLockedUntilMs_ = 0;

    ClientLink clientLink_ = ClientLink::Serial;
    LaserState state_ = LaserState::Idle;
    bool keySwitch_ = true;
    bool emissionRequest_ = false;
    bool modulation_ = true;
    bool plcControl_ = false;
    bool externalSetpoint_ = false;
    bool closedLoop_ = true;
    bool averagePowerMode_ = false;
    bool pilotOn_ = false;
    bool cycleKeyRequired_ = false;
    bool pulseGeneratorOn_ = false;
    bool bootJump_ = false;
    std::uint16_t setpoint_ = 500;
    std::uint16_t externalPower_ = 500;
    std::uint16_t minSetpoint_ = 100;
    std::uint8_t accessLevel_ = 0;
    std::uint8_t badLogins_ = 0;
    std::uint8_t badMasterAttempts_ = 0;
    std::uint8_t calibrationValue_ = 128;
    std::uint8_t canId_ = 1;
    std::uint8_t uartBaudIndex_ = 0;                      ///< 0 automatic, 1..7 = 2400..115200
    std::array<std::uint32_t, 3> pulseGen_{200, 1000, 0}; ///< width, period (100 ns), count

    std::array<bool, kAlarmCount> forcedAlarms_{};
    std::array<bool, kAlarmCount> derivedAlarms_{};
    std::array<bool, kAlarmCount> latchedAlarms_{};
    std::array<bool, kWarningCount> forcedWarnings_{};
    std::array<bool, kWarningCount> derivedWarnings_{};
    std::array<bool, kWarningCount> loggedWarnings_{};

    std::array<std::int32_t, kSettingCount> settings_{};
    I2cDevices i2c_;
};

} // namespace q7sim
