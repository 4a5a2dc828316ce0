#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace flc::service {

/// The stored limits copied to and from a file: all 100 setting values and the model string.
struct MemoryImage {
    std::array<std::int32_t, 100> values{};
    std::string version;
    friend bool operator==(const MemoryImage&, const MemoryImage&) = default;
};

/// The 456-byte memory settings file: 100 little-endian signed values, a 52-byte zero-terminated
/// version field and the wrapping 32-bit sum of the values. Pure bytes in, bytes out; reading
/// and writing by path keep a failed save from leaving a truncated file behind.
class MemoryFile {
public:
    static constexpr std::size_t kSize = 456;
    static constexpr std::size_t kVersionOffset = 400;
    static constexpr std::size_t kVersionField = 52;
    static constexpr std::size_t kChecksumOffset = 452;
    /// One byte stays for the terminating zero.
    static constexpr std::size_t kMaxVersion = kVersionField - 1;

    enum class Status {
        Ok,
        TooShort,    ///< fewer than 456 bytes: not a memory settings file
        TooLong,     ///< more than 456 bytes: not a memory settings file
        BadChecksum, ///< the stored sum does not match the values
        Foreign,     ///< the sum matches but the version field is not a zero-terminated text
        OpenFailed,
        WriteFailed,
    };

    struct Decoded {
        Status status = Status::Ok;
        MemoryImage image; ///< meaningful only when status is Ok
    };

    [[nodiscard]] static std::uint32_t checksum(std::span<const std::int32_t, 100> values);
    /// A version longer than kMaxVersion characters is cut.
    [[nodiscard]] static std::vector<std::uint8_t> encode(const MemoryImage& image);
    [[nodiscard]] static Decoded decode(std::span<const std::uint8_t> bytes);

    /// Reads at most one byte more than a valid file, so a huge file costs nothing.
    [[nodiscard]] static Decoded load(const std::string& path);
    /// Writes to "<path>.tmp" and renames it over path; on any failure the old file is left.
    [[nodiscard]] static Status save(const std::string& path, const MemoryImage& image);
};

} // namespace flc::service
