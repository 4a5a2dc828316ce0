/*
 * Serves one simulated laser over pseudo-terminals. A server thread loops: it ticks the model,
 * moves due answer segments into output buffers, and polls the wake descriptor, the two masters
 * and the control input. Bytes from the laser port go straight to the model, while bytes from the
 * box port pass through the USB Box emulator, which hands laser frames on. Every model response
 * goes through the fault injector into pending_, and boxAsked_ decides which port its bytes return
 * by. Control lines from the queue, the input descriptor and the startup list all share
 * runControl.
 */
#include "PtyServer.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace q7sim {

namespace {

// The loop sleeps at most this long, so the model is ticked at least every 5 ms even with no
// traffic.
constexpr int kTickMs = 5;
constexpr std::size_t kReadChunk = 4096;
// Cap on a port's unsent bytes; at or above it, new laser and box bytes are dropped and a blocked
// flush discards the buffer.
constexpr std::size_t kMaxBacklog = 64 * 1024;

// Marks the descriptor closed with -1, so later fd >= 0 tests see it gone and a second call does
// nothing.
void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Turns a termios speed code into bits per second, or -1 for any code outside the table.
long baudOf(speed_t s) {
    static const std::pair<speed_t, long> kSpeeds[] = {
        {B0, 0},           {B1200, 1200},     {B2400, 2400},     {B4800, 4800},
        {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
        {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
    for (const auto& [code, baud] : kSpeeds) {
        if (code == s) {
            return baud;
        }
    }
    return -1;
}

// Accepts decimal or 0x-prefixed hex only when the whole text parses and lies in [min, max]:
// "0x1F" gives 31, while "12a", "" and "0x" give nothing.
std::optional<long> number(const std::string& text, long min, long max) {
    long v = 0;
    int base = 10;
    std::string_view s = text;
    if (s.starts_with("0x") || s.starts_with("0X")) {
        s.remove_prefix(2);
        base = 16;
    }
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size() || v < min || v > max) {
        return std::nullopt;
    }
    return v;
}

// At least two upper-case digits follow 0x: 10 gives "0x0A".
std::string hex(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02X", v);
    return buf;
}

} // namespace

// model_ reads options_.laser, and channel_ holds model_, faults_ and linkStats_; this works
// because each is declared, and so built, before its users.
PtyServer::PtyServer(PtyOptions options)
    : options_(std::move(options)), model_(options_.laser, 0),
      channel_(model_, faults_, linkStats_), epoch_(std::chrono::steady_clock::now()) {
    laser_.link = options_.laserPath;
    boxPty_.link = options_.usbBoxPath;
}

PtyServer::~PtyServer() {
    stop();
}

// Milliseconds since construction on the steady clock, the one time base for the model, fault
// shaping and pending segments.
std::int64_t PtyServer::nowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 epoch_)
        .count();
}

// An empty link means the port is not served, and that counts as success. Otherwise it opens a
// non-blocking master, unlocks it, opens a slave of its own, sets the slave raw and replaces the
// symlink. Each failure closes what was opened and returns the reason.
std::string PtyServer::openPty(Pty& pty) {
    if (pty.link.empty()) {
        return {};
    }
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0) {
        return std::string("posix_openpt: ") + std::strerror(errno);
    }
    char name[128] = {};
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name)) {
        ::close(master);
        return std::string("pseudo-terminal setup: ") + std::strerror(errno);
    }
    // Our own slave descriptor keeps the master from seeing a hang-up while the program has
    // the port closed; raw mode so nothing is echoed or translated.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) {
        ::close(master);
        return std::string("open ") + name + ": " + std::strerror(errno);
    }
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    ::unlink(pty.link.c_str());
    if (::symlink(name, pty.link.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::close(slave);
        ::close(master);
        return "symlink " + pty.link + ": " + why;
    }
    // The lock covers only publishing the fields, since laserDevice and usbBoxDevice read device
    // from other threads; out is cleared so no bytes meant for an earlier connection reach the new
    // one.
    const std::lock_guard lock(deviceMutex_);
    pty.master = master;
    pty.slave = slave;
    pty.device = name;
    pty.out.clear();
    return {};
}

// Does nothing for a port that was never opened; removing the link first makes the path vanish for
// the program.
void PtyServer::closePty(Pty& pty) {
    if (pty.master < 0) {
        return;
    }
    if (!pty.link.empty()) {
        ::unlink(pty.link.c_str());
    }
    const std::lock_guard lock(deviceMutex_);
    closeFd(pty.master);
    closeFd(pty.slave);
    pty.device.clear();
    pty.out.clear();
}

std::string PtyServer::laserDevice() const {
    const std::lock_guard lock(deviceMutex_);
    return laser_.device;
}

std::string PtyServer::usbBoxDevice() const {
    const std::lock_guard lock(deviceMutex_);
    return boxPty_.device;
}

// Order matters: the wake descriptor exists before the ports, startup commands run on the calling
// thread before the server thread starts, and the queue accepts posts only once running_ is set.
std::string PtyServer::start() {
    if (running_) {
        return "already running";
    }
    if (laser_.link.empty() && boxPty_.link.empty()) {
        return "no pseudo-terminal path given";
    }
    if (std::string error = queue_.openWake(); !error.empty()) {
        return error;
    }
    for (Pty* p : {&laser_, &boxPty_}) {
        if (std::string error = openPty(*p); !error.empty()) {
            // No thread runs yet, so stop only closes the ports and the wake descriptor.
            stop();
            closePty(laser_);
            closePty(boxPty_);
            return error;
        }
    }
    for (const std::string& line : options_.startupCommands) {
        const std::string reply = runControl(line);
        // A prefix test: any reply that does not start with "ok" aborts start.
        if (reply.rfind("ok", 0) != 0) {
            closePty(laser_);
            closePty(boxPty_);
            // Appending, not prepending: GCC 12 misreads "x" + std::string&& in Release builds.
            return std::string("'").append(loggable(line)).append("': ").append(reply);
        }
    }
    stopping_ = false;
    running_ = true;
    queue_.accept();
    thread_ = std::thread([this] { run(); });
    return {};
}

// Posts are refused before the join, and lines already queued are still run here after it. The
// ports and the wake descriptor close even when the server never ran.
void PtyServer::stop() {
    if (running_) {
        stopping_ = true;
        queue_.refuse();
        if (thread_.joinable()) {
            thread_.join();
        }
        running_ = false;
        drainQueue();
    }
    closePty(laser_);
    closePty(boxPty_);
    queue_.closeWake();
}

// The queue's wake descriptor makes the server loop run the line through runControl.
std::future<std::string> PtyServer::control(std::string line) {
    return queue_.post(std::move(line));
}

void PtyServer::drainQueue() {
    queue_.drain([this](std::string_view line) { return runControl(line); });
}

// A first word of "box" or "pty" is handled locally, and anything else goes to the control channel
// at the current time. Bytes the channel wants sent at once join the laser output only while that
// port is open, and a close request acts like "pty unplug".
std::string PtyServer::runControl(std::string_view line) {
    const std::vector<std::string> words = splitWords(line);
    if (!words.empty() && words[0] == "box") {
        return boxCommand(words);
    }
    if (!words.empty() && words[0] == "pty") {
        return ptyCommand(words);
    }
    ControlReply r = channel_.execute(line, nowMs());
    if (!r.sendNow.empty() && laser_.master >= 0) {
        laser_.out.insert(laser_.out.end(), r.sendNow.begin(), r.sendNow.end());
        flush(laser_);
    }
    if (r.closeNow) {
        return ptyCommand({"pty", "unplug"});
    }
    // Only for help: the channel's help text gains the local commands.
    if (words.size() == 1 && words[0] == "help") {
        r.text += "; box inputs A B | power N | debug TEXT | status; pty unplug | plug | status";
    }
    return r.text;
}

std::string PtyServer::boxCommand(const std::vector<std::string>& words) {
    const std::string sub = words.size() > 1 ? words[1] : "";
    // A must be 0..255 and B 0..15, each in decimal or 0x hex.
    if (sub == "inputs" && words.size() == 4) {
        const auto a = number(words[2], 0, 255);
        const auto b = number(words[3], 0, 15);
        if (!a || !b) {
            return "error: box inputs needs A (0..255) and B (0..15)";
        }
        box_.setInputs(static_cast<std::uint8_t>(*a), static_cast<std::uint8_t>(*b));
        return "ok";
    }
    if (sub == "power" && words.size() == 3) {
        const auto p = number(words[2], 0, 65535);
        if (!p) {
            return "error: box power needs 0..65535";
        }
        box_.setActualPower(static_cast<std::uint16_t>(*p));
        return "ok";
    }
    if (sub == "debug" && words.size() >= 3) {
        // Words rejoin with single spaces, so the original spacing is lost, and CRLF ends the
        // text.
        std::string text = words[2];
        for (std::size_t i = 3; i < words.size(); ++i) {
            text += " " + words[i];
        }
        box_.addDebugText(text + "\r\n");
        return "ok";
    }
    if (sub == "status" && words.size() == 2) {
        const auto& o = box_.outputs();
        return "ok outputs A=" + hex(o.bitsA) + " B=" + hex(o.bitsB) +
               " power=" + std::to_string(o.requiredPower) + " bits=" + hex(o.pulseBits) +
               " period=" + std::to_string(o.period) + " width=" + std::to_string(o.width) +
               " count=" + std::to_string(o.count) + " frames=" + std::to_string(o.frames) +
               " parameter-sets=" + std::to_string(o.parameterSets) +
               " triggers=" + std::to_string(o.triggers) + " bad=" + std::to_string(o.badFrames);
    }
    return "error: box inputs A B | box power N | box debug TEXT | box status";
}

std::string PtyServer::ptyCommand(const std::vector<std::string>& words) {
    const std::string sub = words.size() > 1 ? words[1] : "";
    // Unplug closes both ports, forgets pending segments, resets the box and tells the model the
    // connection dropped.
    if (sub == "unplug") {
        closePty(laser_);
        closePty(boxPty_);
        pending_.clear();
        box_.reset();
        unplugged_ = true;
        model_.connectionReset(nowMs());
        return "ok";
    }
    if (sub == "plug") {
        // Plug when already plugged does nothing; after a failed open, unplugged_ stays true so
        // plug can be tried again.
        if (!unplugged_) {
            return "ok";
        }
        for (Pty* p : {&laser_, &boxPty_}) {
            if (std::string error = openPty(*p); !error.empty()) {
                return "error: " + error;
            }
        }
        unplugged_ = false;
        return "ok";
    }
    if (sub == "status") {
        std::string text = "ok";
        for (const Pty* p : {&laser_, &boxPty_}) {
            if (p->link.empty()) {
                continue;
            }
            termios t{};
            // A port counts as plugged while its slave is open and answers tcgetattr; the baud
            // shown is the output speed the program last set.
            const bool ok = p->slave >= 0 && tcgetattr(p->slave, &t) == 0;
            text += std::string(p == &laser_ ? " laser=" : " box=") +
                    (ok ? p->device + " baud=" + std::to_string(baudOf(cfgetospeed(&t)))
                        : std::string("unplugged"));
        }
        return text + " responses=" + std::to_string(linkStats_.responsesSent);
    }
    return "error: pty unplug | pty plug | pty status";
}

// Each round ticks the model, moves due segments and sleeps only until the next one is due. Slots
// stay fixed: 0 wake, 1 laser, 2 box, 3 control input. poll ignores a closed -1 descriptor, and
// POLLOUT is asked for only when bytes wait, so an idle writable port does not spin the loop.
void PtyServer::run() {
    std::vector<pollfd> fds;
    while (!stopping_) {
        std::int64_t now = nowMs();
        deliver(model_.tick(now), now);
        moveDue(now);
        const int timeout = pollTimeout(pending_, now, kTickMs);
        fds.clear();
        fds.push_back({queue_.wakeFd(), POLLIN, 0});
        fds.push_back(
            {laser_.master, static_cast<short>(POLLIN | (laser_.out.empty() ? 0 : POLLOUT)), 0});
        fds.push_back(
            {boxPty_.master, static_cast<short>(POLLIN | (boxPty_.out.empty() ? 0 : POLLOUT)), 0});
        fds.push_back({options_.controlInputFd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            break;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            drainQueue();
        }
        if (stopping_) {
            break;
        }
        // drainQueue may have run pty unplug or plug, so events count only if the slot still holds
        // the current master.
        if (fds[1].fd >= 0 && fds[1].fd == laser_.master) {
            if ((fds[1].revents & POLLOUT) != 0) {
                flush(laser_);
            }
            if ((fds[1].revents & POLLIN) != 0) {
                readLaser();
            }
        }
        if (fds[2].fd >= 0 && fds[2].fd == boxPty_.master) {
            if ((fds[2].revents & POLLOUT) != 0) {
                flush(boxPty_);
            }
            if ((fds[2].revents & POLLIN) != 0) {
                readBox();
            }
        }
        // POLLHUP is included so the end of input is read as 0 and the descriptor dropped.
        if (options_.controlInputFd >= 0 && (fds[3].revents & (POLLIN | POLLHUP)) != 0) {
            takeInput();
        }
    }
}

// End of file or a hard error sets the descriptor to -1 so poll stops watching it; EAGAIN and
// EINTR just retry next round.
void PtyServer::takeInput() {
    char buf[kReadChunk];
    const ssize_t n = ::read(options_.controlInputFd, buf, sizeof buf);
    if (n <= 0) {
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            options_.controlInputFd = -1;
        }
        return;
    }
    for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] != '\n') {
            // Characters past the line limit are dropped, but the truncated line still runs at its
            // newline.
            if (inputLine_.size() < ControlChannel::kMaxLineLength) {
                inputLine_ += buf[i];
            }
            continue;
        }
        const std::string reply = runControl(inputLine_) + "\n";
        inputLine_.clear();
        if (options_.controlOutputFd >= 0) {
            // The reply write is best effort; a short or failed write is not retried.
            [[maybe_unused]] const ssize_t w =
                ::write(options_.controlOutputFd, reply.data(), reply.size());
        }
    }
}

void PtyServer::readLaser() {
    std::uint8_t buf[kReadChunk];
    const ssize_t n = ::read(laser_.master, buf, sizeof buf);
    if (n > 0) {
        // A direct request clears boxAsked_ so its answers return on the laser port; zero or
        // failed reads are ignored.
        boxAsked_ = false;
        const std::int64_t now = nowMs();
        deliver(model_.receive({buf, static_cast<std::size_t>(n)}, now), now);
    }
}

// The emulator parses box frames and hands each embedded laser request to the callback, which sets
// boxAsked_ and collects the model's responses; these are delivered only after receive returns.
// Box replies are appended while the backlog is under 64 KiB and dropped otherwise.
void PtyServer::readBox() {
    std::uint8_t buf[kReadChunk];
    const ssize_t n = ::read(boxPty_.master, buf, sizeof buf);
    if (n <= 0) {
        return;
    }
    const std::int64_t now = nowMs();
    std::vector<LaserModel::Response> responses;
    const auto replies = box_.receive({buf, static_cast<std::size_t>(n)},
                                      [&](std::span<const std::uint8_t> laserBytes) {
                                          boxAsked_ = true;
                                          auto r = model_.receive(laserBytes, now);
                                          for (auto& one : r) {
                                              responses.push_back(std::move(one));
                                          }
                                      });
    // Laser answers are queued for the following box responses, as the real box does.
    deliver(std::move(responses), now);
    if (!replies.empty() && boxPty_.out.size() < kMaxBacklog) {
        boxPty_.out.insert(boxPty_.out.end(), replies.begin(), replies.end());
        flush(boxPty_);
    }
}

// A fault asking to close the link acts as an unplug; otherwise segments with no delay move out at
// once.
void PtyServer::deliver(std::vector<LaserModel::Response> responses, std::int64_t now) {
    if (!shapeResponses(std::move(responses), now, faults_, linkStats_, pending_)) {
        ptyCommand({"pty", "unplug"});
        return;
    }
    moveDue(now);
}

// Takes every segment due by now, in due-time order; the route follows boxAsked_ at the time of
// moving. Laser bytes are dropped when the port is closed or its backlog is 64 KiB or more.
void PtyServer::moveDue(std::int64_t now) {
    while (!pending_.empty() && pending_.begin()->first <= now) {
        const auto& bytes = pending_.begin()->second;
        // The answer goes back the way the last request came.
        if (boxAsked_) {
            box_.queueLaserBytes(bytes);
        } else if (laser_.master >= 0 && laser_.out.size() < kMaxBacklog) {
            laser_.out.insert(laser_.out.end(), bytes.begin(), bytes.end());
        }
        pending_.erase(pending_.begin());
    }
    flush(laser_);
}

// Writes until the buffer is empty or the write blocks, erasing what went out. EAGAIN under the
// backlog cap keeps the bytes for POLLOUT; a zero write, any other error or a full backlog clears
// them.
void PtyServer::flush(Pty& pty) {
    while (pty.master >= 0 && !pty.out.empty()) {
        const ssize_t n = ::write(pty.master, pty.out.data(), pty.out.size());
        if (n <= 0) {
            // Nobody reads the port (the program has it closed): drop rather than pile up.
            if (n < 0 && errno == EAGAIN && pty.out.size() < kMaxBacklog) {
                return;
            }
            pty.out.clear();
            return;
        }
        pty.out.erase(pty.out.begin(), pty.out.begin() + n);
    }
}

} // namespace q7sim
