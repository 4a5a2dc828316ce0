// Poll exchanges per second of the program's engine and TCP transport against the in-process
// simulator, side by side with a bare blocking client doing the same exchanges, plus the
// program's turnaround from a readable response to the next request leaving the process.
//
// usage: flc_bench_link [--seconds N] [--rounds N] [--only a|b|program]
// (--only runs one client, e.g. under perf).
#include "BareClient.h"
#include "TcpServer.h"
#include "app/AppContext.h"
#include "link/CommandTable.h"
#include "link/Frame.h"
#include "link/LinkState.h"
#include "platform/QtTcpSocket.h"
#include "state/SettingsBlock.h"
#include "ui/Application.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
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

// Converts a steady-clock span to fractional microseconds, the unit of every latency sample kept
// in Result.
double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// CPU time of the calling thread alone, in seconds. It is sampled before and after a measured
// window, so the simulator's server thread is left out of the per-exchange CPU figure.
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Nearest-rank percentile on a copy of the samples. v is taken by value, so sorting leaves the
// caller's vector alone. The index is p·(n−1) rounded to nearest and clamped to the last element:
// with five samples, p = 0.99 gives 4.46, truncated to 4 (the largest), and p = 0.5 gives 2 (the
// middle). Empty input yields 0 instead of indexing.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0.0;
    }
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// One client's figures for one round; printTable takes medians of the scalars across rounds and
// pools the sample vectors.
struct Result {
    std::string name;
    double exchangesPerSecond = 0;
    // Counts only exchanges inside the measured window; warm-up exchanges are not included.
    std::uint64_t exchanges = 0;
    double cpuMicrosPerExchange = 0; ///< main thread only; the simulator runs on its own thread
    std::vector<double> roundTrip;   ///< request sent -> response complete (bare client)
    std::vector<double> turnaround;  ///< response readable -> next request handed to the kernel
};

// The steady poll cycle once the initial reads are done (no access-level window, no humidity
// monitor): status, digital I/O, one analogue channel, alarms, login "****", power, clock, modes.
std::vector<flc::link::RequestFrame> steadyPollFrames() {
    std::vector<flc::link::RequestFrame> frames;
    // Builds 13 groups of the same eight commands, 104 frames in all, for channels 0 to 12. Only
    // the analogue-channel request carries the channel number, so the other seven frames are
    // identical in every group.
    for (std::uint8_t channel = 0; channel <= 12; ++channel) {
        for (const Command c : {Command::GetStatus, Command::GetDigitalIo,
                                Command::GetAnalogueChannel, Command::GetAlarms, Command::Login,
                                Command::GetPower, Command::GetClock, Command::GetModeData}) {
            // A new buffer for each frame, so the channel byte or login characters set for one
            // command are not carried into the next frame.
            flc::link::RequestBuffer request;
            request.code = flc::link::code(c);
            if (c == Command::GetAnalogueChannel) {
                request.payload[0] = channel;
            } else if (c == Command::Login) {
                // The login payload is four '*' characters in the first four payload bytes.
                std::fill_n(request.payload.begin(), 4, std::uint8_t{'*'});
            }
            frames.push_back(flc::link::buildRequest(request));
        }
    }
    return frames;
}

// (a) The reference: one blocking socket, send a frame, read the whole response, repeat.
std::optional<Result> bareClient(std::uint16_t port, double seconds) {
    // A failed connect yields nullopt, which makes main stop the server and exit with 1.
    const int fd = flc::bench::connectLoopback(port);
    if (fd < 0) {
        return std::nullopt;
    }
    const auto frames = steadyPollFrames();
    Result r{"bare blocking client", 0, 0, 0, {}, {}};
    // Reserving up front keeps vector growth out of the timed loop. 400000 samples cover, for
    // example, 5 s at 80000 exchanges per second; beyond that, push_back reallocates inside the
    // loop.
    r.roundTrip.reserve(400000);
    r.turnaround.reserve(400000);
    // A 300-byte receive buffer; readResponse never waits for more bytes than this, whatever
    // length the command byte implies.
    std::array<std::uint8_t, 300> rx{};
    // Sends one frame, reads one whole response and stores in done the moment it completed, then
    // reports whether the frame checks Valid. A short send, a closed peer or a failed read returns
    // false before done is touched.
    const auto exchange = [&](const flc::link::RequestFrame& f, Clock::time_point& done) {
        if (send(fd, f.bytes.data(), f.size, MSG_NOSIGNAL) != static_cast<ssize_t>(f.size)) {
            return false;
        }
        const std::size_t have = flc::bench::readResponse(fd, rx);
        if (have == 0) {
            return false;
        }
        done = Clock::now();
        return flc::link::checkResponse({rx.data(), have}) == flc::link::FrameCheck::Valid;
    };
    // Warm up like the program does (its initial reads), then measure.
    Clock::time_point done{};
    // 200 warm-up exchanges, the same count measureEngine waits for in validResponses before it
    // starts counting; their results are ignored.
    for (std::size_t i = 0; i < 200; ++i) {
        exchange(frames[i % frames.size()], done);
    }
    // The CPU and wall clocks start only once warm-up is over.
    const double cpu0 = threadCpuSeconds();
    const auto start = Clock::now();
    // The double is converted to clock ticks, so fractional durations such as 0.5 s work.
    const auto end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::size_t i = 0;
    Clock::time_point lastDone = Clock::now();
    // The loop tests the completion time of the previous exchange, so the last exchange may end
    // after `end`. The wall time used for the rate is taken after the loop and includes it. Frames
    // cycle through the list by i modulo its size.
    for (Clock::time_point now = start; now < end; ++i) {
        const auto sent = Clock::now();
        // Here turnaround is the gap between the previous response completing and this send
        // starting, which is the client's own bookkeeping. On the first pass, lastDone is the
        // instant just before the loop.
        r.turnaround.push_back(micros(sent - lastDone));
        // A failed exchange or an invalid frame ends the round early, but the Result still reports
        // what was counted up to that point.
        if (!exchange(frames[i % frames.size()], done)) {
            std::fprintf(stderr, "bare client: exchange %zu failed\n", i);
            break;
        }
        ++r.exchanges;
        r.roundTrip.push_back(micros(done - sent));
        lastDone = done;
        now = done;
    }
    // The rate divides by the measured wall time, not by `seconds`.
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    r.exchangesPerSecond = static_cast<double>(r.exchanges) / wall;
    // The max with 1 avoids a division by zero when no exchange succeeded.
    r.cpuMicrosPerExchange = (threadCpuSeconds() - cpu0) * 1e6 /
                             static_cast<double>(std::max<std::uint64_t>(1, r.exchanges));
    close(fd);
    return r;
}

/// Times the handling of each read notification of the link's socket: from the moment the
/// program can first see a response to the moment its handler returns, by which time the
/// adapter has decoded it, run the poll step and handed the next request to the kernel.
class BenchApplication final : public QApplication {
public:
    using QApplication::QApplication;

    // Only socket-activation events seen while recording, on a read notifier whose socket's peer
    // port equals linkPort, are timed. Every other event goes straight to the base notify. The
    // timed span is the whole synchronous dispatch of the read notification.
    bool notify(QObject* receiver, QEvent* event) override {
        if (!recording || event->type() != QEvent::SockAct) {
            return QApplication::notify(receiver, event);
        }
        const auto* notifier = qobject_cast<QSocketNotifier*>(receiver);
        // socket() returns a qintptr, cast here to the int descriptor used as the cache key.
        if (notifier == nullptr || !isLinkSocket(static_cast<int>(notifier->socket()))) {
            return QApplication::notify(receiver, event);
        }
        if (notifier->type() != QSocketNotifier::Read) {
            return QApplication::notify(receiver, event);
        }
        const auto begin = Clock::now();
        const bool handled = QApplication::notify(receiver, event);
        turnaround.push_back(micros(Clock::now() - begin));
        return handled;
    }

    // Called at the start of each measured window. It sets which peer port counts as the link and
    // empties the cache, because a descriptor number can be reused by a later round's connection
    // to a different peer.
    void reset(std::uint16_t port) {
        linkPort = port;
        peerOf.clear();
        turnaround.clear();
        turnaround.reserve(400000);
    }

    // Public so that measureEngine can switch timing on and off around the measured window.
    bool recording = false;
    std::uint16_t linkPort = 0;
    std::vector<double> turnaround;

private:
    // Looks up each descriptor's peer port with getpeername on first sight and caches it. When the
    // call fails or the socket is not IPv4, the port is cached as 0, so the descriptor is not
    // queried again. The match is by peer port only.
    bool isLinkSocket(int fd) {
        auto it = peerOf.find(fd);
        if (it == peerOf.end()) {
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            const bool ok = getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 &&
                            peer.sin_family == AF_INET;
            it = peerOf.emplace(fd, ok ? ntohs(peer.sin_port) : 0).first;
        }
        return it->second == linkPort;
    }

    // Maps each descriptor to its peer port; reset empties it.
    std::map<int, std::uint16_t> peerOf;
};

// The static cast holds only because main constructs a BenchApplication as the one application
// object.
BenchApplication* benchApp() {
    return static_cast<BenchApplication*>(QCoreApplication::instance());
}

// Creates a temporary settings directory named per process and per client, so clients and
// concurrent runs do not share files. It is seeded with the Ethernet port type and the loopback
// address, so the engine connects to the simulator. The result of load is discarded.
std::filesystem::path seededSettingsDir(const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("flc-bench-" + std::to_string(getpid()) + "-" + name);
    std::filesystem::create_directories(dir);
    flc::state::SettingsBlock settings;
    (void)settings.load(dir);
    settings.setI32(flc::state::SettingsBlock::PortType, flc::link::kPortEthernet);
    settings.setU32(flc::state::SettingsBlock::LaserIpAddress, 0x0100007FU); // 127.0.0.1
    // A failed save is only reported; the directory is still returned and the run carries on.
    if (settings.save() != flc::state::SettingsBlock::SaveResult::Saved) {
        std::fprintf(stderr, "cannot write settings in %s\n", dir.c_str());
    }
    return dir;
}

/// Runs the event loop until the link is up and past its initial reads, then counts valid
/// responses for `seconds` of wall time.
std::optional<Result> measureEngine(const std::string& name, flc::app::AppContext& ctx,
                                    std::uint16_t port, double seconds) {
    auto* app = benchApp();
    QElapsedTimer wall;
    wall.start();
    const auto& link = ctx.linkState;
    std::uint32_t startCount = 0;
    double cpu0 = 0;
    Clock::time_point start{};
    bool measuring = false;
    bool failed = false;
    QTimer watch;
    watch.setInterval(10);
    // Checked every 10 ms. Before measuring, it waits for the link to be up, past its initial read
    // and at 200 valid responses, giving up after 10 s of wall time. Once measuring, it quits the
    // loop after `seconds`.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!measuring) {
            if (!link.noComms && !link.initialReadPending && link.validResponses >= 200) {
                measuring = true;
                // Reset comes before recording is switched on, so the previous round's samples and
                // peer cache are gone.
                app->reset(port);
                app->recording = true;
                startCount = link.validResponses;
                cpu0 = threadCpuSeconds();
                start = Clock::now();
            } else if (wall.elapsed() > 10000) {
                failed = true;
                QCoreApplication::quit();
            }
        } else if (Clock::now() - start >= std::chrono::duration<double>(seconds)) {
            app->recording = false;
            QCoreApplication::quit();
        }
    });
    watch.start();
    QCoreApplication::exec();
    // Recording is cleared on every way out of the loop, so later rounds of other clients are not
    // timed.
    app->recording = false;
    if (failed) {
        std::fprintf(stderr, "%s: link not up after 10 s\n", name.c_str());
        return std::nullopt;
    }
    Result r{name, 0, 0, 0, {}, {}};
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // Exchanges are the difference of the engine's own valid-response counter across the window.
    r.exchanges = link.validResponses - startCount;
    r.exchangesPerSecond = static_cast<double>(r.exchanges) / elapsed;
    r.cpuMicrosPerExchange = (threadCpuSeconds() - cpu0) * 1e6 /
                             static_cast<double>(std::max<std::uint64_t>(1, r.exchanges));
    // The samples are moved out; the next reset clears and re-reserves the vector.
    r.turnaround = std::move(app->turnaround);
    return r;
}

// Socket is the transport under test. It is built with a callback giving elapsed milliseconds and
// attached to the context's Ethernet layer; main instantiates it with QtTcpSocket.
template <typename Socket>
std::optional<Result> headlessEngine(const std::string& name, std::uint16_t port, double seconds) {
    QElapsedTimer clock;
    clock.start();
    Socket tcp([&clock] { return clock.elapsed(); });
    // Only the first eight characters of the name are used in the directory name, e.g. "headless".
    flc::app::AppContext ctx(tcp, seededSettingsDir(name.substr(0, 8)));
    tcp.attach(&ctx.ethernet);
    ctx.ethernetManager.setLaserPort(port);
    // Marks each tracked window the context finds as created, although no widgets exist in this
    // headless run.
    for (const auto window : flc::app::AppContext::kTrackedWindows) {
        if (auto* w = ctx.windows.byName(window)) {
            w->created = true;
        }
    }
    // The program's engine timer.
    QTimer engineTimer;
    engineTimer.setTimerType(Qt::PreciseTimer);
    engineTimer.setInterval(static_cast<int>(flc::app::AppContext::kTickPeriod));
    // Each engine tick receives the elapsed time in milliseconds from the same clock the socket
    // uses.
    QObject::connect(&engineTimer, &QTimer::timeout, [&] { ctx.timerEvent(clock.elapsed()); });
    engineTimer.start();
    auto r = measureEngine(name, ctx, port, seconds);
    engineTimer.stop();
    // The disconnect request is followed by one tick, so the engine processes it before ctx and
    // then tcp are destroyed at the end of this scope.
    ctx.ethernet.disconnectRequest();
    ctx.ethernet.tick(clock.elapsed());
    std::filesystem::remove_all(ctx.settings.directory());
    return r;
}

// No bench engine timer is created here: start() sets the program going, and measureEngine only
// runs the event loop and watches the link state.
std::optional<Result> wholeProgram(std::uint16_t port, double seconds) {
    const auto dir = seededSettingsDir("program");
    auto program = std::make_unique<flc::ui::Application>(dir);
    program->context().diagnostics = nullptr;
    program->setLaserPort(port);
    program->start();
    auto r = measureEngine("program (ui::Application, views)", program->context(), port, seconds);
    // Closed first: ~Application destroys the context before the socket, whose destructor
    // would still report the disconnection to the context's link.
    program->context().ethernet.disconnectRequest();
    program->context().ethernet.tick(program->now());
    // The program is destroyed before its settings directory is removed.
    program.reset();
    std::filesystem::remove_all(dir);
    return r;
}

// A client's label and one Result per round.
struct Row {
    std::string name;
    std::vector<Result> rounds;
};

void printTable(const std::vector<Row>& rows, double seconds) {
    // A median via percentile at 0.5, which for an even count takes the upper middle: with 2
    // rounds, 0.5·1 + 0.5 = 1.
    const auto median = [](std::vector<double> v) { return percentile(std::move(v), 0.5); };
    double reference = 0;
    std::printf("\n%-40s %10s %7s %10s %12s %12s %12s %12s\n", "client", "exch/s", "ratio",
                "cpu us/ex", "rtt p50 us", "rtt p99 us", "turn p50 us", "turn p99 us");
    for (const Row& row : rows) {
        std::vector<double> rates;
        std::vector<double> cpu;
        std::vector<double> rtt;
        std::vector<double> turn;
        for (const Result& r : row.rounds) {
            rates.push_back(r.exchangesPerSecond);
            cpu.push_back(r.cpuMicrosPerExchange);
            rtt.insert(rtt.end(), r.roundTrip.begin(), r.roundTrip.end());
            turn.insert(turn.end(), r.turnaround.begin(), r.turnaround.end());
        }
        const double rate = median(rates);
        // The reference is the first row's median rate, which is the bare client unless --only
        // filtered it out, so the ratio is each rate over that reference.
        if (reference == 0) {
            reference = rate;
        }
        // The program's round trip is its exchange period: it has no blocking read to time.
        const double rttP50 = rtt.empty() ? 1e6 / rate : percentile(rtt, 0.5);
        // Rows without round-trip samples print "-" in the p99 column.
        char rttP99[32] = "-";
        if (!rtt.empty()) {
            std::snprintf(rttP99, sizeof rttP99, "%.1f", percentile(rtt, 0.99));
        }
        std::printf("%-40s %10.0f %7.3f %10.1f %12.1f %12s %12.1f %12.1f\n", row.name.c_str(), rate,
                    reference > 0 ? rate / reference : 0.0, median(cpu), rttP50, rttP99,
                    percentile(turn, 0.5), percentile(turn, 0.99));
    }
    std::printf("\nper round (exch/s):\n");
    for (const Row& row : rows) {
        std::printf("  %-40s", row.name.c_str());
        for (const Result& r : row.rounds) {
            std::printf(" %9.0f", r.exchangesPerSecond);
        }
        std::printf("\n");
    }
    std::printf("\n%.1f s per client per round, medians over rounds; turnaround samples pooled.\n",
                seconds);
}

// Chooses the offscreen platform and a private, owner-only runtime directory, but only when the
// user has not set them. It must run before the application object is constructed.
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

} // namespace

int main(int argc, char** argv) {
    double seconds = 5.0;
    int rounds = 3;
    std::string only;
    // Options are read in pairs, and unknown options are skipped with their values. An even argc
    // means an option without its value. atof and atoi give 0 for text that is not a number, which
    // then fails the positivity check.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--seconds") {
            seconds = std::atof(argv[i + 1]);
        } else if (arg == "--rounds") {
            rounds = std::atoi(argv[i + 1]);
        } else if (arg == "--only") {
            only = argv[i + 1];
        }
    }
    if (seconds <= 0 || rounds <= 0 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: %s [--seconds N] [--rounds N] [--only a|b|program]\n",
                     argv[0]);
        return 2;
    }
    chooseOffscreen();
    // This must be the application object, so that benchApp's cast is valid and the notify
    // override sees socket events.
    BenchApplication qapp(argc, argv);

    q7sim::ServerOptions options;
    // Port 0 lets the system pick a free port; the actual port is read with laserPort() after
    // start.
    options.laserPort = 0;
    options.controlPortEnabled = false;
    q7sim::TcpServer server(options);
    if (const auto started = server.start(); !started.ok) {
        std::fprintf(stderr, "simulator: %s\n", started.error.c_str());
        return 1;
    }
    const std::uint16_t port = server.laserPort();
    std::printf("simulator on 127.0.0.1:%u (in process, own thread); %d rounds of %.1f s\n",
                static_cast<unsigned>(port), rounds, seconds);

    // The key is matched against --only; row collects the client's Results across rounds.
    struct Client {
        const char* key;
        std::function<std::optional<Result>()> run;
        Row row;
    };
    std::vector<Client> clients = {
        {"a", [&] { return bareClient(port, seconds); }, {"(a) bare blocking client", {}}},
        {"b",
         [&] { return headlessEngine<flc::platform::QtTcpSocket>("headless", port, seconds); },
         {"(b) engine + QtTcpSocket, headless", {}}},
        {"program",
         [&] { return wholeProgram(port, seconds); },
         {"(b') whole program (ui::Application)", {}}}};
    // An empty --only keeps every client; a key that matches none removes them all, leaving an
    // empty table.
    std::erase_if(clients, [&](const Client& c) { return !only.empty() && only != c.key; });
    // Interleaved so that drift in the machine's load hits every client alike.
    for (int round = 0; round < rounds; ++round) {
        for (Client& c : clients) {
            // Any failed run stops the server and ends the whole benchmark with exit code 1.
            auto result = c.run();
            if (!result) {
                server.stop();
                return 1;
            }
            c.row.rounds.push_back(std::move(*result));
        }
        std::fprintf(stderr, "round %d done\n", round + 1);
    }
    std::vector<Row> rows;
    for (Client& c : clients) {
        rows.push_back(std::move(c.row));
    }
    // The server is stopped before the table is printed.
    server.stop();
    printTable(rows, seconds);
    return 0;
}
