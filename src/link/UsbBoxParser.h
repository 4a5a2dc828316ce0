#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace flc::link {

/// Reassembles the box's 54-byte responses from a byte stream: start byte 0x1B, stop byte
/// 0x0D at 52, additive checksum of bytes 0..52 at 53. After a framing error it resumes at the
/// next start byte already received, so one stray byte costs no more than itself.
class UsbBoxParser {
public:
    static constexpr std::size_t kFrameSize = 54;
    static constexpr std::uint8_t kStart = 0x1B;
    static constexpr std::uint8_t kStop = 0x0D;

    enum class Result { Incomplete, Valid, NoStartByte, NoStopByte, ChecksumError };

    /// One received byte. On Valid, frame() holds the response until the next push.
    Result push(std::uint8_t byte);
    void reset() { count_ = 0; }

    [[nodiscard]] std::span<const std::uint8_t, kFrameSize> frame() const { return frame_; }
    [[nodiscard]] std::size_t pending() const { return count_; }

private:
    void resync();

    std::array<std::uint8_t, kFrameSize> buffer_{};
    std::array<std::uint8_t, kFrameSize> frame_{};
    std::size_t count_ = 0;
};

} // namespace flc::link
