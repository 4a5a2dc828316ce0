#pragma once

#include "cli/Job.h"

#include <memory>

namespace flc::cli {

// Each in the file of its job.
[[nodiscard]] std::unique_ptr<Job> makeStatusJob();
[[nodiscard]] std::unique_ptr<Job> makePowerJob();
[[nodiscard]] std::unique_ptr<Job> makePilotJob();
[[nodiscard]] std::unique_ptr<Job> makeClearAlarmsJob();
[[nodiscard]] std::unique_ptr<Job> makeLoginJob();
[[nodiscard]] std::unique_ptr<Job> makeSettingJob();
[[nodiscard]] std::unique_ptr<Job> makeBackupJob();
[[nodiscard]] std::unique_ptr<Job> makeRestoreJob();
[[nodiscard]] std::unique_ptr<Job> makeLogJob();
[[nodiscard]] std::unique_ptr<Job> makeDiscoverJob();
[[nodiscard]] std::unique_ptr<Job> makeFlashJob();
[[nodiscard]] std::unique_ptr<Job> makeBundleJob();

/// flc's own jobs, in the order of the usage text; the tool that composes flc adds the jobs of
/// the layers above (the monitor).
[[nodiscard]] JobRegistry standardJobs();

} // namespace flc::cli
