#pragma once

#include "cli/Flc.h"
#include "cli/Options.h"
#include "cli/Session.h"
#include "laser/PowerControl.h"
#include "service/MemoryFile.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace flc::cli {

/// The work of the jobs on a link, shared by their files (each job checks its own arguments
/// and calls in here). Each returns its exit code and has written its result to the console's
/// output and any failure, in plain words, to its error stream.
class Jobs {
public:
    Jobs(Session& session, Console& console, const Options& options, const Environment& env)
        : s_(session), c_(console), o_(options), env_(env) {}

    /// Says what is wrong and returns `code`.
    ExitCode fail(ExitCode code, const std::string& text);
    /// A file the job will write: its folder must exist.
    [[nodiscard]] std::optional<ExitCode> checkWritable(const std::string& file);

    /// Before the link is opened: the link the command line chose must be a possible one.
    [[nodiscard]] std::optional<ExitCode> checkLinkChoice();
    /// Before the link is opened: the passcode of a login at `level` (none for Operator or no
    /// login). Nothing when it was read, else the exit code.
    [[nodiscard]] std::optional<ExitCode> readPasscode(std::optional<int> level);

    /// Logs in at the level readPasscode() was given, with the passcode it read. The granted
    /// level goes to standard output for the login job, to standard error before another
    /// job's output.
    [[nodiscard]] ExitCode login(bool asJob);

    [[nodiscard]] ExitCode status();
    /// `typed`: the set-point as the operator window would read it, in `unit`.
    [[nodiscard]] ExitCode power(laser::PowerUnit unit, const std::string& typed);
    [[nodiscard]] ExitCode pilot();
    [[nodiscard]] ExitCode clearAlarms();
    /// `value` is written by `setting set` only.
    [[nodiscard]] ExitCode setting(std::uint8_t index, std::int32_t value);
    [[nodiscard]] ExitCode backup();
    [[nodiscard]] ExitCode restore(const service::MemoryImage& image);
    [[nodiscard]] ExitCode log();
    /// `linked`: whether the session reached the laser; without it the bundle holds what the
    /// program has on its own.
    [[nodiscard]] ExitCode bundle(bool linked);

private:
    /// status --watch, paced to one full status cycle per interval.
    ExitCode watch();
    /// Stops the poll stream and waits until the request on the wire has ended, so that the
    /// job's own requests go out alone; false when the link failed the wait.
    bool pauseStream();
    /// After a wait the link failed: what went unanswered and what the link did.
    ExitCode noAnswer(std::string_view what);
    /// The error-window texts since `mark`, joined, or `fallback` when there were none.
    std::string errorsOr(std::size_t mark, const std::string& fallback) const;
    /// Waits until `count` more answers of `code` have been decoded.
    bool awaitAnswers(std::uint8_t code, int count);
    /// The memory settings batch read and the version answer that closes it.
    bool batchRead();
    /// Nothing when every entry the laser reports has arrived, else how the job ends (the
    /// reason is on the error stream).
    std::optional<ExitCode> downloadLog();

    Session& s_;
    Console& c_;
    const Options& o_;
    const Environment& env_;

    // What readPasscode() found.
    std::optional<int> loginLevel_;
    std::array<std::uint8_t, 4> passcode_{'#', '#', '#', '#'};
};

/// The text with A-Z lowered, as names and answers are compared.
[[nodiscard]] std::string lowered(std::string_view text);

} // namespace flc::cli
