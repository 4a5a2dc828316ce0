/*
 * Wraps the plant monitor as an flc job that owns its command line. runAlone passes the whole
 * argument list to runMonitor and returns its result. run, the ordinary job path, only prints a
 * usage refusal and returns BadInput.
 */
#include "flctool/MonitorJob.h"

#include "monitor/Monitor.h"

#include <ostream>

namespace flc::flctool {

namespace {
constexpr std::string_view kUsage = "monitor [--config FILE] [--discover CARD] [--check]";
constexpr std::string_view kHelp =
    "Runs the plant monitor: polls every laser the configuration file lists or a search on a\n"
    "network card finds, serves their readings to Prometheus and MQTT and offers each\n"
    "laser's link on a sharing port; the systemd unit flc-monitor runs it. Its options follow\n"
    "the word monitor, and no link option comes before it. flc monitor --help says more;\n"
    "/usr/share/doc/fibre-laser-control/docs/monitor.md describes the file.\n";
} // namespace

MonitorJob::MonitorJob() : Job("monitor", kUsage, kHelp) {}

// args still starts with the word monitor, because main passes its full argument list unchanged.
int MonitorJob::runAlone(const std::vector<std::string>& args) {
    return monitor::runMonitor(args);
}

cli::ExitCode MonitorJob::run(cli::JobRun& run) {
    // The message quotes usage() so that the refusal shows the form the monitor accepts.
    run.console.err << "flc: monitor takes its own options and none before it: flc " << usage()
                    << '\n';
    return cli::ExitCode::BadInput;
}

} // namespace flc::flctool
