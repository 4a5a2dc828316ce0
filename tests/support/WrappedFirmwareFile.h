#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace flc::test {

/// A wrapped firmware file around `payload`: "VRK" (or another third letter), laser type 2,
/// 16 free bytes, the payload's length, the payload and the sum of all of it with each byte
/// taken as signed, all little-endian.
inline std::vector<std::uint8_t> wrappedFirmware(const std::vector<std::uint8_t>& payload,
                                                 char third = 'K') {
    std::vector<std::uint8_t> bytes = {'V', 'R', static_cast<std::uint8_t>(third), 2};
    bytes.resize(20, 0);
    const auto n = static_cast<std::uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    }
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    std::int32_t sum = 0;
    for (const std::uint8_t b : bytes) {
        sum += static_cast<std::int8_t>(b);
    }
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(sum) >> (8 * i)));
    }
    return bytes;
}

inline void writeWrappedFirmware(const std::filesystem::path& path,
                                 const std::vector<std::uint8_t>& payload, char third = 'K') {
    const std::vector<std::uint8_t> bytes = wrappedFirmware(payload, third);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

} // namespace flc::test
