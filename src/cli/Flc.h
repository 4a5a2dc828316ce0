#pragma once

#include "cli/Session.h"
#include "link/SerialDevice.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace flc::cli {

/// What an flc run ended with; scripts tell the outcomes apart by these.
enum class ExitCode : int {
    Done = 0,
    Cancelled = 1,   ///< the user declined a confirmation
    BadInput = 2,    ///< bad command line, value or file
    NoLink = 3,      ///< no answer from the laser, or the link was lost during the job
    Refused = 4,     ///< the laser refused the command
    NotVerified = 5, ///< written, but the read-back differs
    FileError = 6,   ///< a file could not be read or written
    Interrupted = 130,
};

/// The terminal or the streams a test gives.
struct Console {
    Console(std::istream& input, std::ostream& output, std::ostream& errors)
        : in(input), out(output), err(errors) {}

    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    bool inTerminal = false;
    bool errTerminal = false;
    /// A passcode: on a terminal prompted for and read without echo, otherwise one line of
    /// standard input. Empty at the end of the input.
    std::function<std::optional<std::string>(std::string_view prompt)> readSecret;
    /// Set by SIGINT/SIGTERM; ends waits early.
    const std::atomic<bool>* interrupted = nullptr;
};

struct Environment {
    /// Where the settings file is looked for unless --settings says otherwise.
    std::filesystem::path settingsDir = ".";
    /// Serial devices by COM number, for a saved serial or USB Box link.
    link::PortDirectory* ports = nullptr;
    std::string programVersion = "flc 5.0";
    /// The event logger's current file, when there is one.
    std::optional<std::filesystem::path> loggerFile;
};

class JobRegistry;

/// One run of the tool: parses the arguments, runs one job of `jobs`, returns its exit code.
[[nodiscard]] ExitCode run(const std::vector<std::string>& args, Console& console,
                           const Environment& environment, const JobRegistry& jobs);

} // namespace flc::cli
