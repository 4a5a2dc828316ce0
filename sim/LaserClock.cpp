/*
 * Keeps both counters in milliseconds so sub-second steps accumulate; readings truncate to whole
 * seconds, so 1999 ms reads as 1 s.
 */
#include "LaserClock.h"

#include "WireBytes.h"

namespace q7sim {

void LaserClock::advance(std::int64_t dtMs, bool emitting) {
    onMs_ += dtMs;
    if (emitting) {
        emitMs_ += dtMs;
    }
}

std::uint32_t LaserClock::onSeconds() const {
    return static_cast<std::uint32_t>(onMs_ / 1000);
}

std::uint32_t LaserClock::emitSeconds() const {
    return static_cast<std::uint32_t>(emitMs_ / 1000);
}

void LaserClock::setOnSeconds(std::int32_t seconds) {
    // Widened before multiplying, since seconds times 1000 overflows 32 bits above about 2147483
    // s.
    onMs_ = static_cast<std::int64_t>(seconds) * 1000;
}

void LaserClock::setEmitSeconds(std::int32_t seconds) {
    emitMs_ = static_cast<std::int64_t>(seconds) * 1000;
}

std::vector<std::uint8_t> LaserClock::answer() const {
    std::vector<std::uint8_t> b(8, 0);
    wire::put32BigEndian(b, 0, onSeconds());
    wire::put32BigEndian(b, 4, emitSeconds());
    return b;
}

} // namespace q7sim
