#pragma once

#include <cstdint>
#include <vector>

namespace q7sim {

/// The two performance options: the PSE bias level and the XPR (high-speed pulse) mode.
class PerformanceModes {
public:
    static constexpr std::uint16_t kMaxBias = 200; ///< 0.1 % units
    /// Automatic adjustment (action 2) keeps the laser busy this long before it answers.
    static constexpr std::int64_t kAdjustMs = 3000;

    /// PseBias answer: result, then the bias held. Action 0 sets, 1 reads, 2 adjusts to the
    /// held set-point (0.1 %).
    [[nodiscard]] std::vector<std::uint8_t> pseBias(std::uint8_t action, std::uint16_t bias,
                                                    bool pseFitted, std::uint16_t setpoint);
    /// SetHspMode answer; the PLC port owns the mode while it controls the laser.
    [[nodiscard]] std::vector<std::uint8_t> setXpr(std::uint8_t enable, bool plcControl,
                                                   bool xprFitted);

    [[nodiscard]] std::uint16_t bias() const { return bias_; }
    [[nodiscard]] bool xpr() const { return xpr_; }
    /// A watchdog reset starts the laser without XPR; the bias is kept in its memory.
    void reset() { xpr_ = false; }

private:
    std::uint16_t bias_ = 50;
    bool xpr_ = false;
};

} // namespace q7sim
