/*
 * Owns the status, alarm, power, control-mode and version parts and wires them to the shared
 * windows, settings block and poll cycle. Every part reports errors through reportError.
 * registerDecoders routes each command's reply to the part that decodes it. startUp and the
 * power-edit handlers forward operator input to the power and pulse-generator parts.
 */
#include "laser/LaserOperation.h"

namespace flc::laser {

namespace {
constexpr int kEnterKey = 13;
}

LaserOperation::LaserOperation(state::Windows& windows, state::SettingsBlock& settings,
                               link::PollCycle& poll, link::PollInputs& inputs,
                               const int& accessLevel)
    : statusDecoder(windows, settings, status, inputs, accessLevel),
      alarms(windows, settings, status, poll, inputs,
             [this](std::string_view t) { reportError(t); }),
      power(windows, settings, status, poll, statusDecoder, version.ratedPower,
            [this](std::string_view t) { reportError(t); }),
      modes(windows, settings, status, poll, statusDecoder,
            [this](std::string_view t) { reportError(t); }),
      versionDecoder(windows, settings, version, inputs, poll), windows_(windows),
      settings_(settings) {}

// An installed showError hook takes over entirely. Otherwise the error window is centred on the
// main window: a main window with left 100 and width 800, and an error window 300 wide, gives left
// 100 + 400 - 150 = 350.
void LaserOperation::reportError(std::string_view text) {
    if (showError) {
        showError(text);
        return;
    }
    auto& error = windows_.error;
    const auto& main = windows_.q7Main;
    error.left = main.left + main.width / 2 - error.width / 2;
    error.top = main.top + main.height / 2 - error.height / 2;
    error["ErrorText"].text = std::string(text);
    error.show();
}

// The GetVersion reply runs three steps in order: it decodes the version, refreshes the power
// displays, then calls the optional versionDecoded hook.
void LaserOperation::registerDecoders(link::CommandEngine& engine) {
    using link::Command;
    engine.setDecoder(Command::GetStatus, [this](auto p) { statusDecoder.decodeStatus(p); });
    engine.setDecoder(Command::GetOptions, [this](auto p) { statusDecoder.decodeOptions(p); });
    engine.setDecoder(Command::GetAlarms, [this](auto p) { alarms.decodeAlarms(p); });
    engine.setDecoder(Command::ClearAlarms, [this](auto p) { alarms.decodeClearAlarms(p); });
    engine.setDecoder(Command::ClearFibreAlarm,
                      [this](auto p) { alarms.decodeClearFibreAlarm(p); });
    engine.setDecoder(Command::Calibrate, [this](auto p) { power.decodeCalibrate(p); });
    engine.setDecoder(Command::SetPower, [this](auto p) { power.decodeSetPower(p); });
    engine.setDecoder(Command::GetPower, [this](auto p) { power.decodeGetPower(p); });
    engine.setDecoder(Command::SetControlModes, [this](auto p) { modes.decodeSetControlModes(p); });
    engine.setDecoder(Command::Maintenance, [this](auto p) { modes.decodeMaintenance(p); });
    engine.setDecoder(Command::PulseGenerator, [this](auto p) { modes.decodePulseGenerator(p); });
    engine.setDecoder(Command::TogglePilotLaser,
                      [this](auto p) { modes.decodeTogglePilotLaser(p); });
    engine.setDecoder(Command::GetVersion, [this](auto p) {
        versionDecoder.decodeVersion(p);
        // The watts edit follows a newly known rated power.
        power.refreshDisplays();
        if (versionDecoded) {
            versionDecoded();
        }
    });
    engine.setDecoder(Command::SetModel, [this](auto p) { versionDecoder.decodeSetModel(p); });
}

// Fills the power displays and the pulse-generator fields from the stored settings.
void LaserOperation::startUp() {
    power.refreshDisplays();
    modes.showPulseSlot();
}

// Every key selects the unit; only Enter (13) also performs the set.
void LaserOperation::setPowerEditKey(PowerUnit unit, int key) {
    power.selectUnit(unit);
    if (key == kEnterKey) {
        power.setClicked();
    }
}

// After selecting the unit, returns whether the stored touch-screen setting is nonzero.
bool LaserOperation::setPowerEditClicked(PowerUnit unit) {
    power.selectUnit(unit);
    return settings_.u8(state::SettingsBlock::TouchScreenMode) != 0;
}

} // namespace flc::laser
