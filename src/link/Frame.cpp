/*
 * Builds and checks the link's frames: a start byte, the length L, the code, L-1 payload bytes, a
 * stop byte, then an 8-bit sum of all the bytes before it. buildRequest takes L from the command
 * table for the request's code. buildFrame takes an explicit L. checkResponse validates a received
 * frame against the table's response length for the code in byte 2.
 */
#include "link/Frame.h"

#include <algorithm>

namespace flc::link {

std::uint8_t checksum(std::span<const std::uint8_t> bytes) {
    std::uint8_t sum = 0;
    for (const std::uint8_t b : bytes) {
        // The sum wraps modulo 256: 0xFF plus 0x02 gives 0x01.
        sum = static_cast<std::uint8_t>(sum + b);
    }
    return sum;
}

RequestFrame buildRequest(const RequestBuffer& request) {
    RequestFrame frame;
    const std::uint8_t length = requestLength(request.code);
    auto& b = frame.bytes;
    b[0] = kStartByte;
    b[1] = length;
    b[2] = request.code;
    const std::size_t payloadBytes = length > 0 ? std::size_t{length} - 1U : 0U;
    std::copy_n(request.payload.begin(), payloadBytes, b.begin() + 3);
    // With L = 3 the stop byte sits at index 5 and the checksum at index 6, so the frame is 7
    // bytes.
    const std::size_t stopAt = std::size_t{length} + 2U;
    b[stopAt] = kStopByte;
    b[stopAt + 1] = checksum({b.data(), stopAt + 1});
    frame.size = stopAt + 2;
    return frame;
}

std::vector<std::uint8_t> buildFrame(std::uint8_t code, std::uint8_t length,
                                     std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> b(std::size_t{length} + kFrameOverhead, 0);
    b[0] = kStartByte;
    b[1] = length;
    if (length > 0) {
        b[2] = code;
        const std::size_t n = std::min<std::size_t>(payload.size(), std::size_t{length} - 1U);
        std::copy_n(payload.begin(), n, b.begin() + 3);
    }
    const std::size_t stopAt = std::size_t{length} + 2U;
    b[stopAt] = kStopByte;
    b[stopAt + 1] = checksum({b.data(), stopAt + 1});
    return b;
}

FrameCheck checkResponse(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return FrameCheck::Incomplete;
    }
    if (bytes[0] != kStartByte) {
        return FrameCheck::NoStartByte;
    }
    if (bytes.size() < 3) {
        return FrameCheck::Incomplete;
    }
    // The stop byte's position comes from the table length of the code, so a wrong length byte
    // cannot move where it is looked for.
    const std::size_t r = responseLength(bytes[2]);
    if (bytes.size() < r + kFrameOverhead) {
        // Too short for its code's table length: more bytes may still arrive.
        return FrameCheck::Incomplete;
    }
    if (bytes[r + 2] != kStopByte) {
        return FrameCheck::NoStopByte;
    }
    if (checksum(bytes.first(r + 3)) != bytes[r + 3]) {
        return FrameCheck::ChecksumError;
    }
    return FrameCheck::Valid;
}

} // namespace flc::link
