/*
 * Defines the login job, whose one argument is the access level as a name or 0-3. loginLevel()
 * turns that argument into the level readPasscode() is given, and check() demands exactly one
 * argument that parseLevel() accepts. run() calls Jobs::login(true), which puts the granted level
 * on standard output rather than standard error.
 */
#include "cli/Job.h"

#include "cli/Jobs.h"
#include "cli/StandardJobs.h"

namespace flc::cli {

namespace {

constexpr std::string_view kUsage = "login LEVEL";
constexpr std::string_view kHelp =
    "Logs in at LEVEL (operator, supervisor, service, manufacturer or 0-3). The passcode is\n"
    "read from a prompt on a terminal, otherwise from the first line of standard input;\n"
    "never from the command line. The laser holds the level for one connection only: to run\n"
    "another job at a level, give that job the option --login LEVEL.\n";

class LoginJob final : public Job {
public:
    LoginJob() : Job("login", kUsage, kHelp) {}

    // Returns nothing for an unknown level, the same parseLevel() test that check() reports as an
    // unknown access level.
    [[nodiscard]] std::optional<int> loginLevel(const Options& options) const override {
        return parseLevel(options.args.at(0));
    }
    // False because run() itself performs the login through login(true).
    [[nodiscard]] bool logsInFirst() const override { return false; }
    [[nodiscard]] std::optional<ExitCode> check(JobRun& run) override {
        const auto& a = run.options.args;
        // No argument and two or more arguments both get this message.
        if (a.size() != 1) {
            return run.jobs->fail(ExitCode::BadInput,
                                  "login needs one level (operator, supervisor, service, "
                                  "manufacturer)");
        }
        if (!parseLevel(a[0])) {
            return run.jobs->fail(ExitCode::BadInput, "unknown access level '" + a[0] + "'");
        }
        return std::nullopt;
    }
    [[nodiscard]] ExitCode run(JobRun& run) override { return run.jobs->login(true); }
};

} // namespace

std::unique_ptr<Job> makeLoginJob() {
    return std::make_unique<LoginJob>();
}

} // namespace flc::cli
