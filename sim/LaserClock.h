#pragma once

#include <cstdint>
#include <vector>

namespace q7sim {

/// The laser's two running hour counters: powered on, and emitting.
class LaserClock {
public:
    /// Time passes; emission time counts only while emitting.
    void advance(std::int64_t dtMs, bool emitting);

    [[nodiscard]] std::uint32_t onSeconds() const;
    [[nodiscard]] std::uint32_t emitSeconds() const;
    /// Presetting a counter (settings 15 and 16) restarts it at a whole second.
    void setOnSeconds(std::int32_t seconds);
    void setEmitSeconds(std::int32_t seconds);

    /// GetClock answer: both counters in seconds, big-endian.
    [[nodiscard]] std::vector<std::uint8_t> answer() const;

private:
    std::int64_t onMs_ = 1234567LL * 1000; ///< factory burn-in and field hours
    std::int64_t emitMs_ = 456789LL * 1000;
};

} // namespace q7sim
