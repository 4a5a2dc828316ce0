/*
 * Runs one flc invocation in a fixed order: parsing and help, jobs that own the command line, the
 * --settings check, jobs without a link, and then, for all others, session setup, checks, opening
 * the link, an optional login and the job. Every refusal before session.open returns without any
 * exchange with the laser.
 */
#include "cli/Flc.h"

#include "cli/Job.h"
#include "cli/Jobs.h"
#include "cli/Options.h"

#include <ostream>

namespace flc::cli {

ExitCode run(const std::vector<std::string>& args, Console& console, const Environment& environment,
             const JobRegistry& registry) {
    std::string error;
    const Options options = Options::parse(args, registry, error);
    if (!error.empty()) {
        console.err << "flc: " << error << "\nTry 'flc --help'.\n";
        return ExitCode::BadInput;
    }
    if (options.help) {
        const std::string help =
            options.job.empty() ? std::string() : registry.jobHelp(options.job);
        console.out << (help.empty() ? registry.usageText() : help);
        return ExitCode::Done;
    }

    // Options::parse has refused a job the registry does not know.
    Job& job = *registry.find(options.job);
    // Such a job gets here only when flc options came before its name, and it gets no session or
    // jobs.
    if (job.ownsCommandLine()) {
        JobRun misplaced{options, console, environment};
        return job.run(misplaced);
    }
    if (options.settingsDir) {
        std::error_code ec;
        if (!std::filesystem::is_directory(*options.settingsDir, ec)) {
            console.err << "flc: there is no settings folder " << options.settingsDir->string()
                        << '\n';
            return ExitCode::BadInput;
        }
    }

    if (!job.needsLink()) {
        JobRun unlinked{options, console, environment};
        if (const auto refused = job.check(unlinked)) {
            return *refused;
        }
        return job.run(unlinked);
    }

    SessionOptions so;
    // --settings wins over the environment's default folder; it has already been checked above to
    // be a directory.
    so.settingsDir = options.settingsDir.value_or(environment.settingsDir);
    so.link = options.link;
    so.tracePath = options.tracePath;
    so.ports = environment.ports;
    so.connectTimeout = options.timeoutMs;
    so.interrupted = console.interrupted;
    Session session(std::move(so));
    Jobs jobs(session, console, options, environment);
    JobRun linked{options, console, environment, &session, &jobs};
    // The link choice, then the job's own arguments, then the passcode: a prompt appears only once
    // the command line is known to be good.
    if (const auto refused = jobs.checkLinkChoice()) {
        return *refused;
    }
    if (const auto refused = job.check(linked)) {
        return *refused;
    }
    if (const auto refused = jobs.readPasscode(job.loginLevel(options))) {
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
        console.err << "flc: " << why << '\n';
        // The reason is already printed and the job picks the exit code: NoLink unless it
        // overrides runWithoutLink, as bundle does to still write its archive.
        return job.runWithoutLink(linked);
    case Session::OpenResult::BadChoice:
        console.err << "flc: " << why << '\n';
        return ExitCode::BadInput;
    case Session::OpenResult::TraceFailed:
        console.err << "flc: " << why << '\n';
        return ExitCode::FileError;
    case Session::OpenResult::Interrupted:
        return ExitCode::Interrupted;
    }

    // A job that logs in itself returns false from logsInFirst, so the passcode is not sent twice.
    if (job.logsInFirst() && options.loginLevel) {
        if (const ExitCode logged = jobs.login(false); logged != ExitCode::Done) {
            return logged;
        }
    }
    return job.run(linked);
}

} // namespace flc::cli
