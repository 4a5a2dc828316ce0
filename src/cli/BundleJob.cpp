/*
 * Registers the bundle job, which takes one output file name and still writes an archive when the
 * link cannot be opened: Jobs::bundle is then called with false, and with true on a working link.
 */
#include "cli/Job.h"

#include "cli/Jobs.h"
#include "cli/StandardJobs.h"

namespace flc::cli {

namespace {

constexpr std::string_view kUsage = "bundle FILE";
constexpr std::string_view kHelp =
    "Writes a diagnostic archive (tar) with the settings file, the laser's identity and\n"
    "versions, the trace of this session, the event log as CSV, the link events and the\n"
    "event logger's current file. Without a laser it still writes what it has and exits 3.\n";

class BundleJob final : public Job {
public:
    BundleJob() : Job("bundle", kUsage, kHelp) {}

    /// Without a laser the bundle still holds what the program has on its own.
    [[nodiscard]] ExitCode runWithoutLink(JobRun& run) override { return run.jobs->bundle(false); }
    [[nodiscard]] std::optional<ExitCode> check(JobRun& run) override {
        const auto& a = run.options.args;
        if (a.size() != 1) {
            return run.jobs->fail(ExitCode::BadInput, "bundle needs one file name");
        }
        // Only the file's folder is checked here; whether the archive itself can be written shows
        // up when Jobs::bundle writes it, as a file error.
        return run.jobs->checkWritable(a[0]);
    }
    [[nodiscard]] ExitCode run(JobRun& run) override { return run.jobs->bundle(true); }
};

} // namespace

std::unique_ptr<Job> makeBundleJob() {
    return std::make_unique<BundleJob>();
}

} // namespace flc::cli
