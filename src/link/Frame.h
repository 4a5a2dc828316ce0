#pragma once

#include "link/CommandTable.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace flc::link {

/// 8-bit additive checksum of the given bytes.
[[nodiscard]] std::uint8_t checksum(std::span<const std::uint8_t> bytes);

/// The shared request buffer: command code followed by the payload capacity. Builders write
/// the code and parameters; a frame carries only the first L-1 payload bytes.
struct RequestBuffer {
    std::uint8_t code = 0;
    std::array<std::uint8_t, kRequestPayloadCapacity> payload{};
};

/// A request frame as transmitted: start, L, code, L-1 payload bytes, stop, checksum.
struct RequestFrame {
    std::array<std::uint8_t, kMaxRequestFrame> bytes{};
    std::size_t size = 0;
    [[nodiscard]] std::span<const std::uint8_t> view() const { return {bytes.data(), size}; }
};

[[nodiscard]] RequestFrame buildRequest(const RequestBuffer& request);

/// Builds a frame of explicit length L for an arbitrary code (the far end of the link uses
/// this for responses). The payload is copied up to L-1 bytes and zero-padded.
[[nodiscard]] std::vector<std::uint8_t> buildFrame(std::uint8_t code, std::uint8_t length,
                                                   std::span<const std::uint8_t> payload);

enum class FrameCheck { Incomplete, Valid, NoStartByte, NoStopByte, ChecksumError };

/// Checks a received response against the table length of its code (byte 1 is not read).
[[nodiscard]] FrameCheck checkResponse(std::span<const std::uint8_t> bytes);

} // namespace flc::link
