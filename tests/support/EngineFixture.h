#pragma once

#include "link/CommandEngine.h"
#include "link/CommsTraffic.h"
#include "link/Frame.h"
#include "link/PollCycle.h"
#include "state/SettingsBlock.h"
#include "state/Windows.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace flc::test {

/// Transports as a script: records what the engine writes, lets a test open or close the link.
struct FakeHooks : link::EngineHooks {
    bool open = true;
    std::vector<std::vector<std::uint8_t>> written;
    int serialRecoveries = 0;
    int ethernetRecoveries = 0;
    int usbRecoveries = 0;
    int statusResponses = 0;

    [[nodiscard]] bool linkOpen() const override { return open; }
    void writeSerial(std::span<const std::uint8_t> f) override {
        written.emplace_back(f.begin(), f.end());
    }
    void transmitEthernet(std::span<const std::uint8_t> f, core::Millis) override {
        written.emplace_back(f.begin(), f.end());
    }
    void recoverSerial() override { ++serialRecoveries; }
    void recoverEthernet(core::Millis) override { ++ethernetRecoveries; }
    void recoverUsbBox(core::Millis) override { ++usbRecoveries; }
    void statusResponseReceived() override { ++statusResponses; }

    /// Codes of the commands written so far.
    [[nodiscard]] std::vector<int> codes() const {
        std::vector<int> out;
        for (const auto& f : written) {
            out.push_back(f.size() > 2 ? f[2] : -1);
        }
        return out;
    }
};

/// Gives `w` the state of `fresh`, the same window built anew, control by control: the map nodes
/// (and references to them) and the storage of texts and grids stay.
inline void restoreWindow(state::WindowState& w, const state::WindowState& fresh) {
    w.caption = fresh.caption;
    w.visible = fresh.visible;
    w.left = fresh.left;
    w.top = fresh.top;
    w.width = fresh.width;
    w.height = fresh.height;
    w.raiseCount = fresh.raiseCount;
    w.created = fresh.created;
    // A sealed window keeps its declared names, so both maps list the same keys in order.
    if (w.controls.size() != fresh.controls.size()) {
        w.controls = fresh.controls;
        return;
    }
    auto from = fresh.controls.begin();
    for (auto& entry : w.controls) {
        if (!(entry.second == from->second)) {
            entry.second = from->second;
        }
        ++from;
    }
}

/// A fresh engine and poll cycle over fake transports, on the Ethernet port type.
struct EngineFixture {
    state::SettingsBlock settings;
    state::Windows windows;
    link::LinkState link;
    link::PollInputs inputs;
    FakeHooks hooks;
    link::CommandEngine engine{link, settings, hooks};
    link::PollCycle poll{link, engine, inputs};
    /// The communications window shows the engine's traffic, as in the program.
    link::CommsTraffic traffic{windows.comms, windows.q7Main, settings};

    EngineFixture() { init(); }

    /// Back to the state of a freshly built fixture, for a fuzz target that runs an input every
    /// few microseconds. The engine and poll cycle are rebuilt where they stand, so none of
    /// their private fields can be missed; of the windows only the two the engine is given
    /// (comms, operator) are restored, control by control from a freshly built copy, so the
    /// maps, their declared controls and the storage of the texts and grids stay. A caller
    /// that writes any other window must build a fresh fixture; the fuzz targets'
    /// FLC_FUZZ_CHECK_RESET mode compares every window with one. A derived fixture's own
    /// members are not reset.
    void resetEngineWindows() {
        static const state::Windows fresh;
        std::destroy_at(&traffic);
        std::destroy_at(&poll);
        std::destroy_at(&engine);
        settings = state::SettingsBlock{};
        restoreWindow(windows.comms, fresh.comms);
        restoreWindow(windows.q7Main, fresh.q7Main);
        link = {};
        inputs = {};
        hooks = FakeHooks{};
        std::construct_at(&engine, link, settings, hooks);
        std::construct_at(&poll, link, engine, inputs);
        std::construct_at(&traffic, windows.comms, windows.q7Main, settings);
        init();
    }

    /// A well-formed response of the table's length for `code`.
    static std::vector<std::uint8_t> response(std::uint8_t code,
                                              std::vector<std::uint8_t> payload = {}) {
        return link::buildFrame(code, link::responseLength(code), payload);
    }

    /// A time after the request on the wire (if any) has had its whole allowance: a step or
    /// send then is not refused as a second request.
    [[nodiscard]] core::Millis later() const { return link.responseDeadline + 1; }

    /// Answers the last command with a well-formed response of its own code.
    void answer(core::Millis now, std::vector<std::uint8_t> payload = {}) {
        engine.receive(response(link.lastSentCode, std::move(payload)), now);
    }

private:
    void init() {
        settings.setI32(state::SettingsBlock::PortType, 1);
        engine.setPollCycle(&poll);
        engine.setListener(&traffic);
    }
};

} // namespace flc::test
