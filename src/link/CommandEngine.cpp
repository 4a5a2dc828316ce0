#include "link/CommandEngine.h"

#include "core/Baud.h"
#include "core/Text.h"
#include "link/PollCycle.h"
#include "state/MessageTable.h"

#include <algorithm>

namespace flc::link {

CommandEngine::CommandEngine(LinkState& link, state::SettingsBlock& settings, EngineHooks& hooks)
    : link_(link), settings_(settings), hooks_(hooks) {}

void CommandEngine::setDecoder(Command c, Decoder decoder) {
    if (code(c) < kCommandCount) {
        decoders_[code(c)] = std::move(decoder);
    }
}

std::int32_t CommandEngine::portType() const {
    return settings_.i32(state::SettingsBlock::PortType);
}

core::Millis CommandEngine::responseAllowance(std::uint8_t c) const {
    std::int32_t baud = 2400;
    switch (portType()) {
    case kPortSerial:
        // An index outside the table times out as the slowest speed would.
        baud = core::baudOfIndex(settings_.i32(state::SettingsBlock::BaudIndex)).value_or(2400);
        break;
    case kPortUsbBox:
        baud = 38400;
        break;
    default:
        break;
    }
    const std::int64_t bytes = std::int64_t{requestLength(c)} + responseLength(c) + 10;
    return bytes * 10 * 2000 / baud + link_.extraTimeoutMs;
}

bool CommandEngine::send(std::uint8_t c, std::span<const std::uint8_t> params, core::Millis now) {
    if (requestOutstanding(now)) {
        ++refusedSends_;
        return false;
    }
    // Before the transport sees the frame: a link that fails while writing abandons it.
    awaiting_ = true;
    request_.code = c;
    request_.payload.fill(0);
    std::copy_n(params.begin(), std::min(params.size(), request_.payload.size()),
                request_.payload.begin());
    link_.extraTimeoutMs = c < kCommandCount ? kCommandTable[c].extraTimeoutMs : 1000;
    if (c == code(Command::PseBias) && request_.payload[0] == 2) {
        link_.extraTimeoutMs = kPseBiasLongTimeoutMs;
    }

    frame_ = buildRequest(request_);
    const auto bytes = frame_.view();
    if (frameTap) {
        frameTap(FrameDirection::Request, bytes, now);
    }
    const std::int32_t type = portType();
    if (type != kPortEthernet && type != kPortUsbBox) {
        hooks_.writeSerial(bytes);
    }
    listener_->requestSent(bytes);
    if (type == kPortEthernet) {
        hooks_.transmitEthernet(bytes, now);
    }

    rxCount_ = 0;
    link_.responseDeadline = now + responseAllowance(c);
    std::fill_n(rx_.begin(), 100, std::uint8_t{0xAA});
    link_.commsStatus = CommsStatus::CommandSent;
    ++link_.requestsSent;
    link_.lastSentCode = c;
    return true;
}

void CommandEngine::linkLost() {
    awaiting_ = false;
    lateUntil_.fill(kNoLateAnswer); // a new connection carries no answer of the old one
    link_.pollState = 1;
    link_.statusPollCount = 0;
    link_.firstResponseSeen = false;
    link_.initialReadPending = true;
}

void CommandEngine::receive(std::span<const std::uint8_t> bytes, core::Millis now) {
    for (const std::uint8_t b : bytes) {
        receiveByte(b, now);
    }
}

void CommandEngine::receiveByte(std::uint8_t b, core::Millis now) {
    rx_[rxCount_] = b;
    listener_->byteReceived(b);
    // Held at the last position so a flood of bytes can never run past the buffer.
    rxCount_ = std::min(rxCount_ + 1, kReceiveBufferSize - 1);
    parse(now);
}

void CommandEngine::parse(core::Millis now) {
    if (rxCount_ == 0) {
        return;
    }
    if (rx_[0] == kStartByte) {
        noStartReported_ = false;
    } else if (!noStartReported_) {
        listener_->receiveStatus(state::msg::NoStartByte);
        noStartReported_ = true;
        rxCount_ = 0;
        return;
    }
    if (rxCount_ < 3) {
        return;
    }
    const std::size_t r = responseLength(rx_[2]);
    if (rxCount_ < r + kFrameOverhead) {
        return;
    }
    if (rx_[r + 2] != kStopByte) {
        listener_->receiveStatus(state::msg::NoStopByte);
        rxCount_ = 0;
        return;
    }
    if (checksum({rx_.data(), r + 3}) != rx_[r + 3]) {
        listener_->receiveStatus(state::msg::ChecksumError);
        link_.commsStatus = CommsStatus::ReceiveError;
        rxCount_ = 0;
        return;
    }
    if (frameTap) {
        frameTap(FrameDirection::Response, {rx_.data(), r + kFrameOverhead}, now);
    }
    listener_->receiveStatus(state::msg::NonePresent);
    link_.commsStatus = CommsStatus::ResponseReceived;
    if (rx_[2] != 0 && !link_.firstResponseSeen) {
        link_.firstResponseSeen = true;
    }
    dispatch(now);
    link_.noComms = false;
}

void CommandEngine::dispatch(core::Millis now) {
    const std::uint8_t c = rx_[2];
    // Any valid frame is decoded and ends the request on the wire, whatever its code: the laser
    // answered it. The one exception is the late answer of a request abandoned by a time-out:
    // ending the recovery's request with it would put a second request beside that one. An
    // answer of the awaited code is taken as the awaited one even then.
    bool late = false;
    if (c != 0 && c < kCommandCount && lateUntil_[c] >= now) {
        late = awaiting_ && c != link_.lastSentCode;
        if (late || !awaiting_) {
            lateUntil_[c] = kNoLateAnswer;
        }
    }
    if (!late) {
        awaiting_ = false;
    }
    link_.lastReceivedCode = c;
    const std::size_t r = responseLength(c);
    const std::span<const std::uint8_t> payload{rx_.data() + 3, r > 0 ? r - 1 : 0};

    if (c == code(Command::ErrorReport)) {
        static constexpr int kErrorTexts[] = {
            state::msg::CommandNotSupported, state::msg::ChecksumError,
            state::msg::NoStartByte,         state::msg::NoStopByte,
            state::msg::IncorrectDataBytes,  state::msg::OverrunError,
            state::msg::ParityError,         state::msg::FramingError,
            state::msg::BufferOverflow,      state::msg::UnspecifiedFramingError,
            state::msg::CommandTimeout};
        if (!payload.empty() && payload[0] < std::size(kErrorTexts)) {
            listener_->receiveStatus(kErrorTexts[payload[0]]);
        }
    } else if (c < kCommandCount) {
        if (decoders_[c]) {
            decoders_[c](payload);
        }
        if (c == code(Command::GetStatus)) {
            hooks_.statusResponseReceived();
        } else if (c == code(Command::GetPasscodes)) {
            link_.pollState = 9;
        } else if (c == code(Command::GetSetting) || c == code(Command::SetSetting)) {
            hooks_.settingResponseReceived(c);
        }
    } else {
        listener_->unknownResponse();
    }

    ++link_.validResponses;
    if (link_.resetRequested) {
        link_.resetRequested = false;
        link_.requestsSent = 0;
        link_.validResponses = 0;
    }
    listener_->countersChanged(link_.requestsSent, link_.validResponses);

    if (late) {
        rxCount_ = 0; // the awaited answer parses from the start of the buffer
        return;
    }
    if (link_.autoPoll && poll_ != nullptr) {
        poll_->step(now);
    }
}

void CommandEngine::checkTimeout(core::Millis now) {
    if (!link_.autoPoll || !hooks_.linkOpen() || now <= link_.responseDeadline) {
        return;
    }
    listener_->receiveStatus(state::msg::CommandTimeout);
    link_.commsStatus = CommsStatus::CommandTimeout;
    if (awaiting_ && link_.lastSentCode < kCommandCount) {
        // Its answer may still come, for about as long again.
        lateUntil_[link_.lastSentCode] = now + responseAllowance(link_.lastSentCode);
    }
    awaiting_ = false;
    switch (portType()) {
    case kPortSerial:
        listener_->noComms();
        link_.pollState = 1;
        hooks_.recoverSerial();
        link_.initialReadPending = true;
        break;
    case kPortUsbBox:
        link_.pollState = 1;
        send(Command::GetStatus, now); // the box keep-alive carries it
        hooks_.recoverUsbBox(now);
        break;
    default:
        listener_->noComms();
        link_.pollState = 1;
        hooks_.recoverEthernet(now);
        send(Command::GetStatus, now);
        link_.initialReadPending = true;
        break;
    }
    link_.noComms = true;
    link_.statusPollCount = 0;
    link_.firstResponseSeen = false;
}

bool CommandEngine::requestOutstanding(core::Millis now) const {
    return awaiting_ && now <= link_.responseDeadline;
}

void CommandEngine::applyPause(bool down, core::Millis now) {
    link_.autoPoll = !down;
    listener_->pauseApplied(down); // a request sent now is shown as the stream now runs
    // With a request still out, its answer (or its time-out) restarts the stream: a step now
    // would put a second request on the wire, and every answer after would keep two there.
    if (!down && poll_ != nullptr && !requestOutstanding(now)) {
        poll_->step(now);
    }
    settings_.setU8(state::SettingsBlock::PauseFlag, down ? 1 : 0);
}

void CommandEngine::sendSingle(core::Millis now) {
    // One request on the wire at a time: a running stream already sends, and while paused a
    // request waits for its answer or the end of its allowance.
    if (link_.autoPoll || requestOutstanding(now)) {
        return;
    }
    if (poll_ != nullptr) {
        poll_->step(now);
    }
}

} // namespace flc::link
