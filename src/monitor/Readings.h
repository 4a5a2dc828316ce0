#pragma once

#include "laser/LaserStatus.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace flc::monitor {

class LaserLink;

/// Label of each alarm and warning flag, in the order of laser::AlarmFlag.
struct FlagName {
    std::string_view label;
    bool warning;
};
[[nodiscard]] const std::array<FlagName, laser::kAlarmFlagCount>& flagNames();

/// The seven temperature sensors and the two humidity sensors, by label.
inline constexpr std::array<std::string_view, 7> kTemperatureSensors{
    "esm", "psu", "ambient", "optical_module", "back_reflection", "bdo", "water"};
inline constexpr std::array<std::string_view, 2> kHumiditySensors{"esm", "osm"};

/// "emitting", "idle", "safety_delay", "key_off", "cycle_key" or "alarm" (codes 5-15).
[[nodiscard]] std::string_view stateName(int code);

/// What the exporters publish of one laser: plain values copied from its link, so that the
/// text and JSON they make can be tested without a laser.
struct LaserReadings {
    std::string name;
    std::string serial; ///< UTF-8
    std::string model;  ///< UTF-8
    std::uint32_t firmware = 0;
    bool up = false;
    /// Status, alarms and identity were answered since the link opened.
    bool known = false;
    int state = 0;
    laser::AlarmFlags flags{};
    int accessLevel = 0;
    double ratedWatts = NAN;
    double setpointPercent = NAN;
    double outputPercent = NAN;
    std::array<double, 7> temperatures{NAN, NAN, NAN, NAN, NAN, NAN, NAN};
    std::array<double, 2> humidity{NAN, NAN}; ///< relative humidity, %
    std::array<double, 2> dewPoint{NAN, NAN};
    bool clockKnown = false;
    std::uint32_t poweredSeconds = 0;
    std::uint32_t emissionSeconds = 0;
    std::uint64_t exchanges = 0;
    std::uint64_t timeouts = 0;
    std::uint64_t connects = 0;
    std::uint64_t clientRequests = 0;
    bool clientConnected = false;
    double lastExchangeUnix = 0;
};

[[nodiscard]] LaserReadings readingsOf(const LaserLink& link);

/// Monitor-wide facts for the exposition.
struct MonitorFacts {
    bool lastReloadOk = true;
    double lastReloadUnix = 0;
};

/// Prometheus text exposition (version 0.0.4) of every laser: each family's HELP and TYPE
/// once, then one sample per laser; readings only for lasers that are up and answered.
[[nodiscard]] std::string renderPrometheus(std::span<const LaserReadings> lasers,
                                           const MonitorFacts& facts);

/// The retained MQTT state of one laser as a JSON object.
[[nodiscard]] std::string stateJson(const LaserReadings& r);
/// One alarm or warning raised or cleared, as a JSON object.
[[nodiscard]] std::string eventJson(const LaserReadings& r, const FlagName& flag, bool active,
                                    double unixTime);

/// A label value as the exposition format escapes it (backslash, quote, new line).
[[nodiscard]] std::string labelValue(std::string_view text);

} // namespace flc::monitor
