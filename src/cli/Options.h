#pragma once

#include "cli/Session.h"
#include "core/Clock.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace flc::cli {

class JobRegistry;

/// The command line of one run: link and session options, the job and its own options.
struct Options {
    LinkChoice link;
    std::optional<std::filesystem::path> settingsDir;
    core::Millis timeoutMs = 5000;
    std::string tracePath;
    std::optional<int> loginLevel;

    std::string job;
    std::vector<std::string> args;
    bool help = false;
    bool json = false;
    bool watch = false;
    std::optional<long> count;
    /// status --watch: one full status cycle per interval, as the monitor polls.
    std::optional<core::Millis> intervalMs;
    bool yes = false;
    bool dryRun = false;
    std::optional<std::string> csv;
    /// A network card by name or IPv4 address (discover, flash).
    std::optional<std::string> card;

    /// Empty when the command line is good, else what is wrong with it. The job must be one
    /// of `jobs`.
    [[nodiscard]] static Options parse(const std::vector<std::string>& argv,
                                       const JobRegistry& jobs, std::string& error);
};

/// An access level by name or number: operator 0, supervisor 1, service 2, manufacturer 3.
[[nodiscard]] std::optional<int> parseLevel(std::string_view text);

} // namespace flc::cli
