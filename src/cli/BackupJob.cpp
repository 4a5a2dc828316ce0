/*
 * Registers the backup job: it needs exactly one output file name, checks that the file's folder
 * exists before the link opens, and leaves the work to Jobs::backup on the open link.
 */
#include "cli/Job.h"

#include "cli/Jobs.h"
#include "cli/StandardJobs.h"

namespace flc::cli {

namespace {

constexpr std::string_view kUsage = "backup FILE";
constexpr std::string_view kHelp =
    "Reads the memory settings group (the stored limits and the model text) and saves it as\n"
    "a 456-byte memory settings file.\n";

class BackupJob final : public Job {
public:
    BackupJob() : Job("backup", kUsage, kHelp) {}

    [[nodiscard]] std::optional<ExitCode> check(JobRun& run) override {
        const auto& a = run.options.args;
        // No name, or more than one, is refused with exit code 2 before any exchange with the
        // laser.
        if (a.size() != 1) {
            return run.jobs->fail(ExitCode::BadInput, "backup needs one file name");
        }
        return run.jobs->checkWritable(a[0]);
    }
    [[nodiscard]] ExitCode run(JobRun& run) override { return run.jobs->backup(); }
};

} // namespace

std::unique_ptr<Job> makeBackupJob() {
    return std::make_unique<BackupJob>();
}

} // namespace flc::cli
