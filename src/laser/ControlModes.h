#pragma once

#include "laser/LaserStatus.h"
#include "laser/ShowError.h"
#include "laser/StatusDecoder.h"
#include "link/PollCycle.h"
#include "state/SettingsBlock.h"
#include "state/Windows.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace flc::laser {

enum class PulseAction : std::uint8_t { Off = 0, On = 1, Read = 2 };
enum class PulseEdit { Width, Period, Count };

/// The three operating choices (set-point source, feedback, modulation regime), the pilot
/// laser, the supervisor's maintenance command and the internal pulse generator.
class ControlModes {
public:
    static constexpr int kPulseSlots = 10;
    static constexpr std::int32_t kMax24 = 16777215;
    static constexpr std::int32_t kMinPulseWidth = 20;   ///< 100 ns units
    static constexpr std::int32_t kMinPulsePeriod = 100; ///< 100 ns units

    ControlModes(state::Windows& windows, state::SettingsBlock& settings, LaserStatus& status,
                 link::PollCycle& poll, StatusDecoder& statusDecoder, ShowError showError);

    /// Each flips one persisted mode flag and asks the laser for the modes as they now stand.
    void toggleSetpointSource();
    void toggleFeedbackMode();
    void toggleControlMode();
    /// The SetControlModes request byte built from the three persisted flags.
    [[nodiscard]] std::uint8_t requestedModeByte() const;

    /// Asks for the opposite of the pilot state last reported.
    void togglePilotLaser();

    /// Supervisor "Go": the operation's and the parameter's positions in their lists.
    void requestMaintenance(int operation, int parameterIndex);
    [[nodiscard]] static std::string maintenanceText(int operation, int value, int language);

    // Pulse generator, on the hidden engine window.
    void showPulseSlot();
    /// Slot list selection; positions outside 0..9 are ignored.
    void selectPulseSlot(int slot);
    void setPulseEditText(PulseEdit edit, std::string text);
    /// Reads the three edits into the selected slot, limited to what the laser accepts.
    void acceptPulseEdits();
    void pulseGeneratorCommand(PulseAction action);
    [[nodiscard]] int pulseSlot() const;

    void decodeSetControlModes(std::span<const std::uint8_t> payload);
    void decodeTogglePilotLaser(std::span<const std::uint8_t> payload);
    /// Shown in the supervisor window.
    void decodeMaintenance(std::span<const std::uint8_t> payload);
    void decodePulseGenerator(std::span<const std::uint8_t> payload);

private:
    void toggleFlag(std::size_t offset);
    [[nodiscard]] std::string message(int index) const;

    state::Windows& windows_;
    state::SettingsBlock& settings_;
    LaserStatus& status_;
    link::PollCycle& poll_;
    StatusDecoder& statusDecoder_;
    ShowError showError_;
};

} // namespace flc::laser
