#include "cli/Options.h"

#include <array>
#include <charconv>

namespace flc::cli {

namespace {

struct JobText {
    std::string_view name;
    std::string_view usage;
    std::string_view help;
};

// One entry per job; the man page (docs/flc.1) says the same at more length.
constexpr std::array<JobText, 13> kJobs{{
    {"status", "status [--json] [--watch [--interval SECONDS] [--count N]]",
     "Prints the laser's state, alarms and warnings with their texts, the set-point and the\n"
     "output power, the temperatures and the identity. --json prints one JSON object, the\n"
     "temperatures as numbers in degrees Celsius (null when out of range or unknown).\n"
     "--watch prints one line (or one JSON object) now and one more at every change of state,\n"
     "key switch, emission, pilot laser, PLC control, set-point, alarms or warnings, until\n"
     "interrupted or, with --count N, after N lines. It polls one full status cycle per\n"
     "--interval (seconds, 0.1 to 3600, default 1), as the monitor does.\n"},
    {"power", "power VALUE%|VALUEW",
     "Sets the output power set-point in percent of rated power (45.5%) or in watts (200W);\n"
     "a bare number is percent. The laser decides the allowed range: a refusal exits 4.\n"},
    {"pilot", "pilot on|off", "Switches the pilot (targeting) laser on or off.\n"},
    {"clear-alarms", "clear-alarms",
     "Asks the laser to clear its latched alarms and prints what is still present.\n"},
    {"login", "login LEVEL",
     "Logs in at LEVEL (operator, supervisor, service, manufacturer or 0-3). The passcode is\n"
     "read from a prompt on a terminal, otherwise from the first line of standard input;\n"
     "never from the command line. The laser holds the level for one connection only: to run\n"
     "another job at a level, give that job the option --login LEVEL.\n"},
    {"setting", "setting get N|NAME | setting set N|NAME VALUE",
     "Reads or writes one of the laser's numbered settings, by index (0-99) or by its name as\n"
     "the engineering window lists it (quoted, any case). VALUE is an integer (0x.. hex).\n"},
    {"backup", "backup FILE",
     "Reads the memory settings group (the stored limits and the model text) and saves it as\n"
     "a 456-byte memory settings file.\n"},
    {"restore", "restore FILE [--yes] [--dry-run]",
     "Loads a memory settings file, shows each value that differs from what the laser holds,\n"
     "asks before writing (--yes does not ask), writes, reads everything back and reports any\n"
     "value that did not stick (exit 5). --dry-run stops after the difference.\n"},
    {"log", "log [--csv FILE]",
     "Downloads every entry of the laser's event log, with a progress bar on a terminal, and\n"
     "writes it as CSV with a header row to FILE or to standard output.\n"},
    {"discover", "discover [--json] [--card NAME|IP]",
     "Broadcasts one search on a network card and lists every laser that answers: serial\n"
     "number, IP address, MAC address and laser type, sorted by address. The card is the one\n"
     "given with --card (its name, e.g. eth0, or its IPv4 address), else the one saved in the\n"
     "settings file, else the first. Needs no link. Exits 3 when no laser answers.\n"},
    {"flash", "flash FILE.vrkbin [--card NAME|IP]",
     "Flashes the laser's Ethernet interface: checks the wrapped firmware file, tells the laser\n"
     "to jump into its boot loader and serves the firmware by BOOTP/TFTP on the card (as for\n"
     "discover), with a progress bar on a terminal. Ports 67 and 69 need root or the\n"
     "capability cap_net_bind_service. Exits 2 for a file that fails its checks, 6 for one\n"
     "that cannot be read, 3 when the transfer fails or times out.\n"},
    {"bundle", "bundle FILE",
     "Writes a diagnostic archive (tar) with the settings file, the laser's identity and\n"
     "versions, the trace of this session, the event log as CSV, the link events and the\n"
     "event logger's current file. Without a laser it still writes what it has and exits 3.\n"},
    {"monitor", "monitor [--config FILE] [--discover CARD] [--check]",
     "Runs the plant monitor: polls every laser the configuration file lists or a search on a\n"
     "network card finds, serves their readings to Prometheus and MQTT and offers each\n"
     "laser's link on a sharing port; the systemd unit flc-monitor runs it. Its options follow\n"
     "the word monitor, and no link option comes before it. flc monitor --help says more;\n"
     "/usr/share/doc/fibre-laser-control/docs/monitor.md describes the file.\n"},
}};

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

bool parseNumber(std::string_view text, long& value, long min, long max) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc{} && r.ptr == text.data() + text.size() && value >= min &&
           value <= max;
}

bool parseSeconds(std::string_view text, double& seconds) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), seconds);
    return r.ec == std::errc{} && r.ptr == text.data() + text.size() && seconds >= 0.1 &&
           seconds <= 3600;
}

} // namespace

std::optional<int> parseLevel(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, int>, 11> kNames{{
        {"operator", 0},
        {"0", 0},
        {"supervisor", 1},
        {"1", 1},
        {"service", 2},
        {"service-engineer", 2},
        {"engineer", 2},
        {"2", 2},
        {"manufacturer", 3},
        {"factory", 3},
        {"3", 3},
    }};
    std::string lower(text);
    for (char& c : lower) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    for (const auto& [name, level] : kNames) {
        if (lower == name) {
            return level;
        }
    }
    return std::nullopt;
}

bool knownJob(std::string_view job) {
    for (const auto& j : kJobs) {
        if (j.name == job) {
            return true;
        }
    }
    return false;
}

std::string usageText() {
    std::string text(kGeneral);
    for (const auto& j : kJobs) {
        text += "  ";
        text += j.usage;
        text += '\n';
    }
    return text;
}

std::string jobHelp(std::string_view job) {
    for (const auto& j : kJobs) {
        if (j.name == job) {
            return "usage: flc [LINK] [OPTIONS] " + std::string(j.usage) + "\n\n" +
                   std::string(j.help);
        }
    }
    return {};
}

Options Options::parse(const std::vector<std::string>& argv, std::string& error) {
    Options o;
    const auto value = [&](std::size_t& i, std::string_view name) -> std::optional<std::string> {
        if (i + 1 >= argv.size()) {
            error = std::string(name) + " needs a value";
            return std::nullopt;
        }
        return argv[++i];
    };
    for (std::size_t i = 0; i < argv.size() && error.empty(); ++i) {
        const std::string& a = argv[i];
        if (o.job == "monitor") {
            o.args.push_back(a); // the monitor's own options, refused in run()
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--ethernet") {
            if (const auto v = value(i, a)) {
                o.link.kind = LinkChoice::Kind::Ethernet;
                const std::size_t colon = v->find(':');
                o.link.address = v->substr(0, colon);
                long port = 0;
                if (colon != std::string::npos &&
                    !parseNumber(std::string_view(*v).substr(colon + 1), port, 1, 65535)) {
                    error = "the port after ':' must be a number from 1 to 65535";
                } else if (colon != std::string::npos) {
                    o.link.port = static_cast<std::uint16_t>(port);
                }
            }
        } else if (a == "--serial") {
            if (const auto v = value(i, a)) {
                o.link.kind = LinkChoice::Kind::Serial;
                o.link.device = *v;
            }
        } else if (a == "--baud") {
            long baud = 0;
            if (const auto v = value(i, a); v && !parseNumber(*v, baud, 1, 10'000'000)) {
                error = "--baud needs a number";
            } else {
                o.link.baud = static_cast<std::int32_t>(baud);
            }
        } else if (a == "--settings") {
            if (const auto v = value(i, a)) {
                o.settingsDir = *v;
            }
        } else if (a == "--timeout") {
            long seconds = 0;
            if (const auto v = value(i, a); v && !parseNumber(*v, seconds, 1, 3600)) {
                error = "--timeout needs a number of seconds from 1 to 3600";
            } else {
                o.timeoutMs = seconds * 1000;
            }
        } else if (a == "--trace") {
            if (const auto v = value(i, a)) {
                o.tracePath = *v;
            }
        } else if (a == "--login") {
            if (const auto v = value(i, a)) {
                o.loginLevel = parseLevel(*v);
                if (!o.loginLevel) {
                    error = "unknown access level '" + *v +
                            "' (operator, supervisor, service, manufacturer or 0-3)";
                }
            }
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--watch") {
            o.watch = true;
        } else if (a == "--count") {
            long n = 0;
            if (const auto v = value(i, a); v && !parseNumber(*v, n, 1, 1'000'000'000)) {
                error = "--count needs a positive number";
            } else {
                o.count = n;
            }
        } else if (a == "--interval") {
            double seconds = 0;
            if (const auto v = value(i, a); v && !parseSeconds(*v, seconds)) {
                error = "--interval needs a number of seconds from 0.1 to 3600";
            } else {
                o.intervalMs = static_cast<core::Millis>(seconds * 1000.0 + 0.5);
            }
        } else if (a == "--yes" || a == "-y") {
            o.yes = true;
        } else if (a == "--dry-run") {
            o.dryRun = true;
        } else if (a == "--card") {
            if (const auto v = value(i, a)) {
                o.card = *v;
            }
        } else if (a == "--csv") {
            if (const auto v = value(i, a)) {
                o.csv = *v;
            }
        } else if (a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9')) {
            error = "unknown option '" + a + "'";
        } else if (o.job.empty()) {
            o.job = a;
        } else {
            o.args.push_back(a);
        }
    }
    if (!error.empty() || o.help) {
        return o;
    }
    if (o.job.empty()) {
        error = "no job given";
    } else if (!knownJob(o.job)) {
        error = "unknown job '" + o.job + "'";
    } else if (o.json && o.job != "status" && o.job != "discover") {
        error = "--json belongs to the status and discover jobs";
    } else if ((o.watch || o.count || o.intervalMs) && o.job != "status") {
        error = "--watch, --interval and --count belong to the status job";
    } else if (o.card && o.job != "discover" && o.job != "flash") {
        error = "--card belongs to the discover and flash jobs";
    } else if ((o.count || o.intervalMs) && !o.watch) {
        error = o.count ? "--count needs --watch" : "--interval needs --watch";
    } else if ((o.yes || o.dryRun) && o.job != "restore") {
        error = "--yes and --dry-run belong to the restore job";
    } else if (o.csv && o.job != "log") {
        error = "--csv belongs to the log job";
    }
    return o;
}

} // namespace flc::cli
