#pragma once
// The targets build their fixture once and reset it after each input. With FLC_FUZZ_CHECK_RESET
// set, each input also runs on a freshly built fixture, and every observable piece of state is
// compared before the input (the reset one against the new one) and after it: a difference traps.

#include "support/EngineFixture.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace flc::test {

inline bool resetCheckEnabled() {
    static const bool enabled = std::getenv("FLC_FUZZ_CHECK_RESET") != nullptr;
    return enabled;
}

inline bool sameWindow(const state::WindowState& a, const state::WindowState& b) {
    const auto fields = [](const state::WindowState& w) {
        return std::tie(w.name, w.typeName, w.caption, w.visible, w.left, w.top, w.width, w.height,
                        w.raiseCount, w.created, w.controls);
    };
    return fields(a) == fields(b) && a.sealed() == b.sealed() &&
           a.undeclaredUses() == b.undeclaredUses();
}

inline bool sameLink(const link::LinkState& a, const link::LinkState& b) {
    const auto fields = [](const link::LinkState& l) {
        return std::tie(l.noComms, l.commsStatus, l.firstResponseSeen, l.autoPoll,
                        l.responseDeadline, l.extraTimeoutMs, l.requestsSent, l.validResponses,
                        l.resetRequested, l.lastSentCode, l.lastReceivedCode, l.pollState,
                        l.pendingCommand, l.initialReadPending, l.statusPollCount);
    };
    return fields(a) == fields(b);
}

inline bool sameInputs(const link::PollInputs& a, const link::PollInputs& b) {
    const auto fields = [](const link::PollInputs& p) {
        return std::tie(p.firmwareVersion, p.waterCooled, p.variantRS, p.variantMsq,
                        p.humidityMonitorEnabled, p.xprOption, p.pseOption, p.enetOption,
                        p.opticalHumidityPresent, p.accessLevelWindowVisible, p.macAddressRead,
                        p.macAddressAssigned);
    };
    return fields(a) == fields(b);
}

inline bool sameHooks(const FakeHooks& a, const FakeHooks& b) {
    const auto fields = [](const FakeHooks& h) {
        return std::tie(h.open, h.written, h.serialRecoveries, h.ethernetRecoveries,
                        h.usbRecoveries, h.statusResponses);
    };
    return fields(a) == fields(b);
}

/// Everything a test or a later input can observe of the fixture.
inline bool sameState(const EngineFixture& a, const EngineFixture& b) {
    const auto& wa = a.windows.all();
    const auto& wb = b.windows.all();
    const auto sb = a.settings.bytes();
    const auto rb = a.engine.receiveBuffer();
    const auto fa = a.engine.lastFrame().view();
    return std::equal(wa.begin(), wa.end(), wb.begin(), wb.end(), sameWindow) &&
           std::ranges::equal(sb, b.settings.bytes()) && sameLink(a.link, b.link) &&
           sameInputs(a.inputs, b.inputs) && sameHooks(a.hooks, b.hooks) &&
           a.engine.receiveCount() == b.engine.receiveCount() &&
           std::ranges::equal(rb, b.engine.receiveBuffer()) &&
           std::ranges::equal(fa, b.engine.lastFrame().view()) &&
           a.engine.portType() == b.engine.portType() &&
           a.poll.analogueChannel() == b.poll.analogueChannel() &&
           a.poll.humiditySelector() == b.poll.humiditySelector();
}

} // namespace flc::test
