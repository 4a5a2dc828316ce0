/*
 * Builds the flc binary's job registry: the standard jobs, with the monitor job added after them.
 */
#include "flctool/FlcJobs.h"

#include "cli/StandardJobs.h"
#include "flctool/MonitorJob.h"

#include <memory>

namespace flc::flctool {

cli::JobRegistry flcJobs() {
    cli::JobRegistry jobs = cli::standardJobs();
    jobs.add(std::make_unique<MonitorJob>());
    return jobs;
}

} // namespace flc::flctool
