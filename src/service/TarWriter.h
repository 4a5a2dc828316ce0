#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace flc::service {

/// Builds a POSIX ustar archive in memory: regular files only, 0644, owner 0, names up to 100
/// bytes (longer ones are cut, keeping the end). Readable by any tar.
class TarWriter {
public:
    static constexpr std::size_t kBlock = 512;
    static constexpr std::size_t kMaxName = 100;

    explicit TarWriter(std::int64_t modificationTime = 0) : mtime_(modificationTime) {}

    void add(std::string_view name, std::span<const std::uint8_t> data);
    void add(std::string_view name, std::string_view text);
    /// The archive with its two closing zero blocks.
    [[nodiscard]] std::vector<std::uint8_t> finish() const;

private:
    std::vector<std::uint8_t> bytes_;
    std::int64_t mtime_;
};

} // namespace flc::service
