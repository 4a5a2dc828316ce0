/*
 * Defines the `restore` job and its factory. check() loads the single named file through
 * MemoryFile::load, turns each load status into an exit code and message, and keeps the loaded
 * image. run() hands that image to the shared Jobs object's restore(), so the file is read once,
 * before the link is used, and run() depends on a successful check() on the same object.
 */
#include "cli/Job.h"

#include "cli/Jobs.h"
#include "cli/StandardJobs.h"
#include "service/MemoryFile.h"

namespace flc::cli {

namespace {

constexpr std::string_view kUsage = "restore FILE [--yes] [--dry-run]";
constexpr std::string_view kHelp =
    "Loads a memory settings file, shows each value that differs from what the laser holds,\n"
    "asks before writing (--yes does not ask), writes, reads everything back and reports any\n"
    "value that did not stick (exit 5). --dry-run stops after the difference.\n";

class RestoreJob final : public Job {
public:
    RestoreJob() : Job("restore", kUsage, kHelp) {}

    [[nodiscard]] std::optional<ExitCode> check(JobRun& run) override {
        const auto& a = run.options.args;
        if (a.size() != 1) {
            return run.jobs->fail(ExitCode::BadInput, "restore needs one file name");
        }
        const std::string& file = a[0];
        const auto loaded = service::MemoryFile::load(file);
        // OpenFailed maps to FileError. A bad checksum, and any other status through the default
        // branch, map to BadInput.
        switch (loaded.status) {
        case service::MemoryFile::Status::Ok:
            // The image is kept in the job object, so run() writes exactly what was checked even
            // if the file changes later.
            image_ = loaded.image;
            return std::nullopt;
        case service::MemoryFile::Status::OpenFailed:
            return run.jobs->fail(ExitCode::FileError, "cannot open " + file);
        case service::MemoryFile::Status::BadChecksum:
            return run.jobs->fail(ExitCode::BadInput,
                                  file + " has a bad checksum: it was changed or damaged");
        default:
            return run.jobs->fail(ExitCode::BadInput,
                                  file + " is not a memory settings file (456 bytes)");
        }
    }
    [[nodiscard]] ExitCode run(JobRun& run) override { return run.jobs->restore(image_); }

private:
    service::MemoryImage image_;
};

} // namespace

std::unique_ptr<Job> makeRestoreJob() {
    return std::make_unique<RestoreJob>();
}

} // namespace flc::cli
