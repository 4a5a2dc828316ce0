#pragma once

#include "laser/Alarms.h"
#include "laser/ControlModes.h"
#include "laser/LaserStatus.h"
#include "laser/PowerControl.h"
#include "laser/ShowError.h"
#include "laser/StatusDecoder.h"
#include "laser/VersionInfo.h"
#include "link/CommandEngine.h"
#include "link/PollCycle.h"
#include "state/SettingsBlock.h"
#include "state/Windows.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace flc::laser {

/// Laser operation as the operator window sees it: the status, alarm, power, mode and version
/// decoders and every operator action. Decoders and actions write window state only.
class LaserOperation {
public:
    LaserOperation(state::Windows& windows, state::SettingsBlock& settings, link::PollCycle& poll,
                   link::PollInputs& inputs, const int& accessLevel);
    LaserOperation(const LaserOperation&) = delete;
    LaserOperation& operator=(const LaserOperation&) = delete;

    void registerDecoders(link::CommandEngine& engine);

    /// Start-up: presets, set-point edits and the pulse-generator slot.
    void startUp();
    void refreshPowerDisplays() { power.refreshDisplays(); }

    // Operator window.
    /// A key press in SetPowerEdit (Percent) or SetPowerWattsEdit (Watts); Enter (13) sets.
    void setPowerEditKey(PowerUnit unit, int key);
    /// A click on one of the edits; true when the touch-screen keypad should open for it.
    [[nodiscard]] bool setPowerEditClicked(PowerUnit unit);
    /// The edit's text as the operator typed it, or the keypad's result.
    void setPowerEditText(PowerUnit unit, std::string text) {
        power.setEditText(unit, std::move(text));
    }
    PowerEntry setPowerClicked() { return power.setClicked(); }
    void zeroPowerClicked() { power.zeroClicked(); }
    void storePresetClicked(int n) { power.storePreset(n); }
    void recallPresetClicked(int n) { power.recallPreset(n); }
    void toggleSetpointSource() { modes.toggleSetpointSource(); }
    void toggleFeedbackMode() { modes.toggleFeedbackMode(); }
    void toggleControlMode() { modes.toggleControlMode(); }
    void togglePilotLaser() { modes.togglePilotLaser(); }
    void clearAlarmsClicked() { alarms.requestClearAlarms(); }
    void alarmHelpClicked() { alarms.showAlarmHelp(); }
    void alarmHelpCloseClicked() { windows_.alarmHelp.hide(); }

    // Supervisor window.
    void clearFibreAlarmClicked() { alarms.requestClearFibreAlarm(); }
    void maintenanceClicked(int operation, int parameterIndex) {
        modes.requestMaintenance(operation, parameterIndex);
    }
    // Engineering window.
    void setModelClicked() { versionDecoder.setModelClicked(); }
    void copyModelClicked() { versionDecoder.copyModelClicked(); }
    // Engine window (pulse generator).
    void pulseSlotSelected(int slot) { modes.selectPulseSlot(slot); }
    void pulseEditText(PulseEdit edit, std::string text) {
        modes.setPulseEditText(edit, std::move(text));
    }
    void pulseEditsAccepted() { modes.acceptPulseEdits(); }
    void pulseGeneratorClicked(PulseAction action) { modes.pulseGeneratorCommand(action); }

    /// Where errors go; unset, they are written to the error window directly.
    ShowError showError;
    /// After each version answer, for the setting lists that depend on the firmware.
    std::function<void()> versionDecoded;

    LaserStatus status;
    laser::VersionInfo version;
    StatusDecoder statusDecoder;
    Alarms alarms;
    PowerControl power;
    ControlModes modes;
    laser::VersionDecoder versionDecoder;

private:
    void reportError(std::string_view text);

    state::Windows& windows_;
    state::SettingsBlock& settings_;
};

} // namespace flc::laser
