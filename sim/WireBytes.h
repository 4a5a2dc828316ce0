/*
 * Reads and writes fixed-width unsigned integers at byte offsets in payloads, little-endian except
 * for put32BigEndian. Each wider function builds on the narrower one. None checks bounds, so the
 * buffer must already hold at least at plus the width. Example: put32(b, 0, 0x01020304) stores 04
 * 03 02 01, while put32BigEndian stores 01 02 03 04.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace q7sim::wire {

// Payload fields: little-endian unless named otherwise.

inline void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    // Only the low 16 bits of v are stored.
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put24(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v);
    b[at + 2] = static_cast<std::uint8_t>(v >> 16);
}
inline void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    put24(b, at, v);
    b[at + 3] = static_cast<std::uint8_t>(v >> 24);
}
inline void put32BigEndian(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 24);
    b[at + 1] = static_cast<std::uint8_t>(v >> 16);
    b[at + 2] = static_cast<std::uint8_t>(v >> 8);
    b[at + 3] = static_cast<std::uint8_t>(v);
}
inline std::uint16_t get16(std::span<const std::uint8_t> p, std::size_t at) {
    return static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8));
}
inline std::uint32_t get24(std::span<const std::uint8_t> p, std::size_t at) {
    return static_cast<std::uint32_t>(p[at]) | (static_cast<std::uint32_t>(p[at + 1]) << 8) |
           (static_cast<std::uint32_t>(p[at + 2]) << 16);
}
inline std::uint32_t get32(std::span<const std::uint8_t> p, std::size_t at) {
    // The uint32 cast makes the shift by 24 unsigned, so a top byte of 0x80 or more gives the
    // intended value rather than touching the sign bit of an int.
    return get24(p, at) | (static_cast<std::uint32_t>(p[at + 3]) << 24);
}

} // namespace q7sim::wire
