#pragma once

#include "link/LinkState.h"
#include "link/PollCycle.h"
#include "state/Windows.h"

namespace flc::service {

/// Which windows and buttons the logged-in access level and the laser's facts allow.
class AccessLevels {
public:
    AccessLevels(state::Windows& windows, const link::LinkState& link,
                 const link::PollInputs& inputs, const int& level);

    /// Enables, shows or hides by level; windows the level no longer allows close. Runs on
    /// every tick while there is no link, so the controls are looked up once.
    void refresh();

private:
    state::Windows& windows_;
    const link::LinkState& link_;
    const link::PollInputs& inputs_;
    const int& level_;
    state::ControlState& calibrate_;
    state::ControlState& bdoLabel_;
    state::ControlState& bdoValue_;
    state::ControlState* fans_[4];
    state::ControlState& setMac_;
    const state::ControlState& enetShape_;
    state::ControlState& flashEthernet_;
    const state::ControlState& portType_;
    state::ControlState& supervisorButton_;
    state::ControlState& engineeringButton_;
};

} // namespace flc::service
