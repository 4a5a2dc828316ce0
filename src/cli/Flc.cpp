#include "cli/Flc.h"

#include "cli/Jobs.h"
#include "cli/NetJobs.h"
#include "cli/Options.h"
#include "platform/posix/PosixNetworkCards.h"
#include "platform/posix/PosixUdpSockets.h"

#include <ostream>

namespace flc::cli {

ExitCode run(const std::vector<std::string>& args, Console& console,
             const Environment& environment) {
    std::string error;
    const Options options = Options::parse(args, error);
    if (!error.empty()) {
        console.err << "flc: " << error << "\nTry 'flc --help'.\n";
        return ExitCode::BadInput;
    }
    if (options.help) {
        console.out << (options.job.empty() || !knownJob(options.job) ? usageText()
                                                                      : jobHelp(options.job));
        return ExitCode::Done;
    }

    if (options.job == "monitor") {
        // The binary hands `flc monitor ...` to the monitor before this parser sees it.
        console.err << "flc: monitor takes its own options and none before it: "
                       "flc monitor [--config FILE] [--discover CARD] [--check]\n";
        return ExitCode::BadInput;
    }
    if (options.settingsDir) {
        std::error_code ec;
        if (!std::filesystem::is_directory(*options.settingsDir, ec)) {
            console.err << "flc: there is no settings folder " << options.settingsDir->string()
                        << '\n';
            return ExitCode::BadInput;
        }
    }

    if (options.job == "discover") {
        // A search needs no link to a laser.
        platform::PosixUdpSockets udp;
        platform::PosixNetworkCards cards;
        return discover(options, console, environment, udp, cards);
    }

    SessionOptions so;
    so.settingsDir = options.settingsDir.value_or(environment.settingsDir);
    so.link = options.link;
    so.tracePath = options.tracePath;
    so.ports = environment.ports;
    so.connectTimeout = options.timeoutMs;
    so.interrupted = console.interrupted;
    Session session(std::move(so));
    Jobs jobs(session, console, options, environment);
    if (const auto refused = jobs.prepare()) {
        return *refused;
    }

    std::string why;
    const Session::OpenResult opened = session.open(why);
    switch (opened) {
    case Session::OpenResult::Ready:
        if (const std::string note = session.throughProgramNote(); !note.empty()) {
            console.err << "flc: " << note << '\n';
        }
        break;
    case Session::OpenResult::NoLink:
        if (options.job == "bundle") {
            console.err << "flc: " << why << '\n';
            return jobs.bundle(false);
        }
        console.err << "flc: " << why << '\n';
        return ExitCode::NoLink;
    case Session::OpenResult::BadChoice:
        console.err << "flc: " << why << '\n';
        return ExitCode::BadInput;
    case Session::OpenResult::TraceFailed:
        console.err << "flc: " << why << '\n';
        return ExitCode::FileError;
    case Session::OpenResult::Interrupted:
        return ExitCode::Interrupted;
    }

    if (options.job == "login") {
        return jobs.login(true);
    }
    if (options.loginLevel) {
        if (const ExitCode logged = jobs.login(false); logged != ExitCode::Done) {
            return logged;
        }
    }
    if (options.job == "status") {
        return jobs.status();
    }
    if (options.job == "power") {
        return jobs.power();
    }
    if (options.job == "pilot") {
        return jobs.pilot();
    }
    if (options.job == "clear-alarms") {
        return jobs.clearAlarms();
    }
    if (options.job == "setting") {
        return jobs.setting();
    }
    if (options.job == "backup") {
        return jobs.backup();
    }
    if (options.job == "restore") {
        return jobs.restore();
    }
    if (options.job == "log") {
        return jobs.log();
    }
    if (options.job == "flash") {
        return flash(session, options, console);
    }
    return jobs.bundle(true);
}

} // namespace flc::cli
