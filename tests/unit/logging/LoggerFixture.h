/*
 * Supplies unit tests of the event logger with storage kept in memory and a clock that never
 * moves. MemoryLogStorage maps paths to contents and hands out File objects that read and append
 * through a reference back to it. Tests can therefore inspect files directly and switch on open,
 * rewind or append failures. LoggerFixture builds the logger from its own members in declaration
 * order and sets up the settings and storage it needs. It then splits the written file back into
 * lines for checking.
 */
#pragma once

#include "logging/EventLogger.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace flc::test {

/// Log files in memory, with the failures a disk can produce.
struct MemoryLogStorage final : logging::LogStorage {
    std::set<std::string> folders;
    std::map<std::string, std::string> files;
    bool failOpen = false;
    bool failRewind = false;
    // A positive count lets that many appends succeed and then fails every later one: 2 means two
    // writes land and the third returns false. At 0 nothing is written.
    int appendsBeforeFailure = -1; ///< -1: never fails

    // Holds a reference to its storage, so the storage must outlive every file it opened; reads
    // see appends made through any other file on the same path.
    struct File final : logging::LogFile {
        MemoryLogStorage& s;
        std::string path;
        std::size_t pos = 0;
        File(MemoryLogStorage& storage, std::string p) : s(storage), path(std::move(p)) {}
        bool rewind() override {
            // The position is reset even when the rewind then reports failure.
            pos = 0;
            return !s.failRewind;
        }
        std::size_t read(std::span<std::uint8_t> buffer) override {
            // Indexing the map creates an empty entry for an unknown path, so reading it yields 0
            // bytes.
            const std::string& data = s.files[path];
            std::size_t n = 0;
            for (; n < buffer.size() && pos < data.size(); ++n) {
                buffer[n] = static_cast<std::uint8_t>(data[pos++]);
            }
            return n;
        }
        bool append(std::string_view text) override {
            if (s.appendsBeforeFailure == 0) {
                return false;
            }
            if (s.appendsBeforeFailure > 0) {
                --s.appendsBeforeFailure;
            }
            s.files[path].append(text);
            return true;
        }
        std::string error() const override { return "No space left on device"; }
    };

    bool folderExists(const std::string& folder) const override {
        return folders.count(folder) > 0;
    }
    bool fileExists(const std::string& path) const override { return files.count(path) > 0; }
    std::unique_ptr<logging::LogFile> open(const std::string& path) override {
        if (failOpen) {
            return nullptr;
        }
        // Creates an empty entry so fileExists holds as soon as a path is opened, even before
        // anything is written.
        files[path];
        return std::make_unique<File>(*this, path);
    }
    std::string lastError() const override { return "Permission denied"; }
};

struct FixedClock final : logging::WallClock {
    logging::LocalTime t{2026, 12, 13, 7, 45, 9};
    logging::LocalTime localNow() const override { return t; }
};

/// A logger over memory files, a laser that answers, and a folder "/logs" that exists.
struct LoggerFixture {
    state::Windows windows;
    state::SettingsBlock settings;
    link::LinkState link;
    laser::LaserStatus status;
    laser::VersionInfo version;
    MemoryLogStorage storage;
    FixedClock clock;
    std::vector<std::string> messages;
    // Members initialise in declaration order, so the logger is built after every member it
    // receives; w likewise needs windows first.
    logging::EventLogger logger{windows, settings, {link, status, version}, storage, clock};
    state::WindowState& w = windows.logger;

    static constexpr const char* kFolder = "/logs";
    static constexpr const char* kPath = "/logs/Q7 Fibre Laser 2026-12.txt";

    LoggerFixture() {
        settings.applyDefaults();
        settings.setText(state::SettingsBlock::LoggingFolder, 303, kFolder);
        settings.setI32(state::SettingsBlock::LogTemperatureInterval, 15);
        storage.folders.insert(kFolder);
        version.modelString = "Q7 Fibre Laser";
        link.noComms = false;
        link.statusPollCount = 5;
        logger.create();
        // Assigned only after create(), so messages collects only what later calls show.
        logger.showMessage = [this](const std::string& m) { messages.push_back(m); };
    }

    void enableLogging() { settings.setU8(state::SettingsBlock::LoggingEnabled, 1); }

    /// The lines of the log file, without their CR LF.
    std::vector<std::string> lines(const std::string& path = kPath) {
        std::vector<std::string> out;
        const std::string& data = storage.files[path];
        std::size_t start = 0;
        // Only text followed by CR LF counts: for a\r\nb the result is {"a"}, and an unfinished
        // last line is dropped.
        for (auto end = data.find("\r\n"); end != std::string::npos;
             start = end + 2, end = data.find("\r\n", start)) {
            out.push_back(data.substr(start, end - start));
        }
        return out;
    }
};

} // namespace flc::test
