/*
 * Registers discover, which overrides needsLink to false, so flc runs it without a session, a
 * passcode or a link. Its run creates POSIX UDP sockets and a network card list for the one search
 * and passes them to discover with the options.
 */
#include "cli/Job.h"

#include "cli/Jobs.h"
#include "cli/NetJobs.h"
#include "cli/StandardJobs.h"
#include "platform/posix/PosixNetworkCards.h"
#include "platform/posix/PosixUdpSockets.h"

namespace flc::cli {

namespace {

constexpr std::string_view kUsage = "discover [--json] [--card NAME|IP]";
constexpr std::string_view kHelp =
    "Broadcasts one search on a network card and lists every laser that answers: serial\n"
    "number, IP address, MAC address and laser type, sorted by address. The card is the one\n"
    "given with --card (its name, e.g. eth0, or its IPv4 address), else the one saved in the\n"
    "settings file, else the first. Needs no link. Exits 3 when no laser answers.\n";

class DiscoverJob final : public Job {
public:
    DiscoverJob() : Job("discover", kUsage, kHelp) {}

    /// A search needs no link to a laser.
    [[nodiscard]] bool needsLink() const override { return false; }
    [[nodiscard]] ExitCode run(JobRun& run) override {
        // The sockets and the card list live only for this call; run.session and run.jobs are null
        // on this path and are not touched.
        platform::PosixUdpSockets udp;
        platform::PosixNetworkCards cards;
        return discover(run.options, run.console, run.environment, udp, cards);
    }
};

} // namespace

std::unique_ptr<Job> makeDiscoverJob() {
    return std::make_unique<DiscoverJob>();
}

} // namespace flc::cli
