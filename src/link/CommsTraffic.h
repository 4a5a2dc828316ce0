#pragma once

#include "link/CommandEngine.h"
#include "state/SettingsBlock.h"
#include "state/WindowState.h"

#include <cstdint>
#include <span>

namespace flc::link {

/// Shows what the command engine did: the traffic grids, the receive-error and command panels
/// and the packet counters of the communications window, its pause buttons, and "NO COMMS" in
/// the operator window when an answer does not come.
class CommsTraffic final : public EngineListener {
public:
    static constexpr std::size_t kGridRows = 255;

    CommsTraffic(state::WindowState& comms, state::WindowState& operatorWindow,
                 const state::SettingsBlock& settings);
    CommsTraffic(const CommsTraffic&) = delete;
    CommsTraffic& operator=(const CommsTraffic&) = delete;

    void requestSent(std::span<const std::uint8_t> frame) override;
    void byteReceived(std::uint8_t byte) override;
    void receiveStatus(int message) override;
    void unknownResponse() override;
    void countersChanged(std::uint32_t sent, std::uint32_t valid) override;
    void noComms() override;
    void pauseApplied(bool down) override;

private:
    /// The bytes on the wire are shown while "Pause" is down and enabled.
    [[nodiscard]] bool trafficShown() const;
    void clearReceiveGrid();

    state::WindowState& operator_;
    const state::SettingsBlock& settings_;
    // Controls written on every exchange, looked up once (map references stay valid).
    state::ControlState& pauseButton_;
    state::ControlState& singleButton_;
    state::ControlState& txGrid_;
    state::ControlState& rxGrid_;
    state::ControlState& rxError_;
    state::ControlState& commandPanel_;
    state::ControlState& okLabel_;
    state::ControlState& failedLabel_;
    int rxRow_ = 0;
    bool rxGridDirty_ = true;
};

} // namespace flc::link
