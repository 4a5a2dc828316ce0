/*
 * Handles the engineering window's buttons, edits and list changes. create sets the caption, the
 * alarm list and the first texts, and calls create on the I2C and I/O parts. startUp restores the
 * remembered positions. The setting rows only update their own list selection here and then
 * forward to ServiceHooks; an empty hook leaves the action undone.
 */
#include "service/EngineeringWindow.h"

#include <algorithm>

namespace flc::service {

namespace {
// The edits of the window; other names are not the user's to type into.
constexpr std::string_view kEdits[] = {"I2CGetAddressEdit", "I2CSetAddressEdit", "I2CSetValueEdit",
                                       "SetSettingEdit", "SetModelEdit"};
} // namespace

// i2c is declared before the references, so it is built first, from the constructor's arguments
// rather than from the members.
EngineeringWindow::EngineeringWindow(state::Windows& windows, state::SettingsBlock& settings,
                                     link::PollCycle& poll, laser::LaserOperation& laser,
                                     EngineeringIo& io, const ServiceHooks& hooks)
    : i2c(windows, settings, poll), windows_(windows), settings_(settings), poll_(poll),
      laser_(laser), io_(io), hooks_(hooks) {}

void EngineeringWindow::registerDecoders(link::CommandEngine& engine) {
    i2c.registerDecoders(engine);
}

void EngineeringWindow::create() {
    auto& eng = windows_.engineering;
    eng.caption = "Engineering";
    i2c.create();
    io_.create();
    eng["SetAlarmComboBox"].items.assign(kTestAlarms.begin(), kTestAlarms.end());
    eng["SetAlarmComboBox"].selection = 0;
    // The alarm list shares its place with the value edit and stands in for it only for the
    // "Set Alarm" setting.
    eng["SetAlarmComboBox"].visible = false;
    eng["SetModelEdit"].text = kModelPlaceholder;
}

void EngineeringWindow::startUp() {
    i2c.startUp();
    auto& eng = windows_.engineering;
    // A negative stored position, such as -1 for no choice, comes back as 0, the first setting.
    const auto remembered = [this](std::size_t offset) {
        return std::max(settings_.i32(offset), std::int32_t{0});
    };
    const std::int32_t alarm = settings_.i32(state::SettingsBlock::EngSetAlarmIndex);
    // A stored alarm outside the 23 test alarms falls back to 0, "Clear all".
    eng["SetAlarmComboBox"].selection =
        alarm >= 0 && static_cast<std::size_t>(alarm) < kTestAlarms.size() ? alarm : 0;
    // The settings subsystem shows the value edit, the alarm list or a note for each choice.
    getListChanged(remembered(state::SettingsBlock::EngGetSettingIndex));
    setListChanged(remembered(state::SettingsBlock::EngSetSettingIndex));
}

void EngineeringWindow::editText(std::string_view control, std::string text) {
    // Text for any control not listed in kEdits is dropped.
    if (std::ranges::find(kEdits, control) != std::end(kEdits)) {
        windows_.engineering[control].text = std::move(text);
    }
}

void EngineeringWindow::getAdcLevelsClicked() {
    // The answer arrives through EngineeringIo's factory ADC decoder, which fills the four ADC
    // read-outs.
    poll_.request(link::Command::GetFactoryAdc);
}

void EngineeringWindow::settingsClicked() {
    windows_.settings.show();
}

void EngineeringWindow::setMacAddressClicked() {
    windows_.macAddress.show();
}

void EngineeringWindow::closeClicked() {
    windows_.engineering.hide();
}

void EngineeringWindow::getSettingClicked() {
    if (hooks_.getSettingClicked) {
        hooks_.getSettingClicked();
    }
}

void EngineeringWindow::setSettingClicked() {
    if (hooks_.setSettingClicked) {
        hooks_.setSettingClicked();
    }
}

void EngineeringWindow::getListChanged(int position) {
    windows_.engineering["GetSettingComboBox"].selection = position;
    if (hooks_.getListChanged) {
        hooks_.getListChanged(position);
    }
}

void EngineeringWindow::setListChanged(int position) {
    windows_.engineering["SetSettingComboBox"].selection = position;
    if (hooks_.setListChanged) {
        hooks_.setListChanged(position);
    }
}

void EngineeringWindow::alarmListChanged(int position) {
    windows_.engineering["SetAlarmComboBox"].selection = position;
    if (hooks_.alarmListChanged) {
        hooks_.alarmListChanged(position);
    }
}

} // namespace flc::service
