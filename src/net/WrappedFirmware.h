#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace flc::net {

/// The wrapped firmware file ("*.vrkbin"): "VRK", laser type 2, 16 bytes not interpreted, the
/// payload length n (little-endian), n payload bytes, then a signed 32-bit checksum of all bytes
/// before it, each taken as a signed byte.
///
/// The file is read into one buffer that lives as long as this object: it starts all zero and
/// is never cleared, a read overwrites it from its start. Validation looks at that buffer, so
/// after a cancelled dialog it checks the file read last (or zeros) and never reads beyond the
/// bytes read for the payload and checksum.
class WrappedFirmware {
public:
    static constexpr std::size_t kBufferSize = 500'000;
    static constexpr std::size_t kHeaderSize = 24;
    static constexpr std::uint8_t kLaserType = 2;
    /// Appended to the wrapped file's path to name the extracted binary.
    static constexpr std::string_view kBinarySuffix = "$$";
    /// What the flashing window logs after a failed check's own text, and for a file too big.
    static constexpr std::string_view kFailedValidation = "Wrapped File failed validation";
    static constexpr std::string_view kTooBig = "Wrapped File bigger than available buffer";

    enum class ReadStatus { Read, TooBig, CannotOpen, CannotRead };
    struct ReadResult {
        ReadStatus status = ReadStatus::Read;
        /// Why the file could not be opened or read (the system's error text).
        std::string reason;
    };

    enum class Check {
        Passed,
        NoV,
        NoR,
        NoK,
        WrongLaserType,
        /// The payload length and checksum do not fit in the bytes read.
        Truncated,
        ChecksumFailed,
    };

    struct Extraction {
        Check check = Check::Passed;
        /// Set when the checks passed but the binary could not be written; says why.
        std::string writeError;
        [[nodiscard]] bool ok() const { return check == Check::Passed && writeError.empty(); }
    };

    WrappedFirmware();

    /// Reads the whole file into the buffer. A file of kBufferSize bytes or more is refused and
    /// counts as nothing read, so a later Start cannot serve part of it.
    ReadResult read(const std::string& path);

    /// The header and checksum checks on the bytes read, in order; the first failing one.
    [[nodiscard]] Check check() const;
    /// Checks, then writes the payload to `binaryPath` (created anew). A binary that could not
    /// be written whole is removed again.
    Extraction extract(const std::string& binaryPath) const;

    /// What the window logs for a failed check.
    [[nodiscard]] std::string message(Check c) const;

    [[nodiscard]] std::size_t bytesRead() const { return count_; }
    [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {buffer_.get(), count_}; }
    /// The payload of a file whose checks pass (empty otherwise).
    [[nodiscard]] std::span<const std::uint8_t> payload() const;

    /// The checks on any buffer of which the first `bytesRead` bytes came from the file; bytes
    /// beyond the buffer's end read as zero.
    [[nodiscard]] static Check check(std::span<const std::uint8_t> buffer, std::size_t bytesRead);

private:
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t count_ = 0;
};

} // namespace flc::net
