#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace q7sim {

/// A piece of outgoing bytes and the time it is due on the wire.
struct Segment {
    std::int64_t dueMs = 0;
    std::vector<std::uint8_t> bytes;
};

/// What becomes of one response on its way out.
struct Shaped {
    std::vector<Segment> segments; ///< empty when the response was dropped
    bool closeConnection = false;  ///< close instead of answering
};

/// Disturbs outgoing responses on command. Counted faults ("next N") apply to the following
/// responses; the others stay until changed or cleared with clear(). Pure: the caller supplies
/// the time and sends the segments.
class FaultInjector {
public:
    static constexpr std::int64_t kSplitGapMs = 5;
    static constexpr std::uint8_t kStrayByte = 0x55;
    static constexpr std::uint8_t kPadByte = 0x00;

    explicit FaultInjector(std::uint32_t seed = 7) : random_(seed) {}

    /// Applies the faults to one response frame produced at nowMs after workMs of device time.
    [[nodiscard]] Shaped shape(std::vector<std::uint8_t> frame, std::int64_t nowMs,
                               std::int64_t workMs = 0);
    /// Bytes of line noise (any value, start and stop bytes included).
    [[nodiscard]] std::vector<std::uint8_t> garbage(std::size_t count);

    void dropNext(std::uint32_t n) { dropNext_ = n; }
    void dropEvery(std::uint32_t n) { dropEvery_ = n; }
    void delay(std::uint32_t ms) { delayMs_ = ms; }
    void corruptNext(std::uint32_t n) { corruptNext_ = n; }
    void strayNext(std::uint32_t n) { strayNext_ = n; }
    void split(std::uint32_t segments) { split_ = segments; }
    void pad(std::uint32_t bytes) { pad_ = bytes; }
    void closeAfterNextRequest(bool on) { closeNext_ = on; }
    void clear();

    [[nodiscard]] std::uint64_t dropped() const { return dropped_; }
    [[nodiscard]] std::string describe() const;

private:
    std::mt19937 random_;
    std::uint32_t dropNext_ = 0;
    std::uint32_t dropEvery_ = 0;
    std::uint32_t delayMs_ = 0;
    std::uint32_t corruptNext_ = 0;
    std::uint32_t strayNext_ = 0;
    std::uint32_t split_ = 1;
    std::uint32_t pad_ = 0;
    bool closeNext_ = false;
    std::uint64_t seen_ = 0;
    std::uint64_t dropped_ = 0;
};

} // namespace q7sim
