#pragma once

#include "cli/Job.h"

namespace flc::flctool {

/// Every job of the flc binary: the command-line tool's own and the monitor.
[[nodiscard]] cli::JobRegistry flcJobs();

} // namespace flc::flctool
