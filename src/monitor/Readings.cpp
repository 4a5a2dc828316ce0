/*
 * Turns the live state of each laser link into plain LaserReadings and renders them as Prometheus
 * exposition text or as JSON for MQTT. readingsOf copies from a LaserLink first; renderPrometheus,
 * stateJson and eventJson then work only on those copies. Throughout, NaN marks an unknown value:
 * the exposition leaves that sample out and the JSON writes null. flagNames ties each index of the
 * alarm flag array to a label and its kind, and both the metrics and the JSON use it to name
 * flags. Exposition builds the text one family at a time, calling a per-laser callback that emits
 * zero or more samples.
 */
#include "monitor/Readings.h"

#include "core/Json.h"
#include "laser/VersionInfo.h"
#include "monitor/LaserLink.h"

#include <charconv>
#include <functional>

namespace flc::monitor {

using core::jsonString;

namespace {

using service::TrendSeries;

// Gives the shortest text that reads back as the same double, e.g. 0.75 gives "0.75" and 3 gives
// "3"; 32 bytes hold the longest such form.
std::string number(double v) {
    if (std::isnan(v)) {
        return "NaN";
    }
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return {buf, r.ptr};
}

/// The laser pads its texts with blanks and zero bytes.
std::string trimmed(std::string text) {
    // Trailing blanks and zero bytes go first, then leading blanks only, e.g. "  FL-1\0\0 "
    // becomes "FL-1"; a text of nothing but blanks becomes empty.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) {
        text.pop_back();
    }
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

/// Writes one metric family: its HELP and TYPE, then a line per laser that has a value.
class Exposition {
public:
    // The span is not owned: the readings must outlive this object.
    explicit Exposition(std::span<const LaserReadings> lasers) : lasers_(lasers) {}

    using Value = std::function<void(const LaserReadings&, Exposition&)>;

    void family(std::string_view name, std::string_view type, std::string_view help,
                const Value& each) {
        out_ += "# HELP ";
        out_ += name;
        out_ += ' ';
        out_ += help;
        out_ += "\n# TYPE ";
        out_ += name;
        out_ += ' ';
        out_ += type;
        out_ += '\n';
        // Kept as a view for sample() to use; the name passed in must stay alive until the next
        // family.
        name_ = name;
        // With an empty span only HELP and TYPE are written, which is how the monitor-wide
        // families are built.
        for (const LaserReadings& r : lasers_) {
            each(r, *this);
        }
    }

    /// One sample of the current family with the laser's labels and an optional extra one.
    void sample(const LaserReadings& r, double value, std::string_view extraName = {},
                std::string_view extraValue = {}) {
        if (std::isnan(value)) {
            return; // unknown: no sample, so Prometheus marks the series stale
        }
        // A line reads e.g. flc_laser_up{laser="a",serial="S1",model="M"} 1; every sample carries
        // all three labels, even when serial and model are empty.
        out_ += name_;
        out_ += "{laser=\"";
        out_ += labelValue(r.name);
        out_ += "\",serial=\"";
        out_ += labelValue(r.serial);
        out_ += "\",model=\"";
        out_ += labelValue(r.model);
        out_ += '"';
        if (!extraName.empty()) {
            out_ += ',';
            out_ += extraName;
            out_ += "=\"";
            out_ += labelValue(extraValue);
            out_ += '"';
        }
        out_ += "} ";
        out_ += number(value);
        out_ += '\n';
    }

    // A sample with no labels, for values that belong to the monitor rather than to a laser.
    void plain(double value) {
        out_ += name_;
        out_ += ' ';
        out_ += number(value);
        out_ += '\n';
    }

    // Moves the text out, so call it once, after the last family.
    std::string take() { return std::move(out_); }

private:
    std::span<const LaserReadings> lasers_;
    std::string out_;
    std::string_view name_;
};

double flag(bool b) {
    return b ? 1.0 : 0.0;
}

} // namespace

const std::array<FlagName, laser::kAlarmFlagCount>& flagNames() {
    // The order must follow the indexes of laser::AlarmFlag: 16 alarm labels, then 11 warning
    // labels. Some labels, such as esm_temperature, appear as both an alarm and a warning; the
    // kind tells them apart.
    static constexpr std::array<FlagName, laser::kAlarmFlagCount> kNames{{
        {"esm_temperature", false},
        {"psu_temperature", false},
        {"ambient_temperature", false},
        {"optical_module_temperature", false},
        {"back_reflection_temperature", false},
        {"bdo_open_circuit", false},
        {"bdo_short_circuit", false},
        {"bdo_temperature", false},
        {"psu_failure", false},
        {"esm_snap_switch", false},
        {"osm_snap_switch", false},
        {"output_power_fail", false},
        {"internal_error", false},
        {"memory_checksum", false},
        {"ground_fault", false},
        {"coolant_temperature", false},
        {"esm_temperature", true},
        {"psu_temperature", true},
        {"ambient_temperature", true},
        {"optical_module_temperature", true},
        {"back_reflection_temperature", true},
        {"cooling_failure", true},
        {"calibration_failed", true},
        {"temperature_sensor", true},
        {"calibration_required", true},
        {"bdo_temperature", true},
        {"humidity", true},
    }};
    return kNames;
}

std::string_view stateName(int code) {
    static constexpr std::array<std::string_view, 5> kNames{"emitting", "idle", "safety_delay",
                                                            "key_off", "cycle_key"};
    // Codes 0 to 4 have names; any other code, including a negative one, is reported as "alarm".
    return code >= 0 && code < 5 ? kNames[static_cast<std::size_t>(code)] : "alarm";
}

LaserReadings readingsOf(const LaserLink& link) {
    LaserReadings r;
    r.name = link.config().name;
    r.up = link.up();
    // Both status and identity must have been answered; until then every reading depends on this
    // flag and is not published.
    r.known = link.statusKnown() && link.versionKnown();
    const laser::VersionInfo& v = link.version();
    r.serial = trimmed(laser::VersionDecoder::toUtf8(v.serialNumber));
    r.model = trimmed(laser::VersionDecoder::toUtf8(v.modelString));
    r.firmware = v.firmwareVersion;
    const laser::LaserStatus& s = link.status();
    r.state = s.laserState;
    r.flags = s.alarmFlags;
    r.accessLevel = link.accessLevel();
    // NaN until the identity is known, so the rated power is left out instead of being published
    // as 0.
    r.ratedWatts = link.versionKnown() ? v.ratedPower : NAN;
    r.setpointPercent = link.reading(TrendSeries::SetPower);
    r.outputPercent = link.reading(TrendSeries::ReadPower);
    // The order matches kTemperatureSensors, so index 3 (OsmTemperature) is published as
    // "optical_module" and index 6 (WaterTemperature) as "water".
    static constexpr std::array<TrendSeries, 7> kTemperatures{
        TrendSeries::EsmTemperature,
        TrendSeries::PsuTemperature,
        TrendSeries::AmbientTemperature,
        TrendSeries::OsmTemperature,
        TrendSeries::BackReflectionTemperature,
        TrendSeries::BdoTemperature,
        TrendSeries::WaterTemperature};
    for (std::size_t i = 0; i < kTemperatures.size(); ++i) {
        r.temperatures[i] = link.reading(kTemperatures[i]);
    }
    // Pairs are in the order of kHumiditySensors: esm, then osm.
    r.humidity = {link.reading(TrendSeries::EsmHumidity), link.reading(TrendSeries::OsmHumidity)};
    r.dewPoint = {link.reading(TrendSeries::EsmDewPoint), link.reading(TrendSeries::OsmDewPoint)};
    r.clockKnown = link.clockKnown();
    r.poweredSeconds = link.poweredSeconds();
    r.emissionSeconds = link.emissionSeconds();
    const LaserLink::Counters& c = link.counters();
    r.exchanges = c.exchanges;
    r.timeouts = c.timeouts;
    r.connects = c.connects;
    r.clientRequests = c.clientRequests;
    r.clientConnected = link.clientConnected();
    r.lastExchangeUnix = link.lastExchangeUnixSeconds();
    return r;
}

std::string labelValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Only the three characters the exposition format escapes are changed, e.g. a"b becomes a\"b
    // and a\b becomes a\\b.
    for (const char ch : text) {
        switch (ch) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += ch;
        }
    }
    return out;
}

std::string renderPrometheus(std::span<const LaserReadings> lasers, const MonitorFacts& facts) {
    // Per-laser families go into one Exposition and monitor-wide values into a second one, and the
    // two texts are joined so that the per-laser families come first.
    Exposition e(lasers);
    // Readings count only while the link is up and status and identity have been answered; the
    // link counters further down are published regardless.
    const auto known = [](const LaserReadings& r) { return r.up && r.known; };
    e.family(
        "flc_laser_up", "gauge",
        "Whether the monitor's link to the laser is open and the laser answers (1) or not (0).",
        [](const LaserReadings& r, Exposition& x) { x.sample(r, flag(r.up)); });
    e.family("flc_laser_info", "gauge",
             "Identity of the laser as it reports it; the value is always 1.",
             [&](const LaserReadings& r, Exposition& x) {
                 // Emitted once the firmware version is non-zero; the value is always 1 and the
                 // identity sits in its labels.
                 if (r.firmware != 0) {
                     x.sample(r, 1.0, "firmware", std::to_string(r.firmware));
                 }
             });
    e.family("flc_laser_state", "gauge",
             "Laser state code: 0 emitting, 1 idle, 2 safety delay, 3 key off, 4 cycle key, "
             "5 and above alarm.",
             [&](const LaserReadings& r, Exposition& x) {
                 if (known(r)) {
                     x.sample(r, r.state);
                 }
             });
    e.family("flc_alarm_active", "gauge",
             "Whether each alarm of the laser is active (1) or not (0).",
             [&](const LaserReadings& r, Exposition& x) {
                 // known(r) is part of the loop condition, so a laser that is not known gets no
                 // samples while the family header is still written.
                 for (std::size_t i = 0; known(r) && i < laser::kAlarmFlagCount; ++i) {
                     if (!flagNames()[i].warning) {
                         x.sample(r, flag(r.flags[i]), "alarm", flagNames()[i].label);
                     }
                 }
             });
    e.family("flc_warning_active", "gauge",
             "Whether each warning of the laser is active (1) or not (0).",
             [&](const LaserReadings& r, Exposition& x) {
                 for (std::size_t i = 0; known(r) && i < laser::kAlarmFlagCount; ++i) {
                     if (flagNames()[i].warning) {
                         x.sample(r, flag(r.flags[i]), "warning", flagNames()[i].label);
                     }
                 }
             });
    e.family("flc_power_setpoint_ratio", "gauge",
             "Power set-point held by the laser, as a fraction of its rated power.",
             [&](const LaserReadings& r, Exposition& x) {
                 if (known(r)) {
                     // The laser reports percent and the metric is a ratio: 75 becomes 0.75, and
                     // NaN stays NaN, so no sample is written.
                     x.sample(r, r.setpointPercent / 100.0);
                 }
             });
    e.family("flc_power_output_ratio", "gauge",
             "Measured average output power, as a fraction of the rated power.",
             [&](const LaserReadings& r, Exposition& x) {
                 if (known(r)) {
                     x.sample(r, r.outputPercent / 100.0);
                 }
             });
    e.family("flc_power_rated_watts", "gauge", "Rated output power of the laser in watts.",
             [&](const LaserReadings& r, Exposition& x) {
                 if (known(r)) {
                     x.sample(r, r.ratedWatts);
                 }
             });
    e.family("flc_temperature_celsius", "gauge",
             "Temperature of each sensor in degrees Celsius (absent while out of range).",
             [&](const LaserReadings& r, Exposition& x) {
                 for (std::size_t i = 0; known(r) && i < kTemperatureSensors.size(); ++i) {
                     x.sample(r, r.temperatures[i], "sensor", kTemperatureSensors[i]);
                 }
             });
    e.family("flc_humidity_ratio", "gauge", "Relative humidity inside the laser, 0 to 1.",
             [&](const LaserReadings& r, Exposition& x) {
                 for (std::size_t i = 0; known(r) && i < kHumiditySensors.size(); ++i) {
                     // Percent to ratio again: 45 % relative humidity becomes 0.45.
                     x.sample(r, r.humidity[i] / 100.0, "sensor", kHumiditySensors[i]);
                 }
             });
    e.family("flc_dew_point_celsius", "gauge", "Dew point inside the laser in degrees Celsius.",
             [&](const LaserReadings& r, Exposition& x) {
                 for (std::size_t i = 0; known(r) && i < kHumiditySensors.size(); ++i) {
                     x.sample(r, r.dewPoint[i], "sensor", kHumiditySensors[i]);
                 }
             });
    e.family("flc_powered_seconds_total", "counter",
             "Time the laser has been powered, as its own clock counts it, in seconds.",
             [&](const LaserReadings& r, Exposition& x) {
                 // The laser's clock counters are published only once they have been read, so a
                 // counter is never reported as 0 before that.
                 if (known(r) && r.clockKnown) {
                     x.sample(r, r.poweredSeconds);
                 }
             });
    e.family("flc_emission_seconds_total", "counter",
             "Time the laser has emitted, as its own clock counts it, in seconds.",
             [&](const LaserReadings& r, Exposition& x) {
                 if (known(r) && r.clockKnown) {
                     x.sample(r, r.emissionSeconds);
                 }
             });
    e.family("flc_access_level", "gauge",
             "Access level of the laser's link: 0 operator, 1 supervisor, 2 service, 3 "
             "manufacturer.",
             [&](const LaserReadings& r, Exposition& x) {
                 if (known(r)) {
                     x.sample(r, r.accessLevel);
                 }
             });
    e.family("flc_exchanges_total", "counter",
             "Requests the laser answered on the monitor's link (the monitor's and clients').",
             [](const LaserReadings& r, Exposition& x) {
                 // Converted to double, which holds counts exactly up to 2^53.
                 x.sample(r, static_cast<double>(r.exchanges));
             });
    e.family("flc_timeouts_total", "counter", "Requests that went unanswered for their allowance.",
             [](const LaserReadings& r, Exposition& x) {
                 x.sample(r, static_cast<double>(r.timeouts));
             });
    e.family("flc_connects_total", "counter", "Times the monitor's link to the laser opened.",
             [](const LaserReadings& r, Exposition& x) {
                 x.sample(r, static_cast<double>(r.connects));
             });
    e.family("flc_client_requests_total", "counter",
             "Requests from programs on the laser's sharing port.",
             [](const LaserReadings& r, Exposition& x) {
                 x.sample(r, static_cast<double>(r.clientRequests));
             });
    e.family("flc_client_connected", "gauge",
             "Whether a program is connected to the laser's sharing port.",
             [](const LaserReadings& r, Exposition& x) { x.sample(r, flag(r.clientConnected)); });
    e.family("flc_last_exchange_timestamp_seconds", "gauge",
             "Unix time of the last request the laser answered.",
             [](const LaserReadings& r, Exposition& x) {
                 // 0 means no request has been answered yet, and the series is then left out.
                 if (r.lastExchangeUnix > 0) {
                     x.sample(r, r.lastExchangeUnix);
                 }
             });
    // An empty span: family() writes only the headers here and never calls the empty callbacks,
    // and plain() then adds the single unlabelled value.
    const std::span<const LaserReadings> none;
    Exposition m(none);
    m.family("flc_monitor_lasers", "gauge", "Lasers in the monitor's configuration.",
             [](const LaserReadings&, Exposition&) {});
    m.plain(static_cast<double>(lasers.size()));
    m.family("flc_monitor_config_last_reload_successful", "gauge",
             "Whether the last reading of the configuration file succeeded.",
             [](const LaserReadings&, Exposition&) {});
    m.plain(flag(facts.lastReloadOk));
    m.family("flc_monitor_config_last_reload_timestamp_seconds", "gauge",
             "Unix time of the last reading of the configuration file.",
             [](const LaserReadings&, Exposition&) {});
    m.plain(facts.lastReloadUnix);
    return e.take() + m.take();
}

std::string stateJson(const LaserReadings& r) {
    // A laser that is offline or not yet known gets only these two keys, e.g.
    // {"laser":"cutter","online":false}.
    std::string j = "{\"laser\":" + jsonString(r.name) + ",\"online\":" + (r.up ? "true" : "false");
    const auto num = [&j](std::string_view key, double v) {
        j += ",\"";
        j += key;
        j += "\":";
        // NaN becomes JSON null, because NaN is not a JSON value.
        j += std::isnan(v) ? "null" : number(v);
    };
    if (!r.up || !r.known) {
        return j + "}";
    }
    j += ",\"serial\":" + jsonString(r.serial) + ",\"model\":" + jsonString(r.model);
    num("firmware", r.firmware);
    j += ",\"state\":" + jsonString(stateName(r.state));
    num("state_code", r.state);
    // Runs twice, with alarms first and then warnings; each list holds the labels of the active
    // flags of that kind, e.g. flags 0 and 16 set give
    // "alarms":["esm_temperature"],"warnings":["esm_temperature"].
    for (const bool warning : {false, true}) {
        j += warning ? ",\"warnings\":[" : ",\"alarms\":[";
        bool first = true;
        for (std::size_t i = 0; i < laser::kAlarmFlagCount; ++i) {
            if (r.flags[i] && flagNames()[i].warning == warning) {
                j += (first ? "" : ",") + jsonString(flagNames()[i].label);
                first = false;
            }
        }
        j += ']';
    }
    num("power_setpoint_percent", r.setpointPercent);
    num("power_output_percent", r.outputPercent);
    num("rated_watts", r.ratedWatts);
    j += ",\"temperature_celsius\":{";
    for (std::size_t i = 0; i < kTemperatureSensors.size(); ++i) {
        // The sensor labels are fixed identifiers and are written as keys without escaping; each
        // key is followed by the reading or null.
        j += (i == 0 ? "\"" : ",\"") + std::string(kTemperatureSensors[i]) + "\":";
        j += std::isnan(r.temperatures[i]) ? "null" : number(r.temperatures[i]);
    }
    j += "},\"humidity_percent\":{";
    for (std::size_t i = 0; i < kHumiditySensors.size(); ++i) {
        j += (i == 0 ? "\"" : ",\"") + std::string(kHumiditySensors[i]) + "\":";
        j += std::isnan(r.humidity[i]) ? "null" : number(r.humidity[i]);
    }
    j += "},\"dew_point_celsius\":{";
    for (std::size_t i = 0; i < kHumiditySensors.size(); ++i) {
        j += (i == 0 ? "\"" : ",\"") + std::string(kHumiditySensors[i]) + "\":";
        j += std::isnan(r.dewPoint[i]) ? "null" : number(r.dewPoint[i]);
    }
    j += '}';
    // Emitted only for known lasers, like the other readings, unlike the counters in the
    // exposition.
    num("access_level", r.accessLevel);
    j += ",\"client_connected\":";
    j += r.clientConnected ? "true" : "false";
    return j + "}";
}

std::string eventJson(const LaserReadings& r, const FlagName& flagName, bool active,
                      double unixTime) {
    // The kind comes from the flag's table entry, so a temperature flag that exists as both alarm
    // and warning is reported under the right kind.
    return "{\"laser\":" + jsonString(r.name) + ",\"serial\":" + jsonString(r.serial) +
           ",\"kind\":" + (flagName.warning ? "\"warning\"" : "\"alarm\"") +
           ",\"name\":" + jsonString(flagName.label) +
           ",\"active\":" + (active ? "true" : "false") + ",\"time\":" + number(unixTime) + "}";
}

} // namespace flc::monitor
