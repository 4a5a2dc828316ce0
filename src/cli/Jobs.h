#pragma once

#include "cli/Flc.h"
#include "cli/Options.h"
#include "cli/Session.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace flc::cli {

/// The jobs of one run, on an open session. Each returns its exit code and has written its
/// result to the console's output and any failure, in plain words, to its error stream.
class Jobs {
public:
    Jobs(Session& session, Console& console, const Options& options, const Environment& env)
        : s_(session), c_(console), o_(options), env_(env) {}

    /// Logs in at `level` with a passcode read from the console. The granted level goes to
    /// standard output for the login job, to standard error before another job's output.
    [[nodiscard]] ExitCode login(int level, bool asJob);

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
    ExitCode noAnswer(std::string_view what);
    /// The error-window texts since `mark`, joined, or `fallback` when there were none.
    std::string errorsOr(std::size_t mark, const std::string& fallback) const;
    /// Waits until `count` more answers of `code` have been decoded.
    bool awaitAnswers(std::uint8_t code, int count, core::Millis timeoutMs = 5000);
    bool batchRead();
    bool downloadLog();

    Session& s_;
    Console& c_;
    const Options& o_;
    const Environment& env_;
};

} // namespace flc::cli
