/*
 * Runs one headless session on the laser link, built around its own AppContext wired to this
 * object's TCP socket, serial port, UDP and card sources. When a running program already shares a
 * link to the same laser through a local socket, the TCP socket is pointed at that socket and no
 * serial port is handed over. open() drives the engine to running, applies the command-line link
 * choice and pumps pass() until ready(). Jobs then use exchange() and await(), which follow frames
 * through the engine's frame tap (onFrame) to tell an answered request from a dropped, refused or
 * silent link; linkReport() and silenceReport() turn that state into text. All work runs on one
 * thread, and pass() both ticks the timer and polls the descriptors.
 */
#include "cli/Session.h"

#include "core/Baud.h"
#include "core/Text.h"
#include "link/CommsPanel.h"
#include "link/EthernetManager.h"
#include "link/LinkShare.h"
#include "link/SerialPortOpener.h"
#include "platform/posix/LocalShareSocket.h"
#include "state/MessageTable.h"
#include "state/SettingsBlock.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace flc::cli {

using state::SettingsBlock;

namespace {
// exchange() places its request again after this long if it has not shown up on the wire, and also
// adds this much to its send limit.
constexpr core::Millis kRequeueMs = 1000;

/// The one device given on the command line, as COM 1.
class SingleDevice final : public link::PortDirectory {
public:
    explicit SingleDevice(std::string path) : path_(std::move(path)) {}
    // The single command-line device is offered as port 1, which applyLinkChoice() then selects.
    [[nodiscard]] std::vector<link::PortInfo> scan() const override { return {{1, path_, {}}}; }

private:
    std::string path_;
};

/// The four numbers of a dotted IPv4 address, each 0-255, or nothing.
std::optional<std::array<std::string, 4>> octetsOf(const std::string& address) {
    std::array<std::string, 4> octets;
    std::size_t part = 0;
    for (const char ch : address) {
        // A fourth dot gives nothing at once, before the part index could run past the array.
        if (ch == '.' && ++part == octets.size()) {
            return std::nullopt;
        }
        if (ch != '.') {
            octets[part] += ch;
        }
    }
    for (const std::string& octet : octets) {
        if (part != 3 || core::parseTyped(octet, 0, 255, 10).status != core::NumberStatus::Ok) {
            return std::nullopt;
        }
    }
    return octets;
}

} // namespace

// Drops the 3 leading and 2 trailing bytes of the frame, so a 9-byte answer gives bytes 3 to 6.
// Frames under 5 bytes and error reports give an empty span.
std::span<const std::uint8_t> Exchange::payload() const {
    if (response.size() < 5 || errorReport()) {
        return {};
    }
    return std::span(response).subspan(3, response.size() - 5);
}

Session::Session(SessionOptions options)
    : options_(std::move(options)), epoch_(std::chrono::steady_clock::now()) {
    // A serial choice gets a one-device directory, a saved choice uses the caller's ports, and an
    // Ethernet choice gets none.
    if (options_.link.kind == LinkChoice::Kind::Serial) {
        singleDevice_ = std::make_unique<SingleDevice>(options_.link.device);
    }
    link::PortDirectory* ports = singleDevice_ ? singleDevice_.get()
                                 : options_.link.kind == LinkChoice::Kind::Saved ? options_.ports
                                                                                 : nullptr;
    // This must run before the AppContext is built, because `direct` decides whether the serial
    // port and directory are handed in at all.
    findProgramShare();
    // Through the program no serial port is ever opened: the program holds it.
    const bool direct = throughProgram_.empty();
    ctx_ = std::make_unique<app::AppContext>(
        tcp_, options_.settingsDir, direct ? &serial_ : nullptr, direct ? ports : nullptr, &dialogs,
        nullptr, &udp_, &cards_, nullptr, &firmwareDialogs);
    // Attached after the context exists, so that the socket's outcomes reach this context's
    // EthernetLink.
    tcp_.attach(&ctx_->ethernet);
    if (options_.link.kind == LinkChoice::Kind::Ethernet) {
        ctx_->ethernetManager.setLaserPort(options_.link.port);
    }
    // Every diagnostic line goes to events_ for the transport reports. Lines from the error window
    // also go to errors_ without their prefix, where errorsSince() reads them.
    ctx_->diagnostics = [this](std::string_view line) {
        events_.emplace_back(line);
        static constexpr std::string_view kError = "error window: ";
        if (line.substr(0, kError.size()) == kError) {
            errors_.emplace_back(line.substr(kError.size()));
        }
    };
    ctx_->engine.frameTap = [this](link::FrameDirection d, std::span<const std::uint8_t> frame,
                                   core::Millis now) { onFrame(d, frame, now); };
    for (state::WindowState& w : ctx_->windows.all()) {
        w.created = true;
    }
}

Session::~Session() {
    // Stops the port and the timer without saving: a headless run never rewrites the user's
    // settings file.
    ctx_->opener.closeAction();
    ctx_->ethernet.disconnectRequest();
    tcp_.close();
}

// Milliseconds on the steady clock since construction, so the value never goes back.
core::Millis Session::now() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 epoch_)
        .count();
}

bool Session::interrupted() const {
    return options_.interrupted != nullptr && options_.interrupted->load();
}

// Each frame passes through here: it is traced, then used for request bookkeeping and response
// matching, and finally handed to any frameWatcher. Byte 2 is taken as the command code.
void Session::onFrame(link::FrameDirection direction, std::span<const std::uint8_t> frame,
                      core::Millis now) {
    trace_.record(direction, frame, now);
    if (frame.size() > 2 && direction == link::FrameDirection::Request) {
        // The tap runs inside the engine's send, when the allowance is the one it set.
        const SentRequest sent{frame[2], now, ctx_->engine.responseAllowance(frame[2]), false};
        if (lastRequest_ && !lastRequest_->answered) {
            // One request on the wire at a time: the one before was given up. The first one
            // of a wait is the one that matters: a reconnection's kicks may follow it.
            if (!abandoned_ || abandoned_->at < watch_.startedAt) {
                // Within one await, the earliest abandoned request is kept. A stored one is
                // replaced only when it predates the current await's start.
                abandoned_ = lastRequest_;
            }
            // Past its allowance it timed out, and the recovery sends before it marks the
            // link down.
            if (now > lastRequest_->at + lastRequest_->allowance && !watch_.droppedAt) {
                watch_.droppedAt = now;
                watch_.lost = lastRequest_;
            }
        }
        // The first request sent after a drop while the engine reports the link open is the
        // reconnection's attempt. The end of its allowance is when linkFailed() gives up on it.
        if (watch_.droppedAt && !watch_.attemptEnds && ctx_->engine.linkOpen()) {
            watch_.attemptEnds = now + sent.allowance;
        }
        lastRequest_ = sent;
    } else if (frame.size() > 2) {
        lastResponseAt_ = now;
        // Code 0 is taken as an error report answering whatever request is outstanding.
        if (lastRequest_ && (frame[2] == lastRequest_->code || frame[2] == 0)) {
            lastRequest_->answered = true;
        }
    }
    // Only status answers that come after the initial reads count, and ready() needs two of them.
    if (direction == link::FrameDirection::Response && frame.size() > 2 &&
        frame[2] == link::code(link::Command::GetStatus) && !ctx_->linkState.initialReadPending) {
        ++statusAfterInitialReads_;
    }
    if (frameWatcher) {
        frameWatcher(direction, frame, now);
    }
}

std::string Session::recentTrace() const {
    return trace_.recentText();
}

// `mark` is an earlier errors_.size(). A mark at or past the end gives nothing.
std::vector<std::string> Session::errorsSince(std::size_t mark) const {
    if (mark >= errors_.size()) {
        return {};
    }
    return {errors_.begin() + static_cast<std::ptrdiff_t>(mark), errors_.end()};
}

// One loop step. It ticks the timer at most once per kTickPeriod, reports early connect failures,
// then polls for the shorter of the time to the next tick and maxWaitMs, clamped to 0-100 ms. For
// example, a tick due in 30 ms with maxWaitMs 500 polls for 30 ms.
void Session::pass(core::Millis maxWaitMs) {
    core::Millis t = now();
    if (t >= nextTick_) {
        ctx_->timerEvent(t);
        nextTick_ = t + app::AppContext::kTickPeriod;
    }
    // Handled before the poll, so a connect that never started is reported without waiting for a
    // descriptor.
    tcp_.servicePending(now());
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    if (tcp_.fd() >= 0) {
        fds[count++] = {tcp_.fd(), tcp_.events(), 0};
    }
    if (serial_.fd() >= 0) {
        fds[count++] = {serial_.fd(), POLLIN, 0};
    }
    t = now();
    const core::Millis wait = std::clamp<core::Millis>(std::min(nextTick_ - t, maxWaitMs), 0, 100);
    const int n = ::poll(fds.data(), count, static_cast<int>(wait));
    // A time-out or a poll error ends the step here, also skipping the link notes below.
    if (n <= 0) {
        return;
    }
    // The descriptors are matched by value: servicing one may close it.
    for (nfds_t i = 0; i < count; ++i) {
        if (fds[i].revents == 0) {
            continue;
        }
        if (fds[i].fd == tcp_.fd()) {
            tcp_.service(fds[i].revents, now());
        } else if (fds[i].fd == serial_.fd()) {
            serial_.service(fds[i].revents, now());
        }
    }
    if (lastResponseAt_ < 0) {
        // Until the laser answers: what the link did instead, for the report of an open that
        // times out. A receive error shows until the next request clears it.
        linkOpened_ = linkOpened_ || ctx_->engine.linkOpen();
        bytesSeen_ = bytesSeen_ || ctx_->engine.receiveCount() > 0;
        const state::ControlState* shown = ctx_->windows.comms.find("RxErrPanel");
        // The panel counts only when it is not blank and not showing the "none present" message.
        if (shown != nullptr && shown->text.find_first_not_of(' ') != std::string::npos &&
            shown->text != state::lookupMessage(state::msg::NonePresent, ctx_->settings)) {
            receiveError_ = shown->text;
        }
    }
}

// done() is tested before the deadline, so a condition that already holds returns true even with
// timeoutMs 0. Each pass may wait only for the time that is left.
bool Session::runUntil(const std::function<bool()>& done, core::Millis timeoutMs) {
    const core::Millis deadline = now() + timeoutMs;
    while (true) {
        if (done()) {
            return true;
        }
        const core::Millis t = now();
        if (t >= deadline || interrupted()) {
            return false;
        }
        pass(deadline - t);
    }
}

core::Millis Session::reconnectAllowance() const {
    // The longer of the two transports' connect waits, so one figure covers either link.
    const core::Millis connect =
        std::max(link::EthernetLink::kConnectWaitMs, link::SerialPortOpener::kOpenWaitMs);
    // The supervision window in milliseconds: its tick count plus one, times the tick period.
    const core::Millis supervision =
        (link::CommsPanel::kSupervisionTicks + 1) * app::AppContext::kTickPeriod;
    // A connect waits for the pace between attempts, then for the connection itself.
    return 2 * connect + supervision +
           ctx_->engine.responseAllowance(link::code(link::Command::GetStatus));
}

// Records a drop at most once per await, and blames it on the request abandoned during this await
// or else on the last unanswered one. It then notes a recovery (a response after the drop with
// comms back) and a refusal (the socket's failure count moved since the await started).
void Session::observeLink(core::Millis now) {
    const auto& link = ctx_->linkState;
    // A connection that drops and comes back between two supervision steps may never show
    // NO COMMS; the initial reads it restarts, or the new connection, show it.
    const bool down = link.noComms || link.initialReadPending ||
                      ctx_->ethernet.connectAttempts() != watch_.connectAttempts;
    if (down && !watch_.droppedAt) {
        watch_.droppedAt = now;
        if (abandoned_ && abandoned_->at >= watch_.startedAt) {
            watch_.lost = abandoned_;
        } else if (lastRequest_ && !lastRequest_->answered) {
            watch_.lost = lastRequest_;
        }
    }
    if (watch_.droppedAt && !link.noComms && lastResponseAt_ > *watch_.droppedAt) {
        watch_.back = true;
    }
    if (watch_.droppedAt && tcp_.connectFailures() != watch_.connectFailures) {
        watch_.refused = true;
    }
}

// Without a drop, the wait fails only when the last request is unanswered past its allowance plus
// reconnectAllowance(). For example, with a 1000 ms allowance and 9000 ms for reconnection, a
// request sent at 0 fails after 10000. With a drop, a reconnection or a refusal ends the wait at
// once, because the lost request is not resent.
bool Session::linkFailed(core::Millis now) const {
    if (!watch_.droppedAt) {
        // The engine takes no time-out while paused: the allowance still bounds the wait.
        return lastRequest_ && !lastRequest_->answered &&
               now > lastRequest_->at + lastRequest_->allowance + reconnectAllowance();
    }
    if (watch_.back || watch_.refused) {
        return true;
    }
    if (watch_.attemptEnds && now > *watch_.attemptEnds + app::AppContext::kTickPeriod) {
        return true;
    }
    return now > *watch_.droppedAt + reconnectAllowance();
}

// Resets the link watch and records this await's baselines, then loops. Each turn tests done()
// first, resumes a paused stream whose request has overrun, watches the link, stops on
// interruption or failure, and stops at the cap. Hitting the cap sets `capped` for linkReport().
bool Session::await(const std::function<bool()>& done, core::Millis capMs) {
    watch_ = LinkWatch{};
    watch_.eventMark = events_.size();
    watch_.startedAt = now();
    watch_.connectAttempts = ctx_->ethernet.connectAttempts();
    watch_.connectFailures = tcp_.connectFailures();
    const core::Millis cap = now() + capMs;
    while (true) {
        if (done()) {
            return true;
        }
        const core::Millis t = now();
        if (!ctx_->linkState.autoPoll && lastRequest_ && !lastRequest_->answered &&
            t > lastRequest_->at + lastRequest_->allowance) {
            // A paused stream takes no time-out: resumed, the engine's own time-out and
            // reconnection run for the job's unanswered request.
            ctx_->engine.applyPause(false, t);
        }
        observeLink(t);
        if (interrupted() || linkFailed(t)) {
            return false;
        }
        if (t >= cap) {
            watch_.capped = true;
            return false;
        }
        pass(cap - t);
    }
}

// Call after a failed await: it keeps pumping in 100 ms steps until there is no drop or until
// linkFailed() settles it, so that linkReport() can say how the drop ended.
void Session::settle() {
    while (!interrupted()) {
        const core::Millis t = now();
        observeLink(t);
        if (!watch_.droppedAt || linkFailed(t)) {
            return;
        }
        pass(100);
    }
}

// Keeps only the events whose prefix names a transport. USB box lines are kept only when the saved
// port type is the USB box. The mark is clamped to the number of events.
std::vector<std::string> Session::transportEventsSince(std::size_t mark) const {
    std::vector<std::string> found;
    const bool boxLink = ctx_->settings.i32(SettingsBlock::PortType) == link::kPortUsbBox;
    for (std::size_t i = std::min(mark, events_.size()); i < events_.size(); ++i) {
        const std::string& e = events_[i];
        if (e.rfind("tcp:", 0) == 0 || e.rfind("serial:", 0) == 0 ||
            (boxLink && e.rfind("usb box:", 0) == 0)) {
            found.push_back(e);
        }
    }
    return found;
}

// Builds a text of one or two parts joined by "; ": first what happened to the request, then what
// the link did.
std::string Session::linkReport() const {
    const LinkWatch& w = watch_;
    const auto seconds = [](core::Millis ms) { return static_cast<double>(ms) / 1000.0; };
    std::string text;
    // Without a drop, only a request past its allowance is worth naming.
    std::optional<SentRequest> unanswered = w.lost;
    if (!unanswered && lastRequest_ && !lastRequest_->answered &&
        now() > lastRequest_->at + lastRequest_->allowance) {
        unanswered = lastRequest_;
    }
    if (w.notSent) {
        text = "the request did not go out";
    } else if (unanswered) {
        const std::string_view name = link::kCommandTable.at(unanswered->code).name;
        // Before the drop, a request still within its allowance was "outstanding". For example, a
        // request sent at 1000 with a 2000 ms allowance and a drop at 2500 was outstanding, not
        // unanswered.
        const core::Millis gaveUpAt = w.droppedAt.value_or(now());
        text =
            gaveUpAt > unanswered->at + unanswered->allowance
                ? core::format("%.*s went unanswered for its %.1f s allowance",
                               static_cast<int>(name.size()), name.data(),
                               seconds(unanswered->allowance))
                : core::format("%.*s was outstanding", static_cast<int>(name.size()), name.data());
    }
    const auto join = [&text](const std::string& more) {
        text += (text.empty() ? "" : "; ") + more;
    };
    if (!w.droppedAt) {
        join(w.capped ? "the link is still up and the laser answers other requests"
                      : "the link is still up");
        return text;
    }
    const std::vector<std::string> transport = transportEventsSince(w.eventMark);
    // The first transport event since the await began gives the cause of the drop.
    std::string what =
        transport.empty() ? "the link timed out" : "the link dropped (" + transport.front() + ")";
    if (w.back) {
        what += ", then reconnected and the laser answers again (nothing was retried)";
    } else if (w.refused) {
        what += " and the reconnection " + connectFailure();
    } else if (w.attemptEnds) {
        what += " and the reconnection attempt went unanswered";
    } else {
        what += core::format(" and did not reconnect within %.1f s", seconds(reconnectAllowance()));
        if (transport.size() > 1) {
            what += " (" + transport.back() + ")";
        }
    }
    join(what);
    return text;
}

// Pumps the loop for `ms`, returning early only on interruption.
void Session::runFor(core::Millis ms) {
    (void)runUntil([] { return false; }, ms);
}

// Ready means all of the following: comms are up, the initial reads are done, a firmware version
// is known, at least two status answers came after those reads, and no batch memory read is
// running.
bool Session::ready() const {
    const auto& c = *ctx_;
    return !c.linkState.noComms && !c.linkState.initialReadPending &&
           c.laser.version.firmwareVersion != 0 && statusAfterInitialReads_ >= 2 &&
           !c.memorySettings.batchReadRunning();
}

std::string Session::lastTransportEvent() const {
    // What the TCP client or the serial port opener said last tells why there is no link;
    // the USB Box search runs beside them and says nothing about it.
    const std::vector<std::string> transport = transportEventsSince(0);
    return transport.empty() ? std::string() : transport.back();
}

// A refusal reads "was refused". Any other errno is named through strerror.
std::string Session::connectFailure() const {
    const int error = tcp_.connectError();
    return error == ECONNREFUSED ? std::string("was refused")
                                 : core::format("failed (%s)", std::strerror(error));
}

// The checks go from the most progress to the least: an answer, then no opened link, then a
// receive error, then some bytes, then nothing at all.
std::string Session::silenceReport() const {
    if (lastResponseAt_ >= 0) {
        return "it answered, but its first reads did not complete";
    }
    if (!linkOpened_) {
        return lastTransportEvent();
    }
    const std::string opened = ctx_->settings.i32(SettingsBlock::PortType) == link::kPortEthernet
                                   ? "it accepted the connection"
                                   : "the port opened";
    if (!receiveError_.empty()) {
        return opened + ", but sent only bytes that are no answer (" + receiveError_ + ")";
    }
    if (bytesSeen_) {
        return opened + ", but sent only part of an answer";
    }
    return opened + ", but never answered";
}

std::string Session::linkDescription() const {
    if (!throughProgram_.empty()) {
        return "the running program's link to " + throughProgram_;
    }
    const auto& s = ctx_->settings;
    switch (s.i32(SettingsBlock::PortType)) {
    case link::kPortEthernet:
        return core::format(
            "Ethernet %s:%u",
            link::EthernetManager::addressText(s.u32(SettingsBlock::LaserIpAddress)).c_str(),
            static_cast<unsigned>(
                options_.link.kind == LinkChoice::Kind::Ethernet ? options_.link.port : 58176));
    case link::kPortUsbBox:
        return core::format("USB Box on COM %d", s.i32(SettingsBlock::UsbBoxPortNumber));
    default:
        return options_.link.kind == LinkChoice::Kind::Serial
                   ? core::format("serial %s at %d baud", options_.link.device.c_str(),
                                  options_.link.baud)
                   : core::format("serial COM %d", s.i32(SettingsBlock::SerialPortNumber));
    }
}

// An empty result means the choice is usable. Only an Ethernet address and a serial speed are
// checked, so a saved choice always passes.
std::string Session::linkChoiceProblem() const {
    const LinkChoice& choice = options_.link;
    if (choice.kind == LinkChoice::Kind::Ethernet && !octetsOf(choice.address)) {
        return "the laser address must be four numbers from 0 to 255 separated by dots";
    }
    if (choice.kind == LinkChoice::Kind::Serial && !core::indexOfBaud(choice.baud)) {
        return core::format("%d baud is not one of %s", choice.baud, core::baudList().c_str());
    }
    return {};
}

// Builds the local socket name that a running program would use for this laser and probes it with
// a connect. When something accepts, the TCP socket is redirected to that path and throughProgram_
// is set, which makes the constructor leave out the serial port.
void Session::findProgramShare() {
    const std::filesystem::path folder = platform::runtimeFolder();
    // A refused choice returns here, which is what lets the Ethernet case below dereference
    // octetsOf() without a check.
    if (folder.empty() || !linkChoiceProblem().empty()) {
        return;
    }
    const LinkChoice& choice = options_.link;
    std::string name;
    std::string what;
    switch (choice.kind) {
    case LinkChoice::Kind::Ethernet: {
        // As the program writes the address: each number without leading zeros.
        const auto octets = octetsOf(choice.address);
        std::string address;
        for (const std::string& o : *octets) {
            // std::stoi drops leading zeros, so "010" becomes "10".
            address += (address.empty() ? "" : ".") + std::to_string(std::stoi(o));
        }
        name = link::shareNameTcp(address, choice.port);
        what = core::format("Ethernet %s:%u", address.c_str(), static_cast<unsigned>(choice.port));
        break;
    }
    case LinkChoice::Kind::Serial: {
        std::error_code ec;
        // Resolving links lets two names of the same device find the same share. On error, the
        // path as given is used.
        const std::filesystem::path real = std::filesystem::weakly_canonical(choice.device, ec);
        name = link::shareNameDevice("serial", ec ? choice.device : real.string());
        what = "serial " + choice.device;
        break;
    }
    case LinkChoice::Kind::Saved: {
        SettingsBlock saved;
        if (saved.load(options_.settingsDir) != SettingsBlock::LoadResult::Loaded) {
            return;
        }
        const link::NoPortDirectory none;
        // Without a caller's directory, a directory with no ports is used.
        const link::PortDirectory& ports = options_.ports != nullptr
                                               ? *options_.ports
                                               : static_cast<const link::PortDirectory&>(none);
        name = link::shareNameFor(saved, link::EthernetManager::kLaserPort, ports);
        const std::int32_t type = saved.i32(SettingsBlock::PortType);
        what = type == link::kPortEthernet
                   ? core::format("Ethernet %s:%u",
                                  link::EthernetManager::addressText(
                                      saved.u32(SettingsBlock::LaserIpAddress))
                                      .c_str(),
                                  static_cast<unsigned>(link::EthernetManager::kLaserPort))
               : type == link::kPortUsbBox
                   ? core::format("USB Box on COM %d", saved.i32(SettingsBlock::UsbBoxPortNumber))
                   : core::format("serial COM %d", saved.i32(SettingsBlock::SerialPortNumber));
        break;
    }
    }
    if (name.empty()) {
        return;
    }
    const std::filesystem::path path = folder / name;
    int error = 0;
    const int probe = platform::connectLocal(path, error);
    if (probe < 0) {
        return; // no program holds this laser (or one that died left its socket)
    }
    ::close(probe);
    tcp_.setLocalPath(path);
    throughProgram_ = what;
}

std::string Session::throughProgramNote() const {
    if (throughProgram_.empty()) {
        return {};
    }
    const int level = ctx_->accessLevel;
    // The level is used as an offset from the Operator message to get the level's name.
    return core::format("through the running program's link to %s, at its access level %s",
                        throughProgram_.c_str(),
                        state::lookupMessage(state::msg::Operator + level, ctx_->settings).c_str());
}

void Session::applyLinkChoice(core::Millis now) {
    auto& c = *ctx_;
    const LinkChoice& choice = options_.link;
    if (!throughProgram_.empty() &&
        c.settings.i32(SettingsBlock::PortType) != link::kPortEthernet &&
        choice.kind != LinkChoice::Kind::Ethernet) {
        // The program's socket stands in for the laser whatever the port: a TCP link to it.
        c.comms.portTypeClicked(link::kPortEthernet, now);
        for (int i = 1; i <= 4; ++i) {
            c.comms.addressEdited(i, i == 1 ? "127" : i == 4 ? "1" : "0");
        }
        c.comms.applyAddress();
        return;
    }
    switch (choice.kind) {
    case LinkChoice::Kind::Saved:
        return;
    case LinkChoice::Kind::Ethernet: {
        const auto octets = octetsOf(choice.address);
        c.comms.portTypeClicked(link::kPortEthernet, now);
        // Safe to dereference because open() runs linkChoiceProblem() before this.
        for (std::size_t i = 0; i < octets->size(); ++i) {
            c.comms.addressEdited(static_cast<int>(i + 1), (*octets)[i]);
        }
        c.comms.applyAddress();
        return;
    }
    case LinkChoice::Kind::Serial:
        // linkChoiceProblem() has refused a speed outside the table.
        c.settings.setI32(SettingsBlock::BaudIndex, core::indexOfBaud(choice.baud).value_or(0));
        c.settings.setI32(SettingsBlock::SerialPortNumber, 1);
        // Through the window's action, so that a saved Ethernet link is closed first.
        if (c.settings.i32(SettingsBlock::PortType) != link::kPortSerial) {
            c.comms.portTypeClicked(link::kPortSerial, now);
        }
        return;
    }
}

// The steps run in a fixed order: trace file, choice check, saved settings present, engine brought
// to running, logging off and polling unpaused, link choice applied, and then a wait for ready()
// or a new connect failure within connectTimeout.
Session::OpenResult Session::open(std::string& why) {
    if (!options_.tracePath.empty() && !trace_.openFile(options_.tracePath)) {
        why = core::format("cannot write the trace file %s: %s", options_.tracePath.c_str(),
                           trace_.file().error().c_str());
        return OpenResult::TraceFailed;
    }
    // A bad address or speed is refused before the saved link starts.
    if (std::string bad = linkChoiceProblem(); !bad.empty()) {
        why = std::move(bad);
        return OpenResult::BadChoice;
    }
    std::error_code ec;
    if (options_.link.kind == LinkChoice::Kind::Saved &&
        !std::filesystem::exists(options_.settingsDir / SettingsBlock::kFileName, ec)) {
        // The defaults name no port: there is nothing to wait for.
        why = core::format("no link given and none saved: there is no %s in %s (give --ethernet "
                           "IP or --serial DEVICE, or --settings DIR)",
                           SettingsBlock::kFileName, options_.settingsDir.string().c_str());
        return OpenResult::NoLink;
    }
    // Drives the timer without waiting until the engine's start-up states are done.
    while (ctx_->engineState() != app::AppContext::EngineState::Running) {
        ctx_->timerEvent(now());
    }
    // The event logger's file and the Pause button belong to the program on the plant's
    // computer: a job neither writes the one nor stops polling for the other.
    ctx_->settings.setU8(SettingsBlock::LoggingEnabled, 0);
    if (!ctx_->linkState.autoPoll) {
        ctx_->engine.applyPause(false, now());
    }
    applyLinkChoice(now());
    events_.push_back("flc: link " + linkDescription());
    const std::uint32_t failures = tcp_.connectFailures();
    // A new connect failure ends the wait early instead of running out the time-out.
    const bool linked = runUntil([&] { return ready() || tcp_.connectFailures() != failures; },
                                 options_.connectTimeout);
    if (linked && ready()) {
        return OpenResult::Ready;
    }
    if (interrupted()) {
        why = "interrupted";
        return OpenResult::Interrupted;
    }
    if (tcp_.connectFailures() != failures) {
        // Refused or unreachable: waiting out the time-out would not change it.
        why = core::format("no link to the laser on %s: the connection %s",
                           linkDescription().c_str(), connectFailure().c_str());
        return OpenResult::NoLink;
    }
    // The time-out is shown in whole seconds, so 5500 ms prints as 5.
    why = core::format("no answer from the laser on %s within %lld s", linkDescription().c_str(),
                       static_cast<long long>(options_.connectTimeout / 1000));
    if (const std::string what = silenceReport(); !what.empty()) {
        why += " (" + what + ")";
    }
    return OpenResult::NoLink;
}

// Installs a frameWatcher that chains to any earlier one, notes the first outgoing frame of `code`
// that `match` accepts, and takes the next response of that code or an error report. The request
// is placed again every kRequeueMs until it shows up on the wire, and the exchange gives up when
// it does not go out within the send limit.
std::optional<Exchange>
Session::exchange(std::uint8_t code, const std::function<void()>& request,
                  const std::function<bool(std::span<const std::uint8_t>)>& match) {
    Exchange result;
    bool sent = false;
    bool answered = false;
    // Restored at the end, so nested watchers keep seeing frames.
    auto previous = std::move(frameWatcher);
    frameWatcher = [&](link::FrameDirection d, std::span<const std::uint8_t> frame,
                       core::Millis t) {
        if (previous) {
            previous(d, frame, t);
        }
        if (frame.size() < 3 || answered) {
            return;
        }
        // `match` lets the caller tell its own request from other requests with the same code.
        if (!sent && d == link::FrameDirection::Request && frame[2] == code &&
            (!match || match(frame))) {
            sent = true;
            result.request.assign(frame.begin(), frame.end());
        } else if (sent && d == link::FrameDirection::Response &&
                   (frame[2] == code || frame[2] == 0)) {
            // One request on the wire at a time: the answer of its code, or an error report,
            // is ours; another code is a late answer to an earlier request.
            answered = true;
            result.response.assign(frame.begin(), frame.end());
        }
    };
    request();
    const core::Millis firstPlaced = now();
    core::Millis placedAt = firstPlaced;
    // For example, a 1000 ms allowance plus 9000 ms for reconnection gives 11000 ms, and the await
    // below is capped at twice that.
    const core::Millis sendLimit =
        ctx_->engine.responseAllowance(code) + reconnectAllowance() + kRequeueMs;
    bool gaveUp = false;
    (void)await(
        [&] {
            if (answered) {
                return true;
            }
            if (!sent && now() - placedAt >= kRequeueMs) {
                request();
                placedAt = now();
            }
            gaveUp = !sent && now() - firstPlaced > sendLimit;
            return gaveUp;
        },
        2 * sendLimit);
    // Set after the await, because await() resets the whole watch. linkReport() reads it.
    watch_.notSent = gaveUp;
    frameWatcher = std::move(previous);
    if (!answered) {
        return std::nullopt;
    }
    return result;
}

} // namespace flc::cli
