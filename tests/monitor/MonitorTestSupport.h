#pragma once

#include "monitor/Monitor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace flc::monitor::test {

/// The value of one sample of the exposition, or nothing.
inline std::optional<std::string> sample(const std::string& text, const std::string& name,
                                         const std::string& laser, const std::string& extra = {}) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(name + "{laser=\"" + laser + "\"", 0) == 0 &&
            (extra.empty() || line.find(extra) != std::string::npos)) {
            return line.substr(line.rfind(' ') + 1);
        }
    }
    return std::nullopt;
}

/// A monitor in this process on a configuration written to a scratch folder, its loop run by
/// the test.
class MonitorRun {
public:
    explicit MonitorRun(const std::string& tag)
        : dir_(std::filesystem::temp_directory_path() / ("flc-monitor-" + tag)) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    ~MonitorRun() {
        monitor.reset();
        std::filesystem::remove_all(dir_);
    }
    MonitorRun(const MonitorRun&) = delete;
    MonitorRun& operator=(const MonitorRun&) = delete;

    void writeConfig(const std::string& text) {
        std::ofstream(dir_ / "monitor.toml") << "[prometheus]\nenabled = false\n" << text;
    }
    /// Starts the monitor; the reason it gave when it would not start.
    std::string start() {
        monitor = std::make_unique<Monitor>(
            dir_ / "monitor.toml", [this](std::string_view t) { notes += std::string(t) + "\n"; });
        std::string why;
        return monitor->start(why) ? std::string{} : (why.empty() ? "refused" : why);
    }
    /// Runs the loop until `done` or `ms` pass; whether `done` came true.
    bool runUntil(const std::function<bool()>& done, core::Millis ms) {
        const core::Millis end = monitor->now() + ms;
        while (monitor->now() < end) {
            if (done()) {
                return true;
            }
            (void)monitor->pass(10);
        }
        return done();
    }
    void runFor(core::Millis ms) {
        (void)runUntil([] { return false; }, ms);
    }
    /// The laser is up and its status, alarms and version have been read.
    [[nodiscard]] bool ready(const std::string& name) const {
        const LaserLink* l = monitor->laser(name);
        return l != nullptr && l->up() && l->statusKnown() && l->versionKnown();
    }

    std::unique_ptr<Monitor> monitor;
    std::string notes;

private:
    std::filesystem::path dir_;
};

} // namespace flc::monitor::test
