#include "logging/LogStorage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace flc::logging {

namespace {

class CFile final : public LogFile {
public:
    explicit CFile(std::FILE* f) : f_(f) {}
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    ~CFile() override { std::fclose(f_); }

    bool rewind() override {
        if (std::fseek(f_, 0, SEEK_SET) != 0) {
            error_ = std::strerror(errno);
            return false;
        }
        return true;
    }

    std::size_t read(std::span<std::uint8_t> buffer) override {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), f_);
        if (n == 0 && std::ferror(f_) != 0) {
            error_ = std::strerror(errno);
        }
        return n;
    }

    bool append(std::string_view text) override {
        // "a+" positions every write at the end, whatever was read before.
        errno = 0;
        if (std::fwrite(text.data(), 1, text.size(), f_) != text.size() || std::fflush(f_) != 0) {
            error_ = errno != 0 ? std::strerror(errno) : "write failed";
            std::clearerr(f_);
            return false;
        }
        // On the disk, not only in the system's cache: a power cut then loses at most the line
        // being written. Lines come only on changes, so this is rare. A file that cannot be
        // synchronised at all (EINVAL: a pipe or device) is written as it is.
        if (fdatasync(fileno(f_)) != 0 && errno != EINVAL) {
            error_ = std::strerror(errno);
            return false;
        }
        return true;
    }

    std::string error() const override { return error_; }

private:
    std::FILE* f_;
    std::string error_;
};

} // namespace

LocalTime SystemWallClock::localNow() const {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

bool FileLogStorage::folderExists(const std::string& folder) const {
    std::error_code ec;
    return !folder.empty() && std::filesystem::is_directory(folder, ec);
}

bool FileLogStorage::fileExists(const std::string& path) const {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

std::unique_ptr<LogFile> FileLogStorage::open(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "a+b");
    if (f == nullptr) {
        lastError_ = std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<CFile>(f);
}

} // namespace flc::logging
