/*
 * Serves the simulated laser on a single thread that loops over poll(). Each pass ticks the model,
 * releases delayed reply segments whose time has come, follows the boot loader, waits, and then
 * handles the wake descriptor, the laser listener and client, the control listener, the input
 * descriptor, the UDP sockets and the control clients in that fixed order. Model responses pass
 * through shapeResponses into pending_ keyed by a due time. moveDueSegments copies due bytes into
 * laserOut_, and flushLaser sends what the socket will take. Control lines from other threads
 * reach runControl through queue_ and its wake descriptor, so the model is only touched by start()
 * before the thread exists and by the thread afterwards.
 */
#include "TcpServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace q7sim {

namespace {

// Passed to pollTimeout as the default wait, so the model is ticked again about this often even
// when no descriptor is ready.
constexpr int kTickMs = 20;
// Connections beyond this count are still accepted and then closed at once, so they do not sit in
// the listen backlog.
constexpr std::size_t kMaxControlClients = 8;
constexpr std::size_t kReadChunk = 4096;

// Returns a non-blocking listening descriptor, or -1 with error filled in. boundPort receives the
// port actually bound, which is the one the kernel picked when port is 0.
int listenOn(const std::string& address, std::uint16_t port, std::uint16_t& boundPort,
             std::string& error) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        error = "bad bind address '" + address + "'";
        return -1;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    const int one = 1;
    // Lets a restarted server bind the same port while old connections linger; a failure here is
    // ignored.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd, 4) != 0) {
        error = "cannot listen on " + address + ":" + std::to_string(port) + ": " +
                std::strerror(errno);
        close(fd);
        return -1;
    }
    socklen_t len = sizeof addr;
    // Reads the address back so that a requested port of 0 resolves to the real one.
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    boundPort = ntohs(addr.sin_port);
    return fd;
}

void closeFd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

/// Writes as much as the descriptor takes now; false on a hard error.
bool sendSome(int fd, std::string& out) {
    while (!out.empty()) {
        const ssize_t n = send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            // A would-block or interrupted send is not an error: the unsent bytes stay in out and
            // go on a later POLLOUT.
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        }
        out.erase(0, static_cast<std::size_t>(n));
    }
    return true;
}

// Used for replies on controlOutputFd. It retries only on EINTR; any other error or a zero-byte
// write ends it and drops the rest of text.
void writeAll(int fd, const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const ssize_t n = write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        at += static_cast<std::size_t>(n);
    }
}

UdpServices::Options udpOptions(const ServerOptions& options) {
    UdpServices::Options u;
    u.discovery = options.discovery;
    u.discoveryPort = options.discoveryPort;
    if (!UdpPort::parseAddress(options.bindAddress, u.address)) {
        u.address = 0; // start() refuses the address before the sockets open
    }
    return u;
}

void logLine(const std::string& line) {
    std::fprintf(stderr, "q7sim: %s\n", line.c_str());
}

} // namespace

// Members initialise in declaration order, and each one referenced here (options_, model_,
// faults_, linkStats_, responder_, boot_) is declared before the member that uses it.
TcpServer::TcpServer(ServerOptions options)
    : options_(std::move(options)), model_(options_.laser, 0), responder_(model_), boot_(model_),
      channel_(model_, faults_, linkStats_, &responder_, &boot_),
      udp_(responder_, boot_, udpOptions(options_), logLine),
      epoch_(std::chrono::steady_clock::now()) {
    model_.setClientLink(ClientLink::Ethernet);
}

// closeAll also covers a server that was never started; closeFd skips descriptors already at -1.
TcpServer::~TcpServer() {
    stop();
    closeAll();
}

// Milliseconds since construction on the steady clock, so model time starts near 0 and does not
// jump with wall-clock changes.
std::int64_t TcpServer::nowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 epoch_)
        .count();
}

// Steps run in order: laser port, control port, UDP, wake descriptor, start-up commands, thread.
// Every failing step except UDP closes all that was opened so far.
StartResult TcpServer::start() {
    if (running_) {
        return {false, "already running"};
    }
    std::string error;
    laserListen_ = listenOn(options_.bindAddress, options_.laserPort, laserPort_, error);
    if (laserListen_ < 0) {
        return {false, error};
    }
    if (options_.controlPortEnabled) {
        controlListen_ = listenOn(options_.bindAddress, options_.controlPort, controlPort_, error);
        if (controlListen_ < 0) {
            closeAll();
            return {false, error};
        }
    }
    if (const std::string udpError = udp_.start(); !udpError.empty()) {
        // The link is what most users come for: a busy discovery port only loses discovery.
        logLine("discovery off: " + udpError);
    }
    discoveryPort_ = udp_.discoveryPort();
    if (error = queue_.openWake(); !error.empty()) {
        closeAll();
        return {false, error};
    }
    // These run on the calling thread before the server thread exists, so they cannot race run().
    // Any reply not starting with "ok" aborts the start.
    for (const std::string& line : options_.startupCommands) {
        const std::string reply = runControl(line);
        if (reply.rfind("ok", 0) != 0) {
            closeAll();
            // Appending, not prepending: GCC 12 misreads "x" + std::string&& in Release builds.
            return {false, std::string("'").append(loggable(line)).append("': ").append(reply)};
        }
    }
    inputClient_.fd = options_.controlInputFd;
    stopping_ = false;
    running_ = true;
    queue_.accept();
    thread_ = std::thread([this] { run(); });
    return {true, {}};
}

void TcpServer::stop() {
    if (!running_) {
        return;
    }
    // Set before joining so the loop ends after its current poll; the thread checks it at the top
    // of each pass and again after draining the queue.
    stopping_ = true;
    queue_.refuse();
    if (thread_.joinable()) {
        thread_.join();
    }
    running_ = false;
    closeAll();
    drainQueue(); // nobody is left to serve late callers
}

std::future<std::string> TcpServer::control(std::string line) {
    return queue_.post(std::move(line));
}

void TcpServer::drainQueue() {
    queue_.drain([this](std::string_view line) { return runControl(line); });
}

// Runs on the server thread. Bytes in sendNow go straight into laserOut_ and skip the delay
// shaping that pending_ applies to model responses; with no laser client they are dropped.
std::string TcpServer::runControl(std::string_view line) {
    ControlReply r = channel_.execute(line, nowMs());
    if (r.closeNow) {
        closeLaserClient();
    }
    if (!r.sendNow.empty() && laserClient_ >= 0) {
        laserOut_.insert(laserOut_.end(), r.sendNow.begin(), r.sendNow.end());
        flushLaser();
    }
    return r.text;
}

void TcpServer::run() {
    std::vector<pollfd> fds;
    while (!stopping_) {
        std::int64_t now = nowMs();
        // Ticking before the wait lets model timers produce responses even on passes where nothing
        // arrives.
        deliver(model_.tick(now), now);
        moveDueSegments(now);
        followBootLoader(now);

        const int timeout = pollTimeout(pending_, now, kTickMs);
        fds.clear();
        // Slots 0 to 4 are fixed and indexed below. poll ignores entries whose descriptor is -1,
        // so a closed or disabled socket keeps its slot with revents 0.
        fds.push_back({queue_.wakeFd(), POLLIN, 0});
        fds.push_back({laserListen_, POLLIN, 0});
        fds.push_back(
            {laserClient_, static_cast<short>(POLLIN | (laserOut_.empty() ? 0 : POLLOUT)), 0});
        fds.push_back({controlListen_, POLLIN, 0});
        fds.push_back({inputClient_.fd, POLLIN, 0});
        const std::size_t udpAt = fds.size();
        udp_.appendPollFds(fds);
        const std::size_t clientsAt = fds.size();
        for (const LineClient& c : controlClients_) {
            fds.push_back({c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
        }
        if (poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // Refreshed because poll may have waited up to the timeout.
        now = nowMs();
        if ((fds[0].revents & POLLIN) != 0) {
            drainQueue();
        }
        // Checked after draining so that a stop seen here skips all socket handling.
        if (stopping_) {
            break;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            acceptLaserClient();
        }
        // A control line drained above may have closed the client, and accept may have installed a
        // new descriptor; the revents then belong to the old one and are skipped.
        if (laserClient_ >= 0 && fds[2].fd == laserClient_) {
            if ((fds[2].revents & POLLOUT) != 0) {
                flushLaser();
            }
            // flushLaser closes the client on a hard send error, so the descriptor is checked
            // again.
            if (laserClient_ >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                readLaserClient();
            }
        }
        if ((fds[3].revents & POLLIN) != 0) {
            const int fd = accept4(controlListen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0 && controlClients_.size() < kMaxControlClients) {
                controlClients_.push_back({fd, {}, {}, false});
            } else if (fd >= 0) {
                close(fd);
            }
        }
        if (inputClient_.fd >= 0 && (fds[4].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buf[kReadChunk];
            const ssize_t n = read(inputClient_.fd, buf, sizeof buf);
            if (n > 0) {
                takeLines(inputClient_, buf, static_cast<std::size_t>(n));
                // Replies to input lines are written out synchronously right after their lines
                // run.
                if (options_.controlOutputFd >= 0) {
                    writeAll(options_.controlOutputFd, inputClient_.out);
                }
                inputClient_.out.clear();
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                inputClient_.fd = -1; // input ended: keep serving the laser link
            }
        }
        udp_.service(std::span<const pollfd>(fds).subspan(udpAt, clientsAt - udpAt), now);
        // Control clients: their pollfds follow the fixed ones, in the vector's order.
        for (std::size_t i = 0; i < controlClients_.size(); ++i) {
            LineClient& c = controlClients_[i];
            // A client accepted earlier in this pass has no pollfd yet, so it gets no events until
            // the next pass.
            const short ev = fds.size() > clientsAt + i ? fds[clientsAt + i].revents : 0;
            bool alive = true;
            if ((ev & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char buf[kReadChunk];
                const ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) {
                    takeLines(c, buf, static_cast<std::size_t>(n));
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    alive = false;
                }
            }
            if (alive && !c.out.empty()) {
                alive = sendSome(c.fd, c.out);
            }
            if (!alive) {
                closeFd(c.fd);
            }
        }
        // Closed clients are removed only after the loop, so that index i stays aligned with its
        // pollfd slot.
        std::erase_if(controlClients_, [](const LineClient& c) { return c.fd < 0; });
        // Segments that fell due while this pass ran go out now instead of after another wait.
        moveDueSegments(now);
    }
}

// Partial lines persist in client.in across reads, and a trailing CR is stripped. Once a line
// exceeds kMaxLineLength, a single error reply is queued and the rest of that line is ignored up
// to its newline.
void TcpServer::takeLines(LineClient& client, const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const char ch = data[i];
        if (ch == '\n') {
            if (client.discarding) {
                client.discarding = false;
            } else {
                if (!client.in.empty() && client.in.back() == '\r') {
                    client.in.pop_back();
                }
                client.out += runControl(client.in) + "\n";
            }
            client.in.clear();
        } else if (!client.discarding) {
            client.in += ch;
            if (client.in.size() > ControlChannel::kMaxLineLength) {
                client.out += "error: line too long\n";
                client.in.clear();
                client.discarding = true;
            }
        }
    }
}

void TcpServer::acceptLaserClient() {
    const int fd = accept4(laserListen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    closeLaserClient(); // the newest client wins, like a laser whose link was re-plugged
    const int one = 1;
    // Disables Nagle so that small reply frames leave without waiting to be coalesced.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    laserClient_ = fd;
    ++linkStats_.connections;
    linkStats_.clientConnected = true;
    model_.connectionReset(nowMs());
}

void TcpServer::readLaserClient() {
    std::uint8_t buf[kReadChunk];
    const ssize_t n = recv(laserClient_, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
        const std::int64_t now = nowMs();
        // An answer still held (delayed) or unsent when a new request arrives means the client
        // put a second request on the wire; so do several requests in one read.
        const bool answerOwed = !pending_.empty() || !laserOut_.empty();
        auto responses = model_.receive({buf, static_cast<std::size_t>(n)}, now);
        if (!responses.empty()) {
            // The first response counts as the answer unless one was already owed. For example,
            // three responses with none owed add 2, and one response while one is owed adds 1.
            linkStats_.overlapping += responses.size() - (answerOwed ? 0 : 1);
        }
        deliver(std::move(responses), now);
        // The request is latched and stays set until followBootLoader acts on it.
        bootJumpPending_ = model_.takeBootJump() || bootJumpPending_;
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        closeLaserClient();
    }
}

// Queued and delayed bytes belong to the dropped connection, so they are discarded with it.
void TcpServer::closeLaserClient() {
    if (laserClient_ < 0) {
        return;
    }
    closeFd(laserClient_);
    laserOut_.clear();
    pending_.clear();
    linkStats_.clientConnected = false;
    model_.connectionReset(nowMs());
}

void TcpServer::followBootLoader(std::int64_t now) {
    // The jump waits until every held and queued byte has been sent, so the acknowledgement
    // reaches the client first.
    if (bootJumpPending_ && pending_.empty() && laserOut_.empty()) {
        bootJumpPending_ = false;
        boot_.jump(now);
    }
    udp_.tick(now);
    if (boot_.interfaceDown()) {
        if (laserListen_ >= 0) {
            // Refuse first: a client that sees its link close must not get straight back in.
            closeFd(laserListen_);
            if (laserClient_ >= 0) {
                // Read what the client sent after the acknowledgement, so closing sends a
                // plain FIN rather than a reset that could discard the answer in flight.
                std::uint8_t sink[kReadChunk];
                while (recv(laserClient_, sink, sizeof sink, MSG_DONTWAIT) > 0) {
                }
            }
            closeLaserClient();
        }
        return;
    }
    // While the interface is up and the listener is gone, each pass retries on the port first
    // bound, so a port of 0 keeps the one the kernel gave. relistenFailed_ limits logging to the
    // first failure of a run.
    if (laserListen_ < 0) {
        std::string error;
        std::uint16_t port = 0;
        laserListen_ = listenOn(options_.bindAddress, laserPort_, port, error);
        if (laserListen_ < 0 && !relistenFailed_) {
            logLine(error + " (retrying)");
        }
        relistenFailed_ = laserListen_ < 0;
    }
}

void TcpServer::deliver(std::vector<LaserModel::Response> responses, std::int64_t now) {
    if (laserClient_ < 0) {
        return; // nobody to answer; pending_ went with the last client
    }
    // When shapeResponses returns false, the connection is closed rather than answered.
    if (!shapeResponses(std::move(responses), now, faults_, linkStats_, pending_)) {
        closeLaserClient();
        return;
    }
    moveDueSegments(now);
}

// Takes segments from the front while the front one's due time has passed, and stops at the first
// one that is not yet due.
void TcpServer::moveDueSegments(std::int64_t now) {
    bool moved = false;
    while (!pending_.empty() && pending_.begin()->first <= now) {
        const auto& bytes = pending_.begin()->second;
        laserOut_.insert(laserOut_.end(), bytes.begin(), bytes.end());
        pending_.erase(pending_.begin());
        moved = true;
    }
    if (moved) {
        flushLaser();
    }
}

void TcpServer::flushLaser() {
    while (laserClient_ >= 0 && !laserOut_.empty()) {
        const ssize_t n =
            send(laserClient_, laserOut_.data(), laserOut_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                closeLaserClient();
            }
            return;
        }
        // A partial send removes only the bytes accepted; the loop then tries to send the
        // remainder.
        laserOut_.erase(laserOut_.begin(), laserOut_.begin() + n);
    }
}

void TcpServer::closeAll() {
    closeLaserClient();
    for (LineClient& c : controlClients_) {
        closeFd(c.fd);
    }
    controlClients_.clear();
    closeFd(laserListen_);
    closeFd(controlListen_);
    udp_.close();
    queue_.closeWake();
}

} // namespace q7sim
