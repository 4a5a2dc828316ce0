/*
 * Turns a run's command-line words into Options in one left-to-right pass, then checks that
 * job-specific flags go with the right job. The first word that is neither a known flag nor a
 * dash-word names the job, and later plain words become its arguments. When the registry says that
 * job owns its command line, every following word, flags included, goes into `args` unparsed. The
 * loop stops at the first error, which is written to `error`, and the Options are returned in
 * every case, so the caller must test `error` before using them.
 */
#include "cli/Options.h"

#include "cli/Job.h"

#include <array>
#include <charconv>

namespace flc::cli {

namespace {

// The whole text must be a base-10 integer inside [min, max]. "12x" fails because `ptr` stops
// short of the end, and empty text fails because from_chars reports invalid_argument.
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

// Matching ignores ASCII case only, so "Service" gives 2 and "FACTORY" gives 3. Numbers must match
// exactly, so "02" or " 1" give nothing.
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

Options Options::parse(const std::vector<std::string>& argv, const JobRegistry& jobs,
                       std::string& error) {
    Options o;
    // Takes the next word by advancing `i`, so the loop's own ++i then steps past it. On the last
    // word it sets `error` instead, which also ends the loop.
    const auto value = [&](std::size_t& i, std::string_view name) -> std::optional<std::string> {
        if (i + 1 >= argv.size()) {
            error = std::string(name) + " needs a value";
            return std::nullopt;
        }
        return argv[++i];
    };
    bool ownsCommandLine = false;
    // Parsing stops at the first error, so only that error is reported.
    for (std::size_t i = 0; i < argv.size() && error.empty(); ++i) {
        const std::string& a = argv[i];
        if (ownsCommandLine) {
            o.args.push_back(a); // the job's own options, refused in run()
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
                // Whole seconds become milliseconds: "--timeout 30" gives 30000.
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
                // The +0.5 makes the truncating cast round to the nearest millisecond instead of
                // down.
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
            // An unknown job is still stored here and reported after the loop. An unknown job
            // never owns the command line.
            o.job = a;
            const Job* job = jobs.find(a);
            ownsCommandLine = job != nullptr && job->ownsCommandLine();
        } else {
            o.args.push_back(a);
        }
    }
    // Help or an earlier error skips the job checks, so "--help" alone is not refused for lacking
    // a job.
    if (!error.empty() || o.help) {
        return o;
    }
    // Only the first failing rule is reported, in this order. For example, "status --count 5"
    // passes the status-only rule and then fails with "--count needs --watch".
    if (o.job.empty()) {
        error = "no job given";
    } else if (jobs.find(o.job) == nullptr) {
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
