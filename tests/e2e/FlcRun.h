#pragma once

#include "cli/Flc.h"
#include "cli/Job.h"
#include "flctool/FlcJobs.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace flc::test {

/// What one in-process flc run printed and how it ended.
struct FlcRun {
    cli::ExitCode code = cli::ExitCode::Done;
    std::string out;
    std::string err;
};

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

/// Runs flc through the binary's entry point with the settings folder `dir`; passcodes come
/// from the lines of `input`. Standard output goes to `out` when given, else into the result.
inline FlcRun runFlc(const std::filesystem::path& dir, const std::vector<std::string>& args,
                     const std::string& input = {}, std::ostream* out = nullptr) {
    std::istringstream in(input);
    std::ostringstream captured;
    std::ostringstream err;
    cli::Console console{in, out != nullptr ? *out : captured, err};
    console.readSecret = [&in](std::string_view) -> std::optional<std::string> {
        std::string line;
        if (!std::getline(in, line)) {
            return std::nullopt;
        }
        return line;
    };
    cli::Environment env;
    env.settingsDir = dir;
    const cli::ExitCode code = cli::run(args, console, env, flctool::flcJobs());
    return {code, captured.str(), err.str()};
}

} // namespace flc::test
