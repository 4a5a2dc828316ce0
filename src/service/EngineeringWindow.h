#pragma once

#include "laser/LaserOperation.h"
#include "link/CommandEngine.h"
#include "link/PollCycle.h"
#include "service/EngineeringIo.h"
#include "service/I2cAccess.h"
#include "service/ServiceHooks.h"
#include "state/SettingsBlock.h"
#include "state/Windows.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace flc::service {

/// The engineering window's actions: I2C access, the raw ADC levels and min/max read-outs, the
/// model row, the windows it opens, and the settings rows, whose work belongs to the
/// settings subsystem and reaches it through the hooks.
class EngineeringWindow {
public:
    /// Alarms the laser can be told to raise for a test (setting 19); the position is the value.
    static constexpr std::array<std::string_view, 23> kTestAlarms{
        "Clear all",    "Supply volts", "BDO Short",    "BDO Open",     "BDO Thermal",
        "Snap Sw 1",    "Snap Sw 2",    "Thermistor 1", "Thermistor 2", "Thermistor 3",
        "Thermistor 4", "Thermistor 5", "Thermistor 6", "Thermistor 7", "Thermistor 8",
        "Memory",       "Fibre Fail",   "Ground Fault", "Internal",     "Clear Warn",
        "Set Cal Fail", "Set Cal Req",  "Humidity"};
    /// What the model edit holds until a model is typed or copied.
    static constexpr std::string_view kModelPlaceholder =
        "12345678901234567890123456789012345678901234567890";

    EngineeringWindow(state::Windows& windows, state::SettingsBlock& settings,
                      link::PollCycle& poll, laser::LaserOperation& laser, EngineeringIo& io,
                      const ServiceHooks& hooks);

    void registerDecoders(link::CommandEngine& engine);
    /// Caption, lists and first texts, when the window is created.
    void create();
    /// The initialisation pass: the remembered I2C devices, alarm and setting list items; the
    /// setting lists' choices are applied through the hooks.
    void startUp();

    /// Text typed into one of the window's edits.
    void editText(std::string_view control, std::string text);

    void getAdcLevelsClicked();
    void clearMinMaxClicked() { io_.clearMinMax(); }
    void setModelClicked() { laser_.setModelClicked(); }
    void copyModelClicked() { laser_.copyModelClicked(); }
    void settingsClicked();
    void setMacAddressClicked();
    void closeClicked();

    void getSettingClicked();
    void setSettingClicked();
    void getListChanged(int position);
    void setListChanged(int position);
    void alarmListChanged(int position);

    I2cAccess i2c;

private:
    state::Windows& windows_;
    state::SettingsBlock& settings_;
    link::PollCycle& poll_;
    laser::LaserOperation& laser_;
    EngineeringIo& io_;
    const ServiceHooks& hooks_;
};

} // namespace flc::service
