#include "cli/Session.h"

#include "core/Text.h"
#include "link/EthernetManager.h"
#include "state/SettingsBlock.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace flc::cli {

using state::SettingsBlock;

namespace {
constexpr core::Millis kRequeueMs = 1000;

/// The one device given on the command line, as COM 1.
class SingleDevice final : public link::PortDirectory {
public:
    explicit SingleDevice(std::string path) : path_(std::move(path)) {}
    [[nodiscard]] std::vector<link::PortInfo> scan() const override { return {{1, path_, {}}}; }

private:
    std::string path_;
};

int baudIndex(std::int32_t baud) {
    static constexpr std::array<std::int32_t, 7> kBauds{2400,  4800,  9600,  19200,
                                                        38400, 57600, 115200};
    const auto it = std::find(kBauds.begin(), kBauds.end(), baud);
    return it == kBauds.end() ? -1 : static_cast<int>(it - kBauds.begin());
}
} // namespace

std::span<const std::uint8_t> Exchange::payload() const {
    if (response.size() < 5 || errorReport()) {
        return {};
    }
    return std::span(response).subspan(3, response.size() - 5);
}

Session::Session(SessionOptions options)
    : options_(std::move(options)), epoch_(std::chrono::steady_clock::now()) {
    if (options_.link.kind == LinkChoice::Kind::Serial) {
        singleDevice_ = std::make_unique<SingleDevice>(options_.link.device);
    }
    link::PortDirectory* ports = singleDevice_ ? singleDevice_.get()
                                 : options_.link.kind == LinkChoice::Kind::Saved ? options_.ports
                                                                                 : nullptr;
    ctx_ = std::make_unique<app::AppContext>(tcp_, options_.settingsDir, &serial_, ports, &dialogs,
                                             nullptr, &udp_, &cards_, nullptr, &firmwareDialogs);
    tcp_.attach(&ctx_->ethernet);
    if (options_.link.kind == LinkChoice::Kind::Ethernet) {
        ctx_->ethernetManager.setLaserPort(options_.link.port);
    }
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

core::Millis Session::now() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 epoch_)
        .count();
}

bool Session::interrupted() const {
    return options_.interrupted != nullptr && options_.interrupted->load();
}

void Session::onFrame(link::FrameDirection direction, std::span<const std::uint8_t> frame,
                      core::Millis now) {
    trace_.record(direction, frame, now);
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

std::vector<std::string> Session::errorsSince(std::size_t mark) const {
    if (mark >= errors_.size()) {
        return {};
    }
    return {errors_.begin() + static_cast<std::ptrdiff_t>(mark), errors_.end()};
}

void Session::pass(core::Millis maxWaitMs) {
    core::Millis t = now();
    if (t >= nextTick_) {
        ctx_->timerEvent(t);
        nextTick_ = t + app::AppContext::kTickPeriod;
    }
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
}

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

void Session::runFor(core::Millis ms) {
    (void)runUntil([] { return false; }, ms);
}

bool Session::ready() const {
    const auto& c = *ctx_;
    return !c.linkState.noComms && !c.linkState.initialReadPending &&
           c.laser.version.firmwareVersion != 0 && statusAfterInitialReads_ >= 2 &&
           !c.memorySettings.batchReadRunning();
}

std::string Session::lastTransportEvent() const {
    // What the TCP client or the serial port opener said last tells why there is no link;
    // the USB Box search runs beside them and says nothing about it.
    for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
        const bool usbBox = it->rfind("usb box:", 0) == 0;
        const bool boxLink = ctx_->settings.i32(SettingsBlock::PortType) == link::kPortUsbBox;
        if (it->rfind("tcp:", 0) == 0 || it->rfind("serial:", 0) == 0 || (usbBox && boxLink)) {
            return *it;
        }
    }
    return {};
}

std::string Session::linkDescription() const {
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

std::string Session::chooseLink(core::Millis now) {
    auto& c = *ctx_;
    const LinkChoice& choice = options_.link;
    switch (choice.kind) {
    case LinkChoice::Kind::Saved:
        return {};
    case LinkChoice::Kind::Ethernet: {
        std::array<std::string, 4> octets;
        std::size_t part = 0;
        constexpr const char* kBadAddress =
            "the laser address must be four numbers from 0 to 255 separated by dots";
        for (const char ch : choice.address) {
            if (ch == '.' && ++part == octets.size()) {
                return kBadAddress;
            }
            if (ch != '.') {
                octets[part] += ch;
            }
        }
        for (const std::string& octet : octets) {
            if (part != 3 || core::parseTyped(octet, 0, 255, 10).status != core::NumberStatus::Ok) {
                return kBadAddress;
            }
        }
        c.comms.portTypeClicked(link::kPortEthernet, now);
        for (std::size_t i = 0; i < octets.size(); ++i) {
            c.comms.addressEdited(static_cast<int>(i + 1), octets[i]);
        }
        c.comms.applyAddress();
        return {};
    }
    case LinkChoice::Kind::Serial: {
        const int index = baudIndex(choice.baud);
        if (index < 0) {
            return core::format("%d baud is not one of 2400, 4800, 9600, 19200, 38400, 57600, "
                                "115200",
                                choice.baud);
        }
        c.settings.setI32(SettingsBlock::BaudIndex, index);
        c.settings.setI32(SettingsBlock::SerialPortNumber, 1);
        // Through the window's action, so that a saved Ethernet link is closed first.
        if (c.settings.i32(SettingsBlock::PortType) != link::kPortSerial) {
            c.comms.portTypeClicked(link::kPortSerial, now);
        }
        return {};
    }
    }
    return {};
}

Session::OpenResult Session::open(std::string& why) {
    if (!options_.tracePath.empty() && !trace_.openFile(options_.tracePath)) {
        why = core::format("cannot write the trace file %s: %s", options_.tracePath.c_str(),
                           trace_.file().error().c_str());
        return OpenResult::TraceFailed;
    }
    while (ctx_->engineState() != app::AppContext::EngineState::Running) {
        ctx_->timerEvent(now());
    }
    if (std::string bad = chooseLink(now()); !bad.empty()) {
        why = std::move(bad);
        return OpenResult::BadChoice;
    }
    events_.push_back("flc: link " + linkDescription());
    const bool linked = runUntil([this] { return ready(); }, options_.connectTimeout);
    if (linked) {
        return OpenResult::Ready;
    }
    if (interrupted()) {
        why = "interrupted";
        return OpenResult::Interrupted;
    }
    why = core::format("no answer from the laser on %s within %lld s", linkDescription().c_str(),
                       static_cast<long long>(options_.connectTimeout / 1000));
    if (!ctx_->linkState.noComms) {
        why += " (it answered, but its first reads did not complete)";
    } else if (const std::string event = lastTransportEvent(); !event.empty()) {
        why += " (" + event + ")";
    }
    return OpenResult::NoLink;
}

std::optional<Exchange>
Session::exchange(std::uint8_t code, const std::function<void()>& request,
                  const std::function<bool(std::span<const std::uint8_t>)>& match,
                  core::Millis timeoutMs) {
    Exchange result;
    bool sent = false;
    bool answered = false;
    bool lost = false;
    auto previous = std::move(frameWatcher);
    frameWatcher = [&](link::FrameDirection d, std::span<const std::uint8_t> frame,
                       core::Millis t) {
        if (previous) {
            previous(d, frame, t);
        }
        if (frame.size() < 3 || answered || lost) {
            return;
        }
        if (!sent && d == link::FrameDirection::Request && frame[2] == code &&
            (!match || match(frame))) {
            sent = true;
            result.request.assign(frame.begin(), frame.end());
        } else if (sent && d == link::FrameDirection::Response) {
            // One request on the wire at a time: the next answer is ours, or ours was lost.
            if (frame[2] == code || frame[2] == 0) {
                answered = true;
                result.response.assign(frame.begin(), frame.end());
            } else {
                lost = true;
            }
        }
    };
    const core::Millis deadline = now() + timeoutMs;
    request();
    core::Millis placedAt = now();
    while (!answered && !lost && now() < deadline && !interrupted()) {
        (void)runUntil([&] { return answered || lost; },
                       std::min(kRequeueMs, std::max<core::Millis>(deadline - now(), 0)));
        if (!sent && now() - placedAt >= kRequeueMs) {
            request();
            placedAt = now();
        }
    }
    frameWatcher = std::move(previous);
    if (!answered) {
        return std::nullopt;
    }
    return result;
}

} // namespace flc::cli
