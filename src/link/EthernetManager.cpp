/*
 * Keeps a TCP connection to the laser and starts the poll cycle on it, using a state machine that
 * tick advances. Start reads the stored address, points the link at it, routes received bytes to
 * the command engine and asks for a connection. Connecting allows kRetryMs before going back to
 * Start. Kick sends one status request when auto-poll is on, and KickWait repeats the kick every
 * kRetryMs until statusResponseReceived moves the state to Running. transmit and receive record
 * how long the Tx and Rx shapes stay lit, and indicatorTick paints those shapes. showAddress and
 * applyAddress move the address between the settings and four edits, one octet each.
 */
#include "link/EthernetManager.h"

#include "core/Text.h"
#include "link/CommandEngine.h"

namespace flc::link {

namespace {
// Edits in octet order: the first edit holds the low byte of the stored address, which addressText
// also prints first.
constexpr const char* kAddressEdits[4] = {"CommsIpAddressEdit1", "CommsIpAddressEdit2",
                                          "CommsIpAddressEdit3", "CommsIpAddressEdit4"};
}

// The three indicator shapes are looked up by name once, here, and the collaborators are held by
// reference.
EthernetManager::EthernetManager(EthernetLink& link, CommandEngine& engine, LinkState& state,
                                 state::SettingsBlock& settings, state::WindowState& comms)
    : link_(link), engine_(engine), state_link_(state), settings_(settings), comms_(comms),
      statusShape_(comms["EnetStatusShape"]), txShape_(comms["EthernetTxShape"]),
      rxShape_(comms["EthernetRxShape"]) {}

std::string EthernetManager::addressText(std::uint32_t a) {
    return core::format("%i.%i.%i.%i", static_cast<int>(a & 0xFF),
                        static_cast<int>((a >> 8) & 0xFF), static_cast<int>((a >> 16) & 0xFF),
                        static_cast<int>((a >> 24) & 0xFF));
}

void EthernetManager::start() {
    // Only a stopped manager restarts; calling start while it is connecting or running leaves its
    // state as it is.
    if (state_ == Stopped) {
        state_ = Start;
    }
}

void EthernetManager::stop() {
    // The next start goes through Start again, so it reads the address and port afresh.
    link_.disconnectRequest();
    state_ = Stopped;
    addressMissing_ = false;
}

void EthernetManager::statusResponseReceived() {
    // Only the wait after a kick turns into Running; a status answer in any other state changes
    // nothing here.
    if (state_ == KickWait) {
        state_ = Running;
    }
}

void EthernetManager::receive(std::span<const std::uint8_t> bytes, core::Millis now) {
    engine_.receive(bytes, now);
    // Received bytes at now = 1000 keep the Rx shape cyan while now is below 1100.
    rxUntil_ = now + kIndicatorMs;
}

void EthernetManager::tick(core::Millis now) {
    switch (state_) {
    case Start: {
        // 0.0.0.0, the first-run default, is never a laser: a connect to it reaches this
        // machine. Wait for an address; link supervision starts the manager again.
        const std::uint32_t address = settings_.u32(state::SettingsBlock::LaserIpAddress);
        addressMissing_ = address == 0;
        if (addressMissing_) {
            state_ = Stopped;
            break;
        }
        // Target and handoff are set again on every pass through Start, so a port given by
        // setLaserPort or a new address takes effect on the next attempt.
        link_.setTarget(port_, addressText(address));
        link_.registerHandoff(
            [this](std::span<const std::uint8_t> bytes, core::Millis t) { receive(bytes, t); });
        link_.connectRequest();
        // A connection attempt gets kRetryMs; past it, Start requests the connection again.
        deadline_ = now + kRetryMs;
        state_ = Connecting;
        break;
    }
    case Connecting:
        if (link_.connected()) {
            state_ = Kick;
        }
        if (now > deadline_) {
            state_ = Start;
        }
        break;
    case Kick:
        // With auto-poll off the kick sends nothing, but the manager still cycles Kick, KickWait,
        // Kick every kRetryMs until a status answer is reported.
        if (state_link_.autoPoll) {
            engine_.send(Command::GetStatus, now);
        }
        deadline_ = now + kRetryMs;
        state_ = KickWait;
        break;
    case KickWait:
        if (now > deadline_) {
            state_ = Kick;
        }
        break;
    default:
        break;
    }
}

void EthernetManager::indicatorTick(core::Millis now) {
    // The status shape follows the live connection, and Tx and Rx stay cyan only before their
    // stamped times.
    statusShape_.fill = link_.connected() ? state::kGreen : state::kRed;
    txShape_.fill = now < txUntil_ ? state::kCyan : state::kGrey;
    rxShape_.fill = now < rxUntil_ ? state::kCyan : state::kGrey;
}

void EthernetManager::transmit(std::span<const std::uint8_t> frame, core::Millis now) {
    // A frame is dropped while disconnected, and Tx lights only when the link reports the send as
    // done.
    if (link_.connected()) {
        if (link_.send(frame, state_link_.extraTimeoutMs, now)) {
            txUntil_ = now + kIndicatorMs;
        }
    }
}

void EthernetManager::supervise() {
    // A lost connection also zeroes statusPollCount, so the poll cycle counts its status polls
    // from zero after reconnecting.
    state_link_.noComms = !link_.connected();
    if (!link_.connected()) {
        state_link_.statusPollCount = 0;
    }
    // Restarts a manager left Stopped, for example after Start found address 0.
    start();
}

void EthernetManager::showAddress() {
    const std::uint32_t a = settings_.u32(state::SettingsBlock::LaserIpAddress);
    for (int i = 0; i < 4; ++i) {
        auto& edit = comms_[kAddressEdits[i]];
        edit.text = core::format("%i", static_cast<int>((a >> (8 * i)) & 0xFF));
        if (i == 0) {
            edit.width = 33;
        } else {
            edit.visible = true;
        }
    }
}

void EthernetManager::applyAddress() {
    const std::uint32_t current = settings_.u32(state::SettingsBlock::LaserIpAddress);
    std::uint32_t address = 0;
    for (int i = 0; i < 4; ++i) {
        // "%3i" on the first four characters; each octet keeps its low byte. An edit that
        // holds no number keeps the octet it had.
        const auto value = core::scanInt(comms_[kAddressEdits[i]].text.substr(0, 4), 3);
        const std::uint32_t octet =
            value ? static_cast<std::uint32_t>(*value) & 0xFFU : (current >> (8 * i)) & 0xFFU;
        address |= octet << (8 * i);
    }
    // Only a changed address disconnects and sets Start, so the next tick connects to the new
    // target.
    if (address != current) {
        settings_.setU32(state::SettingsBlock::LaserIpAddress, address);
        stop();
        start();
    }
    // Writes the edits back from the settings, so a normalised value shows; for example "300"
    // comes back as "44".
    showAddress();
}

} // namespace flc::link
