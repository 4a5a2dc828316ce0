#pragma once

#include "laser/LaserStatus.h"
#include "link/PollCycle.h"
#include "state/SettingsBlock.h"
#include "state/Windows.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace flc::laser {

/// Decodes the status response, the mode byte and the option response into LaserStatus and
/// shows them: state banner, pilot indicator, source and feedback texts, the enabling of the
/// operator controls and the system information indicators.
class StatusDecoder {
public:
    StatusDecoder(state::Windows& windows, state::SettingsBlock& settings, LaserStatus& status,
                  link::PollInputs& inputs, const int& accessLevel);

    /// GetStatus: status byte, control byte. A shorter payload changes nothing.
    void decodeStatus(std::span<const std::uint8_t> payload);
    /// Payload byte 1 of the SetControlModes and GetPower responses.
    void decodeModeByte(std::uint8_t mode);
    /// GetOptions: result, option byte, Ethernet option byte.
    void decodeOptions(std::span<const std::uint8_t> payload);

private:
    void applyToggleRule(bool programControlAllowed);
    void paintDigitalIndicators();
    [[nodiscard]] std::string message(int index) const;

    state::Windows& windows_;
    state::SettingsBlock& settings_;
    LaserStatus& status_;
    link::PollInputs& inputs_;
    const int& accessLevel_;
    std::array<state::ControlState*, 19> lamps_{};
};

} // namespace flc::laser
