#pragma once

#include "core/Clock.h"
#include "link/EthernetLink.h"
#include "link/LinkState.h"
#include "state/SettingsBlock.h"
#include "state/WindowState.h"

#include <cstdint>
#include <string>

namespace flc::link {

class CommandEngine;

/// Connection manager of the TCP link: sets the target from the settings, starts the
/// connection, kicks the poll cycle once connected and drives the comms window indicators.
class EthernetManager {
public:
    enum State : int {
        Stopped = 0,
        Start = 1,
        Connecting = 2,
        Kick = 3,
        KickWait = 4,
        Running = 5
    };

    static constexpr std::uint16_t kLaserPort = 58176;
    static constexpr core::Millis kRetryMs = 500;
    static constexpr core::Millis kIndicatorMs = 100;

    EthernetManager(EthernetLink& link, CommandEngine& engine, LinkState& state,
                    state::SettingsBlock& settings, state::WindowState& comms);

    void start();
    void stop();
    void statusResponseReceived();
    void tick(core::Millis now);
    void indicatorTick(core::Millis now);
    /// Engine transmit for the TCP port type.
    void transmit(std::span<const std::uint8_t> frame, core::Millis now);
    /// Link supervision for the TCP port type.
    void supervise();

    void showAddress();
    /// Reads the four address edits; a changed address restarts the connection.
    void applyAddress();

    [[nodiscard]] State state() const { return state_; }
    /// The last start found no laser address (0.0.0.0) and connected to nothing.
    [[nodiscard]] bool addressMissing() const { return addressMissing_; }
    [[nodiscard]] static std::string addressText(std::uint32_t address);
    /// Port the manager targets (tests point it at a simulator on another port).
    void setLaserPort(std::uint16_t port) { port_ = port; }
    [[nodiscard]] std::uint16_t laserPort() const { return port_; }

private:
    void receive(std::span<const std::uint8_t> bytes, core::Millis now);

    EthernetLink& link_;
    CommandEngine& engine_;
    LinkState& state_link_;
    state::SettingsBlock& settings_;
    state::WindowState& comms_;
    // Written on every tick: kept rather than looked up by name each time.
    state::ControlState& statusShape_;
    state::ControlState& txShape_;
    state::ControlState& rxShape_;
    State state_ = Stopped;
    bool addressMissing_ = false;
    std::uint16_t port_ = kLaserPort;
    core::Millis deadline_ = 0;
    core::Millis txUntil_ = 0;
    core::Millis rxUntil_ = 0;
};

} // namespace flc::link
