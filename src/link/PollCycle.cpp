/*
 * Picks the request the engine sends each time the link is free. takeRequest lets a user's
 * one-shot (pendingCommand, then laterRequests_) or a queued sequence step set pollState to its
 * code. Otherwise step continues the fixed cycle: status, digital I/O, one analogue channel,
 * alarms, login or power, clock, mode data, and humidity when it is enabled. While
 * initialReadPending holds, the cycle also reads version, options, network info and possibly a
 * setting. answerIsStep and answerIsUsers tell response handlers whose request was answered.
 */
#include "link/PollCycle.h"

#include "link/CommandEngine.h"

#include <algorithm>

namespace flc::link {

PollCycle::PollCycle(LinkState& link, CommandEngine& engine, const PollInputs& inputs)
    : link_(link), engine_(engine), inputs_(inputs) {}

namespace {
/// SetModel's text: up to its first zero byte, into a zeroed buffer.
void copyModel(std::span<const std::uint8_t> text,
               std::array<std::uint8_t, PollCycle::kParamCapacity>& stored) {
    stored.fill(0);
    const auto zero = std::find(text.begin(), text.end(), std::uint8_t{0});
    // Text with no zero byte is copied whole, up to the buffer's capacity.
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(zero - text.begin()), stored.size());
    std::copy_n(text.begin(), n, stored.begin());
}
} // namespace

void PollCycle::queueUser(std::uint8_t n) {
    // One user command is pending at a time. With 7 pending, queueing 9 adds it to later; 9 again
    // changes nothing; 7 again stays pending.
    if (link_.pendingCommand == 0 || link_.pendingCommand == n) {
        link_.pendingCommand = n;
    } else if (std::find(laterRequests_.begin(), laterRequests_.end(), n) == laterRequests_.end()) {
        laterRequests_.push_back(n);
    }
}

void PollCycle::request(Command c, std::span<const std::uint8_t> params) {
    const std::uint8_t n = code(c);
    if (n >= kCommandCount) {
        return;
    }
    auto& stored = params_[n];
    stored.fill(0);
    // Parameters are zero-filled and cut to capacity; they replace those of a request of the same
    // code that is still waiting.
    std::copy_n(params.begin(), std::min(params.size(), stored.size()), stored.begin());
    queueUser(n);
}

void PollCycle::queueStep(std::uint8_t n, std::span<const std::uint8_t> params) {
    // A code already queued as a step keeps its place and only its parameters change, so each code
    // is in steps_ at most once.
    auto it =
        std::find_if(steps_.begin(), steps_.end(), [n](const Step& s) { return s.code == n; });
    if (it == steps_.end()) {
        it = steps_.insert(steps_.end(), Step{});
        it->code = n;
    }
    it->params.fill(0);
    std::copy_n(params.begin(), std::min(params.size(), it->params.size()), it->params.begin());
}

void PollCycle::requestStep(Command c, std::span<const std::uint8_t> params) {
    if (code(c) < kCommandCount) {
        queueStep(code(c), params);
    }
}

void PollCycle::cancelStep(Command c) {
    std::erase_if(steps_, [c](const Step& s) { return s.code == code(c); });
}

bool PollCycle::stepPending(Command c) const {
    return std::any_of(steps_.begin(), steps_.end(),
                       [c](const Step& s) { return s.code == code(c); });
}

bool PollCycle::answerIsStep(std::uint8_t c) const {
    // lastServed_ and sendingStep_ change on every takeRequest, so these checks fit only the
    // answer to the most recent request.
    return lastServed_ == Requester::Sequence && sendingStep_.code == c && link_.lastSentCode == c;
}

bool PollCycle::answerIsUsers(std::uint8_t c) const {
    return lastServed_ == Requester::User && sendingStep_.code == c && link_.lastSentCode == c;
}

void PollCycle::requestLogin(std::string_view passcode) {
    login_.fill(0);
    // A longer passcode is cut to login_'s size; a shorter one is zero-filled.
    for (std::size_t i = 0; i < login_.size() && i < passcode.size(); ++i) {
        login_[i] = static_cast<std::uint8_t>(passcode[i]);
    }
    loginRequested_ = true;
    queueUser(code(Command::Login));
}

void PollCycle::requestSetModel(std::span<const std::uint8_t> text, Requester by) {
    const std::uint8_t n = code(Command::SetModel);
    if (by == Requester::Sequence) {
        // A sequence's SetModel carries its own copy as a step, while a user's goes through
        // params_ and the user queue.
        std::array<std::uint8_t, kParamCapacity> model{};
        copyModel(text, model);
        queueStep(n, model);
        return;
    }
    copyModel(text, params_[n]);
    queueUser(n);
}

bool PollCycle::takeRequest() {
    // A user's one-shot is followed by its fixed next command (SetPower by GetPower) before the
    // requests queued behind it, and the sequences wait until the user's requests are out.
    const bool afterOneShot = lastServed_ == Requester::User;
    // Right after a one-shot this call returns false unless another command is pending, and step
    // runs the state the one-shot's case chose; 10 goes on to 11, for example.
    if (link_.pendingCommand == 0 && !laterRequests_.empty() && !afterOneShot) {
        link_.pendingCommand = laterRequests_.front();
        laterRequests_.erase(laterRequests_.begin());
    }
    if (link_.pendingCommand != 0) {
        link_.pollState = link_.pendingCommand;
        link_.pendingCommand = 0;
        lastServed_ = Requester::User;
        sendingStep_.code = link_.pollState;
        if (link_.pollState < kCommandCount) {
            sendingStep_.params = params_[link_.pollState];
        }
    } else if (!steps_.empty() && laterRequests_.empty() && !afterOneShot) {
        sendingStep_ = steps_.front();
        steps_.erase(steps_.begin());
        link_.pollState = sendingStep_.code;
        lastServed_ = Requester::Sequence;
    } else {
        lastServed_ = Requester::Cycle;
        return false;
    }
    // GetSetting's index is its first parameter, kept for case 23 to send.
    if (link_.pollState == code(Command::GetSetting)) {
        getSettingIndex_ = sendingStep_.params[0];
    }
    return true;
}

void PollCycle::sendStored(std::uint8_t c, core::Millis now) {
    // A request's own parameters; the cycle's stored ones when it reaches the state itself.
    const bool requested = lastServed_ != Requester::Cycle && sendingStep_.code == c;
    engine_.send(c, requested ? sendingStep_.params : params_[c], now);
}

void PollCycle::sendAnalogue(core::Millis now) {
    const std::uint8_t channel = analogueChannel_;
    engine_.send(code(Command::GetAnalogueChannel), std::span{&channel, 1}, now);
    // Channel order: below firmware 60, 0 to 8; from 60 to 64, wrapping after 9 when water-cooled
    // or after 11 otherwise; above 64, skipping 10 and 11 when water-cooled, and reaching 13 only
    // with the humidity monitor.
    int next = channel + 1;
    const int v = inputs_.firmwareVersion;
    if (v < 60) {
        if (next > 8) {
            next = 0;
        }
    } else if (v <= 64) {
        if (next > (inputs_.waterCooled ? 9 : 11)) {
            next = 0;
        }
    } else {
        if (inputs_.waterCooled && next == 10) {
            next = 12;
        }
        if (next == 13 && !inputs_.humidityMonitorEnabled) {
            next = 0;
        }
        if (next > 13) {
            next = 0;
        }
    }
    analogueChannel_ = static_cast<std::uint8_t>(next);
}

void PollCycle::sendLogin(core::Millis now) {
    // A requested passcode goes out once; every other Login carries the all-'*' filler.
    if (loginRequested_) {
        loginRequested_ = false;
    } else {
        login_.fill('*');
    }
    engine_.send(code(Command::Login), login_, now);
}

void PollCycle::sendHumidity(core::Millis now) {
    const std::uint8_t selector = humiditySelector_;
    engine_.send(code(Command::GetHumidity), std::span{&selector, 1}, now);
    // Selectors run 0, 2, 0 without an optical humidity sensor and 0, 2, 3, 5, 0 with one.
    switch (selector) {
    case 0:
        humiditySelector_ = 2;
        break;
    case 2:
        humiditySelector_ = inputs_.opticalHumidityPresent ? 3 : 0;
        break;
    case 3:
        humiditySelector_ = 5;
        break;
    default:
        humiditySelector_ = 0;
        break;
    }
}

void PollCycle::step(core::Millis now) {
    // The answer (or the time-out) of the request on the wire takes the next step.
    if (!engine_.linkOpen() || engine_.requestOutstanding(now)) {
        // Nothing changes here; a later step call takes the turn.
        return;
    }
    // Until the first answer the cycle restarts at GetStatus on each step, though a request taken
    // below still replaces pollState.
    if (!link_.firstResponseSeen) {
        link_.pollState = 1;
        link_.statusPollCount = 0;
    }
    const bool oneShot = takeRequest();
    const std::uint8_t state = link_.pollState;
    auto next = [this](int s) { link_.pollState = static_cast<std::uint8_t>(s); };
    switch (state) {
    case 1:
        engine_.send(Command::GetStatus, now);
        // The count stops at 5.
        if (link_.statusPollCount < 5) {
            ++link_.statusPollCount;
        }
        next(2);
        break;
    case 2:
        engine_.send(Command::GetDigitalIo, now);
        next(3);
        break;
    case 3:
        sendAnalogue(now);
        next(4);
        break;
    case 4:
        engine_.send(Command::GetAlarms, now);
        // 5 to 8 are not in the fixed path and are reached only as requested codes.
        next(9);
        break;
    case 5:
    case 6:
    case 7:
    case 8:
        sendStored(state, now);
        next(9);
        break;
    case 9:
        // Power read without a login only when this is not a one-shot and the access-level window
        // is shown; otherwise it logs in and then reads power.
        if (!oneShot && inputs_.accessLevelWindowVisible) {
            engine_.send(Command::GetPower, now);
            next(21);
        } else {
            sendLogin(now);
            next(11);
        }
        break;
    case 10:
        sendStored(state, now);
        next(11);
        break;
    case 11:
        engine_.send(Command::GetPower, now);
        // First read: 11, 12, 30, 31, then 23 on a unit with enetOption and back to 1; below
        // firmware 60, state 30 reads the clock and ends the first read instead.
        next(link_.initialReadPending ? 12 : 21);
        break;
    case 12:
        engine_.send(Command::GetVersion, now);
        if (link_.initialReadPending) {
            // The first GetOptions goes out with all-zero parameters.
            options_.fill(0);
            next(30);
        } else {
            next(21);
        }
        break;
    case 21:
        engine_.send(Command::GetClock, now);
        next(22);
        break;
    case 22:
        engine_.send(Command::GetModeData, now);
        // One full lap without the access window: 1, 2, 3, 4, 9, 11, 21, 22, then 33 if the
        // humidity monitor is on, then 1.
        next(inputs_.humidityMonitorEnabled ? 33 : 1);
        break;
    case 23: {
        link_.initialReadPending = false;
        const std::uint8_t index = getSettingIndex_;
        engine_.send(code(Command::GetSetting), std::span{&index, 1}, now);
        next(1);
        break;
    }
    case 30:
        if (link_.initialReadPending && inputs_.firmwareVersion < 60) {
            engine_.send(Command::GetClock, now);
            link_.initialReadPending = false;
            next(1);
        } else {
            engine_.send(code(Command::GetOptions), options_, now);
            next(link_.initialReadPending ? 31 : 1);
        }
        break;
    case 31:
        engine_.send(code(Command::GetNetworkInfo), params_[state], now);
        if (link_.initialReadPending && inputs_.enetOption) {
            getSettingIndex_ = 26;
            next(23);
        } else if (link_.initialReadPending) {
            link_.initialReadPending = false;
            next(1);
        } else {
            next(21);
        }
        break;
    case 32:
        sendStored(state, now);
        next(1);
        break;
    case 33:
        sendHumidity(now);
        next(1);
        break;
    default:
        // Requested codes 13 to 20 go on to the clock, 24 to 29 to status, and other codes send
        // nothing and restart at 1.
        if (state >= 13 && state <= 20) {
            sendStored(state, now);
            next(21);
        } else if (state >= 24 && state <= 29) {
            sendStored(state, now);
            next(1);
        } else {
            next(1);
        }
        break;
    }
}

} // namespace flc::link
