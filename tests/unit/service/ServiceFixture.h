#pragma once

#include "support/EngineFixture.h"

#include <cstdint>
#include <vector>

namespace flc::test {

/// An engine and poll cycle over fake transports, with helpers to answer as the laser does and
/// to see what the next poll step sends.
struct ServiceFixture : EngineFixture {
    ServiceFixture() {
        settings.applyDefaults();
        settings.setI32(state::SettingsBlock::PortType, link::kPortEthernet);
    }

    /// A response from the laser, through the engine's parser and dispatcher.
    void respond(link::Command c, std::vector<std::uint8_t> payload) {
        engine.receive(response(link::code(c), std::move(payload)), 0);
    }

    struct Sent {
        int code = -1;
        std::vector<std::uint8_t> payload;
    };
    /// What the next poll step puts on the wire (code -1: nothing).
    Sent nextSent() {
        const std::size_t before = hooks.written.size();
        poll.step(later());
        if (hooks.written.size() == before) {
            return {};
        }
        const auto& f = hooks.written.back();
        return {f[2], std::vector<std::uint8_t>(f.begin() + 3, f.end() - 2)};
    }
};

} // namespace flc::test
