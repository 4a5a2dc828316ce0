/*
 * Shares the program's laser link with local tools. clientBytes frames each tool's bytes into
 * requests, which wait in one queue in arrival order. pump answers Login and GetPasscodes locally
 * and passes one other request at a time to the engine, recording which tool sent it and its code.
 * frameSeen returns the matching response to that tool. hold detaches the poll cycle from the
 * engine when a request is queued, and pump reattaches it once the queue is empty, nothing is on
 * the wire and the tools are quiet. tick offers the link under the laser's share name when comms
 * return, and withdraws the offer when the link closes.
 */
#include "link/LinkShare.h"

#include "core/Text.h"
#include "link/CommandTable.h"
#include "link/EthernetManager.h"
#include "link/Frame.h"

#include <algorithm>
#include <array>
#include <filesystem>

namespace flc::link {

namespace {
// A tool's Login whose payload begins with these four bytes gets the program's level back instead
// of a refusal.
constexpr std::array<std::uint8_t, 4> kFillerLogin{'*', '*', '*', '*'};

// Keeps letters, digits, '.' and '_', turns each run of other characters into one '-', and drops
// leading and trailing ones: "/dev/ttyUSB0" gives "dev-ttyUSB0".
std::string fileNamePart(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_';
        if (plain) {
            out += c;
        } else if (!out.empty() && out.back() != '-') {
            out += '-';
        }
    }
    while (!out.empty() && out.back() == '-') {
        out.pop_back();
    }
    return out;
}
} // namespace

LinkShare::LinkShare(CommandEngine& engine, PollCycle& poll, const LinkState& link,
                     const int& accessLevel)
    : engine_(engine), poll_(poll), link_(link), accessLevel_(accessLevel) {}

void LinkShare::clientJoined(ClientId id, std::string who) {
    // operator[] creates the client. If the same id joins again, only its name changes; its framer
    // and counts stay.
    clients_[id].who = std::move(who);
}

void LinkShare::clientLeft(ClientId id, core::Millis now) {
    const auto it = clients_.find(id);
    if (it == clients_.end()) {
        return;
    }
    // Only tools that sent at least one request are announced as leaving.
    if (it->second.noted) {
        note(core::format("share: %s left after %llu requests", it->second.who.c_str(),
                          static_cast<unsigned long long>(it->second.requests)));
    }
    clients_.erase(it);
    // Its queued requests go too; updateShown removes it from the shown text, and pump lets the
    // next tool's request out.
    std::erase_if(queue_, [id](const Waiting& w) { return w.id == id; });
    // A request of its on the wire stays there: its answer is dropped when it comes.
    updateShown();
    pump(now);
}

void LinkShare::clientBytes(ClientId id, std::span<const std::uint8_t> bytes, core::Millis now) {
    const auto it = clients_.find(id);
    if (it == clients_.end()) {
        return;
    }
    Client& c = it->second;
    // One chunk may hold several frames or part of one; the framer returns only the complete ones.
    for (ClientRequest& r : c.framer.feed(bytes)) {
        if (r.isError) {
            send(id, errorReportFrame(r.error)); // as the laser answers a broken frame
            continue;
        }
        ++c.requests;
        // Each valid request restarts the quiet time that pump waits out before giving the poll
        // back.
        lastRequestAt_ = now;
        if (!c.noted) {
            c.noted = true;
            note(core::format("share: %s is using the link", c.who.c_str()));
            updateShown();
        }
        const auto waiting = std::count_if(queue_.begin(), queue_.end(),
                                           [id](const Waiting& w) { return w.id == id; });
        // A tool that already has 8 requests waiting loses the ninth, with no answer sent.
        if (static_cast<std::size_t>(waiting) >= kQueueLimit) {
            continue;
        }
        queue_.push_back({id, std::move(r)});
        // Holding starts with the first queued request, so the engine sends no poll after the
        // answer now on the wire.
        hold();
    }
    pump(now);
}

bool LinkShare::answerLocally(ClientId id, const ClientRequest& r) {
    if (r.code == code(Command::Login)) {
        const bool filler = r.payload.size() >= kFillerLogin.size() &&
                            std::equal(kFillerLogin.begin(), kFillerLogin.end(), r.payload.begin());
        if (filler) {
            // The laser's answer to the filler: the level, accepted.
            const std::array<std::uint8_t, 2> payload{static_cast<std::uint8_t>(accessLevel_), 0};
            send(id, buildFrame(r.code, responseLength(r.code), payload));
            return true;
        }
        ++refused_;
        send(id, errorReportFrame(0));
        return true;
    }
    if (r.code == code(Command::GetPasscodes)) {
        ++refused_;
        send(id, errorReportFrame(0));
        return true;
    }
    return false;
}

void LinkShare::frameSeen(FrameDirection direction, std::span<const std::uint8_t> frame,
                          core::Millis) {
    // Only responses matter, and only while a tool's request is on the wire; the engine's own
    // decoders see the frame either way.
    if (direction != FrameDirection::Response || !inFlight_ || frame.size() < 3) {
        return;
    }
    // One request on the wire: its answer is the tool's, unless it is the late answer of an
    // earlier request of another code.
    if (frame[2] != inFlightCode_ && frame[2] != 0) {
        return;
    }
    // The slot frees at once; wake asks for a pump outside the engine's receive, which is where
    // frameSeen is called from.
    send(*inFlight_, frame);
    inFlight_.reset();
    if (hooks.wake) {
        hooks.wake();
    }
}

void LinkShare::pump(core::Millis now) {
    if (inFlight_ && !engine_.requestOutstanding(now)) {
        inFlight_.reset(); // unanswered within its allowance: the tool sees the time-out
    }
    while (!queue_.empty() && !inFlight_) {
        Waiting& w = queue_.front();
        // Local answers need no link, so they go out even while the link is closed or busy.
        if (answerLocally(w.id, w.request)) {
            queue_.pop_front();
            continue;
        }
        // The request stays at the front of the queue until the link is open and free.
        if (!engine_.linkOpen() || engine_.requestOutstanding(now)) {
            break;
        }
        // Set before the send and cleared if the engine refuses it, so the request stays queued
        // for the next pump.
        inFlight_ = w.id;
        inFlightCode_ = w.request.code;
        if (!engine_.send(w.request.code, w.request.payload, now)) {
            inFlight_.reset();
            break;
        }
        ++forwarded_;
        queue_.pop_front();
    }
    // A request at 1000 lets the poll return at a pump with now of 1500 or later; with no clients
    // left it returns at once.
    const bool quiet = clients_.empty() || now - lastRequestAt_ >= kQuietMs;
    if (holding_ && queue_.empty() && !inFlight_ && quiet) {
        release(now);
    }
}

void LinkShare::tick(core::Millis now) {
    if (!engine_.linkOpen()) {
        if (!offered_.empty()) {
            linkClosed();
        }
    } else if (lastNoComms_ && !link_.noComms && currentLaser) {
        // The laser answers (again): it may be another one than before.
        const std::string name = currentLaser();
        // The same laser keeps its offer; another laser's name first withdraws the old offer, then
        // offers the new one.
        if (name != offered_) {
            if (!offered_.empty()) {
                linkClosed();
            }
            offered_ = name;
            if (!offered_.empty() && hooks.offer) {
                hooks.offer(offered_);
            }
        }
    }
    // A closed link counts as no comms, so a reopened link with a laser answering on it runs the
    // name check again.
    lastNoComms_ = link_.noComms || !engine_.linkOpen();
    pump(now);
}

void LinkShare::linkClosed() {
    // Requests waiting or on the wire are dropped without an answer.
    queue_.clear();
    inFlight_.reset();
    offered_.clear();
    if (hooks.offer) {
        hooks.offer({}); // the adapter closes the tools' connections: clientLeft follows
    }
}

void LinkShare::send(ClientId id, std::span<const std::uint8_t> bytes) {
    // Bytes for a tool that has left, such as a late answer, go nowhere.
    if (clients_.count(id) != 0 && hooks.toClient) {
        hooks.toClient(id, bytes);
    }
}

void LinkShare::hold() {
    if (!holding_) {
        holding_ = true;
        // Without its poll cycle the engine sends nothing after an answer: the next request
        // on the wire is the tool's, or the program's once the tools are quiet.
        engine_.setPollCycle(nullptr);
    }
}

void LinkShare::release(core::Millis now) {
    holding_ = false;
    // Nothing else would send the next poll request after the hold, so the cycle is stepped once
    // when the link is open and free and auto-poll is on.
    engine_.setPollCycle(&poll_);
    if (engine_.linkOpen() && link_.autoPoll && !engine_.requestOutstanding(now)) {
        poll_.step(now);
    }
}

void LinkShare::updateShown() {
    std::string who;
    int count = 0;
    for (const auto& [id, c] : clients_) {
        if (c.noted) {
            // Lists only tools that sent requests, in id order: "a, b are using this link".
            who += (who.empty() ? "" : ", ") + c.who;
            ++count;
        }
    }
    shown_ = count == 0 ? std::string()
                        : who + (count == 1 ? " is using this link" : " are using this link");
}

void LinkShare::note(const std::string& text) {
    if (hooks.note) {
        hooks.note(text);
    }
}

std::string shareNameFor(const state::SettingsBlock& settings, std::uint16_t tcpPort,
                         const PortDirectory& ports) {
    using state::SettingsBlock;
    const std::int32_t type = settings.i32(SettingsBlock::PortType);
    if (type == kPortEthernet) {
        const std::uint32_t ip = settings.u32(SettingsBlock::LaserIpAddress);
        if (ip == 0) {
            return {};
        }
        return shareNameTcp(EthernetManager::addressText(ip), tcpPort);
    }
    const bool box = type == kPortUsbBox;
    const std::int32_t number =
        settings.i32(box ? SettingsBlock::UsbBoxPortNumber : SettingsBlock::SerialPortNumber);
    // The configured COM number must match a scanned port; if canonicalising its path fails, the
    // path as listed is used.
    for (const PortInfo& p : ports.scan()) {
        if (p.number == number) {
            // A link (/dev/serial/by-id/...) and its device are one laser.
            std::error_code ec;
            const std::filesystem::path real = std::filesystem::weakly_canonical(p.path, ec);
            return shareNameDevice(box ? "usbbox" : "serial", ec ? p.path : real.string());
        }
    }
    return {};
}

std::string shareNameTcp(std::string_view address, std::uint16_t port) {
    return "flc-link-tcp-" + fileNamePart(address) + "-" + std::to_string(port);
}

std::string shareNameDevice(std::string_view kind, std::string_view devicePath) {
    return "flc-link-" + fileNamePart(kind) + "-" + fileNamePart(devicePath);
}

} // namespace flc::link
