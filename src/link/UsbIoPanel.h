/*
 * Declares the window panel for the USB I/O box. Two static tables map each output toggle and each
 * input lamp to a window control name, a caption, and one bit in either the first or the second
 * byte (`groupB`). The window's events arrive as the click, move and edit handlers. `outputs()`
 * returns the box's `BoxOutputs`, and `showInputs` takes two input bytes and the actual power
 * reading. The panel holds references, not copies, to its own window state, the comms window state
 * and the settings block, so all three must outlive it.
 */
#pragma once

#include "link/UsbBox.h"
#include "state/SettingsBlock.h"
#include "state/WindowState.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace flc::link {

/// The USB I/O box window: output toggles, input lamps, required and actual power, and the
/// pulse generator whose period, width and count are checked here before the box gets them.
class UsbIoPanel {
public:
    // One output toggle: the control name that `outputClicked` receives, its caption, and the
    // single bit it drives in the first byte (`groupB` false) or the second byte (`groupB` true).
    struct OutputButton {
        const char* name;
        const char* caption;
        bool groupB;
        std::uint8_t bit;
    };
    // The first byte uses all eight bits, 0x01 to 0x80, with one button each. The second byte uses
    // only 0x01 to 0x04. No (group, bit) pair repeats, so each button drives a separate bit.
    static constexpr OutputButton kOutputs[] = {
        {"UsbModulationSpeedButton", "Modulation", false, 0x01},
        {"UsbReset1SpeedButton", "Alarm Reset 1", false, 0x02},
        {"UsbTargetLaserSpeedButton", "Target Laser", false, 0x04},
        {"UsbOpenLoopSpeedButton", "Open Loop", false, 0x08},
        {"UsbUseInterfaceSpeedButton", "Use Interface", false, 0x10},
        {"UsbModDisableSpeedButton", "Mod Disable", false, 0x20},
        {"UsbReset2SpeedButton", "Alarm Reset 2", false, 0x40},
        {"UsbPolsePowerSpeedButton", "Pulse Power", false, 0x80},
        {"UseHspSpeedButton", "HSP", true, 0x01},
        {"MainsOnSpeedButton", "Mains On", true, 0x02},
        {"UsbKeySwitchSpeedButton", "Key Switch", true, 0x04},
    };
    // One input lamp, with the same layout as `OutputButton`: a control name, a caption, and the
    // bit in the first or second input byte that it shows.
    struct Lamp {
        const char* name;
        const char* caption;
        bool groupB;
        std::uint8_t bit;
    };
    // The first group's lamps cover all eight bits. The second group's lamps use only the low four
    // bits, 0x01 to 0x08.
    static constexpr Lamp kLamps[] = {
        {"UsbWarningShape", "Warning", false, 0x01},
        {"UsbStatus4Shape", "Status 4", false, 0x02},
        {"UsbStatus3Shape", "Status 3", false, 0x04},
        {"UsbStatus2Shape", "Status 2", false, 0x08},
        {"UsbStatus1Shape", "Status 1", false, 0x10},
        {"UsbTargetLaserShape", "Target Laser", false, 0x20},
        {"UsbAlarmShape", "Alarm", false, 0x40},
        {"UsbEmissionShape", "Emission", false, 0x80},
        {"UsbEnabledShape", "Enabled", true, 0x01},
        {"UsbTriggerShape", "Trigger", true, 0x02},
        {"UsbPilzShape", "Pilz", true, 0x04},
        {"UsbSpareShape", "Spare", true, 0x08},
    };
    static constexpr std::uint32_t kMaxPulse = 16777216;

    // Only references are stored. The panel does not own the window, the comms window or the
    // settings block.
    UsbIoPanel(state::WindowState& window, state::WindowState& comms,
               state::SettingsBlock& settings);

    /// Window creation: position from the settings.
    void create();
    void formShow();
    /// Close box: raises the comms window's "USB IO" button and keeps the position.
    void formClose();

    [[nodiscard]] link::BoxOutputs outputs() const;
    void showInputs(std::uint8_t bitsA, std::uint8_t bitsB, std::uint16_t actualPower);

    void outputClicked(std::string_view button, bool down);
    void requiredPowerMoved(int position);
    void editText(std::string_view edit, std::string text);
    void updateClicked();
    void enableClicked(bool down);
    void startClicked(bool down);
    void stopClicked(bool down);
    void triggerClicked();
    void applyControlRules();

private:
    void setBits(std::uint8_t set, std::uint8_t clear);

    state::WindowState& w_;
    // The comms window, separate from `w_`, whose "USB IO" button `formClose` raises.
    state::WindowState& comms_;
    state::SettingsBlock& settings_;
};

} // namespace flc::link
