/*
 * Registers the log job: check() refuses any positional value and, when --csv names a file, has
 * Jobs confirm that file's folder exists; run() hands the whole download and CSV writing to
 * Jobs::log().
 */
#include "cli/Job.h"

#include "cli/Jobs.h"
#include "cli/StandardJobs.h"

namespace flc::cli {

namespace {

constexpr std::string_view kUsage = "log [--csv FILE]";
constexpr std::string_view kHelp =
    "Downloads every entry of the laser's event log, with a progress bar on a terminal, and\n"
    "writes it as CSV with a header row to FILE or to standard output.\n";

class LogJob final : public Job {
public:
    LogJob() : Job("log", kUsage, kHelp) {}

    [[nodiscard]] std::optional<ExitCode> check(JobRun& run) override {
        if (!run.options.args.empty()) {
            return run.jobs->fail(ExitCode::BadInput,
                                  "log takes no value (use --csv FILE for a file)");
        }
        // Without --csv the CSV goes to standard output, so there is no file to check.
        if (run.options.csv) {
            return run.jobs->checkWritable(*run.options.csv);
        }
        return std::nullopt;
    }
    [[nodiscard]] ExitCode run(JobRun& run) override { return run.jobs->log(); }
};

} // namespace

std::unique_ptr<Job> makeLogJob() {
    return std::make_unique<LogJob>();
}

} // namespace flc::cli
