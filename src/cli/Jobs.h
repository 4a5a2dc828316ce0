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

/// The jobs of one run, on an open session. Each returns its exit code and has written its
/// result to the console's output and any failure, in plain words, to its error stream.
class Jobs {
public:
    Jobs(Session& session, Console& console, const Options& options, const Environment& env)
        : s_(session), c_(console), o_(options), env_(env) {}

    /// Before the link is opened: checks the job's arguments, reads the files it takes and the
    /// passcode of a login, so that bad input costs no exchange with the laser. Nothing when
    /// the job may run, else the exit code (the reason is on the error stream).
    [[nodiscard]] std::optional<ExitCode> prepare();

    /// Logs in at the level the command line gives, with the passcode prepare() read. The
    /// granted level goes to standard output for the login job, to standard error before
    /// another job's output.
    [[nodiscard]] ExitCode login(bool asJob);

    [[nodiscard]] ExitCode status();
    [[nodiscard]] ExitCode power();
    [[nodiscard]] ExitCode pilot();
    [[nodiscard]] ExitCode clearAlarms();
    [[nodiscard]] ExitCode setting();
    [[nodiscard]] ExitCode backup();
    [[nodiscard]] ExitCode restore();
    [[nodiscard]] ExitCode log();
    /// `linked`: whether the session reached the laser; without it the bundle holds what the
    /// program has on its own.
    [[nodiscard]] ExitCode bundle(bool linked);

private:
    ExitCode fail(ExitCode code, const std::string& text);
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

    [[nodiscard]] std::optional<ExitCode> checkArguments();
    /// A file the job will write: its folder must exist.
    [[nodiscard]] std::optional<ExitCode> checkWritable(const std::string& file);

    Session& s_;
    Console& c_;
    const Options& o_;
    const Environment& env_;

    // What prepare() found.
    std::optional<int> loginLevel_;
    std::array<std::uint8_t, 4> passcode_{'#', '#', '#', '#'};
    laser::PowerUnit powerUnit_ = laser::PowerUnit::Percent;
    std::string powerTyped_;
    std::uint8_t settingIndex_ = 0;
    std::int32_t settingValue_ = 0;
    service::MemoryImage restoreImage_;
};

} // namespace flc::cli
