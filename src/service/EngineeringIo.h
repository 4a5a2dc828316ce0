#pragma once

#include "laser/LaserStatus.h"
#include "laser/VersionInfo.h"
#include "link/CommandEngine.h"
#include "state/Windows.h"

#include <array>
#include <cstdint>
#include <span>

namespace flc::service {

/// Measurements of the engineering window: the polled digital I/O with the mirror the system
/// information window paints, the analogue channels with the shared temperature texts, the
/// measured pulse width and average power with their minimum/maximum read-outs and the operator
/// window's watts read-out, and the raw ADC levels read on request.
class EngineeringIo {
public:
    EngineeringIo(state::Windows& windows, laser::LaserStatus& status,
                  const laser::VersionInfo& version);

    void registerDecoders(link::CommandEngine& engine);
    /// Readings show "--" and the indicators grey until their first answer.
    void create();
    void decodeDigitalIo(std::span<const std::uint8_t> payload);
    void decodeAnalogueChannel(std::span<const std::uint8_t> payload);
    void decodeModeData(std::span<const std::uint8_t> payload);
    void decodeFactoryAdc(std::span<const std::uint8_t> payload);
    /// "Clear" of the min/max group: the next answer restarts both.
    void clearMinMax() { pulseRestart_ = powerRestart_ = true; }

    [[nodiscard]] static std::string pulseText(std::uint32_t tenthsOfMicroseconds);
    /// Name of the indicator of one digital I/O bit: input or output byte 0..3, bit 0..7.
    [[nodiscard]] static const std::string& indicatorName(bool output, int byte, int bit);

private:
    /// The indicator's control, found by name once: every poll cycle writes all 64.
    state::ControlState& indicator(bool output, int byte, int bit);

    state::Windows& windows_;
    laser::LaserStatus& status_;
    const laser::VersionInfo& version_;
    std::array<state::ControlState*, 64> indicators_{};
    bool pulseRestart_ = true;
    bool powerRestart_ = true;
    std::uint32_t pulseMax_ = 0;
    std::uint32_t pulseMin_ = 0;
    std::uint16_t powerMax_ = 0;
    std::uint16_t powerMin_ = 0;
};

} // namespace flc::service
