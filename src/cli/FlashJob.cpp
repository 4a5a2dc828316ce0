/*
 * Registers flash: checkFlash examines the firmware file before the link opens, so that a bad file
 * costs no exchange with the laser, and flash then works on the open session.
 */
#include "cli/Job.h"

#include "cli/Jobs.h"
#include "cli/NetJobs.h"
#include "cli/StandardJobs.h"

namespace flc::cli {

namespace {

constexpr std::string_view kUsage = "flash FILE.vrkbin [--card NAME|IP]";
constexpr std::string_view kHelp =
    "Flashes the laser's Ethernet interface: checks the wrapped firmware file, tells the laser\n"
    "to jump into its boot loader and serves the firmware by BOOTP/TFTP on the card (as for\n"
    "discover), with a progress bar on a terminal. Ports 67 and 69 need root or the\n"
    "capability cap_net_bind_service. Exits 2 for a file that fails its checks, 6 for one\n"
    "that cannot be read, 3 when the transfer fails or times out.\n";

class FlashJob final : public Job {
public:
    FlashJob() : Job("flash", kUsage, kHelp) {}

    [[nodiscard]] std::optional<ExitCode> check(JobRun& run) override {
        return checkFlash(run.options, run.console);
    }
    [[nodiscard]] ExitCode run(JobRun& run) override {
        // run.session is set on this path because flash keeps the default needsLink of true.
        return flash(*run.session, run.options, run.console);
    }
};

} // namespace

std::unique_ptr<Job> makeFlashJob() {
    return std::make_unique<FlashJob>();
}

} // namespace flc::cli
