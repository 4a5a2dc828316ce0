// flc: the headless command-line tool on the program's core, with the monitor among its jobs.
#include "app/SettingsFolder.h"
#include "cli/Flc.h"
#include "flctool/FlcJobs.h"
#include "platform/SerialPortDirectory.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace {

// The signal handler sets this flag, and jobs reach it through console.interrupted, so SIGINT or
// SIGTERM asks a running job to stop instead of ending the process.
std::atomic<bool> interrupted{false};

// The handler only sets the flag; the work of stopping is left to whichever job checks it.
extern "C" void onSignal(int) {
    interrupted.store(true);
}

/// A line from standard input; on a terminal after a prompt on standard error, without echo.
std::optional<std::string> readSecret(std::string_view prompt) {
    const bool terminal = isatty(STDIN_FILENO) != 0;
    // Echo is turned off only when the current terminal settings could be read, and those same
    // saved settings are put back afterwards.
    termios saved{};
    if (terminal) {
        std::cerr << prompt << std::flush;
        if (tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios quiet = saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            (void)tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        (void)tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::cerr << '\n';
    }
    if (!got) {
        return std::nullopt;
    }
    // A trailing carriage return from CRLF input is dropped so that it does not become part of the
    // secret.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // --version is answered only when it is the sole argument; in any other position it goes to
    // the normal parser.
    if (args.size() == 1 && args[0] == "--version") {
        std::cout << "flc " FLC_VERSION "\n";
        return 0;
    }
    const flc::cli::JobRegistry jobs = flc::flctool::flcJobs();
    // Jobs that own the command line start before any signal handlers or console exist, so they
    // set up their own.
    if (flc::cli::Job* job = args.empty() ? nullptr : jobs.find(args[0]);
        job != nullptr && job->ownsCommandLine()) {
        return job->runAlone(args); // e.g. the monitor, with its own signal handling
    }

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // With SIGPIPE ignored, writing to a closed pipe (output piped into head, for example) returns
    // an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    flc::cli::Console console{std::cin, std::cout, std::cerr};
    console.inTerminal = isatty(STDIN_FILENO) != 0;
    console.errTerminal = isatty(STDERR_FILENO) != 0;
    console.readSecret = readSecret;
    console.interrupted = &interrupted;

    flc::platform::SerialPortDirectory ports;
    flc::cli::Environment environment;
    environment.ports = &ports;
    environment.programVersion = "flc " FLC_VERSION;
    // The settings file the program uses when started here (--settings overrides it).
    std::error_code ec;
    // If the working directory cannot be read, "." is used in its place when choosing the settings
    // folder.
    const std::filesystem::path working = std::filesystem::current_path(ec);
    environment.settingsDir = flc::app::chooseSettingsFolder(
                                  std::nullopt, false, ec ? std::filesystem::path(".") : working,
                                  std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"))
                                  .folder;
    return static_cast<int>(flc::cli::run(args, console, environment, jobs));
}
