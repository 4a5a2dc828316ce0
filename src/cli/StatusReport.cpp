/*
 * Builds a snapshot of the laser's condition from the application context and renders it as text
 * for a person, as one JSON object, or as the shorter watch line and watch JSON. from() copies the
 * status flags, scales the power readbacks into percent and watts, and drops the placeholder entry
 * from the alarm and warning lists. It collects only the temperature sensors whose text is not
 * empty. The render methods only read the struct, so one from() call can feed several outputs. The
 * watch forms leave out output power, temperatures, identity and access level.
 */
#include "cli/StatusReport.h"

#include "core/Json.h"
#include "core/Text.h"
#include "state/MessageTable.h"

#include <charconv>
#include <cmath>
#include <tuple>

namespace flc::cli {

using core::jsonString;

namespace {
// Joins the entries with "; " for the text outputs, so {"A","B"} gives "A; B"; an empty list gives
// the word "none".
std::string listText(const std::vector<std::string>& items) {
    if (items.empty()) {
        return "none";
    }
    std::string text;
    for (const auto& item : items) {
        if (!text.empty()) {
            text += "; ";
        }
        text += item;
    }
    return text;
}

// Unlike listText, an empty list gives "[]", so JSON readers see a real empty array and never the
// word "none".
std::string jsonList(const std::vector<std::string>& items) {
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += (i == 0 ? "" : ",") + jsonString(items[i]);
    }
    return text + "]";
}

// Strips only spaces, not tabs, at both ends, so "  X1 " gives "X1"; an empty text or one made
// only of spaces gives an empty string.
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

/// A JSON number, shortest form; null for NaN, which JSON lacks.
std::string jsonNumber(double v) {
    // Infinities fail isfinite too, so they also come out as null.
    if (!std::isfinite(v)) {
        return "null";
    }
    char buffer[32];
    // to_chars with no format argument writes the shortest text that reads back to the same
    // double, so 35.0 prints as "35"; 32 bytes hold that form for any double.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return {buffer, r.ptr};
}

const char* onOff(bool on) {
    return on ? "on" : "off";
}
const char* jsonBool(bool b) {
    return b ? "true" : "false";
}

/// The lists as the core shows them, without the placeholder line of an empty list.
std::vector<std::string> present(const std::vector<std::string>& list, const std::string& none) {
    std::vector<std::string> items;
    for (const auto& item : list) {
        // Whole entries are compared with the looked-up placeholder text, so only an exact match
        // is dropped and every other entry keeps its place and order.
        if (item != none) {
            items.push_back(item);
        }
    }
    return items;
}
} // namespace

StatusReport StatusReport::from(const app::AppContext& ctx) {
    const auto& s = ctx.laser.status;
    const auto& v = ctx.laser.version;
    StatusReport r;
    r.stateCode = s.laserState;
    const state::ControlState* banner = ctx.windows.q7Main.find("GetStatusPanel");
    r.state = banner != nullptr ? banner->text : std::string("???");
    r.keySwitch = s.keySwitchClosed;
    r.emission = s.emissionOutput;
    r.pilotLaser = s.pilotLaserOn;
    r.plcControl = s.plcPortControl;
    r.externalSetpoint = s.externalSetpoint;
    // The access level names are consecutive messages starting at Operator, so access level 2
    // reads the message two places after Operator.
    r.accessLevel = state::lookupMessage(state::msg::Operator + ctx.accessLevel, ctx.settings);
    // Readbacks are in tenths of a percent: a readback of 455 gives 45.5 %, and at a rated power
    // of 200 W that is 45.5 / 100 * 200 = 91.0 W.
    r.setpointPercent = s.setPowerReadback / 10.0;
    r.setpointWatts = r.setpointPercent / 100.0 * v.ratedPower;
    r.outputPercent = s.measuredAveragePower / 10.0;
    r.outputWatts = r.outputPercent / 100.0 * v.ratedPower;
    // This is looked up once with the context's settings and then used to filter both lists.
    const std::string none = state::lookupMessage(state::msg::NonePresent, ctx.settings);
    r.alarms = present(ctx.laser.alarms.alarmList(), none);
    r.warnings = present(ctx.laser.alarms.warningList(), none);
    using service::TrendSeries;
    // Each entry pairs a JSON key, the status text and the trend series that holds the number, and
    // this order is the order of both the printed lines and the JSON keys.
    const std::tuple<const char*, const std::string*, TrendSeries> sensors[] = {
        {"psu", &s.psuTemperatureText, TrendSeries::PsuTemperature},
        {"esm", &s.esmTemperatureText, TrendSeries::EsmTemperature},
        {"optical_module", &s.opticalModuleTemperatureText, TrendSeries::OsmTemperature},
        {"back_reflection", &s.backReflectionTemperatureText,
         TrendSeries::BackReflectionTemperature},
        {"ambient", &s.ambientTemperatureText, TrendSeries::AmbientTemperature},
        {"bdo", &s.bdoTemperatureText, TrendSeries::BdoTemperature},
        {"water", &s.waterTemperatureText, TrendSeries::WaterTemperature}};
    for (const auto& [name, text, series] : sensors) {
        // A sensor with an empty text is left out of both outputs, so the JSON temperatures object
        // has keys only for sensors that have a text.
        if (!text->empty()) {
            // The number as the monitor gives it; the trends forget it when the link is lost.
            r.temperatures.push_back({name, *text, ctx.trends.latest(series)});
        }
    }
    // The identity strings are trimmed of padding spaces; firmware and rated power are numbers and
    // are copied as they are.
    r.model = trimmed(v.modelString);
    r.serialNumber = trimmed(v.serialNumber);
    r.productNumber = trimmed(v.productNumber);
    r.firmware = v.firmwareVersion;
    r.adFirmware = v.adFirmwareVersion;
    r.ratedPowerW = v.ratedPower;
    r.waterCooled = v.waterCooled;
    return r;
}

// Powers print to one decimal with "%%" giving a literal percent sign, so 45.5 % at 91 W reads
// "45.5 % (91.0 W)".
std::string StatusReport::text() const {
    std::string t;
    t += core::format("State:        %s\n", state.c_str());
    t += core::format("Key switch:   %s\n", onOff(keySwitch));
    t += core::format("Emission:     %s\n", onOff(emission));
    t += core::format("Pilot laser:  %s\n", onOff(pilotLaser));
    t += core::format("Control:      %s\n", plcControl ? "PLC port" : "this program");
    t += core::format("Set-point:    %.1f %% (%.1f W)%s\n", setpointPercent, setpointWatts,
                      externalSetpoint ? ", from the PLC port" : "");
    t += core::format("Output power: %.1f %% (%.1f W)\n", outputPercent, outputWatts);
    t += core::format("Alarms:       %s\n", listText(alarms).c_str());
    t += core::format("Warnings:     %s\n", listText(warnings).c_str());
    // The sensor name is padded to 16 columns so that the readings line up.
    for (const auto& temperature : temperatures) {
        t += core::format("Temperature:  %-16s %s\n", temperature.sensor.c_str(),
                          temperature.text.c_str());
    }
    t += core::format("Model:        %s\n", model.c_str());
    t += core::format("Serial:       %s\n", serialNumber.c_str());
    t += core::format("Firmware:     %u (AD %u)\n", firmware, adFirmware);
    t +=
        core::format("Rated power:  %u W, %s-cooled\n", ratedPowerW, waterCooled ? "water" : "air");
    t += core::format("Access level: %s\n", accessLevel.c_str());
    return t;
}

// The temperatures object is built first because its number of keys varies; each value goes
// through jsonNumber, so a NaN reading becomes null, and every string goes through jsonString.
std::string StatusReport::json() const {
    std::string temps = "{";
    for (std::size_t i = 0; i < temperatures.size(); ++i) {
        temps += (i == 0 ? "" : ",") + jsonString(temperatures[i].sensor) + ":" +
                 jsonNumber(temperatures[i].celsius);
    }
    temps += "}";
    return core::format(
        "{\"state\":%s,\"state_code\":%d,\"key_switch\":%s,\"emission\":%s,\"pilot_laser\":%s,"
        "\"plc_control\":%s,\"external_setpoint\":%s,\"setpoint_percent\":%.1f,"
        "\"setpoint_watts\":%.1f,\"output_percent\":%.1f,\"output_watts\":%.1f,\"alarms\":%s,"
        "\"warnings\":%s,\"temperatures\":%s,\"identity\":{\"model\":%s,\"serial\":%s,"
        "\"product\":%s,\"firmware\":%u,\"ad_firmware\":%u,\"rated_power_w\":%u,"
        "\"water_cooled\":%s},\"access_level\":%s}",
        jsonString(state).c_str(), stateCode, jsonBool(keySwitch), jsonBool(emission),
        jsonBool(pilotLaser), jsonBool(plcControl), jsonBool(externalSetpoint), setpointPercent,
        setpointWatts, outputPercent, outputWatts, jsonList(alarms).c_str(),
        jsonList(warnings).c_str(), temps.c_str(), jsonString(model).c_str(),
        jsonString(serialNumber).c_str(), jsonString(productNumber).c_str(), firmware, adFirmware,
        ratedPowerW, jsonBool(waterCooled), jsonString(accessLevel).c_str());
}

// Besides temperatures, this also leaves out output power, the external set-point flag, access
// level and identity, so two lines differ only when one of the fields printed here changes.
std::string StatusReport::watchLine() const {
    return core::format("state=%s key=%s emission=%s pilot=%s plc=%s setpoint=%.1f%% "
                        "alarms=%s warnings=%s",
                        state.c_str(), onOff(keySwitch), onOff(emission), onOff(pilotLaser),
                        onOff(plcControl), setpointPercent, listText(alarms).c_str(),
                        listText(warnings).c_str());
}

// This carries the same fields as watchLine, so the JSON and text forms change on the same fields.
std::string StatusReport::watchJson() const {
    return core::format("{\"state\":%s,\"key_switch\":%s,\"emission\":%s,\"pilot_laser\":%s,"
                        "\"plc_control\":%s,\"setpoint_percent\":%.1f,\"alarms\":%s,"
                        "\"warnings\":%s}",
                        jsonString(state).c_str(), jsonBool(keySwitch), jsonBool(emission),
                        jsonBool(pilotLaser), jsonBool(plcControl), setpointPercent,
                        jsonList(alarms).c_str(), jsonList(warnings).c_str());
}

} // namespace flc::cli
