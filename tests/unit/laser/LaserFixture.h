#pragma once

#include "laser/LaserOperation.h"
#include "support/EngineFixture.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace flc::test {

/// Laser operation wired to a real engine and poll cycle over fake transports.
struct LaserFixture : EngineFixture {
    int accessLevel = 0;
    laser::LaserOperation op{windows, settings, poll, inputs, accessLevel};
    std::vector<std::string> errors;
    state::WindowState& main = windows.q7Main;

    LaserFixture() {
        settings.applyDefaults();
        op.registerDecoders(engine);
        op.showError = [this](std::string_view text) { errors.emplace_back(text); };
    }

    /// A response from the laser, through the engine's parser and dispatcher.
    void respond(link::Command c, std::vector<std::uint8_t> payload) {
        engine.receive(response(link::code(c), std::move(payload)), 0);
    }

    struct Sent {
        int code = -1;
        std::vector<std::uint8_t> payload;
    };
    /// What the next poll step puts on the wire.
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
