/*
 * Loads a wrapped firmware file into the object's fixed buffer, checks its header, length and
 * checksum, and writes the payload out as a separate binary. read fills the buffer and sets
 * count_, which check, payload, extract and message all use. payload and extract run check first
 * and give nothing when it fails. The helpers read bytes and little-endian words with positions
 * past the span reading as zero, so a short buffer is never indexed past its end.
 */
#include "net/WrappedFirmware.h"

#include "core/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace flc::net {

namespace {

constexpr std::size_t kLengthOffset = 20;
constexpr std::size_t kChecksumSize = 4;

std::uint8_t at(std::span<const std::uint8_t> b, std::size_t i) {
    return i < b.size() ? b[i] : 0;
}

std::uint32_t u32At(std::span<const std::uint8_t> b, std::size_t i) {
    // Little-endian: bytes 10 27 00 00 give 0x2710 = 10000.
    return static_cast<std::uint32_t>(at(b, i)) | static_cast<std::uint32_t>(at(b, i + 1)) << 8 |
           static_cast<std::uint32_t>(at(b, i + 2)) << 16 |
           static_cast<std::uint32_t>(at(b, i + 3)) << 24;
}

/// Header, payload and checksum fit in the bytes read.
bool fits(std::uint32_t n, std::size_t bytesRead) {
    // Computed in 64 bits so a length near 0xFFFFFFFF cannot wrap past the limit. A 1000-byte file
    // with n = 972 fits exactly: 24 + 972 + 4 = 1000.
    return std::uint64_t{WrappedFirmware::kHeaderSize} + n + kChecksumSize <= bytesRead;
}

// Closes the file on every return path of read.
struct File {
    std::FILE* f = nullptr;
    ~File() {
        if (f != nullptr) {
            std::fclose(f);
        }
    }
};

} // namespace

WrappedFirmware::WrappedFirmware() : buffer_(std::make_unique<std::uint8_t[]>(kBufferSize)) {}

WrappedFirmware::ReadResult WrappedFirmware::read(const std::string& path) {
    // Cleared first, so every failed read leaves nothing counted as read.
    count_ = 0;
    File file{std::fopen(path.c_str(), "rb")};
    if (file.f == nullptr) {
        return {ReadStatus::CannotOpen, std::strerror(errno)};
    }
    std::size_t n = 0;
    // fread may return fewer bytes than asked; a return of 0 marks end of file or an error.
    while (n < kBufferSize) {
        const std::size_t got = std::fread(buffer_.get() + n, 1, kBufferSize - n, file.f);
        n += got;
        if (got == 0) {
            break;
        }
    }
    if (std::ferror(file.f) != 0) {
        // A directory opens but cannot be read; what was read of a failing file is not used.
        return {ReadStatus::CannotRead, std::strerror(errno != 0 ? errno : EIO)};
    }
    // A full buffer means the file may be larger, so it is refused and count_ stays 0.
    if (n == kBufferSize) {
        return {ReadStatus::TooBig, {}};
    }
    count_ = n;
    return {};
}

WrappedFirmware::Check WrappedFirmware::check(std::span<const std::uint8_t> b,
                                              std::size_t bytesRead) {
    if (at(b, 0) != 'V') {
        return Check::NoV;
    }
    if (at(b, 1) != 'R') {
        return Check::NoR;
    }
    if (at(b, 2) != 'K') {
        return Check::NoK;
    }
    if (at(b, 3) != kLaserType) {
        return Check::WrongLaserType;
    }
    const std::uint32_t n = u32At(b, kLengthOffset);
    // Uses the smaller of bytesRead and the span size, so a bytesRead larger than the buffer
    // cannot pass the fit test.
    if (!fits(n, std::min(bytesRead, b.size()))) {
        return Check::Truncated;
    }
    std::int32_t sum = 0;
    const std::size_t end = kHeaderSize + n;
    // Each byte counts as signed: 0xFF adds -1.
    for (std::size_t i = 0; i < end; ++i) {
        sum += static_cast<std::int8_t>(b[i]);
    }
    // The checksum is the word right after the payload, at offset 24 + n, compared as a signed
    // value.
    return static_cast<std::int32_t>(u32At(b, end)) == sum ? Check::Passed : Check::ChecksumFailed;
}

WrappedFirmware::Check WrappedFirmware::check() const {
    return check({buffer_.get(), kBufferSize}, count_);
}

std::span<const std::uint8_t> WrappedFirmware::payload() const {
    if (check() != Check::Passed) {
        return {};
    }
    // The length was already shown to fit by the check above.
    return {buffer_.get() + kHeaderSize, u32At({buffer_.get(), kBufferSize}, kLengthOffset)};
}

WrappedFirmware::Extraction WrappedFirmware::extract(const std::string& binaryPath) const {
    Extraction result{check(), {}};
    if (result.check != Check::Passed) {
        return result;
    }
    const std::span<const std::uint8_t> p = payload();
    std::FILE* f = std::fopen(binaryPath.c_str(), "wb");
    if (f == nullptr) {
        result.writeError =
            core::format("Cannot create %s: %s", binaryPath.c_str(), std::strerror(errno));
        return result;
    }
    const bool written = std::fwrite(p.data(), 1, p.size(), f) == p.size();
    // errno is saved before fclose, which may overwrite it.
    const int writeErrno = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        result.writeError = core::format("Cannot write %s: %s", binaryPath.c_str(),
                                         std::strerror(written ? errno : writeErrno));
        std::error_code ignored;
        // Removes the partial binary; a failure to remove it is ignored.
        std::filesystem::remove(binaryPath, ignored);
    }
    return result;
}

std::string WrappedFirmware::message(Check c) const {
    switch (c) {
    case Check::Passed:
        return "Wrapped File passed validation";
    case Check::NoV:
        return "No V in header";
    case Check::NoR:
        return "No R in header";
    case Check::NoK:
        return "No K in header";
    case Check::WrongLaserType:
        return "This file is not for this laser type";
    case Check::Truncated:
        return core::format("Payload length %u does not fit in the %zu bytes read",
                            u32At({buffer_.get(), kBufferSize}, kLengthOffset), count_);
    case Check::ChecksumFailed:
        return "File checksum failed";
    }
    return {};
}

} // namespace flc::net
