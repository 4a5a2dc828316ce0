// Downloading the laser's event log from the in-process simulator over loopback: the program's
// engine and TCP transport against a bare blocking client doing the same GetLogEntry exchanges,
// in one run, interleaved over rounds.
//
// usage: flc_bench_log [--records N] [--rounds N] [--only a|b|program]
#include "BareClient.h"
#include "TcpServer.h"
#include "app/AppContext.h"
#include "link/CommandTable.h"
#include "link/Frame.h"
#include "platform/QtTcpSocket.h"
#include "service/EventLog.h"
#include "state/SettingsBlock.h"
#include "ui/Application.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using flc::link::Command;

// CPU time of the calling thread in seconds, so the simulator's thread is not counted against the
// client.
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One complete download's figures for one round.
struct Result {
    double seconds = 0;        ///< first request to last record in
    std::uint32_t entries = 0; ///< records received
    double cpuSeconds = 0;     ///< client thread only
};

/// The entries a download asks for: the program keeps entries 1..3999.
std::uint32_t entriesToFetch(std::size_t records) {
    // Caps the count at EventLog::kLastEntry. Each client's received count is compared in main
    // against exactly this figure.
    return static_cast<std::uint32_t>(
        std::min<std::size_t>(records, flc::service::EventLog::kLastEntry));
}

// (a) One blocking socket: GetLogEntry 1..N, each response read whole and checked.
std::optional<Result> bareClient(std::uint16_t port, std::uint32_t entries) {
    // A connect failure yields nullopt, which ends the benchmark.
    const int fd = flc::bench::connectLoopback(port);
    if (fd < 0) {
        return std::nullopt;
    }
    // A 64-byte buffer: readResponse waits for no more bytes than this.
    std::array<std::uint8_t, 64> rx{};
    // Builds a GetLogEntry request for one entry, sends it and reads the whole response before
    // returning.
    const auto exchange = [&](std::uint32_t entry) {
        flc::link::RequestBuffer request;
        request.code = flc::link::code(Command::GetLogEntry);
        // The entry number goes low byte first into two payload bytes, e.g. 300 gives 0x2C then
        // 0x01; main limits records to 65535 so every number fits.
        request.payload[0] = static_cast<std::uint8_t>(entry);
        request.payload[1] = static_cast<std::uint8_t>(entry >> 8);
        const auto f = flc::link::buildRequest(request);
        if (send(fd, f.bytes.data(), f.size, MSG_NOSIGNAL) != static_cast<ssize_t>(f.size)) {
            return false;
        }
        const std::size_t have = flc::bench::readResponse(fd, rx);
        if (have == 0) {
            return false;
        }
        // A record that is there: valid frame, status byte 0.
        return flc::link::checkResponse({rx.data(), have}) == flc::link::FrameCheck::Valid &&
               rx[2] == flc::link::code(Command::GetLogEntry) && rx[3 + 18] == 0;
    };
    Result r;
    const double cpu0 = threadCpuSeconds();
    const auto start = Clock::now();
    // Requests are strictly sequential, from entry 1 up to entries, one in flight at a time.
    for (std::uint32_t e = 1; e <= entries; ++e) {
        if (!exchange(e)) {
            // One failed entry fails the whole round, and main then exits with 1.
            std::fprintf(stderr, "bare client: entry %u failed\n", e);
            close(fd);
            return std::nullopt;
        }
        ++r.entries;
    }
    // Timed from the first request sent to the last response read.
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.cpuSeconds = threadCpuSeconds() - cpu0;
    close(fd);
    return r;
}

// Same seeding as the poll benchmark, but with its own directory prefix.
std::filesystem::path seededSettingsDir(const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("flc-bench-log-" + std::to_string(getpid()) + "-" + name);
    std::filesystem::create_directories(dir);
    flc::state::SettingsBlock settings;
    (void)settings.load(dir);
    settings.setI32(flc::state::SettingsBlock::PortType, flc::link::kPortEthernet);
    settings.setU32(flc::state::SettingsBlock::LaserIpAddress, 0x0100007FU); // 127.0.0.1
    if (settings.save() != flc::state::SettingsBlock::SaveResult::Saved) {
        std::fprintf(stderr, "cannot write settings in %s\n", dir.c_str());
    }
    return dir;
}

/// Waits for the link and the initial reads, then "View Logs" and runs the event loop until the
/// download is done.
std::optional<Result> download(const char* name, flc::app::AppContext& ctx) {
    // The watch fires every 2 ms, so a download's end is noticed at most about one interval late,
    // and that delay is included in the measured time.
    QElapsedTimer wall;
    wall.start();
    const auto& link = ctx.linkState;
    auto& log = ctx.eventLog;
    Result r;
    double cpu0 = 0;
    Clock::time_point start{};
    bool started = false;
    bool failed = false;
    QTimer watch;
    watch.setInterval(2);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!started) {
            // The same readiness threshold as the poll benchmark: link up, initial read done and
            // 200 valid responses.
            if (!link.noComms && !link.initialReadPending && link.validResponses >= 200) {
                started = true;
                cpu0 = threadCpuSeconds();
                start = Clock::now();
                // Timing starts immediately before the download is requested.
                log.startDownload();
            } else if (wall.elapsed() > 10000) {
                failed = true;
                QCoreApplication::quit();
            }
        } else if (log.downloadDone || !log.downloading()) {
            r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
            r.cpuSeconds = threadCpuSeconds() - cpu0;
            QCoreApplication::quit();
        } else if (wall.elapsed() > 120000) {
            failed = true;
            QCoreApplication::quit();
        }
    });
    watch.start();
    QCoreApplication::exec();
    if (failed || !log.downloadDone) {
        std::fprintf(stderr, "%s: no complete download (cursor %u)\n", name, log.cursor);
        return std::nullopt;
    }
    // The received count is the log's final cursor, which main compares with the expected number
    // of entries.
    r.entries = log.cursor;
    return r;
}

// The engine on a QtTcpSocket with no UI, driven by its own precise timer at the context's tick
// period.
std::optional<Result> headlessEngine(std::uint16_t port) {
    QElapsedTimer clock;
    clock.start();
    flc::platform::QtTcpSocket tcp([&clock] { return clock.elapsed(); });
    flc::app::AppContext ctx(tcp, seededSettingsDir("headless"));
    tcp.attach(&ctx.ethernet);
    ctx.ethernetManager.setLaserPort(port);
    for (const auto window : flc::app::AppContext::kTrackedWindows) {
        if (auto* w = ctx.windows.byName(window)) {
            w->created = true;
        }
    }
    QTimer engineTimer;
    engineTimer.setTimerType(Qt::PreciseTimer);
    engineTimer.setInterval(static_cast<int>(flc::app::AppContext::kTickPeriod));
    QObject::connect(&engineTimer, &QTimer::timeout, [&] { ctx.timerEvent(clock.elapsed()); });
    engineTimer.start();
    auto r = download("headless engine", ctx);
    engineTimer.stop();
    // One tick after the disconnect request lets the engine act on it before ctx and the socket
    // are destroyed.
    ctx.ethernet.disconnectRequest();
    ctx.ethernet.tick(clock.elapsed());
    std::filesystem::remove_all(ctx.settings.directory());
    return r;
}

// No bench timer here; the program drives itself after start() while download watches the log.
std::optional<Result> wholeProgram(std::uint16_t port) {
    const auto dir = seededSettingsDir("program");
    auto program = std::make_unique<flc::ui::Application>(dir);
    program->context().diagnostics = nullptr;
    program->setLaserPort(port);
    program->start();
    // The log window is shown and fills row by row at the display rate.
    auto r = download("whole program", program->context());
    program->context().ethernet.disconnectRequest();
    program->context().ethernet.tick(program->now());
    program.reset();
    std::filesystem::remove_all(dir);
    return r;
}

void chooseOffscreen() {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
        const auto dir = std::filesystem::temp_directory_path() / "flc-bench-runtime";
        std::filesystem::create_directories(dir);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
}

// Upper median: for an even count it takes the element just above the middle, e.g. index 2 of four
// values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    std::size_t records = 4000;
    int rounds = 5;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--records") {
            records = static_cast<std::size_t>(std::atol(argv[i + 1]));
        } else if (arg == "--rounds") {
            rounds = std::atoi(argv[i + 1]);
        } else if (arg == "--only") {
            only = argv[i + 1];
        }
    }
    // Records are limited to 65535 because the entry number travels in two payload bytes. Zero
    // records, a non-positive round count or an option missing its value prints usage.
    if (records == 0 || records > 65535 || rounds <= 0 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: %s [--records 1..65535] [--rounds N] [--only a|b|program]\n",
                     argv[0]);
        return 2;
    }
    chooseOffscreen();
    QApplication qapp(argc, argv);

    q7sim::ServerOptions options;
    options.laserPort = 0;
    options.controlPortEnabled = false;
    // The simulator is loaded with `records` log records to serve.
    options.laser.logRecords = records;
    q7sim::TcpServer server(options);
    if (const auto started = server.start(); !started.ok) {
        std::fprintf(stderr, "simulator: %s\n", started.error.c_str());
        return 1;
    }
    const std::uint16_t port = server.laserPort();
    const std::uint32_t entries = entriesToFetch(records);
    std::printf("simulator on 127.0.0.1:%u with %zu log records; %u entries per download, "
                "%d rounds\n",
                static_cast<unsigned>(port), records, entries, rounds);

    struct Client {
        const char* key;
        const char* name;
        std::function<std::optional<Result>()> run;
        std::vector<Result> results;
    };
    std::vector<Client> clients = {
        {"a", "(a) bare blocking client", [&] { return bareClient(port, entries); }, {}},
        {"b", "(b) engine + QtTcpSocket, headless", [&] { return headlessEngine(port); }, {}},
        {"program",
         "(b') whole program, log window shown",
         [&] { return wholeProgram(port); },
         {}}};
    std::erase_if(clients, [&](const Client& c) { return !only.empty() && only != c.key; });
    for (int round = 0; round < rounds; ++round) {
        for (Client& c : clients) {
            auto result = c.run();
            if (!result) {
                server.stop();
                return 1;
            }
            // Every client must receive exactly the expected count, or the benchmark aborts.
            if (result->entries != entries) {
                std::fprintf(stderr, "%s: %u entries, expected %u\n", c.name, result->entries,
                             entries);
                server.stop();
                return 1;
            }
            c.results.push_back(*result);
        }
        std::fprintf(stderr, "round %d done\n", round + 1);
    }
    server.stop();

    std::printf("\n%-40s %10s %10s %7s %12s  %s\n", "client", "ms", "us/entry", "ratio",
                "cpu us/entry", "per round (ms)");
    double reference = 0;
    for (const Client& c : clients) {
        std::vector<double> ms;
        std::vector<double> cpu;
        for (const Result& r : c.results) {
            ms.push_back(r.seconds * 1000.0);
            // Divides by r.entries, which equals `entries` (at least 1) at this point, so the
            // division is safe.
            cpu.push_back(r.cpuSeconds * 1e6 / r.entries);
        }
        const double m = median(ms);
        if (reference == 0) {
            // The reference is the first remaining client's median time, normally the bare
            // client's.
            reference = m;
        }
        // Converts the median in milliseconds to microseconds per entry: 400 ms over 2000 entries
        // gives 200 µs.
        std::printf("%-40s %10.1f %10.1f %7.3f %12.1f  ", c.name, m, m * 1000.0 / entries,
                    reference > 0 ? m / reference : 0.0, median(cpu));
        for (const double v : ms) {
            std::printf(" %.0f", v);
        }
        std::printf("\n");
    }
    std::printf("\nmedians over rounds; ratio = time over (a)'s (target: at most 1.5)\n");
    return 0;
}
