#include "link/PollCycle.h"

#include "link/CommandEngine.h"

#include <algorithm>

namespace flc::link {

PollCycle::PollCycle(LinkState& link, CommandEngine& engine, const PollInputs& inputs)
    : link_(link), engine_(engine), inputs_(inputs) {}

void PollCycle::request(Command c, std::span<const std::uint8_t> params) {
    const std::uint8_t n = code(c);
    if (n >= kCommandCount) {
        return;
    }
    auto& stored = params_[n];
    stored.fill(0);
    std::copy_n(params.begin(), std::min(params.size(), stored.size()), stored.begin());
    if (c == Command::GetSetting && !params.empty()) {
        getSettingIndex_ = params[0];
    }
    link_.pendingCommand = n;
}

void PollCycle::requestLogin(std::string_view passcode) {
    login_.fill(0);
    for (std::size_t i = 0; i < login_.size() && i < passcode.size(); ++i) {
        login_[i] = static_cast<std::uint8_t>(passcode[i]);
    }
    loginRequested_ = true;
    link_.pendingCommand = code(Command::Login);
}

void PollCycle::requestSetModel(std::span<const std::uint8_t> text) {
    auto& stored = params_[code(Command::SetModel)];
    stored.fill(0);
    const auto zero = std::find(text.begin(), text.end(), std::uint8_t{0});
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(zero - text.begin()), stored.size());
    std::copy_n(text.begin(), n, stored.begin());
    link_.pendingCommand = code(Command::SetModel);
}

void PollCycle::sendStored(std::uint8_t c, core::Millis now) {
    engine_.send(c, params_[c], now);
}

void PollCycle::sendAnalogue(core::Millis now) {
    const std::uint8_t channel = analogueChannel_;
    engine_.send(code(Command::GetAnalogueChannel), std::span{&channel, 1}, now);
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
        return;
    }
    if (!link_.firstResponseSeen) {
        link_.pollState = 1;
        link_.statusPollCount = 0;
    }
    bool oneShot = false;
    if (link_.pendingCommand != 0) {
        link_.pollState = link_.pendingCommand;
        link_.pendingCommand = 0;
        oneShot = true;
    }
    servedRequest_ = oneShot;

    const std::uint8_t state = link_.pollState;
    auto next = [this](int s) { link_.pollState = static_cast<std::uint8_t>(s); };
    switch (state) {
    case 1:
        engine_.send(Command::GetStatus, now);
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
        next(link_.initialReadPending ? 12 : 21);
        break;
    case 12:
        engine_.send(Command::GetVersion, now);
        if (link_.initialReadPending) {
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
