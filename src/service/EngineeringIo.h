#pragma once

#include "app/Windows.h"
#include "laser/LaserStatus.h"
#include "link/CommandEngine.h"
#include "service/VersionInfo.h"

#include <cstdint>
#include <span>

namespace flc::service {

/// Polled measurements: analogue channels with the shared temperature texts, and the measured
/// pulse width and average power with their minimum/maximum read-outs and the operator
/// window's watts read-out.
class EngineeringIo {
public:
    EngineeringIo(app::Windows& windows, laser::LaserStatus& status, const VersionInfo& version);

    void registerDecoders(link::CommandEngine& engine);
    void decodeAnalogueChannel(std::span<const std::uint8_t> payload);
    void decodeModeData(std::span<const std::uint8_t> payload);
    /// "Clear" of the min/max group: the next answer restarts both.
    void clearMinMax() { pulseRestart_ = powerRestart_ = true; }

    [[nodiscard]] static std::string pulseText(std::uint32_t tenthsOfMicroseconds);

private:
    app::Windows& windows_;
    laser::LaserStatus& status_;
    const VersionInfo& version_;
    bool pulseRestart_ = true;
    bool powerRestart_ = true;
    std::uint32_t pulseMax_ = 0;
    std::uint32_t pulseMin_ = 0;
    std::uint16_t powerMax_ = 0;
    std::uint16_t powerMin_ = 0;
};

} // namespace flc::service
