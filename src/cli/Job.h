#pragma once

#include "cli/Flc.h"
#include "cli/Options.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace flc::cli {

class Jobs;
class Session;

/// What a job runs on: the command line, the terminal and, for a job on a link, the session
/// and the tools the jobs share on it (both null for a job that needs no link).
struct JobRun {
    const Options& options;
    Console& console;
    const Environment& environment;
    Session* session = nullptr;
    Jobs* jobs = nullptr;
};

/// One job of flc, with everything that belongs to it in its own file: its name, its line in
/// the usage text, its help, the check of its arguments and its run.
class Job {
public:
    Job(std::string_view name, std::string_view usage, std::string_view help)
        : name_(name), usage_(usage), help_(help) {}
    virtual ~Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    [[nodiscard]] std::string_view name() const { return name_; }
    /// The job's line of the usage text, e.g. "pilot on|off".
    [[nodiscard]] std::string_view usage() const { return usage_; }
    [[nodiscard]] std::string_view help() const { return help_; }

    /// A job that reads every word after its name itself and runs on its own, before flc sets
    /// up anything (runAlone()). run() is then reached only when flc options came before the
    /// job's name, and refuses them.
    [[nodiscard]] virtual bool ownsCommandLine() const { return false; }
    /// Such a job's run, on the whole command line (its name first); the process exit code.
    [[nodiscard]] virtual int runAlone(const std::vector<std::string>& args);

    [[nodiscard]] virtual bool needsLink() const { return true; }
    /// Before the link is opened: checks the job's arguments and reads the files it takes, so
    /// that bad input costs no exchange with the laser. Nothing when the job may run, else the
    /// exit code (the reason is on the error stream).
    [[nodiscard]] virtual std::optional<ExitCode> check(JobRun& run);
    /// The level to log in at before the job runs: --login unless the job is the login.
    [[nodiscard]] virtual std::optional<int> loginLevel(const Options& options) const {
        return options.loginLevel;
    }
    /// Whether --login runs before the job (the login job logs in itself).
    [[nodiscard]] virtual bool logsInFirst() const { return true; }
    /// The job's work, on the open link (or without one when needsLink() is false).
    [[nodiscard]] virtual ExitCode run(JobRun& run) = 0;
    /// When the link could not be opened, after the reason was said: the exit code.
    [[nodiscard]] virtual ExitCode runWithoutLink(JobRun& run);

private:
    std::string_view name_;
    std::string_view usage_;
    std::string_view help_;
};

/// The jobs flc knows, in the order the usage text lists them: the one list that the
/// command line is checked against, the help is written from and the run is sent to.
class JobRegistry {
public:
    void add(std::unique_ptr<Job> job);

    /// The job of that name; null for a name no job has.
    [[nodiscard]] Job* find(std::string_view name) const;
    [[nodiscard]] std::vector<std::string_view> names() const;

    /// The whole usage text, or the help of one job (empty for an unknown name).
    [[nodiscard]] std::string usageText() const;
    [[nodiscard]] std::string jobHelp(std::string_view name) const;

private:
    std::vector<std::unique_ptr<Job>> jobs_;
};

} // namespace flc::cli
