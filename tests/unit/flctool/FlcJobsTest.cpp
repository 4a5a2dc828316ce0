/*
 * Runs the flc command-line front end in-process, against both the real job registry and probe
 * jobs. It checks that the job list, the general help and each job's help agree. It checks that
 * every job name dispatches to its own job, with or without a link. It checks that an unknown name
 * is refused with BadInput before any link is tried. Output goes to string streams, so each run's
 * exit code, stdout and stderr can be compared as text.
 */
#include "flctool/FlcJobs.h"
#include "cli/Flc.h"
#include "cli/Job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace flc::flctool {
namespace {

using cli::ExitCode;

// Captures one run's exit code and the full text written to each output stream.
struct Outcome {
    ExitCode code;
    std::string out;
    std::string err;
};

// Runs one command line with empty input and captured output, with the settings directory pointed
// at the system temporary directory.
Outcome runFlc(const std::vector<std::string>& args, const cli::JobRegistry& jobs) {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    cli::Console console{in, out, err};
    cli::Environment env;
    env.settingsDir = std::filesystem::temp_directory_path();
    const ExitCode code = cli::run(args, console, env, jobs);
    return {code, out.str(), err.str()};
}

TEST(FlcJobs, TheListTheUsageTextAndEachJobsHelpAgree) {
    const cli::JobRegistry jobs = flcJobs();
    const std::vector<std::string_view> names = jobs.names();
    EXPECT_EQ(names, (std::vector<std::string_view>{"status", "power", "pilot", "clear-alarms",
                                                    "login", "setting", "backup", "restore", "log",
                                                    "discover", "flash", "bundle", "monitor"}));
    const Outcome help = runFlc({"--help"}, jobs);
    ASSERT_EQ(help.code, ExitCode::Done);
    // Adding 7 skips the heading "\nJobs:\n" itself, so listed holds only the lines after it.
    const std::string listed = help.out.substr(help.out.find("\nJobs:\n") + 7);
    std::size_t lines = 0;
    // Counts newline characters, so every job line must end in one and no extra line may follow
    // the list.
    for (std::size_t at = 0; (at = listed.find('\n', at)) != std::string::npos; ++at) {
        ++lines;
    }
    EXPECT_EQ(lines, names.size()) << "one line per job, none the registry lacks";
    for (const std::string_view name : names) {
        const cli::Job* job = jobs.find(name);
        ASSERT_NE(job, nullptr) << name;
        EXPECT_EQ(job->name(), name);
        const std::string usage(job->usage());
        // The usage must begin with the name, followed by a space when anything comes after it; a
        // usage that is exactly the name compares equal with nothing appended.
        EXPECT_EQ(usage.substr(0, name.size() + 1),
                  std::string(name) + (usage.size() > name.size() ? " " : ""))
            << "the usage line starts with the job's name: " << usage;
        // Each usage must appear in the general help on its own line, indented by two spaces.
        EXPECT_NE(listed.find("  " + usage + "\n"), std::string::npos) << name;
        const Outcome one = runFlc({"--help", std::string(name)}, jobs);
        // rfind at position 0 returning 0 means the per-job help starts with exactly this line
        // followed by a blank line.
        EXPECT_EQ(one.out.rfind("usage: flc [LINK] [OPTIONS] " + usage + "\n\n", 0), 0U) << name;
        EXPECT_NE(one.out.find(job->help()), std::string::npos) << name;
    }
    EXPECT_NE(jobs.jobHelp("monitor").find("flc monitor --help"), std::string::npos);
}

/// A job that only says that it was reached, with or without a link.
class Probe final : public cli::Job {
public:
    // The name doubles as the usage text. reached is held by reference, so the vector must outlive
    // every probe that records into it.
    Probe(std::string_view name, bool needsLink, std::vector<std::string>& reached)
        : Job(name, name, "probe\n"), needsLink_(needsLink), reached_(reached) {}

    [[nodiscard]] bool needsLink() const override { return needsLink_; }
    [[nodiscard]] std::optional<ExitCode> check(cli::JobRun&) override {
        reached_.push_back("check " + std::string(name()));
        return std::nullopt;
    }
    [[nodiscard]] ExitCode run(cli::JobRun&) override {
        reached_.push_back("run " + std::string(name()));
        return ExitCode::Done;
    }
    [[nodiscard]] ExitCode runWithoutLink(cli::JobRun&) override {
        reached_.push_back("no link " + std::string(name()));
        return ExitCode::NoLink;
    }

private:
    bool needsLink_;
    std::vector<std::string>& reached_;
};

TEST(FlcJobs, EveryJobDispatchesToItselfAndAnUnknownOneIsRefused) {
    const cli::JobRegistry real = flcJobs();
    std::vector<std::string> reached;
    // Each pass builds a fresh registry of probes under the real job names: first as jobs that
    // need no link, then as jobs that do.
    for (const bool linked : {false, true}) {
        cli::JobRegistry probes;
        for (const std::string_view name : real.names()) {
            probes.add(std::make_unique<Probe>(name, linked, reached));
        }
        for (const std::string_view name : real.names()) {
            reached.clear();
            const std::string n(name);
            // A refused connection ends the link's wait at once.
            const Outcome r =
                linked ? runFlc({"--ethernet", "127.0.0.1:1", n}, probes) : runFlc({n}, probes);
            // A job needing a link, whose connection is refused, gets check and then
            // runWithoutLink. A job with no link need goes from check straight to run. check
            // returning nullopt is what lets either path continue.
            const std::vector<std::string> expected =
                linked ? std::vector<std::string>{"check " + n, "no link " + n}
                       : std::vector<std::string>{"check " + n, "run " + n};
            EXPECT_EQ(reached, expected) << r.err;
        }
        reached.clear();
        const Outcome unknown = runFlc({"frobnicate"}, probes);
        EXPECT_EQ(unknown.code, ExitCode::BadInput);
        EXPECT_NE(unknown.err.find("unknown job 'frobnicate'"), std::string::npos);
        // Nothing may be recorded, because dispatch must stop at the name lookup, before any
        // check.
        EXPECT_TRUE(reached.empty()) << "an unknown job falls through to " << reached.front();
    }
    // The real list refuses an unknown job the same way, before any link is tried.
    const Outcome unknown = runFlc({"--ethernet", "127.0.0.1:1", "frobnicate"}, real);
    EXPECT_EQ(unknown.code, ExitCode::BadInput);
    EXPECT_EQ(unknown.err, "flc: unknown job 'frobnicate'\nTry 'flc --help'.\n");
}

} // namespace
} // namespace flc::flctool
