#pragma once

#include "app/AppContext.h"

#include <string>
#include <string_view>
#include <vector>

namespace flc::cli {

/// The laser's condition as the status job prints it, taken from the decoded state.
struct StatusReport {
    int stateCode = 0;
    std::string state; ///< the banner text: "IDLE", "ALARM", "NO COMMS" ...
    bool keySwitch = false;
    bool emission = false;
    bool pilotLaser = false;
    bool plcControl = false;
    bool externalSetpoint = false;
    std::string accessLevel;
    double setpointPercent = 0;
    double setpointWatts = 0;
    double outputPercent = 0;
    double outputWatts = 0;
    std::vector<std::string> alarms;
    std::vector<std::string> warnings;
    struct Temperature {
        std::string sensor;
        std::string text; ///< as the system information window shows it: "35.0°C", "OR"
        double celsius;   ///< NaN when out of range or unknown
    };
    /// The sensors the laser has reported.
    std::vector<Temperature> temperatures;
    std::string model;
    std::string serialNumber;
    std::string productNumber;
    unsigned firmware = 0;
    unsigned adFirmware = 0;
    unsigned ratedPowerW = 0;
    bool waterCooled = false;

    [[nodiscard]] static StatusReport from(const app::AppContext& ctx);

    /// Several lines for a person.
    [[nodiscard]] std::string text() const;
    /// One JSON object on one line.
    [[nodiscard]] std::string json() const;
    /// What --watch compares and prints: everything but the drifting temperatures.
    [[nodiscard]] std::string watchLine() const;
    [[nodiscard]] std::string watchJson() const;
};

} // namespace flc::cli
