/*
 * Stands between the monitor and one laser, on a serial line or TCP, and can share that link with
 * one TCP client. The owner calls fillPollFds() for three slots (laser, listening socket, client),
 * polls until wakeAt(), and passes the results to service(), which serves the descriptors and then
 * calls advance(). advance() runs the link's life: reconnects with back-off, the connect deadline
 * and answer time-outs. sendNext() picks the one request on the wire: a pending logout, then
 * queued client requests, then the monitor's own poll cycle. Answers return through the engine's
 * frame tap into onFrame().
 */
#include "monitor/LaserLink.h"

#include "core/Baud.h"
#include "core/Text.h"
#include "link/CommandTable.h"
#include "link/Frame.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace flc::monitor {

namespace {

// The most bytes taken from a descriptor per readiness event, for the laser and the client alike.
constexpr std::size_t kReadChunk = 4096;
/// A client that reads none of its answers is dropped before it costs memory.
constexpr std::size_t kClientOutLimit = 64 * 1024;
// A client login with this code neither sets nor clears clientLoggedIn_.
constexpr std::array<std::uint8_t, 4> kLoginPoll{'*', '*', '*', '*'};
/// Drops the access level to Operator, as a laser does when its link is re-plugged.
constexpr std::array<std::uint8_t, 4> kLoginRevert{'#', '#', '#', '#'};

// Reads four bytes as a big-endian number, e.g. 00 00 0E 10 gives 3600; p must hold at least four
// bytes.
std::uint32_t bigEndian32(std::span<const std::uint8_t> p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
}

// Sets fd to -1, so a later call, e.g. from the destructor after closeLink(), does not close it
// again.
void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Seconds since the Unix epoch with fractions, stamped on each answered exchange.
double unixNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

LaserLink::LaserLink(LaserConfig config, core::Millis period,
                     std::function<void(std::string_view)> note)
    : config_(std::move(config)), period_(period), note_(std::move(note)),
      engine_(linkState_, settings_, *this),
      poll_(linkState_, engine_, inputs_),
      laser_(windows_, settings_, poll_, inputs_, accessLevel_),
      trends_(windows_, linkState_, noSettings_, [] { return false; }) {
    // The port type and the speed index go into settings_, the record the engine and laser_ were
    // built with. A baud missing from the table falls back to index 0.
    const bool serial = config_.kind == LaserConfig::Kind::Serial;
    settings_.setI32(state::SettingsBlock::PortType,
                     serial ? link::kPortSerial : link::kPortEthernet);
    // The configuration has refused a speed outside the table.
    settings_.setI32(state::SettingsBlock::BaudIndex, core::indexOfBaud(config_.baud).value_or(0));
    // No poll cycle in the engine: the monitor takes each step itself, at its own pace.
    laser_.registerDecoders(engine_);
    // Errors that laser_ would show are dropped; the monitor reports link events through note_.
    laser_.showError = [](std::string_view) {};
    trends_.tapDecoders(engine_);
    // The GetClock payload holds two big-endian 32-bit counters, powered seconds then emission
    // seconds. A payload shorter than 8 bytes leaves all three members unchanged.
    engine_.setDecoder(link::Command::GetClock, [this](std::span<const std::uint8_t> p) {
        if (p.size() >= 8) {
            poweredSeconds_ = bigEndian32(p.first(4));
            emissionSeconds_ = bigEndian32(p.subspan(4, 4));
            clockSeen_ = true;
        }
    });
    // The first payload byte is taken as the access level the laser granted.
    engine_.setDecoder(link::Command::Login, [this](std::span<const std::uint8_t> p) {
        if (!p.empty()) {
            accessLevel_ = p[0];
        }
    });
    // Every frame the engine sees passes through onFrame(), which is how the link learns that a
    // request was answered.
    engine_.frameTap = [this](link::FrameDirection d, std::span<const std::uint8_t> frame,
                              core::Millis now) { onFrame(d, frame, now); };
    // Serial bytes take the same path as TCP reads, and losing the device closes the link like a
    // TCP error.
    serial_.onBytes = [this](std::span<const std::uint8_t> bytes, core::Millis now) {
        laserBytes(bytes, now);
    };
    serial_.onLost = [this](std::string_view reason, core::Millis now) {
        closeLink(now, "serial device lost: " + std::string(reason));
    };
}

LaserLink::~LaserLink() {
    closeFd(client_);
    closeFd(listen_);
    closeFd(fd_);
    serial_.close();
}

// Without a share port nothing listens and the link serves only the monitor.
bool LaserLink::start(std::string& why) {
    if (!config_.sharePort) {
        return true;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(*config_.sharePort);
    if (inet_pton(AF_INET, config_.shareAddress.c_str(), &addr.sin_addr) != 1) {
        why = "bad share address " + config_.shareAddress;
        return false;
    }
    // The socket does not block, so acceptClient() never waits. SO_REUSEADDR lets a restart bind
    // the port again while old connections linger.
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    if (listen_ < 0 || ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(listen_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_, 4) != 0) {
        why = core::format("cannot listen on %s:%u: %s", config_.shareAddress.c_str(),
                           static_cast<unsigned>(*config_.sharePort), std::strerror(errno));
        closeFd(listen_);
        return false;
    }
    // With share port 0 the system picks the port; getsockname reads it back for sharePortBound_
    // and the note.
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    sharePortBound_ = ntohs(addr.sin_port);
    note_(core::format("sharing on %s:%u", config_.shareAddress.c_str(),
                       static_cast<unsigned>(sharePortBound_)));
    return true;
}

// slots must hold at least three entries, and a closed descriptor stays -1, which poll() ignores.
// The laser slot asks for POLLOUT while a TCP connect is pending, since its completion shows as
// writable, or while bytes wait in laserOut_.
void LaserLink::fillPollFds(std::span<pollfd> slots) const {
    const int laserFd = config_.kind == LaserConfig::Kind::Tcp ? fd_ : serial_.fd();
    const bool wantWrite = connecting_ || !laserOut_.empty();
    slots[0] = {laserFd, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0};
    slots[1] = {listen_, POLLIN, 0};
    slots[2] = {client_, static_cast<short>(POLLIN | (clientOut_.empty() ? 0 : POLLOUT)), 0};
}

// Each slot is matched against the current descriptor before it is served, since serving may have
// closed one that poll() was given. advance() runs on every call, even without events, so
// time-outs and the next request are handled.
void LaserLink::service(std::span<const pollfd> slots, core::Millis now) {
    const pollfd& laser = slots[0];
    if (laser.fd >= 0 && laser.revents != 0) {
        if (config_.kind == LaserConfig::Kind::Serial) {
            if (laser.fd == serial_.fd()) {
                serial_.service(laser.revents, now);
            }
        } else if (laser.fd == fd_) {
            // A non-blocking connect is done when the socket turns writable, and SO_ERROR tells
            // whether it worked.
            if (connecting_) {
                int error = 0;
                socklen_t len = sizeof error;
                ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len);
                if (error != 0) {
                    closeLink(now, core::format("cannot connect: %s", std::strerror(error)));
                } else if ((laser.revents & POLLOUT) != 0) {
                    linkOpened(now);
                }
            } else {
                if ((laser.revents & POLLOUT) != 0 && !laserOut_.empty()) {
                    transmitEthernet({}, now);
                }
                if ((laser.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                    readLaser(now);
                }
            }
        }
    }
    if (slots[1].fd >= 0 && slots[1].fd == listen_ && (slots[1].revents & POLLIN) != 0) {
        acceptClient(now);
    }
    const pollfd& client = slots[2];
    if (client.fd >= 0 && client.fd == client_ && client.revents != 0) {
        if ((client.revents & POLLOUT) != 0) {
            flushClient();
        }
        // Checked again because flushClient() may have closed the client.
        if (client_ >= 0 && (client.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            readClient(now);
        }
    }
    advance(now);
}

void LaserLink::openLink(core::Millis now) {
    if (config_.kind == LaserConfig::Kind::Serial) {
        const link::SerialOpenResult r = serial_.open(config_.device, {config_.baud, 'E'});
        if (r == link::SerialOpenResult::Opened) {
            linkOpened(now);
            return;
        }
        // Indexed by the open result's numeric value, so the entries must stay in the order of
        // link::SerialOpenResult.
        static constexpr const char* kWhy[] = {"opened",
                                               "pending",
                                               "no such device",
                                               "in use by another program",
                                               "permission denied",
                                               "line settings refused"};
        closeLink(now, core::format("cannot open %s: %s", config_.device.c_str(),
                                    kWhy[static_cast<int>(r)]));
        return;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(config_.port);
    if (inet_pton(AF_INET, config_.address.c_str(), &addr.sin_addr) != 1) {
        // Left unparsed, the address would be 0.0.0.0: this host, not the laser.
        closeLink(now, "cannot connect: '" + config_.address + "' is not an IPv4 address");
        return;
    }
    // The connect does not block: success at once opens the link, EINPROGRESS waits for
    // writability up to kConnectTimeoutMs, and any other error starts the retry back-off.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        closeLink(now, core::format("no socket: %s", std::strerror(errno)));
        return;
    }
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        linkOpened(now);
        return;
    }
    if (errno != EINPROGRESS) {
        closeLink(now, core::format("cannot connect: %s", std::strerror(errno)));
        return;
    }
    connecting_ = true;
    connectDeadline_ = now + kConnectTimeoutMs;
}

// Resets all per-link state, so a reopened link starts clean. retryMs_ goes back to its first
// value only here, and nextCycleAt_ = now starts the first poll cycle at once.
void LaserLink::linkOpened(core::Millis now) {
    connecting_ = false;
    open_ = true;
    ++counters_.connects;
    retryMs_ = kFirstRetryMs;
    engine_.linkLost(); // a new link starts with the initial reads
    awaiting_ = false;
    owner_ = Owner::None;
    consecutiveTimeouts_ = 0;
    answeredSinceOpen_ = false;
    statusSeen_ = alarmsSeen_ = clockSeen_ = false;
    inCycle_ = false;
    nextCycleAt_ = now;
    note_("link open: " + config_.describe());
}

// Every failure path ends here, whether the link was open, connecting or never opened. The current
// delay sets this reconnect and is then doubled unless the link answered since it opened, giving
// delays d, 2d, 4d and so on up to kLongestRetryMs.
void LaserLink::closeLink(core::Millis now, const std::string& why) {
    const bool wasOpen = open_ || connecting_;
    closeFd(fd_);
    serial_.close();
    laserOut_.clear();
    open_ = false;
    connecting_ = false;
    writeFailed_ = false;
    awaiting_ = false;
    owner_ = Owner::None;
    inCycle_ = false;
    engine_.linkLost();
    reconnectAt_ = now + retryMs_;
    // A laser that stays away is retried less often, up to a steady pace.
    if (!wasOpen || !answeredSinceOpen_) {
        retryMs_ = std::min(retryMs_ * 2, kLongestRetryMs);
    }
    note_(core::format("link down (%s); next try in %.1f s", why.c_str(),
                       static_cast<double>(reconnectAt_ - now) / 1000.0));
}

// A failed write is only flagged; advance() closes the link afterwards.
void LaserLink::writeSerial(std::span<const std::uint8_t> frame) {
    if (!serial_.write(frame)) {
        writeFailed_ = true;
    }
}

// Queues the frame and sends as much as the socket takes. The rest waits in laserOut_ and goes out
// when service() sees POLLOUT and calls this with an empty frame.
void LaserLink::transmitEthernet(std::span<const std::uint8_t> frame, core::Millis) {
    laserOut_.insert(laserOut_.end(), frame.begin(), frame.end());
    while (fd_ >= 0 && !laserOut_.empty()) {
        const ssize_t n = ::send(fd_, laserOut_.data(), laserOut_.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                writeFailed_ = true; // closed by advance(): not from inside the engine's send
            }
            return;
        }
        // A partial send removes only the n bytes that went out.
        laserOut_.erase(laserOut_.begin(), laserOut_.begin() + n);
    }
}

void LaserLink::readLaser(core::Millis now) {
    std::array<std::uint8_t, kReadChunk> buf{};
    const ssize_t n = ::recv(fd_, buf.data(), buf.size(), MSG_DONTWAIT);
    if (n > 0) {
        laserBytes({buf.data(), static_cast<std::size_t>(n)}, now);
    } else if (n == 0) {
        closeLink(now, "the laser closed the connection");
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        closeLink(now, core::format("read failed: %s", std::strerror(errno)));
    }
}

void LaserLink::laserBytes(std::span<const std::uint8_t> bytes, core::Millis now) {
    // One request on the wire: the bytes after its answer in the same read were sent before
    // the next request went out, so they can only be left-overs of this one.
    answeredNow_ = false;
    // Bytes are fed one at a time and the loop stops as soon as onFrame() marks an answer, so the
    // rest of the read is dropped; with no request awaited nothing is fed.
    for (std::size_t i = 0; i < bytes.size() && awaiting_ && !answeredNow_; ++i) {
        engine_.receive(bytes.subspan(i, 1), now);
    }
    if (answeredNow_) {
        ++generation_;
        // An answer to the poll while its state is 1, the same test advance() makes on a time-out,
        // ends the cycle and counts it.
        if (answeredOwner_ == Owner::Poll && inCycle_ && linkState_.pollState == 1) {
            inCycle_ = false;
            ++counters_.cycles;
        }
    }
}

void LaserLink::onFrame(link::FrameDirection direction, std::span<const std::uint8_t> frame,
                        core::Millis now) {
    // Accepts only a response while a request is awaited whose code byte, frame[2], equals the
    // code last sent or 0.
    if (direction != link::FrameDirection::Response || frame.size() < 3 || !awaiting_) {
        return;
    }
    const std::uint8_t code = frame[2];
    if (code != linkState_.lastSentCode && code != 0) {
        return; // a late answer to a request that timed out
    }
    awaiting_ = false;
    answeredNow_ = true;
    answeredSinceOpen_ = true;
    consecutiveTimeouts_ = 0;
    ++counters_.exchanges;
    lastExchangeUnix_ = unixNow();
    // These flags record, for each opening of the link, whether a status answer and an alarm
    // answer have come.
    statusSeen_ = statusSeen_ || code == link::code(link::Command::GetStatus);
    alarmsSeen_ = alarmsSeen_ || code == link::code(link::Command::GetAlarms);
    answeredOwner_ = owner_;
    owner_ = Owner::None;
    // Client answers are passed on byte for byte; answers owned by Own or Poll stay with the
    // monitor.
    if (answeredOwner_ == Owner::Client) {
        writeClient(frame);
    }
    (void)now;
}

// The owner is recorded only when the engine took the request, so a refused send leaves the link
// idle for the next advance().
bool LaserLink::send(Owner owner, std::uint8_t code, std::span<const std::uint8_t> params,
                     core::Millis now) {
    if (!engine_.send(code, params, now)) {
        return false;
    }
    owner_ = owner;
    awaiting_ = true;
    return true;
}

// A client that asked within kClientHoldMs holds the laser, and the monitor's own polling pauses
// meanwhile.
bool LaserLink::clientHolding(core::Millis now) const {
    return client_ >= 0 && lastClientRequestAt_ >= 0 && now - lastClientRequestAt_ < kClientHoldMs;
}

// Nothing goes out while a request is awaited. Otherwise the order is the pending logout, then
// client requests in arrival order, then, unless a client holds the link, the poll cycle on its
// period.
void LaserLink::sendNext(core::Millis now) {
    if (!open_ || awaiting_) {
        return;
    }
    // The client that left is logged out before the next one is served.
    if (revertDue_) {
        revertDue_ = false;
        (void)send(Owner::Own, link::code(link::Command::Login), kLoginRevert, now);
        return;
    }
    if (!clientQueue_.empty()) {
        const link::ClientRequest r = std::move(clientQueue_.front());
        clientQueue_.pop_front();
        (void)send(Owner::Client, r.code, r.payload, now);
        return;
    }
    if (clientHolding(now)) {
        return;
    }
    if (!inCycle_) {
        if (now < nextCycleAt_) {
            return;
        }
        inCycle_ = true;
        // A steady pace: a late start does not shift the following cycles, a long stall
        // does not bunch them.
        nextCycleAt_ = now - nextCycleAt_ < period_ ? nextCycleAt_ + period_ : now + period_;
    }
    // poll_.step() sends through the engine only when a request is due; a changed requestsSent
    // shows one went out, otherwise the cycle is over.
    const std::uint32_t before = linkState_.requestsSent;
    poll_.step(now);
    if (linkState_.requestsSent != before) {
        owner_ = Owner::Poll;
        awaiting_ = true;
    } else {
        inCycle_ = false;
    }
}

void LaserLink::advance(core::Millis now) {
    // A write failure flagged inside the engine's send is acted on here, before anything else.
    if (writeFailed_) {
        closeLink(now, "write failed");
    }
    if (!open_ && !connecting_) {
        if (now >= reconnectAt_) {
            openLink(now);
        }
        return;
    }
    if (connecting_) {
        if (now > connectDeadline_) {
            closeLink(now, "connect timed out");
        }
        return;
    }
    // A time-out on the poll's last request ends the cycle as an answer would. After
    // kTimeoutsBeforeReconnect misses in a row the link is closed and retried.
    if (awaiting_ && now > linkState_.responseDeadline) {
        awaiting_ = false;
        if (owner_ == Owner::Poll && linkState_.pollState == 1) {
            inCycle_ = false; // the cycle's last request: the next waits for its time
        }
        owner_ = Owner::None;
        ++counters_.timeouts;
        if (++consecutiveTimeouts_ >= kTimeoutsBeforeReconnect) {
            closeLink(now, core::format("%d requests in a row unanswered", consecutiveTimeouts_));
            return;
        }
    }
    sendNext(now);
}

// The time at which the owner's poll() should wake, on the same clock as now; 0 means work is due
// at once. The deadlines get +1 because advance() acts only once now is past them.
core::Millis LaserLink::wakeAt() const {
    if (!open_ && !connecting_) {
        return reconnectAt_;
    }
    if (connecting_) {
        return connectDeadline_ + 1;
    }
    if (awaiting_) {
        return linkState_.responseDeadline + 1;
    }
    if (!clientQueue_.empty() || revertDue_ || inCycle_) {
        return 0;
    }
    // With a client attached, polling waits both for its period and for the hold after the
    // client's last request.
    if (client_ >= 0 && lastClientRequestAt_ >= 0) {
        return std::max(nextCycleAt_, lastClientRequestAt_ + kClientHoldMs);
    }
    return nextCycleAt_;
}

void LaserLink::acceptClient(core::Millis now) {
    // The client socket is made non-blocking; a failed accept is ignored and the next POLLIN tries
    // again.
    const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    if (client_ >= 0) {
        // The newest client wins, as on the laser itself: a program that died without closing
        // its connection must not lock the technician out.
        closeClient("replaced by a new client");
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    client_ = fd;
    ++counters_.clientSessions;
    // Stays -1 until the client sends a request, so a client that has only connected does not hold
    // the link.
    lastClientRequestAt_ = -1;
    note_("client connected to the sharing port");
    (void)now;
}

void LaserLink::readClient(core::Millis now) {
    std::array<std::uint8_t, kReadChunk> buf{};
    const ssize_t n = ::recv(client_, buf.data(), buf.size(), MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        closeClient("client left");
        return;
    }
    if (n < 0) {
        return;
    }
    // An error frame from the framer is answered by the monitor itself. A valid request refreshes
    // the hold and is queued, unless the link is down or kClientQueueLimit requests already wait.
    for (link::ClientRequest& r : framer_.feed({buf.data(), static_cast<std::size_t>(n)})) {
        if (r.isError) {
            writeClient(link::errorReportFrame(r.error));
            continue;
        }
        lastClientRequestAt_ = now;
        ++counters_.clientRequests;
        if (!open_ || clientQueue_.size() >= kClientQueueLimit) {
            continue; // no laser to ask: the client sees a time-out, as with a dead link
        }
        // The revert code clears the login mark, the poll code leaves it as it is, and any other
        // code sets it, so closeClient() knows whether a logout is due.
        if (r.code == link::code(link::Command::Login) && r.payload.size() >= 4) {
            const auto code = std::span(r.payload).first(4);
            if (std::equal(code.begin(), code.end(), kLoginRevert.begin())) {
                clientLoggedIn_ = false;
            } else if (!std::equal(code.begin(), code.end(), kLoginPoll.begin())) {
                clientLoggedIn_ = true;
            }
        }
        clientQueue_.push_back(std::move(r));
    }
}

// Drops everything tied to the client. An answer it still awaits passes to Own, so onFrame() takes
// it in and no later client receives it.
void LaserLink::closeClient(const char* why) {
    closeFd(client_);
    framer_.reset();
    clientQueue_.clear();
    clientOut_.clear();
    lastClientRequestAt_ = -1;
    if (owner_ == Owner::Client) {
        owner_ = Owner::Own; // its answer is still awaited, then dropped
    }
    if (clientLoggedIn_) {
        clientLoggedIn_ = false;
        revertDue_ = true;
    }
    note_(why);
}

void LaserLink::writeClient(std::span<const std::uint8_t> bytes) {
    if (client_ < 0) {
        return;
    }
    // With 60 KiB unsent, a 5 KiB answer would pass the 64 KiB limit, so the client is closed
    // instead.
    if (clientOut_.size() + bytes.size() > kClientOutLimit) {
        closeClient("client dropped: it does not read its answers");
        return;
    }
    clientOut_.insert(clientOut_.end(), bytes.begin(), bytes.end());
    flushClient();
}

// Sends until the socket would block; the rest stays in clientOut_, and fillPollFds() then asks
// for POLLOUT.
void LaserLink::flushClient() {
    while (client_ >= 0 && !clientOut_.empty()) {
        const ssize_t n =
            ::send(client_, clientOut_.data(), clientOut_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                closeClient("client left");
            }
            return;
        }
        clientOut_.erase(clientOut_.begin(), clientOut_.begin() + n);
    }
}

} // namespace flc::monitor
