/*
 * Gives Job its default behaviour and keeps the registry of jobs in the order they were added,
 * which is also the order of the job lines in the usage text. find, names, usageText and jobHelp
 * all walk that one list, and an unknown name yields null or empty text rather than an error.
 */
#include "cli/Job.h"

namespace flc::cli {

namespace {
constexpr std::string_view kGeneral =
    "usage: flc [LINK] [OPTIONS] JOB [ARGS]\n"
    "\n"
    "Link (default: the link saved in Q7Settings.ini of the settings folder):\n"
    "  --ethernet IP[:PORT]   TCP to the laser (port 58176 unless given)\n"
    "  --serial DEVICE        serial device, e.g. /dev/ttyUSB0\n"
    "  --baud N               serial speed, 2400..115200 (default 115200)\n"
    "Options:\n"
    "  --settings DIR         folder of Q7Settings.ini; flc reads it and never writes it\n"
    "                         (default: the current folder when it holds one, else\n"
    "                         ~/.config/fibre-laser-control, as the desktop program)\n"
    "  --timeout SECONDS      how long to wait for the link to come up (default 5); a\n"
    "                         refused connection ends the wait at once. A job's request\n"
    "                         waits its command's allowance and one reconnection attempt\n"
    "  --trace FILE           write every request and response to FILE\n"
    "  --login LEVEL          log in first (passcode from a prompt or standard input)\n"
    "  --help                 this text; JOB --help for one job\n"
    "  --version              the version (as the only argument)\n"
    "\n"
    "Exit codes: 0 done, 1 cancelled, 2 bad input, 3 no link, 4 refused by the laser,\n"
    "5 read-back differs, 6 file error, 130 interrupted.\n"
    "\n"
    "Jobs:\n";
} // namespace

// A job that does not own the command line has nothing to run on its own, so by default this
// answers bad input (2).
int Job::runAlone(const std::vector<std::string>& /*args*/) {
    return static_cast<int>(ExitCode::BadInput);
}

std::optional<ExitCode> Job::check(JobRun& /*run*/) {
    return std::nullopt;
}

// This is the default when session.open gives NoLink: the reason is already on the error stream,
// so only exit code 3 is left to return.
ExitCode Job::runWithoutLink(JobRun& /*run*/) {
    return ExitCode::NoLink;
}

void JobRegistry::add(std::unique_ptr<Job> job) {
    jobs_.push_back(std::move(job));
}

// A linear search by exact name; if two jobs share a name, the one added first wins.
Job* JobRegistry::find(std::string_view name) const {
    for (const auto& job : jobs_) {
        if (job->name() == name) {
            return job.get();
        }
    }
    return nullptr;
}

std::vector<std::string_view> JobRegistry::names() const {
    std::vector<std::string_view> list;
    for (const auto& job : jobs_) {
        list.push_back(job->name());
    }
    return list;
}

std::string JobRegistry::usageText() const {
    std::string text(kGeneral);
    for (const auto& job : jobs_) {
        text += "  ";
        text += job->usage();
        text += '\n';
    }
    return text;
}

std::string JobRegistry::jobHelp(std::string_view name) const {
    const Job* job = find(name);
    if (job == nullptr) {
        return {};
    }
    // The same first line as the general usage text, but with this job's usage, followed by a
    // blank line and the job's help text.
    return "usage: flc [LINK] [OPTIONS] " + std::string(job->usage()) + "\n\n" +
           std::string(job->help());
}

} // namespace flc::cli
