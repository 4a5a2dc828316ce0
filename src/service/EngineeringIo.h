#pragma once

#include "laser/LaserStatus.h"
#include "laser/VersionInfo.h"
#include "link/CommandEngine.h"
#include "state/Windows.h"

#include <cstdint>
#include <span>

namespace flc::service {

/// Polled measurements: analogue channels with the shared temperature texts, and the measured
/// pulse width and average power with their minimum/maximum read-outs and the operator
/// window's watts read-out.
class EngineeringIo {
public:
    EngineeringIo(state::Windows& windows, laser::LaserStatus& status,
                  const laser::VersionInfo& version);

    void registerDecoders(link::CommandEngine& engine);
    void decodeAnalogueChannel(std::span<const std::uint8_t> payload);
    void decodeModeData(std::span<const std::uint8_t> payload);
    /// "Clear" of the min/max group: the next answer restarts both.
    void clearMinMax() { pulseRestart_ = powerRestart_ = true; }

    [[nodiscard]] static std::string pulseText(std::uint32_t tenthsOfMicroseconds);

private:
    state::Windows& windows_;
    laser::LaserStatus& status_;
    const laser::VersionInfo& version_;
    bool pulseRestart_ = true;
    bool powerRestart_ = true;
    std::uint32_t pulseMax_ = 0;
    std::uint32_t pulseMin_ = 0;
    std::uint16_t powerMax_ = 0;
    std::uint16_t powerMin_ = 0;
};

} // namespace flc::service
