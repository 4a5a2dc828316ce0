/*
 * Checks the Prometheus text and the JSON that the monitor builds from a laser's readings. Each
 * test starts from answering(), a full set of readings for a laser that replies, changes one fact,
 * and passes the result to renderPrometheus, stateJson, eventJson or readingsOf. Prometheus output
 * always goes through parse(), which indexes the samples by name and labels and checks the
 * exposition grammar with gtest expectations, so every render here also tests that grammar.
 */
#include "monitor/Readings.h"

#include "monitor/LaserLink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>

namespace {

using flc::monitor::LaserReadings;

// Readings of a laser that answers and whose clock has been read. The NaN entries are readings the
// laser did not give, so tests can check that no sample is invented for them.
LaserReadings answering(std::string name) {
    LaserReadings r;
    r.name = std::move(name);
    r.serial = "240123";
    r.model = "Q7050W 240123";
    r.firmware = 66;
    r.up = true;
    r.known = true;
    r.state = 1;
    r.ratedWatts = 500;
    r.setpointPercent = 42.5;
    r.outputPercent = 0;
    // Sensor order follows the JSON keys tested below: esm, psu, ambient, optical_module,
    // back_reflection, bdo, water. Only bdo has no value.
    r.temperatures = {31.5, 30, 25, 28.25, 27, NAN, 20.1};
    r.humidity = {45.5, NAN};
    r.dewPoint = {12.5, NAN};
    r.clockKnown = true;
    r.poweredSeconds = 3600;
    r.emissionSeconds = 60;
    r.exchanges = 100;
    r.timeouts = 2;
    r.connects = 1;
    r.lastExchangeUnix = 1700000000.5;
    return r;
}

/// Sample lines by "name{labels}" and the families' TYPE lines, checking the text's grammar
/// as it goes: every sample belongs to the family declared last, and no family comes twice.
struct Parsed {
    // Value text keyed by the sample's "name{labels}", exactly as written in the output.
    std::map<std::string, std::string> samples;
    // Declared type keyed by family name.
    std::map<std::string, std::string> types;
};

Parsed parse(const std::string& text) {
    Parsed p;
    std::istringstream in(text);
    std::string line;
    // Family named by the last TYPE line; every sample after it must carry this name.
    std::string family;
    while (std::getline(in, line)) {
        if (line.rfind("# HELP ", 0) == 0) {
            continue;
        }
        if (line.rfind("# TYPE ", 0) == 0) {
            std::istringstream t(line.substr(7));
            std::string type;
            // The current family is set before the duplicate check, so later samples are still
            // compared against it even when this TYPE line repeats an earlier one.
            t >> family >> type;
            EXPECT_TRUE(p.types.emplace(family, type).second) << "family twice: " << family;
            continue;
        }
        // The value follows the last space, so a label value that holds a space, like the model,
        // stays inside the key.
        const std::size_t space = line.rfind(' ');
        EXPECT_NE(space, std::string::npos) << line;
        const std::string key = line.substr(0, space);
        // A sample without labels has no '{', so find gives npos and the whole key is taken as the
        // name, as for flc_monitor_lasers.
        EXPECT_EQ(key.substr(0, key.find('{')), family) << line;
        EXPECT_TRUE(p.samples.emplace(key, line.substr(space + 1)).second) << "twice: " << line;
    }
    return p;
}

// Labels that every per-laser sample carries for answering("a"), in the order the renderer writes
// them.
constexpr const char* kLabels = R"(laser="a",serial="240123",model="Q7050W 240123")";

// Builds a map key, with extra labels after the fixed ones. For example, key("flc_laser_up") gives
// flc_laser_up{laser="a",...}, and an extra label such as sensor="esm" ends it with
// ,sensor="esm"}.
std::string key(const std::string& name, const std::string& extra = {}) {
    return name + "{" + kLabels + (extra.empty() ? "" : "," + extra) + "}";
}

TEST(Prometheus, ReadingsInTheirUnits) {
    LaserReadings r = answering("a");
    r.flags[8] = true;  // PSU failure
    r.flags[26] = true; // humidity warning
    const Parsed p = parse(flc::monitor::renderPrometheus({&r, 1}, {}));
    // Percent readings are divided by 100, so the 42.5 % setpoint becomes 0.425 and 45.5 %
    // humidity becomes 0.455. Temperatures and seconds keep their values.
    const std::map<std::string, std::string> expected{
        {key("flc_laser_up"), "1"},
        {key("flc_laser_info", "firmware=\"66\""), "1"},
        {key("flc_laser_state"), "1"},
        {key("flc_alarm_active", "alarm=\"psu_failure\""), "1"},
        {key("flc_alarm_active", "alarm=\"ground_fault\""), "0"},
        {key("flc_warning_active", "warning=\"humidity\""), "1"},
        {key("flc_warning_active", "warning=\"esm_temperature\""), "0"},
        {key("flc_power_setpoint_ratio"), "0.425"},
        {key("flc_power_rated_watts"), "500"},
        {key("flc_temperature_celsius", "sensor=\"optical_module\""), "28.25"},
        {key("flc_temperature_celsius", "sensor=\"water\""), "20.1"},
        {key("flc_humidity_ratio", "sensor=\"esm\""), "0.455"},
        {key("flc_dew_point_celsius", "sensor=\"esm\""), "12.5"},
        {key("flc_powered_seconds_total"), "3600"},
        {key("flc_emission_seconds_total"), "60"},
        {key("flc_exchanges_total"), "100"},
        {key("flc_timeouts_total"), "2"},
        {key("flc_last_exchange_timestamp_seconds"), "1700000000.5"},
        {"flc_monitor_lasers", "1"},
    };
    for (const auto& [k, v] : expected) {
        const auto it = p.samples.find(k);
        ASSERT_NE(it, p.samples.end()) << k;
        EXPECT_EQ(it->second, v) << k;
    }
    // An unknown reading has no sample rather than a made-up value.
    EXPECT_EQ(p.samples.count(key("flc_temperature_celsius", "sensor=\"bdo\"")), 0U);
    EXPECT_EQ(p.samples.count(key("flc_humidity_ratio", "sensor=\"osm\"")), 0U);
    // 16 alarms and 11 warnings, each once.
    std::size_t alarms = 0;
    std::size_t warnings = 0;
    // Counts by prefix. parse has already flagged any key that came twice, so each counted label
    // is a distinct alarm or warning.
    for (const auto& [k, v] : p.samples) {
        alarms += k.rfind("flc_alarm_active{", 0) == 0 ? 1 : 0;
        warnings += k.rfind("flc_warning_active{", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(alarms, 16U);
    EXPECT_EQ(warnings, 11U);
    EXPECT_EQ(p.types.at("flc_exchanges_total"), "counter");
    EXPECT_EQ(p.types.at("flc_powered_seconds_total"), "counter");
    EXPECT_EQ(p.types.at("flc_temperature_celsius"), "gauge");
    // A family ends in _total exactly when it is declared a counter. This is checked in both
    // directions.
    for (const auto& [family, type] : p.types) {
        EXPECT_EQ(family.ends_with("_total"), type == "counter") << family;
    }
}

TEST(Prometheus, ALaserThatDoesNotAnswerShowsOnlyItsLinkFacts) {
    LaserReadings down = answering("a");
    down.up = false;
    // Up and the timeout count come from the link, so they remain when the laser is silent. State,
    // flags and temperatures, which only an answer gives, disappear.
    const Parsed p = parse(flc::monitor::renderPrometheus({&down, 1}, {}));
    EXPECT_EQ(p.samples.at(key("flc_laser_up")), "0");
    EXPECT_EQ(p.samples.at(key("flc_timeouts_total")), "2");
    for (const auto& [k, v] : p.samples) {
        EXPECT_EQ(k.find("temperature"), std::string::npos) << k;
        EXPECT_EQ(k.find("_active"), std::string::npos) << k;
        EXPECT_EQ(k.find("flc_laser_state"), std::string::npos) << k;
    }
}

TEST(Prometheus, OnTimeCountersOnlyOnceTheLaserClockIsRead) {
    // After a reconnection the clock is read later than the status: until then the counters
    // would be zero, and Prometheus would take the drop for a counter reset.
    LaserReadings r = answering("a");
    r.clockKnown = false;
    const Parsed p = parse(flc::monitor::renderPrometheus({&r, 1}, {}));
    EXPECT_EQ(p.samples.count(key("flc_powered_seconds_total")), 0U);
    EXPECT_EQ(p.samples.count(key("flc_emission_seconds_total")), 0U);
    EXPECT_EQ(p.samples.at(key("flc_laser_state")), "1") << "the other readings stay";
}

TEST(Prometheus, LabelValuesFromTheLaserAreEscaped) {
    LaserReadings r = answering("a");
    r.model = "Q7 \"x\"\\\ny";
    const std::string text = flc::monitor::renderPrometheus({&r, 1}, {});
    EXPECT_NE(text.find(R"(model="Q7 \"x\"\\\ny")"), std::string::npos);
    // An unescaped newline would leave a fragment line whose name before '{' differs from the
    // family, which parse reports.
    parse(text); // still one sample per line
}

TEST(Prometheus, SeveralLasersShareEachFamily) {
    // Three lasers in one render: each family's TYPE still appears once, which parse enforces, and
    // there is one up sample per laser.
    const std::vector<LaserReadings> lasers{answering("a"), answering("b"), answering("c")};
    const Parsed p = parse(flc::monitor::renderPrometheus(lasers, {}));
    std::set<std::string> up;
    for (const auto& [k, v] : p.samples) {
        if (k.rfind("flc_laser_up{", 0) == 0) {
            up.insert(k);
        }
    }
    EXPECT_EQ(up.size(), 3U);
    EXPECT_EQ(p.samples.at("flc_monitor_lasers"), "3");
}

TEST(Json, StateOfAnAnsweringLaser) {
    LaserReadings r = answering("a");
    r.flags[8] = true;
    r.flags[26] = true;
    // State 1 becomes "idle" and only set flags are listed by name. NaN sensors become null, and
    // percentages stay in percent here rather than as ratios.
    EXPECT_EQ(flc::monitor::stateJson(r),
              R"({"laser":"a","online":true,"serial":"240123","model":"Q7050W 240123",)"
              R"("firmware":66,"state":"idle","state_code":1,"alarms":["psu_failure"],)"
              R"("warnings":["humidity"],"power_setpoint_percent":42.5,)"
              R"("power_output_percent":0,"rated_watts":500,"temperature_celsius":{"esm":31.5,)"
              R"("psu":30,"ambient":25,"optical_module":28.25,"back_reflection":27,"bdo":null,)"
              R"("water":20.1},"humidity_percent":{"esm":45.5,"osm":null},)"
              R"("dew_point_celsius":{"esm":12.5,"osm":null},"access_level":0,)"
              R"("client_connected":false})");
}

TEST(Json, StateNamesByCode) {
    // Codes 0 to 4 have their own names. Any other code, above or below that range, maps to
    // "alarm".
    const std::vector<std::pair<int, std::string_view>> rows{
        {0, "emitting"},  {1, "idle"},  {2, "safety_delay"}, {3, "key_off"},
        {4, "cycle_key"}, {5, "alarm"}, {15, "alarm"},       {-1, "alarm"}};
    for (const auto& [code, name] : rows) {
        EXPECT_EQ(flc::monitor::stateName(code), name) << code;
    }
}

TEST(Readings, ALinkThatNeverAnsweredGivesNoReadings) {
    flc::monitor::LaserConfig config;
    config.name = "a";
    config.address = "10.0.0.1";
    // A link that was never run, so it has never had a reply from the laser.
    const flc::monitor::LaserLink link(config, 1000, [](std::string_view) {});
    const LaserReadings r = flc::monitor::readingsOf(link);
    EXPECT_EQ(r.name, "a");
    EXPECT_FALSE(r.up);
    EXPECT_FALSE(r.known);
    EXPECT_FALSE(r.clockKnown);
    // Unknown numbers are NaN rather than zero, so the Prometheus output can leave their samples
    // out.
    EXPECT_TRUE(std::isnan(r.ratedWatts));
    EXPECT_EQ(flc::monitor::stateJson(r), R"({"laser":"a","online":false})");
}

TEST(Json, AnOfflineLaserSaysOnlySo) {
    LaserReadings r = answering("a");
    r.up = false;
    EXPECT_EQ(flc::monitor::stateJson(r), R"({"laser":"a","online":false})");
}

TEST(Json, Event) {
    const LaserReadings r = answering("a");
    // flagNames()[8] is the flag that flags[8] sets in the tests above. Its kind comes out as
    // alarm, and the time keeps its fraction.
    EXPECT_EQ(flc::monitor::eventJson(r, flc::monitor::flagNames()[8], true, 1700000000.25),
              R"({"laser":"a","serial":"240123","kind":"alarm","name":"psu_failure",)"
              R"("active":true,"time":1700000000.25})");
}

} // namespace
