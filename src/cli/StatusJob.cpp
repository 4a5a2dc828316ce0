/*
 * Defines the status command as a job named "status" that carries its usage line and help text and
 * hands the whole run to the shared jobs object's status(). makeStatusJob is the factory that
 * creates it.
 */
#include "cli/Job.h"

#include "cli/Jobs.h"
#include "cli/StandardJobs.h"

namespace flc::cli {

namespace {

constexpr std::string_view kUsage = "status [--json] [--watch [--interval SECONDS] [--count N]]";
constexpr std::string_view kHelp =
    "Prints the laser's state, alarms and warnings with their texts, the set-point and the\n"
    "output power, the temperatures and the identity. --json prints one JSON object, the\n"
    "temperatures as numbers in degrees Celsius (null when out of range or unknown).\n"
    "--watch prints one line (or one JSON object) now and one more at every change of state,\n"
    "key switch, emission, pilot laser, PLC control, set-point, alarms or warnings, until\n"
    "interrupted or, with --count N, after N lines. It polls one full status cycle per\n"
    "--interval (seconds, 0.1 to 3600, default 1), as the monitor does.\n";

class StatusJob final : public Job {
public:
    StatusJob() : Job("status", kUsage, kHelp) {}

    // The job holds no state of its own and reads no options here, so each run goes straight to
    // status() and returns its exit code unchanged.
    [[nodiscard]] ExitCode run(JobRun& run) override { return run.jobs->status(); }
};

} // namespace

std::unique_ptr<Job> makeStatusJob() {
    return std::make_unique<StatusJob>();
}

} // namespace flc::cli
