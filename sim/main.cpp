/*
 * Parses the command line into server options, blocks SIGINT and SIGTERM, then runs one of three
 * modes until one of those signals arrives. The modes are replaying a trace over TCP, serving the
 * laser and/or a USB Box on pseudo-terminals, and the TCP server with its control port and
 * discovery. Replay takes precedence over the pseudo-terminals, which take precedence over TCP,
 * whatever order the options were given in. Each mode starts its server, prints where it listens,
 * waits in sigwait(), stops the server and exits 0. A start failure exits 1 and a bad argument
 * exits 2.
 */
#include "PtyServer.h"
#include "ReplayServer.h"
#include "TcpServer.h"
#include "UdpPort.h"

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* kUsage =
    "usage: q7sim [--port N] [--control-port N | --no-control-port] [--address A.B.C.D]\n"
    "             [--serial NNNNNN] [--laser-type TEXT] [--no-discovery]\n"
    "             [--control-stdin] [--log-records N] [--command LINE]...\n"
    "       q7sim --pty PATH | --usb-box-pty PATH  [--control-stdin] [--command LINE]...\n"
    "       q7sim --replay TRACE [--port N] [--bind ADDR]\n"
    "  --port N           laser link TCP port (default 58176, 0 = any free port)\n"
    "  --control-port N   control channel TCP port (default 58190, 0 = any free port)\n"
    "  --no-control-port  no control port\n"
    "  --address A.B.C.D  the laser's IPv4 address: TCP ports listen on it, discovery\n"
    "                     replies and boot loader packets leave from it (default\n"
    "                     127.0.0.1; give each simulator on a host its own 127.0.0.x)\n"
    "  --bind ADDR        the same as --address\n"
    "  --serial NNNNNN    serial number (1 to 6 characters, default 240123)\n"
    "  --laser-type TEXT  laser type of discovery replies (default the product code)\n"
    "  --no-discovery     do not answer discovery broadcasts on UDP 58175\n"
    "  --control-stdin    read control lines from stdin even when it is a terminal\n"
    "  --log-records N    event log records at start (default 2004, every reason and\n"
    "                     sub-code; at most 65535)\n"
    "  --command LINE     run a control line before serving, e.g. --command 'firmware 64'\n"
    "  --pty PATH         serve the laser on a pseudo-terminal, PATH a symlink to it\n"
    "  --usb-box-pty PATH serve a USB Box on a pseudo-terminal, tunnelling to the laser\n"
    "                     (with either, the laser is served on the pseudo-terminals only)\n"
    "  --replay TRACE     answer from a protocol trace (flc --trace, or the program's)\n"
    "                     instead of the laser model, over TCP\n"
    "  --help             print this text and exit\n"
    "  --version          print the version and exit\n"
    "Control lines: type 'help' on the control channel.\n";

// Accepts decimal only, and the whole string must be the number, so "", "12x", "-1" and "+5" fail.
// A value above max also fails, e.g. "70000" for a port. count is left untouched on failure.
bool parseCount(const char* text, std::size_t max, std::size_t& count) {
    std::size_t value = 0;
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, value);
    if (ec != std::errc{} || ptr != end || value > max) {
        return false;
    }
    count = value;
    return true;
}

bool parsePort(const char* text, std::uint16_t& port) {
    std::size_t value = 0;
    if (!parseCount(text, 65535, value)) {
        return false;
    }
    port = static_cast<std::uint16_t>(value);
    return true;
}

// The address is only checked here; the caller keeps the original text.
bool validAddress(const char* text) {
    std::uint32_t address = 0;
    return q7sim::UdpPort::parseAddress(text, address);
}

// Accepts 1 to 6 characters, each printable ASCII other than space.
bool validSerial(const std::string& text) {
    return !text.empty() && text.size() <= 6 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

} // namespace

int main(int argc, char** argv) {
    q7sim::ServerOptions options;
    options.discovery = true;
    std::string ptyPath;
    std::string boxPath;
    std::string replayPath;
    // By default, control lines come from stdin only when it is not a terminal, e.g. when piped.
    bool controlStdin = isatty(STDIN_FILENO) == 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A value option matches only when its value exists and validates. Otherwise it falls to
        // the final else, so "--port 70000" is reported as bad argument '--port' and exits 2.
        const bool hasValue = i + 1 < argc;
        if (arg == "--port" && hasValue && parsePort(argv[i + 1], options.laserPort)) {
            ++i;
        } else if (arg == "--control-port" && hasValue &&
                   parsePort(argv[i + 1], options.controlPort)) {
            // A later --no-control-port turns the port off again; whichever of the two comes last
            // wins.
            options.controlPortEnabled = true;
            ++i;
        } else if (arg == "--no-control-port") {
            options.controlPortEnabled = false;
        } else if ((arg == "--bind" || arg == "--address") && hasValue &&
                   validAddress(argv[i + 1])) {
            options.bindAddress = argv[++i];
        } else if (arg == "--serial" && hasValue && validSerial(argv[i + 1])) {
            options.laser.serial = argv[++i];
        } else if (arg == "--laser-type" && hasValue && std::strlen(argv[i + 1]) <= 40) {
            options.laser.laserType = argv[++i];
        } else if (arg == "--no-discovery") {
            options.discovery = false;
        } else if (arg == "--pty" && hasValue) {
            ptyPath = argv[++i];
        } else if (arg == "--usb-box-pty" && hasValue) {
            boxPath = argv[++i];
        } else if (arg == "--replay" && hasValue) {
            replayPath = argv[++i];
        } else if (arg == "--control-stdin") {
            controlStdin = true;
        } else if (arg == "--log-records" && hasValue &&
                   parseCount(argv[i + 1], q7sim::EventLog::kCapacity, options.laser.logRecords)) {
            ++i;
        } else if (arg == "--command" && hasValue) {
            options.startupCommands.emplace_back(argv[++i]);
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--version") {
            // FLC_VERSION must expand to a string literal, which is joined with "q7sim " at
            // compile time.
            std::puts("q7sim " FLC_VERSION);
            return 0;
        } else {
            std::fprintf(stderr, "q7sim: bad argument '%s'\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    // With control on stdin, replies go to stdout.
    if (controlStdin) {
        options.controlInputFd = STDIN_FILENO;
        options.controlOutputFd = STDOUT_FILENO;
    }

    // The server thread inherits this mask; only the main thread takes the signals.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // sigwait() below receives these signals only because they are blocked. Unblocked, their
    // default action would end the process and skip the stop() calls.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A write to a peer that has gone away then returns an error instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);

    if (!replayPath.empty()) {
        q7sim::TraceReplay replay;
        if (const std::string error = replay.load(replayPath); !error.empty()) {
            std::fprintf(stderr, "q7sim: %s: %s\n", replayPath.c_str(), error.c_str());
            return 1;
        }
        // Read before replay is moved into the server.
        const std::size_t exchanges = replay.exchanges();
        // Replay uses only the bind address and laser port; every other option is ignored in this
        // mode.
        q7sim::ReplayServer server(std::move(replay), options.bindAddress, options.laserPort);
        if (const std::string error = server.start(); !error.empty()) {
            std::fprintf(stderr, "q7sim: %s\n", error.c_str());
            return 1;
        }
        std::printf("q7sim: replaying %s (%zu exchanges) on %s:%u\n", replayPath.c_str(), exchanges,
                    options.bindAddress.c_str(), static_cast<unsigned>(server.port()));
        std::fflush(stdout);
        int received = 0;
        // Blocks until SIGINT or SIGTERM arrives. Which of the two arrived is not used.
        sigwait(&signals, &received);
        server.stop();
        std::printf("q7sim: %llu requests answered, %llu without a recorded answer\n",
                    static_cast<unsigned long long>(server.answered()),
                    static_cast<unsigned long long>(server.unanswered()));
        return 0;
    }

    if (!ptyPath.empty() || !boxPath.empty()) {
        // Either path may be empty; PtyServer receives both along with the control descriptors and
        // laser options.
        q7sim::PtyServer pty({ptyPath, boxPath, options.controlInputFd, options.controlOutputFd,
                              options.laser, options.startupCommands});
        if (const std::string error = pty.start(); !error.empty()) {
            std::fprintf(stderr, "q7sim: %s\n", error.c_str());
            return 1;
        }
        // Prints a line only for each device that was requested.
        if (!ptyPath.empty()) {
            std::printf("q7sim: laser on %s -> %s\n", ptyPath.c_str(), pty.laserDevice().c_str());
        }
        if (!boxPath.empty()) {
            std::printf("q7sim: USB Box on %s -> %s\n", boxPath.c_str(),
                        pty.usbBoxDevice().c_str());
        }
        std::fflush(stdout);
        int received = 0;
        sigwait(&signals, &received);
        pty.stop();
        return 0;
    }

    // Every parsed option reaches the TCP server in this mode.
    q7sim::TcpServer server(options);
    const q7sim::StartResult started = server.start();
    if (!started.ok) {
        std::fprintf(stderr, "q7sim: %s\n", started.error.c_str());
        return 1;
    }
    std::printf("q7sim: laser on %s:%u\n", server.bindAddress().c_str(),
                static_cast<unsigned>(server.laserPort()));
    if (options.controlPortEnabled) {
        std::printf("q7sim: control on %s:%u\n", server.bindAddress().c_str(),
                    static_cast<unsigned>(server.controlPort()));
    }
    // The discovery line is printed only when the server reports a nonzero discovery port.
    if (server.discoveryPort() != 0) {
        std::printf("q7sim: discovery on UDP %u, serial %s\n",
                    static_cast<unsigned>(server.discoveryPort()), options.laser.serial.c_str());
    }
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    return 0;
}
