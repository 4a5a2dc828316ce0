/*
 * Exchanges frames with the USB Box. keepAlive counts down once per tick and sends a frame partway
 * through the count. sendFrame builds the frame from the outputs hook, a slice of the
 * CommandEngine's last laser request, and the pulse settings, writes it and resets the parser.
 * receive feeds bytes to the UsbBoxParser. Each valid response reloads the countdown, turns the
 * status shape green, hands the tunnelled laser bytes to the engine, passes the inputs and power
 * to showInputs, and collects debug text into lines. A countdown that runs out, or a closed port,
 * turns the status red.
 */
#include "link/UsbBox.h"

#include "link/Frame.h"

#include <algorithm>

namespace flc::link {

namespace {
using state::SettingsBlock;
constexpr const char* kStatusShape = "USBStatusShape";
constexpr std::uint8_t kBoxCommand = 0xEE;
constexpr std::uint8_t kBoxLength = 55;
// After a response, the countdown runs 5, 4, 3 (the frame is sent here), 2, 1, 0. Reaching 0
// without a new response leaves the status red.
constexpr int kCountdownReload = 5;
constexpr int kSendAt = 3;

// Writes the low three bytes, least significant first, and drops the top byte. For example,
// 0x01234567 is written as 67 45 23.
void put24(std::uint8_t* at, std::uint32_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
    at[2] = static_cast<std::uint8_t>(v >> 16);
}
} // namespace

UsbBox::UsbBox(state::SettingsBlock& settings, state::WindowState& comms, CommandEngine& engine,
               LinkState& link, Hooks hooks)
    : settings_(settings), comms_(comms), engine_(engine), link_(link), hooks_(std::move(hooks)) {}

// When several ports match the product string, the last one examined sets UsbBoxPortNumber, and at
// most 255 matches are examined.
bool UsbBox::discover(const std::vector<PortInfo>& ports) {
    bool found = false;
    std::size_t examined = 0;
    for (const PortInfo& p : ports) {
        if (p.product.find(kProductName) == std::string::npos) {
            continue;
        }
        if (++examined > 255) {
            break;
        }
        found = true;
        settings_.setI32(SettingsBlock::UsbBoxPortNumber, p.number);
    }
    // Reports a change only on the first run or when the detected state flipped, so the port-type
    // list is not rebuilt on every call.
    if (found == detected_ && discoveryRun_) {
        return false;
    }
    discoveryRun_ = true;
    detected_ = found;
    return true;
}

void UsbBox::keepAlive(core::Millis now) {
    if (hooks_.portOpen && hooks_.portOpen()) {
        if (countdown_ > 0) {
            --countdown_;
            if (countdown_ == kSendAt) {
                sendFrame(now);
            }
        }
        if (countdown_ != 0) {
            return;
        }
    }
    comms_[kStatusShape].fill = state::kRed;
}

void UsbBox::tunnel() {
    // A new request replaces whatever is left of the previous one: continuing at the old
    // read position would send the tail of one frame glued to another.
    if (link_.requestsSent != requestKey_ || link_.responseDeadline != requestDeadline_) {
        requestKey_ = link_.requestsSent;
        requestDeadline_ = link_.responseDeadline;
        const auto bytes = engine_.lastFrame().view();
        request_.assign(bytes.begin(), bytes.end());
        readPosition_ = 0;
    }
    std::uint8_t n = 0;
    // Up to 20 bytes go into bytes 24..43, with their count in byte 23. A 45-byte request goes out
    // as 20, 20 and 5, and later frames carry 0.
    while (n < kTunnelOut && readPosition_ < request_.size()) {
        frame_[24 + n] = request_[readPosition_++];
        ++n;
    }
    frame_[23] = n;
    // Once the request is used up, later frames tunnel nothing until another request appears.
    if (readPosition_ >= request_.size()) {
        request_.clear();
        readPosition_ = 0;
    }
}

void UsbBox::buildFrame() {
    frame_[0] = UsbBoxParser::kStart;
    frame_[1] = kBoxLength;
    frame_[2] = kBoxCommand;
    // Zeroes the bytes that carry outputs, the tunnel and the control bits before they are filled
    // in.
    std::fill(frame_.begin() + 3, frame_.begin() + 52, std::uint8_t{0});
    const BoxOutputs out = hooks_.outputs ? hooks_.outputs() : BoxOutputs{};
    frame_[5] = out.bitsA;
    frame_[6] = out.bitsB;
    // The required power is split into its low byte at 7 and its high byte at 9.
    frame_[7] = static_cast<std::uint8_t>(out.requiredPower);
    frame_[9] = static_cast<std::uint8_t>(out.requiredPower >> 8);
    tunnel();

    std::uint8_t bits = settings_.u8(SettingsBlock::UsbBoxOutputBits);
    frame_[45] = bits;
    // Pulse parameters are written only when the generator is enabled and new parameters are
    // flagged. The one-shot bits are then cleared in settings, so they reach the box in one frame
    // only. For example, bits 0x07 go out as 0x07 and are stored back as 0x02.
    if ((bits & kGeneratorEnabled) != 0) {
        if ((bits & kNewParameters) != 0) {
            put24(&frame_[46], settings_.u32(SettingsBlock::UsbPulsePeriod));
            put24(&frame_[49], settings_.u32(SettingsBlock::UsbPulseWidth));
            put24(&frame_[52], settings_.u32(SettingsBlock::UsbPulseCount));
        }
        bits = static_cast<std::uint8_t>(bits & ~(kNewParameters | kTriggerPending));
        settings_.setU8(SettingsBlock::UsbBoxOutputBits, bits);
    }
    frame_[57] = UsbBoxParser::kStop;
    // The checksum covers bytes 0..57 and goes in the last byte, 58.
    frame_[58] = checksum({frame_.data(), 58});
}

void UsbBox::sendFrame(core::Millis /*now*/) {
    buildFrame();
    if (hooks_.portOpen && hooks_.portOpen() && hooks_.write) {
        hooks_.write(frame_);
    }
    // Drops any half-received response, so bytes that answer an earlier frame are not joined to
    // the next one.
    parser_.reset();
}

void UsbBox::receive(std::span<const std::uint8_t> bytes, core::Millis now) {
    for (const std::uint8_t b : bytes) {
        switch (parser_.push(b)) {
        case UsbBoxParser::Result::Valid:
            handleResponse(parser_.frame(), now);
            break;
        case UsbBoxParser::Result::Incomplete:
            break;
        default:
            // Counts each byte the parser rejected for framing or checksum.
            ++dropped_;
            break;
        }
    }
}

void UsbBox::handleResponse(std::span<const std::uint8_t, UsbBoxParser::kFrameSize> r,
                            core::Millis now) {
    ++responses_;
    countdown_ = kCountdownReload;
    comms_[kStatusShape].fill = state::kGreen;
    // Counts beyond their fields would read the neighbouring fields as data.
    const std::size_t k = std::min<std::size_t>(r[23], kTunnelIn);
    engine_.receive(r.subspan(24, k), now);
    if (hooks_.showInputs) {
        // The input bits are in bytes 3 and 4. The actual power is little-endian in bytes 7 and 8.
        hooks_.showInputs(r[3], r[4], static_cast<std::uint16_t>(r[7] | (r[8] << 8)));
    }
    // The debug count is in byte 10 and the text starts at byte 11. Like the tunnel count, it is
    // capped so it cannot run into the next field.
    const std::size_t m = std::min<std::size_t>(r[10], kDebugBytes);
    debugText(r.subspan(11, m));
}

// Line feeds are ignored and a carriage return ends a line, so a lone carriage return passes on an
// empty line. A run of 99 characters without a carriage return is passed on as one line.
void UsbBox::debugText(std::span<const std::uint8_t> text) {
    for (const std::uint8_t c : text) {
        if (c == '\n') {
            continue;
        }
        if (c != '\r') {
            line_ += static_cast<char>(c);
        }
        // An over-long line is cut into pieces rather than lost.
        if (c == '\r' || line_.size() >= kMaxLine) {
            if (hooks_.debugLine) {
                hooks_.debugLine(std::move(line_));
            }
            line_.clear();
        }
    }
}

} // namespace flc::link
