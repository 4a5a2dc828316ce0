/*
 * Registers clear-alarms, which takes no argument and hands all the work to Jobs::clearAlarms on
 * the open link.
 */
#include "cli/Job.h"

#include "cli/Jobs.h"
#include "cli/StandardJobs.h"

namespace flc::cli {

namespace {

constexpr std::string_view kUsage = "clear-alarms";
constexpr std::string_view kHelp =
    "Asks the laser to clear its latched alarms and prints what is still present.\n";

class ClearAlarmsJob final : public Job {
public:
    ClearAlarmsJob() : Job("clear-alarms", kUsage, kHelp) {}

    [[nodiscard]] std::optional<ExitCode> check(JobRun& run) override {
        // Any extra word is refused with exit code 2, so a mistyped command line never reaches the
        // laser.
        if (!run.options.args.empty()) {
            return run.jobs->fail(ExitCode::BadInput, "clear-alarms takes no value");
        }
        return std::nullopt;
    }
    [[nodiscard]] ExitCode run(JobRun& run) override { return run.jobs->clearAlarms(); }
};

} // namespace

std::unique_ptr<Job> makeClearAlarmsJob() {
    return std::make_unique<ClearAlarmsJob>();
}

} // namespace flc::cli
