/*
 * Simulates the laser's controller: requests parsed from the byte stream go through handle(),
 * which dispatches on the command code to per-command methods that build payloads from the model's
 * state and wrap them in response frames. Each external input first calls advance(), which
 * integrates clock and sensors up to the given time and completes a due safety delay, then changes
 * its input and calls evaluate(). evaluate() recomputes temperature conditions, latches and logs
 * new alarms, picks the next state and applies the pilot-laser rules. State, settings, alarm
 * flags, the log and the I2C devices are shared by all these paths, so integrate-then-evaluate
 * must stay in that order.
 */
#include "LaserModel.h"

#include "LogHistory.h"
#include "NetworkInfo.h"
#include "WireBytes.h"

#include "link/Frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace q7sim {

using flc::link::Command;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kLoginLockoutMs = 30000;
// Three wrong passcodes lock login for 30 s; the count restarts after each lock-out.
constexpr std::uint8_t kLoginAttemptsBeforeLockout = 3;
constexpr std::uint8_t kMasterAttemptsBeforeLockout = 3;
constexpr std::int64_t kCalibrationMs = 1500;
constexpr std::int64_t kClearLogMs = 300;
// Reported for an absent or out-of-range sensor; raw16() never yields it because it clamps at
// 65534.
constexpr std::uint16_t kOutOfRangeRaw = 0xFFFF;

using wire::get16;
using wire::get24;
using wire::get32;
using wire::put16;
using wire::put24;
using wire::put32;
// A mask with only the given bit set when on, else 0; masks are combined with | to build status
// bytes.
std::uint8_t bit(bool on, int position) {
    return on ? static_cast<std::uint8_t>(1U << position) : std::uint8_t{0};
}
/// Unsigned 16-bit raw reading of value × scale, clamped to what the wire can carry.
std::uint16_t raw16(double value, double scale) {
    // E.g. 23.47 at scale 10 rounds to 235; negative values clamp to 0.
    const double r = std::round(value * scale);
    return static_cast<std::uint16_t>(std::clamp(r, 0.0, 65534.0));
}
// The first four characters as bytes, zero padded, so a shorter passcode compares against trailing
// zeros.
std::array<std::uint8_t, 4> codeBytes(const std::string& text) {
    std::array<std::uint8_t, 4> out{};
    for (std::size_t i = 0; i < out.size() && i < text.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(text[i]);
    }
    return out;
}
bool equalCode(std::span<const std::uint8_t> code, const std::array<std::uint8_t, 4>& expected) {
    // True only when code has exactly four bytes equal to expected, since this form of std::equal
    // also compares lengths.
    return std::equal(expected.begin(), expected.end(), code.begin(), code.end());
}

/// Where each alarm and warning sits in the four GetAlarms payload bytes (byte 1..4, bit).
struct BitPos {
    std::uint8_t byte;
    std::uint8_t bit;
};
// Indexed by alarm number; byte 1 bits 0 and 1 stay free for the any-alarm and any-warning summary
// set in alarmBits().
constexpr std::array<BitPos, kAlarmCount> kAlarmBits{{{2, 0},
                                                      {2, 1},
                                                      {2, 2},
                                                      {2, 3},
                                                      {2, 4},
                                                      {4, 1},
                                                      {4, 0},
                                                      {2, 6},
                                                      {1, 2},
                                                      {1, 5},
                                                      {1, 6},
                                                      {1, 7},
                                                      {4, 3},
                                                      {4, 4},
                                                      {4, 5},
                                                      {2, 7}}};
// Warnings use bytes 3 and 4 only, and none shares a bit with an alarm.
constexpr std::array<BitPos, kWarningCount> kWarningBits{
    {{3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}, {4, 6}, {4, 7}, {4, 2}, {3, 5}, {3, 6}, {3, 7}}};

/// Temperature supervision: sensor, alarm and warning limit settings, flags raised.
struct ThermalRule {
    Sensor sensor;
    std::uint8_t alarmSetting;
    std::uint8_t warningSetting;
    std::size_t alarmIndex;
    std::size_t warningIndex;
    // Set for the ambient rule, which trips at or below its limits instead of at or above.
    bool belowLimit;
    // Set for the BDO rule, which is skipped unless ricFitted is set.
    bool needsRic;
};
constexpr std::array<ThermalRule, 6> kThermalRules{{
    {Sensor::Esm, setting::kEsmAlarm, setting::kEsmWarning, alarm::kEsmTemp, warning::kEsmTemp,
     false, false},
    {Sensor::Psu, setting::kPsuAlarm, setting::kPsuWarning, alarm::kPsuTemp, warning::kPsuTemp,
     false, false},
    {Sensor::Ambient, setting::kAmbientAlarm, setting::kAmbientWarning, alarm::kAmbientTemp,
     warning::kAmbientTemp, true, false},
    {Sensor::Osm, setting::kOsmAlarm, setting::kOsmWarning, alarm::kOsmTemp, warning::kOsmTemp,
     false, false},
    {Sensor::BackReflection, setting::kOpticalAlarm, setting::kOpticalWarning,
     alarm::kBackReflectionTemp, warning::kBackReflectionTemp, false, false},
    {Sensor::Bdo, setting::kRicBdoAlarm, setting::kRicBdoWarning, alarm::kBdoTemp,
     warning::kBdoTemp, false, true},
}};

/// Log reason of each alarm (see EventLog.h).
constexpr std::array<std::uint8_t, kAlarmCount> kAlarmReasons{
    reason::kEsmTemp,    reason::kPsuTemp, reason::kAmbientTemp, reason::kOsmTemp,
    reason::kOpticsTemp, reason::kBdoOpen, reason::kBdoShort,    reason::kBdoTemp,
    reason::kSupply,     reason::kEsmSnap, reason::kOsmSnap,     reason::kFibre,
    reason::kInternal,   reason::kMemory,  reason::kGroundFault, reason::kCooling};

/// Alarm raised by each value of the "Set Alarm" test setting (1..18); -1 none.
constexpr std::array<int, 19> kTestAlarms{-1,
                                          static_cast<int>(alarm::kPsuFailure),
                                          static_cast<int>(alarm::kBdoShort),
                                          static_cast<int>(alarm::kBdoOpen),
                                          static_cast<int>(alarm::kBdoTemp),
                                          static_cast<int>(alarm::kEsmSnap),
                                          static_cast<int>(alarm::kOsmSnap),
                                          static_cast<int>(alarm::kEsmTemp),
                                          static_cast<int>(alarm::kPsuTemp),
                                          static_cast<int>(alarm::kAmbientTemp),
                                          static_cast<int>(alarm::kOsmTemp),
                                          static_cast<int>(alarm::kBackReflectionTemp),
                                          static_cast<int>(alarm::kCoolantTemp),
                                          static_cast<int>(alarm::kBdoTemp),
                                          static_cast<int>(alarm::kInternalError),
                                          static_cast<int>(alarm::kMemoryChecksum),
                                          static_cast<int>(alarm::kOutputPowerFail),
                                          static_cast<int>(alarm::kGroundFault),
                                          static_cast<int>(alarm::kInternalError)};

// Names used by summary(); the fallback covers values outside the enumerators.
const char* stateName(LaserState s) {
    switch (s) {
    case LaserState::Emitting:
        return "EMITTING";
    case LaserState::Idle:
        return "IDLE";
    case LaserState::SafetyDelay:
        return "SAFETY-DELAY";
    case LaserState::KeyOff:
        return "KEY-OFF";
    case LaserState::CycleKey:
        return "CYCLE-KEY";
    case LaserState::Alarm:
        return "ALARM";
    }
    return "?";
}

} // namespace

LaserModel::LaserModel(LaserConfig config, std::int64_t nowMs)
    : config_(std::move(config)), lastUpdateMs_(nowMs), i2c_("OSM-Q7 " + config_.serial) {
    // Settings must hold their defaults before evaluate() runs, since it compares temperatures
    // with the limits they hold.
    restoreDefaults();
    sensors_.advance(0, nowMs, 0.0);

    // A laser from the field carries some history: a long synthetic past, then recent faults.
    loadFieldLog(config_.logRecords);
    evaluate(nowMs);
}

// ---- time and state ---------------------------------------------------------------------

void LaserModel::advance(std::int64_t nowMs) {
    // Time never runs backwards: an earlier nowMs is treated as lastUpdateMs_, so integrate() sees
    // a zero step.
    nowMs = std::max(nowMs, lastUpdateMs_);
    if (state_ == LaserState::SafetyDelay && delayEndMs_ <= nowMs) {
        // A safety delay ending inside this step splits it so emission time starts at the delay's
        // end; e.g. last update 1000, delay end 1300, now 2000 gives 300 ms not emitting, then 700
        // ms emitting.
        integrate(std::max(delayEndMs_, lastUpdateMs_));
        enterState(LaserState::Emitting, lastUpdateMs_);
    }
    integrate(nowMs);
    evaluate(nowMs);
}

void LaserModel::integrate(std::int64_t untilMs) {
    const std::int64_t dt = untilMs - lastUpdateMs_;
    // A zero or negative step changes nothing, so repeated calls at the same time are harmless.
    if (dt <= 0) {
        return;
    }
    clock_.advance(dt, state_ == LaserState::Emitting);
    double heat = 0.0;
    if (state_ == LaserState::Emitting) {
        // Heat is the held set-point divided by 1000, e.g. 750 gives 0.75; nothing heats outside
        // emission.
        heat = static_cast<double>(heldSetpoint()) / 1000.0;
    }
    sensors_.advance(dt, untilMs, heat);
    lastUpdateMs_ = untilMs;
}

void LaserModel::evaluate(std::int64_t nowMs) {
    updateTemperatureConditions();
    latchNewAlarms();

    // Priority: a latched alarm beats key off, key off beats cycle-key, then the emission request;
    // a running safety delay or emission is left as is.
    LaserState next = state_;
    if (anyAlarm()) {
        next = LaserState::Alarm;
    } else if (!keySwitch_) {
        next = LaserState::KeyOff;
    } else if (cycleKeyRequired_) {
        next = LaserState::CycleKey;
    } else if (!emissionRequest_) {
        next = LaserState::Idle;
    } else if (state_ != LaserState::SafetyDelay && state_ != LaserState::Emitting) {
        // enterState() sets delayEndMs_ for this state, and advance() later promotes it to
        // Emitting.
        next = LaserState::SafetyDelay;
    }
    if (next != state_) {
        enterState(next, nowMs);
    }

    const std::int32_t timeoutMin = settings_[setting::kRalTimeout];
    // The pilot timeout setting is in minutes and 0 disables it; e.g. 5 switches the pilot off
    // once 300000 ms have passed since it came on.
    if (pilotOn_ && timeoutMin > 0 && nowMs - pilotOnSinceMs_ >= timeoutMin * 60000LL) {
        pilotOn_ = false;
    }
}

void LaserModel::enterState(LaserState s, std::int64_t nowMs) {
    state_ = s;
    if (s == LaserState::SafetyDelay) {
        // The safety delay setting is used as milliseconds.
        delayEndMs_ = nowMs + settings_[setting::kSafetyDelay];
    }
    if (s != LaserState::Emitting) {
        pulseGeneratorOn_ = false;
    }
    // RAL set-up bits 8+category switch the pilot off on entering a state of that category,
    // checked first, and bits 4+category switch it on; e.g. with bit 9 set, entering Idle
    // (category 1) turns a lit pilot off.
    const int category = stateCategory();
    const auto ral = static_cast<std::uint32_t>(settings_[setting::kRalSetup]);
    if (pilotOn_ && (ral & (1U << (8 + category))) != 0) {
        pilotOn_ = false;
    } else if (!pilotOn_ && (ral & (1U << (4 + category))) != 0) {
        pilotOn_ = true;
        pilotOnSinceMs_ = nowMs;
    }
}

void LaserModel::updateTemperatureConditions() {
    // Derived flags are rebuilt each evaluation, so they clear as soon as a condition goes; only
    // latched alarms remember.
    derivedAlarms_.fill(false);
    derivedWarnings_.fill(false);
    for (const ThermalRule& rule : kThermalRules) {
        if (rule.needsRic && !config_.ricFitted) {
            continue;
        }
        // An out-of-range sensor raises the sensor warning and leaves that rule's own flags false.
        if (sensors_.outOfRange(rule.sensor)) {
            derivedWarnings_[warning::kTemperatureSensor] = true;
            continue;
        }
        // Limits are in tenths of a degree: 45.3 becomes 453 and trips an alarm limit of 450.
        const double t10 = sensors_.celsius(rule.sensor) * 10.0;
        const auto alarmLimit = static_cast<double>(settings_[rule.alarmSetting]);
        const auto warningLimit = static_cast<double>(settings_[rule.warningSetting]);
        if (rule.belowLimit) {
            derivedAlarms_[rule.alarmIndex] = t10 <= alarmLimit;
            derivedWarnings_[rule.warningIndex] = t10 <= warningLimit;
        } else {
            derivedAlarms_[rule.alarmIndex] = t10 >= alarmLimit;
            derivedWarnings_[rule.warningIndex] = t10 >= warningLimit;
        }
    }
    if (config_.firmware >= 66 && config_.waterCooled &&
        settings_[setting::kHumidityMonitor] != 0 && !sensors_.outOfRange(Sensor::Water)) {
        // Coolant margin over the dew point in tenths, checked against the alarm limit first; e.g.
        // water 18.0 and dew point 16.5 give 15, which with alarm 10 and warning 20 raises only
        // the humidity warning.
        const double margin10 = (sensors_.celsius(Sensor::Water) - sensors_.dewPoint(false)) * 10.0;
        if (margin10 < settings_[setting::kHumidityAlarm]) {
            derivedAlarms_[alarm::kCoolantTemp] = true;
        } else if (margin10 < settings_[setting::kHumidityWarning]) {
            derivedWarnings_[warning::kHumidity] = true;
        }
    }
}

void LaserModel::latchNewAlarms() {
    for (std::size_t i = 0; i < kAlarmCount; ++i) {
        // An alarm latches on a rising condition and stays latched after it clears, until
        // clearAlarms(), clearFibreAlarm() or Set Alarm 0; the log entry is written only at the
        // latch.
        bool active = forcedAlarms_[i] || derivedAlarms_[i];
        // With the OPF alarm setting at 0 the output power alarm can neither latch nor be logged.
        if (i == alarm::kOutputPowerFail && settings_[setting::kOpfAlarm] == 0) {
            active = false;
        }
        if (active && !latchedAlarms_[i]) {
            latchedAlarms_[i] = true;
            std::uint16_t info = 0;
            // Supply, fibre, internal, memory and cooling reasons log fixed info codes; others log
            // the current temperature in tenths from the matching thermal rule, or 0 when none
            // matches.
            switch (kAlarmReasons[i]) {
            case reason::kSupply:
                info = 182;
                break;
            case reason::kFibre:
            case reason::kInternal:
                info = 1;
                break;
            case reason::kMemory:
                info = 2;
                break;
            case reason::kCooling:
                info = 9;
                break;
            default:
                for (const ThermalRule& rule : kThermalRules) {
                    if (rule.alarmIndex == i) {
                        info = raw16(sensors_.celsius(rule.sensor), 10.0);
                    }
                }
                break;
            }
            addLogEntry(kAlarmReasons[i], info);
        }
    }
    // Warnings are not latched; loggedWarnings_ makes cooling and humidity warnings log once per
    // rising edge.
    const bool cooling = warningActive(warning::kCoolingFailure);
    if (cooling && !loggedWarnings_[warning::kCoolingFailure]) {
        addLogEntry(reason::kCooling, static_cast<std::uint16_t>(config_.waterCooled ? 9 : 1));
    }
    loggedWarnings_[warning::kCoolingFailure] = cooling;
    const bool humid = warningActive(warning::kHumidity);
    if (humid && !loggedWarnings_[warning::kHumidity]) {
        addLogEntry(reason::kHumidity, raw16(sensors_.celsius(Sensor::Water), 10.0));
    }
    loggedWarnings_[warning::kHumidity] = humid;
}

void LaserModel::addLogEntry(std::uint8_t reasonCode, std::uint16_t info) {
    LogRecord r;
    r.emitTime = clock_.emitSeconds();
    r.onTime = clock_.onSeconds();
    r.reason = reasonCode;
    r.state = static_cast<std::uint8_t>(state_);
    r.info = info;
    r.signalWord = signalBits();
    // Bit 11 (any alarm) is forced on in every entry except calibration and humidity ones.
    if (reasonCode != reason::kCalibration && reasonCode != reason::kHumidity) {
        r.signalWord |= 1U << 11;
    }
    log_.add(r);
}

bool LaserModel::anyAlarm() const {
    return std::any_of(latchedAlarms_.begin(), latchedAlarms_.end(), [](bool b) { return b; });
}

bool LaserModel::warningActive(std::size_t w) const {
    return forcedWarnings_[w] || derivedWarnings_[w];
}

bool LaserModel::anyWarning() const {
    for (std::size_t w = 0; w < kWarningCount; ++w) {
        if (warningActive(w)) {
            return true;
        }
    }
    return false;
}

std::uint32_t LaserModel::alarmBits() const {
    std::array<std::uint8_t, 5> bytes{};
    for (std::size_t i = 0; i < kAlarmCount; ++i) {
        // Byte 0 stays unused; bytes 1..4 become the low to high bytes of the result.
        bytes[kAlarmBits[i].byte] |= bit(latchedAlarms_[i], kAlarmBits[i].bit);
    }
    for (std::size_t w = 0; w < kWarningCount; ++w) {
        bytes[kWarningBits[w].byte] |= bit(warningActive(w), kWarningBits[w].bit);
    }
    bytes[1] |= static_cast<std::uint8_t>(bit(anyAlarm(), 0) | bit(anyWarning(), 1));
    // E.g. only alarm 8 latched ({1, 2}) sets byte 1 bits 2 and 0, giving 0x00000005 when no
    // warning is active.
    return static_cast<std::uint32_t>(bytes[1]) | (static_cast<std::uint32_t>(bytes[2]) << 8) |
           (static_cast<std::uint32_t>(bytes[3]) << 16) |
           (static_cast<std::uint32_t>(bytes[4]) << 24);
}

// Categories 0..3 select bits of the RAL set-up setting; each state other than emitting, idle and
// safety delay falls in category 3.
int LaserModel::stateCategory() const {
    switch (state_) {
    case LaserState::Emitting:
        return 0;
    case LaserState::Idle:
        return 1;
    case LaserState::SafetyDelay:
        return 2;
    default:
        return 3;
    }
}

std::uint8_t LaserModel::statusByte() const {
    const bool enabled = state_ == LaserState::Idle || state_ == LaserState::SafetyDelay ||
                         state_ == LaserState::Emitting;
    // State code in the high nibble, flags in bits 0..3.
    return static_cast<std::uint8_t>((static_cast<unsigned>(state_) << 4) |
                                     bit(state_ == LaserState::Emitting, 0) | bit(enabled, 1) |
                                     bit(anyAlarm(), 2) | bit(pilotOn_, 3));
}

std::uint8_t LaserModel::controlByte() const {
    // The modulation gate input is active low.
    return static_cast<std::uint8_t>(bit(modulation_, 0) | bit(!emissionRequest_, 1) |
                                     bit(closedLoop_, 2) | bit(plcControl_, 3) |
                                     bit(keySwitch_, 6));
}

std::uint8_t LaserModel::modeByte() const {
    // XPR and PSE mode bits need both the option and the running feature.
    const bool xpr = performance_.xpr() && config_.options.xpr;
    const bool pse = config_.options.pse && performance_.bias() > 0 && averagePowerMode_;
    return static_cast<std::uint8_t>(bit(closedLoop_, 0) | bit(averagePowerMode_, 1) |
                                     bit(externalSetpoint_, 2) | bit(xpr, 5) | bit(pse, 6));
}

std::uint16_t LaserModel::heldSetpoint() const {
    // Under PLC control or external set-point the external value replaces the internal set-point
    // wherever power is used.
    return plcControl_ || externalSetpoint_ ? externalPower_ : setpoint_;
}

std::uint16_t LaserModel::measuredPower() const {
    if (state_ != LaserState::Emitting) {
        return 0;
    }
    const double t = static_cast<double>(lastUpdateMs_) / 1000.0;
    // Emitting power wobbles by up to 3 around the held set-point with a period of 14π s, about 44
    // s; a zero set-point reads exactly 0.
    const double ripple = heldSetpoint() > 0 ? 3.0 * std::sin(t / 7.0) : 0.0;
    return raw16(static_cast<double>(heldSetpoint()) + ripple, 1.0);
}

std::uint32_t LaserModel::signalBits() const {
    const bool emitting = state_ == LaserState::Emitting;
    const bool armed = keySwitch_ && !anyAlarm();
    std::uint32_t s = 0;
    s |= bit(modulation_, 0);
    s |= bit(emissionRequest_, 1);
    s |= bit(externalSetpoint_, 2);
    s |= bit(closedLoop_, 3);
    s |= bit(pilotOn_, 4);
    s |= bit(!modulation_, 7); // pulse measurement flag is active low
    std::uint32_t high = 0;
    // Bits 8 and 9 mirror the XPR and PSE bits of modeByte().
    high |= (modeByte() & 0x20U) ? 1U << 8 : 0U;
    high |= (modeByte() & 0x40U) ? 1U << 9 : 0U;
    high |= pulseGeneratorOn_ ? 1U << 10 : 0U;
    high |= anyAlarm() ? 1U << 11 : 0U;
    high |= keySwitch_ ? 1U << 12 : 0U;
    high |= armed ? 1U << 13 : 0U;
    high |= latchedAlarms_[alarm::kBdoOpen] ? 1U << 14 : 0U;
    high |= latchedAlarms_[alarm::kBdoShort] ? 1U << 15 : 0U;
    // Snap bits and the cooling bit are set while healthy.
    high |= !latchedAlarms_[alarm::kEsmSnap] ? 1U << 16 : 0U;
    high |= !latchedAlarms_[alarm::kOsmSnap] ? 1U << 17 : 0U;
    high |= (emitting || state_ == LaserState::SafetyDelay) ? 1U << 18 : 0U;
    high |= (emitting && modulation_) ? 1U << 19 : 0U;
    high |= emitting ? 1U << 20 : 0U;
    high |= (emitting || state_ == LaserState::SafetyDelay) ? 1U << 21 : 0U;
    high |= !warningActive(warning::kCoolingFailure) ? 1U << 22 : 0U;
    high |= pulseGeneratorOn_ ? 1U << 23 : 0U;
    high |= plcControl_ ? 1U << 24 : 0U;
    return s | high;
}

bool LaserModel::featureEnabled(SettingFeature f) const {
    switch (f) {
    case SettingFeature::Ric:
        return config_.ricFitted;
    case SettingFeature::Ethernet:
        return config_.options.enet;
    case SettingFeature::Humidity:
        // The humidity settings exist from firmware 66.
        return config_.firmware >= 66;
    case SettingFeature::None:
        break;
    }
    return true;
}

std::int32_t LaserModel::setting(std::size_t index) const {
    // Clock counters, current IP and Ethernet firmware are read live; other indexes read
    // settings_, and any index past kSettingCount reads 0.
    switch (index) {
    case setting::kOnTime:
        return static_cast<std::int32_t>(clock_.onSeconds());
    case setting::kEmitTime:
        return static_cast<std::int32_t>(clock_.emitSeconds());
    case setting::kCurrentIp:
        return NetworkInfo::currentIp(settings_);
    case setting::kEthernetFirmware:
        return static_cast<std::int32_t>(config_.ethernetFirmware);
    default:
        return index < kSettingCount ? settings_[index] : 0;
    }
}

std::string LaserModel::modelText() const {
    char product[16];
    // E.g. rated 500 W, water cooled, serial ABC gives "Q7050W ABC".
    std::snprintf(product, sizeof product, "Q7%03u%c", (config_.ratedPower / 10U) % 1000U,
                  config_.waterCooled ? 'W' : 'A');
    return std::string(product) + " " + config_.serial;
}

std::string LaserModel::laserTypeText() const {
    if (!config_.laserType.empty()) {
        return config_.laserType;
    }
    const std::string text = modelText();
    // Without a configured type, the model text up to its first blank, e.g. "Q7050W".
    return text.substr(0, text.find(' '));
}

bool LaserModel::takeBootJump() {
    // Returns whether a boot jump is pending and clears it, so it is acted on once.
    return std::exchange(bootJump_, false);
}

// ---- inputs -------------------------------------------------------------------------------

std::vector<LaserModel::Response> LaserModel::receive(std::span<const std::uint8_t> bytes,
                                                      std::int64_t nowMs) {
    advance(nowMs);
    std::vector<Response> out;
    // The parser may yield several requests or none per chunk; each gets exactly one response.
    for (const ParsedRequest& r : parser_.feed(bytes, nowMs)) {
        out.push_back(handle(r, nowMs));
    }
    return out;
}

std::vector<LaserModel::Response> LaserModel::tick(std::int64_t nowMs) {
    advance(nowMs);
    std::vector<Response> out;
    // Results the parser releases because time has passed are answered the same way as received
    // ones.
    for (const ParsedRequest& r : parser_.expire(nowMs)) {
        out.push_back(handle(r, nowMs));
    }
    return out;
}

void LaserModel::connectionReset(std::int64_t nowMs) {
    advance(nowMs);
    // A new connection starts logged out, with a fresh bad-login count and the parser reset.
    parser_.reset();
    accessLevel_ = 0;
    badLogins_ = 0;
}

void LaserModel::setKeySwitch(bool on, std::int64_t nowMs) {
    advance(nowMs);
    if (on != keySwitch_) {
        keySwitch_ = on;
        // Any key change clears the cycle-key requirement, since a key turn is what CycleKey waits
        // for.
        cycleKeyRequired_ = false;
        badMasterAttempts_ = 0; // turning the key is the reset the passcode lock-out asks for
    }
    evaluate(nowMs);
}

void LaserModel::setEmissionRequest(bool on, std::int64_t nowMs) {
    advance(nowMs);
    emissionRequest_ = on;
    evaluate(nowMs);
}

void LaserModel::setModulation(bool on, std::int64_t nowMs) {
    advance(nowMs);
    modulation_ = on;
    evaluate(nowMs);
}

void LaserModel::setPlcControl(bool on, std::int64_t nowMs) {
    advance(nowMs);
    plcControl_ = on;
    evaluate(nowMs);
}

void LaserModel::setExternalSetpoint(bool on, std::int64_t nowMs) {
    advance(nowMs);
    externalSetpoint_ = on;
    evaluate(nowMs);
}

void LaserModel::setAlarmCondition(std::size_t index, bool on, std::int64_t nowMs) {
    advance(nowMs);
    // at() throws std::out_of_range for a bad index.
    forcedAlarms_.at(index) = on;
    evaluate(nowMs);
}

void LaserModel::setWarningCondition(std::size_t index, bool on, std::int64_t nowMs) {
    advance(nowMs);
    forcedWarnings_.at(index) = on;
    evaluate(nowMs);
}

void LaserModel::setTemperature(Sensor s, double celsius, std::int64_t nowMs) {
    advance(nowMs);
    sensors_.set(s, celsius);
    evaluate(nowMs);
}

void LaserModel::setSensorOutOfRange(Sensor s, bool outOfRange, std::int64_t nowMs) {
    advance(nowMs);
    sensors_.setOutOfRange(s, outOfRange);
    evaluate(nowMs);
}

void LaserModel::setHumidity(double percent, std::int64_t nowMs) {
    advance(nowMs);
    sensors_.setRelativeHumidity(percent);
    evaluate(nowMs);
}

void LaserModel::setPowerLimits(std::uint16_t min, std::uint16_t max) {
    minSetpoint_ = min;
    // The maximum is kept as the internal power setting, which setPower() checks against.
    settings_[setting::kInternalPower] = max;
}

void LaserModel::forceSetting(std::size_t index, std::int32_t value) {
    // Skips setSetting()'s access, range and write-once checks; clock and Ethernet firmware go to
    // their live sources, and indexes past kSettingCount are ignored.
    if (index == setting::kOnTime) {
        clock_.setOnSeconds(value);
    } else if (index == setting::kEmitTime) {
        clock_.setEmitSeconds(value);
    } else if (index == setting::kEthernetFirmware) {
        config_.ethernetFirmware = static_cast<std::uint32_t>(value);
    } else if (index < kSettingCount) {
        settings_[index] = value;
    }
}

void LaserModel::fillLog(std::size_t count, std::int64_t nowMs) {
    advance(nowMs);
    for (std::size_t i = 0; i < count; ++i) {
        // Records are appended one at a time, so on a full log the oldest drop out.
        log_.add(LogHistory::record(i, count, clock_.onSeconds(), clock_.emitSeconds()));
    }
}

void LaserModel::resetLog(std::size_t records, std::int64_t nowMs) {
    advance(nowMs);
    loadFieldLog(records);
}

void LaserModel::loadFieldLog(std::size_t records) {
    log_.clear();
    for (const LogRecord& r : LogHistory::fieldLog(records, clock_.onSeconds(),
                                                   clock_.emitSeconds(), config_.waterCooled)) {
        log_.add(r);
    }
}

void LaserModel::restoreDefaults() {
    const std::int32_t mac = settings_[setting::kMac];
    // A MAC of 0 counts as unknown and takes the default.
    const bool macKnown = mac != 0;
    for (std::size_t i = 0; i < kSettingCount; ++i) {
        settings_[i] = settingDef(i).defaultValue;
    }
    if (macKnown) {
        settings_[setting::kMac] = mac; // the MAC address survives a return to defaults
    }
}

void LaserModel::watchdogReset(std::int64_t nowMs) {
    // The entry is written first, so it records the state and signals from before the reset.
    addLogEntry(reason::kInternal, 8);
    accessLevel_ = 0;
    pilotOn_ = false;
    performance_.reset();
    // With the key on, emission needs a key cycle after the reset.
    cycleKeyRequired_ = keySwitch_;
    evaluate(nowMs);
}

void LaserModel::applySetAlarm(std::int32_t which, std::int64_t nowMs) {
    // 0 clears latched alarms and forced warnings, 19 clears forced warnings, 20..22 force a
    // calibration-failed, calibration-required or humidity warning, and 1..18 fire a test alarm
    // from kTestAlarms.
    if (which == 0) {
        latchedAlarms_.fill(false);
        forcedWarnings_.fill(false);
        cycleKeyRequired_ = keySwitch_;
    } else if (which == 19) {
        forcedWarnings_.fill(false);
    } else if (which == 20) {
        forcedWarnings_[warning::kCalibrationFailed] = true;
    } else if (which == 21) {
        forcedWarnings_[warning::kCalibrationRequired] = true;
    } else if (which == 22) {
        forcedWarnings_[warning::kHumidity] = true;
    } else if (which > 0 && static_cast<std::size_t>(which) < kTestAlarms.size()) {
        // A test alarm is a one-off event: it latches without a lasting condition.
        const auto index = static_cast<std::size_t>(kTestAlarms[static_cast<std::size_t>(which)]);
        // E.g. 8 maps to the PSU temperature alarm: it is latched and logged, then the forcing is
        // removed so clearAlarms() can clear it.
        forcedAlarms_[index] = true;
        latchNewAlarms();
        forcedAlarms_[index] = false;
    }
    evaluate(nowMs);
}

// ---- request dispatch ---------------------------------------------------------------------

bool LaserModel::knowsCommand(std::uint8_t code) const {
    // Firmware below 60 answers the options and network commands, and below 66 the humidity
    // command, with NotSupported.
    switch (static_cast<Command>(code)) {
    case Command::GetOptions:
    case Command::GetNetworkInfo:
        return config_.firmware >= 60;
    case Command::GetHumidity:
        return config_.firmware >= 66;
    default:
        return true;
    }
}

LaserModel::Response LaserModel::handle(const ParsedRequest& request, std::int64_t nowMs) {
    // Error reports go out as command 0 with the error code as their only payload byte, counted
    // apart from requests.
    const auto errorFrame = [this](LinkError e) {
        ++counters_.errorReports;
        const std::array<std::uint8_t, 1> payload{static_cast<std::uint8_t>(e)};
        return Response{flc::link::buildFrame(0, flc::link::responseLength(0), payload), 0};
    };
    if (request.isError) {
        return errorFrame(request.error);
    }
    ++counters_.requests;
    ++counters_.perCode[request.code];

    if (!knowsCommand(request.code)) {
        return errorFrame(LinkError::NotSupported);
    }
    const std::span<const std::uint8_t> p = request.payload;
    Bytes payload;
    std::int64_t delayMs = 0;
    switch (static_cast<Command>(request.code)) {
    case Command::GetStatus:
        payload = getStatus();
        break;
    case Command::GetDigitalIo:
        payload = getDigitalIo();
        break;
    case Command::GetAnalogueChannel:
        payload = getAnalogueChannel(p[0]);
        break;
    case Command::GetAlarms:
        payload = getAlarms();
        break;
    case Command::ClearAlarms:
        payload = clearAlarms(nowMs);
        break;
    case Command::Calibrate:
        payload = calibrate(nowMs);
        // Calibration answers {value, result}; only a success is delayed, by 1.5 s.
        delayMs = payload[1] == 0 ? kCalibrationMs : 0;
        break;
    case Command::SetControlModes:
        payload = setControlModes(p[0]);
        break;
    case Command::GetPasscodes:
        payload = getPasscodes(p);
        break;
    case Command::Login:
        payload = login(p, nowMs);
        break;
    case Command::SetPower:
        payload = setPower(get16(p, 0));
        break;
    case Command::GetPower:
        payload = {modeByte(), 0, 0};
        // Reports the held set-point, so under PLC or external control it shows the external
        // value.
        put16(payload, 1, heldSetpoint());
        break;
    case Command::GetVersion:
        payload = getVersion();
        break;
    case Command::SetModel:
        payload = setModel(p);
        break;
    case Command::Maintenance:
        payload = maintenance(p[0], p[1]);
        break;
    case Command::PulseGenerator:
        payload = pulseGenerator(p);
        break;
    case Command::TogglePilotLaser:
        payload = togglePilot(p[0], nowMs);
        break;
    case Command::I2cRead: {
        const I2cDevices::Read r = i2c_.read(p[0], get16(p, 1));
        payload = {p[0], p[1], r.value, r.status, 0, 0};
        break;
    }
    case Command::I2cWrite:
        payload = {i2c_.write(p[0], get16(p, 1), p[3], accessLevel_)};
        break;
    case Command::GetLogEntry:
        payload = getLogEntry(get16(p, 0));
        break;
    case Command::ClearLog:
        payload = clearLogCommand();
        // A successful clear is delayed 300 ms; a refusal answers at once.
        delayMs = payload[0] == 0 ? kClearLogMs : 0;
        break;
    case Command::GetClock:
        payload = clock_.answer();
        break;
    case Command::GetModeData:
        payload = getModeData();
        break;
    case Command::GetSetting:
        payload = getSetting(p[0]);
        break;
    case Command::SetSetting:
        payload = setSetting(p[0], static_cast<std::int32_t>(get32(p, 1)), nowMs);
        break;
    case Command::ClearFibreAlarm:
        payload = clearFibreAlarm(nowMs);
        break;
    case Command::GetFactoryAdc:
        payload = getFactoryAdc();
        break;
    case Command::TriggerPulses:
        payload = {static_cast<std::uint8_t>(pulseGeneratorOn_ ? 0 : 1)};
        break;
    case Command::PseBias:
        payload = performance_.pseBias(p[0], get16(p, 1), config_.options.pse, heldSetpoint());
        // Only a successful action 2 takes the adjust time.
        delayMs = p[0] == 2 && payload[0] == 0 ? PerformanceModes::kAdjustMs : 0;
        break;
    case Command::SetHspMode:
        payload = performance_.setXpr(p[0], plcControl_, config_.options.xpr);
        break;
    case Command::GetOptions:
        payload = getOptions();
        break;
    case Command::GetNetworkInfo:
        payload = NetworkInfo::answer(settings_, config_.ethernetFirmware, config_.options.enet);
        break;
    case Command::Reserved32:
        payload = {0, 0, 0};
        break;
    case Command::GetHumidity:
        payload = getHumidity(p[0]);
        break;
    case Command::ErrorReport:
        break;
    }
    // Handlers return an empty payload for a parameter they cannot serve, e.g. an analogue channel
    // past the firmware's last, and ErrorReport leaves it empty too.
    if (payload.empty()) {
        return errorFrame(LinkError::IncorrectDataBytes); // a parameter the laser cannot serve
    }
    return Response{
        flc::link::buildFrame(request.code, flc::link::responseLength(request.code), payload),
        delayMs};
}

// ---- commands -----------------------------------------------------------------------------

Bytes LaserModel::getStatus() const {
    return {statusByte(), controlByte()};
}

Bytes LaserModel::getDigitalIo() const {
    const bool emitting = state_ == LaserState::Emitting;
    // Seeding covers the safety delay as well as emission.
    const bool seeding = emitting || state_ == LaserState::SafetyDelay;
    const bool armed = keySwitch_ && !anyAlarm();
    const bool air = !config_.waterCooled;
    const bool fanFail = warningActive(warning::kCoolingFailure);
    Bytes b(8, 0);
    b[0] = static_cast<std::uint8_t>(bit(keySwitch_, 0) | bit(armed, 1) | bit(!closedLoop_, 3) |
                                     bit(plcControl_, 4) | bit(modulation_, 5) |
                                     bit(!averagePowerMode_, 6));
    const bool bdoShort = latchedAlarms_[alarm::kBdoShort];
    const bool bdoOpen = latchedAlarms_[alarm::kBdoOpen];
    b[1] = static_cast<std::uint8_t>(bit(emissionRequest_, 1) | bit(bdoShort || bdoOpen, 2) |
                                     bit(bdoOpen, 3) | bit(bdoShort, 4) |
                                     bit(!latchedAlarms_[alarm::kEsmSnap], 5) |
                                     bit(!latchedAlarms_[alarm::kOsmSnap], 6) | bit(seeding, 7));
    b[2] = static_cast<std::uint8_t>(
        bit(emitting && modulation_, 0) | bit(armed, 1) | bit(emitting, 2) | bit(seeding, 3) |
        bit(latchedAlarms_[alarm::kGroundFault], 4) | bit(plcControl_ && performance_.xpr(), 7));
    // Air-cooled units report four fan lines with bit 0 cleared on cooling failure; water-cooled
    // ones report 0.
    b[3] = air ? static_cast<std::uint8_t>(fanFail ? 0x0E : 0x0F) : std::uint8_t{0};
    // A counter stepping every 100 ms through 0..7, placed in the top three bits.
    const auto mux = static_cast<std::uint8_t>((lastUpdateMs_ / 100) % 8);
    b[4] = static_cast<std::uint8_t>(
        bit(emitting && modulation_, 0) | bit(pilotOn_, 1) |
        bit(config_.waterCooled && (seeding || settings_[setting::kSolenoidAlwaysOn] != 0), 3) |
        bit(air, 4) | (mux << 5));
    // PLC status lines carry the state code, active low.
    const auto stateLines = static_cast<std::uint8_t>(~static_cast<unsigned>(state_) & 0x0FU);
    // E.g. state code 2 gives ~2 & 0xF = 13, shifted to 26 in bits 1..4.
    b[5] = static_cast<std::uint8_t>((stateLines << 1) | bit(anyAlarm(), 5));
    b[6] = static_cast<std::uint8_t>(bit(anyWarning(), 0) | bit(anyAlarm(), 2) | bit(emitting, 3) |
                                     bit(armed, 5) | bit(externalSetpoint_ || plcControl_, 7));
    b[7] =
        static_cast<std::uint8_t>(bit(true, 0) | bit(keySwitch_, 1) | bit(true, 2) | bit(true, 3));
    return b;
}

Bytes LaserModel::getAnalogueChannel(std::uint8_t channel) const {
    // Firmware below 60 serves channels 0..8, 60..64 up to 11, 65 and later up to 13.
    const std::uint8_t last = config_.firmware < 60 ? 8 : config_.firmware < 65 ? 11 : 13;
    if (channel > last) {
        return {};
    }
    const bool emitting = state_ == LaserState::Emitting;
    std::uint8_t decimals = 1;
    std::uint16_t raw = 0;
    if (const auto sensor = Sensors::fromChannel(channel)) {
        const bool absent = (*sensor == Sensor::Water && !config_.waterCooled) ||
                            (*sensor == Sensor::Bdo && !config_.ricFitted);
        // An absent sensor reads like an out-of-range one.
        raw = absent || sensors_.outOfRange(*sensor) ? kOutOfRangeRaw
                                                     : raw16(sensors_.celsius(*sensor), 10.0);
    } else {
        const double esm = sensors_.celsius(Sensor::Esm);
        const double t = static_cast<double>(lastUpdateMs_) / 1000.0;
        switch (channel) {
        case 0: // set-point inputs are scaled by the 1.289 divider of the analogue front end
            raw = raw16(externalPower_ / 10.0 / 1.289, 10.0);
            break;
        case 1:
            raw = raw16(heldSetpoint() / 10.0 / 1.289, 10.0);
            break;
        case 2:
            decimals = 3;
            // In thousandths: a measured power near 750 gives about 0.5 + 1.5 = 2.0, raw near
            // 2000.
            raw = raw16(emitting ? 0.5 + 2.0 * measuredPower() / 1000.0 : 0.0, 1000.0);
            break;
        case 8:
            // The supply reads 18.2 while the PSU failure alarm is latched, else about 24.1, raw
            // 241.
            raw = raw16(latchedAlarms_[alarm::kPsuFailure] ? 18.2 : 24.1 + 0.05 * std::sin(t / 3.0),
                        10.0);
            break;
        case 9:
            raw = raw16(config_.ricFitted ? 45.0 + 0.3 * std::sin(t / 11.0) : 0.0, 10.0);
            break;
        case 10:
            raw = config_.waterCooled
                      ? 0
                      : raw16(std::clamp(6.0 + (esm - 30.0) * 0.2, 4.0, 12.0), 10.0);
            break;
        case 11:
            raw = config_.waterCooled
                      ? 0
                      : raw16(std::clamp(40.0 + (esm - 30.0) * 3.0, 20.0, 100.0), 10.0);
            break;
        default:
            return {};
        }
    }
    // Channel, decimals, then the raw value in bytes 2..3.
    Bytes b{channel, decimals, 0, 0};
    put16(b, 2, raw);
    return b;
}

Bytes LaserModel::getAlarms() const {
    const std::uint32_t bits = alarmBits();
    Bytes b(4, 0);
    put32(b, 0, bits);
    return b;
}

Bytes LaserModel::clearAlarms(std::int64_t nowMs) {
    if (!anyAlarm()) {
        return {0};
    }
    for (std::size_t i = 0; i < kAlarmCount; ++i) {
        // Result 2: an alarm whose condition is still present cannot be cleared.
        if (latchedAlarms_[i] && (forcedAlarms_[i] || derivedAlarms_[i])) {
            return {2};
        }
    }
    const bool serviceOnly = latchedAlarms_[alarm::kInternalError] ||
                             latchedAlarms_[alarm::kMemoryChecksum] ||
                             latchedAlarms_[alarm::kGroundFault];
    // Result 3: output power failure needs clearFibreAlarm(), and internal, memory and
    // ground-fault alarms need access level 2.
    if (latchedAlarms_[alarm::kOutputPowerFail] || (serviceOnly && accessLevel_ < 2)) {
        return {3};
    }
    latchedAlarms_.fill(false);
    // After a clear with the key on, emission waits for a key cycle.
    cycleKeyRequired_ = keySwitch_;
    evaluate(nowMs);
    return {0};
}

Bytes LaserModel::calibrate(std::int64_t nowMs) {
    std::uint8_t result = 0;
    // Checked in order: variants R and M give 9, then level 1 is needed (1), emission (2),
    // modulation (3), and no latched output power failure (8).
    if (config_.variant == 'R' || config_.variant == 'M') {
        result = 9;
    } else if (accessLevel_ < 1) {
        result = 1;
    } else if (state_ != LaserState::Emitting) {
        result = 2;
    } else if (!modulation_) {
        result = 3;
    } else if (latchedAlarms_[alarm::kOutputPowerFail]) {
        result = 8;
    }
    if (result != 0) {
        return {0, result};
    }
    // E.g. held 800 and OSM 33.7: 110 + 20 + 33 % 8 = 131.
    calibrationValue_ = static_cast<std::uint8_t>(
        110 + heldSetpoint() / 40 + static_cast<int>(sensors_.celsius(Sensor::Osm)) % 8);
    forcedWarnings_[warning::kCalibrationRequired] = false;
    forcedWarnings_[warning::kCalibrationFailed] = false;
    addLogEntry(reason::kCalibration, calibrationValue_);
    evaluate(nowMs);
    return {calibrationValue_, 0};
}

Bytes LaserModel::setControlModes(std::uint8_t mode) {
    std::uint8_t result = 0;
    const bool wantClosed = (mode & 0x01U) != 0;
    // Mode changes need PLC control and the key off; leaving closed loop needs level 2.
    if (plcControl_) {
        result = 2;
    } else if (keySwitch_) {
        result = 3;
    } else if (!wantClosed && closedLoop_ && accessLevel_ < 2) {
        result = 1; // open-loop running is a service function
    } else {
        closedLoop_ = wantClosed;
        averagePowerMode_ = (mode & 0x02U) != 0;
        externalSetpoint_ = (mode & 0x04U) != 0;
    }
    // The answer carries the mode in force after the call, changed or not.
    return {modeByte(), result};
}

Bytes LaserModel::getPasscodes(std::span<const std::uint8_t> code) {
    Bytes b(13, 0);
    // The master passcode works only with the key off; three wrong tries lock it until the key is
    // turned.
    if (keySwitch_) {
        b[0] = 1;
    } else if (badMasterAttempts_ >= kMasterAttemptsBeforeLockout) {
        b[0] = 3;
    } else if (!equalCode(code.first(4), codeBytes(config_.masterPasscode))) {
        ++badMasterAttempts_;
        b[0] = 2;
    } else {
        badMasterAttempts_ = 0;
        for (std::size_t level = 0; level < 3; ++level) {
            const auto c = codeBytes(config_.passcodes[level]);
            // Passcodes for levels 1..3 fill bytes 1..12, four bytes each.
            std::copy(c.begin(), c.end(), b.begin() + 1 + static_cast<long>(level * 4));
        }
    }
    return b;
}

Bytes LaserModel::login(std::span<const std::uint8_t> code, std::int64_t nowMs) {
    static constexpr std::array<std::uint8_t, 4> kPoll{'*', '*', '*', '*'};
    static constexpr std::array<std::uint8_t, 4> kRevert{'#', '#', '#', '#'};
    const auto c = code.first(4);
    // "****" reports the level and "####" drops to 0; neither counts as a bad try nor is blocked
    // by the lock-out.
    if (equalCode(c, kPoll)) {
        return {accessLevel_, 0};
    }
    if (equalCode(c, kRevert)) {
        accessLevel_ = 0;
        return {accessLevel_, 0};
    }
    if (nowMs < loginLockedUntilMs_) {
        return {accessLevel_, 2};
    }
    // Levels are tried from 3 down, so when two levels share a passcode the higher one wins.
    for (std::size_t level = 3; level >= 1; --level) {
        if (equalCode(c, codeBytes(config_.passcodes[level - 1]))) {
            accessLevel_ = static_cast<std::uint8_t>(level);
            badLogins_ = 0;
            return {accessLevel_, 0};
        }
    }
    // The third miss starts a 30 s lock-out and restarts the count; tries during the lock-out
    // answer 2 without counting.
    if (++badLogins_ >= kLoginAttemptsBeforeLockout) {
        badLogins_ = 0;
        loginLockedUntilMs_ = nowMs + kLoginLockoutMs;
    }
    return {accessLevel_, 1};
}

Bytes LaserModel::setPower(std::uint16_t value) {
    if (plcControl_) {
        return {4};
    }
    if (externalSetpoint_) {
        return {3};
    }
    // 0 is accepted to switch off when no PLC or external control; other values must lie between
    // the minimum and the internal power setting.
    if (value != 0 && value < minSetpoint_) {
        return {1};
    }
    if (value > settings_[setting::kInternalPower]) {
        return {2};
    }
    setpoint_ = value;
    return {0};
}

Bytes LaserModel::getVersion() const {
    Bytes b(111, 0);
    const std::string text = modelText();
    // Model text fills at most 97 bytes, so byte 97 stays 0.
    std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 97), b.begin());
    b[98] = bit(config_.ricFitted, 2);
    b[99] = static_cast<std::uint8_t>(config_.variant);
    put24(b, 100, config_.firmware);
    put24(b, 103, config_.adFirmware);
    put16(b, 106, config_.ratedPower);
    b[109] = config_.waterCooled ? 'W' : 'A';
    return b;
}

Bytes LaserModel::setModel(std::span<const std::uint8_t> field) {
    if (accessLevel_ < 3) {
        return {6};
    }
    // The field is read up to its first zero byte.
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    std::string text(field.begin(), end);
    const auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
    const bool printable = std::all_of(text.begin(), text.end(), [](char ch) {
        return static_cast<unsigned char>(ch) >= 0x20 && static_cast<unsigned char>(ch) < 0x7F;
    });
    // Results in order: 1 unprintable or no Q7 prefix, 2 three digits missing, 4 no cooling
    // letter, 3 a wrong one, 5 under 50 W; e.g. "Q7050W XYZ" gives 500 W, water cooled, serial
    // "XYZ".
    if (!printable || text.size() < 2 || text.compare(0, 2, "Q7") != 0) {
        return {1};
    }
    if (text.size() < 5 || !digit(text[2]) || !digit(text[3]) || !digit(text[4])) {
        return {2};
    }
    if (text.size() < 6) {
        return {4};
    }
    if (text[5] != 'W' && text[5] != 'A') {
        return {3};
    }
    const int watts = std::stoi(text.substr(2, 3)) * 10;
    if (watts < 50) {
        return {5};
    }
    config_.ratedPower = static_cast<std::uint16_t>(watts);
    config_.waterCooled = text[5] == 'W';
    std::string serial = text.size() > 7 ? text.substr(7) : std::string{};
    // The serial is cut to 90 characters so the model text stays within 97.
    config_.serial = serial.substr(0, 97 - 7);
    return {0};
}

Bytes LaserModel::maintenance(std::uint8_t operation, std::uint8_t parameter) {
    std::uint8_t value = 0;
    // The answer echoes the operation, a zero byte, then a result or value whose meaning depends
    // on the operation.
    switch (operation) {
    case 0: // drain
        value = accessLevel_ < 2 ? 1 : !config_.waterCooled ? 2 : 0;
        break;
    case 1: // disable output fail alarm
        value = accessLevel_ < 2 ? 1 : 0;
        if (value == 0) {
            settings_[setting::kOpfAlarm] = 0;
        }
        break;
    case 2: // EEPROM read
        value = parameter >= 2 ? 3 : accessLevel_ < 2 ? 2 : 0;
        break;
    case 3: // UART baud rate: 0 automatic, 1..7 = 2400..115200
        value = accessLevel_ < 2 ? 2 : parameter > 7 ? 1 : 0;
        if (value == 0) {
            uartBaudIndex_ = parameter;
        }
        break;
    case 4: // set CANopen id
        if (!config_.options.can) {
            value = 3;
        } else if (accessLevel_ < 2) {
            value = 4;
        } else if (parameter == 0 || parameter > 127) {
            value = 1;
        } else {
            canId_ = parameter;
        }
        break;
    case 5: // get CANopen id
        // Below level 1 the get answers 0 rather than a refusal code.
        value = accessLevel_ < 1 ? 0 : !config_.options.can ? 2 : canId_;
        break;
    case 6: // set calibration
        value = accessLevel_ < 3 ? 2 : 0;
        if (value == 0) {
            calibrationValue_ = parameter;
        }
        break;
    case 7: // get calibration
        value = calibrationValue_;
        break;
    default:
        break;
    }
    return {operation, 0, value};
}

Bytes LaserModel::pulseGenerator(std::span<const std::uint8_t> p) {
    const std::uint32_t width = get24(p, 0);
    const std::uint32_t period = get24(p, 3);
    const std::uint32_t count = get24(p, 6);
    const std::uint8_t action = p[9];
    std::uint8_t status = 0;
    // Action 2 only reports; 0 and 1 need level 2 and the key off, and 1 also needs width at least
    // 20, period at least 100 and period above width, e.g. width 150 with period 120 gives 3.
    if (action > 2) {
        status = 2;
    } else if (action != 2) {
        if (accessLevel_ < 2) {
            status = 6;
        } else if (keySwitch_) {
            status = 1;
        } else if (action == 1 && width < 20) {
            status = 5;
        } else if (action == 1 && period < 100) {
            status = 4;
        } else if (action == 1 && period <= width) {
            status = 3;
        } else {
            // Action 0 stores the parameters as well but stops the generator.
            pulseGen_ = {width, period, count};
            pulseGeneratorOn_ = action == 1;
        }
    }
    // The answer always carries the stored parameters and generator state, also after a refusal.
    Bytes b(11, 0);
    put24(b, 0, pulseGen_[0]);
    put24(b, 3, pulseGen_[1]);
    put24(b, 6, pulseGen_[2]);
    b[9] = pulseGeneratorOn_ ? 1 : 0;
    b[10] = status;
    return b;
}

Bytes LaserModel::togglePilot(std::uint8_t on, std::int64_t nowMs) {
    if (on > 1) {
        return {1};
    }
    if (plcControl_) {
        return {2};
    }
    if (on == 1) {
        const auto ral = static_cast<std::uint32_t>(settings_[setting::kRalSetup]);
        // Switching on needs the RAL bit 0..3 of the current state category; switching off is
        // refused only under PLC control.
        if ((ral & (1U << stateCategory())) == 0) {
            return {2};
        }
        if (!pilotOn_) {
            // The timeout runs from the first switch-on, not from repeated on requests.
            pilotOnSinceMs_ = nowMs;
        }
        pilotOn_ = true;
    } else {
        pilotOn_ = false;
    }
    return {0};
}

Bytes LaserModel::getLogEntry(std::uint16_t entry) const {
    Bytes b(19, 0);
    // Every answer carries the entry count, which kCapacity keeps within 16 bits.
    const auto count = static_cast<std::uint16_t>(log_.size());
    put16(b, 16, count);
    if (count == 0) {
        // 1 for an empty log, 2 for an entry outside 1..count.
        b[18] = 1;
    } else if (entry == 0 || entry > count) {
        b[18] = 2;
    } else {
        const LogRecord& r = log_.entry(entry);
        put32(b, 0, r.emitTime);
        put32(b, 4, r.onTime);
        b[8] = r.reason;
        b[9] = r.state;
        put16(b, 10, r.info);
        put32(b, 12, r.signalWord);
    }
    return b;
}

Bytes LaserModel::clearLogCommand() {
    if (accessLevel_ < 2) {
        return {1};
    }
    log_.clear();
    return {0};
}

Bytes LaserModel::getModeData() const {
    Bytes b(6, 0);
    std::uint32_t pulse = 0;
    if (pulseGeneratorOn_) {
        pulse = pulseGen_[0];
    } else if (modulation_) {
        pulse = averagePowerMode_ ? 200 : 5000; // 20 us fast, 500 us slow modulation
    }
    put32(b, 0, pulse);
    put16(b, 4, measuredPower());
    return b;
}

Bytes LaserModel::getSetting(std::uint8_t index) const {
    Bytes b(6, 0);
    b[0] = index;
    const SettingDef& def = settingDef(index);
    if (index >= kSettingCount) {
        b[5] = 2;
    } else if (!featureEnabled(def.feature)) {
        b[5] = 3;
    } else if (accessLevel_ < def.readLevel) {
        b[5] = 1;
    } else if (def.kind == SettingKind::WriteOnly) {
        b[5] = 4;
    } else {
        // Action settings read 0 except current IP and the interpreter setting.
        const std::int32_t v = def.kind == SettingKind::Action && index != setting::kCurrentIp &&
                                       index != setting::kUseInterpreter
                                   ? 0
                                   : setting(index);
        put32(b, 1, static_cast<std::uint32_t>(v));
    }
    return b;
}

Bytes LaserModel::setSetting(std::uint8_t index, std::int32_t value, std::int64_t nowMs) {
    if (index >= kSettingCount) {
        return {2};
    }
    const SettingDef& def = settingDef(index);
    if (!featureEnabled(def.feature)) {
        return {5};
    }
    if (accessLevel_ < def.writeLevel) {
        return {1};
    }
    // The MAC setting is writable only while it holds 0xFFFFFF.
    if (def.kind == SettingKind::ReadOnly ||
        (index == setting::kMac && settings_[setting::kMac] != 0xFFFFFF)) {
        return {6}; // a MAC address is written once, at the factory
    }
    const bool ethernetSetup = index == setting::kIpAddress || index == setting::kIpMask ||
                               index == setting::kEthernetMode || index == setting::kGateway;
    if (ethernetSetup && clientLink_ == ClientLink::Ethernet && config_.firmware == 64) {
        return {6}; // that interface cannot reconfigure itself while it carries the link
    }
    // Range checks follow the permission checks: 3 above max, 4 below min.
    if (value > def.max) {
        return {3};
    }
    if (value < def.min) {
        return {4};
    }
    // Settings with side effects are handled here; the rest are stored as written.
    switch (index) {
    case setting::kOnTime:
    case setting::kEmitTime:
        forceSetting(index, value);
        break;
    case setting::kSetDefaults:
        if (value != 0) {
            restoreDefaults();
        }
        break;
    case setting::kSetAlarm:
        applySetAlarm(value, nowMs);
        break;
    case setting::kTriggerWatchdog:
        if (value != 0) {
            watchdogReset(nowMs);
        }
        break;
    case setting::kCurrentIp:
        break; // applied by the Ethernet interface, nothing to keep here
    case setting::kStartFlash:
        bootJump_ = true; // the transport drops the link once this answer has left
        break;
    default:
        settings_[index] = value;
        break;
    }
    // Every accepted write is followed by evaluate(), so a changed limit takes effect at once.
    evaluate(nowMs);
    return {0};
}

Bytes LaserModel::clearFibreAlarm(std::int64_t nowMs) {
    std::uint8_t result = 0;
    // Results in order: 1 below level 1, 2 PLC control, 3 key off, 9 no output power alarm
    // latched, 7 its condition still forced.
    if (accessLevel_ < 1) {
        result = 1;
    } else if (plcControl_) {
        result = 2;
    } else if (!keySwitch_) {
        result = 3;
    } else if (!latchedAlarms_[alarm::kOutputPowerFail]) {
        result = 9;
    } else if (forcedAlarms_[alarm::kOutputPowerFail]) {
        result = 7;
    } else {
        latchedAlarms_[alarm::kOutputPowerFail] = false;
        // The key is on here, so emission waits for a key cycle.
        cycleKeyRequired_ = true;
        evaluate(nowMs);
    }
    return {result};
}

Bytes LaserModel::getFactoryAdc() const {
    const bool emitting = state_ == LaserState::Emitting;
    const bool seeding = emitting || state_ == LaserState::SafetyDelay;
    // The photodiode amplifiers' gains are set by their I2C potentiometers.
    const auto gain = [this](I2cDevices::Pot pot, std::uint32_t count) {
        // Counts scale by wiper/128: a wiper at 192 turns 1850 into 2775; results clamp at 0xFFFF.
        return std::min<std::uint32_t>(count * i2c_.wiper(pot) / I2cDevices::kMidScale, 0xFFFF);
    };
    Bytes b(13, 0);
    put16(b, 0,
          gain(I2cDevices::Pot::OutputPhotodiode, emitting ? 12U + measuredPower() * 3U : 12U));
    put16(b, 2, gain(I2cDevices::Pot::SeedPhotodiode, seeding ? 1850U : 8U));
    // External set-point on a 12-bit scale: 500 gives 2048, and 1000 or more clamps to 4095.
    put16(b, 4, std::min<std::uint32_t>(externalPower_ * 4096U / 1000U, 4095U));
    put16(b, 6, emitting ? 500U + measuredPower() * 2U : 0U);
    return b;
}

Bytes LaserModel::getOptions() const {
    const LaserOptions& o = config_.options;
    return {
        0, static_cast<std::uint8_t>(bit(o.xpr, 0) | bit(o.pse, 1) | bit(o.can, 2) | bit(o.ipm, 3)),
        bit(o.enet, 0)};
}

Bytes LaserModel::getHumidity(std::uint8_t selector) const {
    // Selectors 0..2 read the electronics side and 3..5 the optical side: humidity, temperature,
    // dew point.
    const bool optical = selector >= 3;
    double value = 0.0;
    std::uint8_t decimals = 1;
    switch (selector) {
    case 0:
    case 3:
        value = sensors_.relativeHumidity(optical);
        break;
    case 1:
    case 4:
        value = sensors_.celsius(optical ? Sensor::Osm : Sensor::Esm);
        break;
    case 2:
    case 5:
        decimals = 2;
        value = sensors_.dewPoint(optical);
        break;
    default:
        return {};
    }
    std::uint8_t status = 0;
    // Monitoring off reports status 1 and zero; an optical selector without the optical sensor
    // reports 2 and zero.
    if (settings_[setting::kHumidityMonitor] == 0) {
        status = 1;
        value = 0.0;
    } else if (optical && !sensors_.opticalHumidityFitted()) {
        status = 2;
        value = 0.0;
    }
    Bytes b{selector, status, decimals, 0, 0};
    // Dew point has two decimals, so 12.34 gives 1234; the others have one.
    put16(b, 3, raw16(value, decimals == 2 ? 100.0 : 10.0));
    return b;
}

std::string LaserModel::summary() const {
    char text[400];
    std::snprintf(
        text, sizeof text,
        "state=%s key=%s emission=%s modulation=%s plc=%s ext-setpoint=%s setpoint=%.1f%% "
        "pilot=%s level=%u alarms=0x%08X firmware=%u cooling=%s rated=%uW log=%zu",
        stateName(state_), keySwitch_ ? "on" : "off", emissionRequest_ ? "on" : "off",
        modulation_ ? "on" : "off", plcControl_ ? "on" : "off", externalSetpoint_ ? "on" : "off",
        heldSetpoint() / 10.0, pilotOn_ ? "on" : "off", static_cast<unsigned>(accessLevel_),
        static_cast<unsigned>(alarmBits()), static_cast<unsigned>(config_.firmware),
        config_.waterCooled ? "water" : "air", static_cast<unsigned>(config_.ratedPower),
        log_.size());
    return text;
}

} // namespace q7sim
