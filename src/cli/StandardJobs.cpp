/*
 * Builds the registry of flc's own jobs, adding them in the order the usage text lists them; each
 * factory makes a fresh job object.
 */
#include "cli/StandardJobs.h"

namespace flc::cli {

JobRegistry standardJobs() {
    JobRegistry jobs;
    jobs.add(makeStatusJob());
    jobs.add(makePowerJob());
    jobs.add(makePilotJob());
    jobs.add(makeClearAlarmsJob());
    jobs.add(makeLoginJob());
    jobs.add(makeSettingJob());
    jobs.add(makeBackupJob());
    jobs.add(makeRestoreJob());
    jobs.add(makeLogJob());
    jobs.add(makeDiscoverJob());
    jobs.add(makeFlashJob());
    jobs.add(makeBundleJob());
    return jobs;
}

} // namespace flc::cli
