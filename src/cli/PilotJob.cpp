/*
 * Defines the `pilot` job and its factory. check() refuses with BadInput anything but a single
 * argument that is exactly "on" or "off" (case matters), and run() hands over to the shared Jobs
 * object's pilot().
 */
#include "cli/Job.h"

#include "cli/Jobs.h"
#include "cli/StandardJobs.h"

namespace flc::cli {

namespace {

constexpr std::string_view kUsage = "pilot on|off";
constexpr std::string_view kHelp = "Switches the pilot (targeting) laser on or off.\n";

class PilotJob final : public Job {
public:
    PilotJob() : Job("pilot", kUsage, kHelp) {}

    [[nodiscard]] std::optional<ExitCode> check(JobRun& run) override {
        const auto& a = run.options.args;
        if (a.size() != 1 || (a[0] != "on" && a[0] != "off")) {
            return run.jobs->fail(ExitCode::BadInput, "pilot needs 'on' or 'off'");
        }
        return std::nullopt;
    }
    [[nodiscard]] ExitCode run(JobRun& run) override { return run.jobs->pilot(); }
};

} // namespace

std::unique_ptr<Job> makePilotJob() {
    return std::make_unique<PilotJob>();
}

} // namespace flc::cli
