#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace flc::logging {

/// Local calendar time, as the log's time stamps and file names show it.
struct LocalTime {
    int year = 2000;
    int month = 1; ///< 1..12
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

/// The local date and time; the logger never reads a clock itself.
class WallClock {
public:
    virtual ~WallClock() = default;
    [[nodiscard]] virtual LocalTime localNow() const = 0;
};

/// The system's local time.
class SystemWallClock final : public WallClock {
public:
    [[nodiscard]] LocalTime localNow() const override;
};

/// One open log file: reads from the start after a rewind, always appends at the end.
class LogFile {
public:
    virtual ~LogFile() = default;
    [[nodiscard]] virtual bool rewind() = 0;
    /// Reads up to buffer.size() bytes; 0 at the end of the file or on a read error.
    [[nodiscard]] virtual std::size_t read(std::span<std::uint8_t> buffer) = 0;
    /// Appends the text and flushes it to the disk, so a crash or a power cut loses at most the
    /// line being written.
    [[nodiscard]] virtual bool append(std::string_view text) = 0;
    /// Why the last operation failed, for a human.
    [[nodiscard]] virtual std::string error() const = 0;
};

/// Where the log files live.
class LogStorage {
public:
    virtual ~LogStorage() = default;
    [[nodiscard]] virtual bool folderExists(const std::string& folder) const = 0;
    [[nodiscard]] virtual bool fileExists(const std::string& path) const = 0;
    /// Opens for appending and reading, creating the file if needed; null on failure, with the
    /// reason in lastError().
    [[nodiscard]] virtual std::unique_ptr<LogFile> open(const std::string& path) = 0;
    [[nodiscard]] virtual std::string lastError() const = 0;
};

/// The real file system, through the C library's "a+" streams.
class FileLogStorage final : public LogStorage {
public:
    [[nodiscard]] bool folderExists(const std::string& folder) const override;
    [[nodiscard]] bool fileExists(const std::string& path) const override;
    [[nodiscard]] std::unique_ptr<LogFile> open(const std::string& path) override;
    [[nodiscard]] std::string lastError() const override { return lastError_; }

private:
    std::string lastError_;
};

} // namespace flc::logging
