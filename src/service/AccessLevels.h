#pragma once

#include "link/LinkState.h"
#include "link/PollCycle.h"
#include "state/Windows.h"

namespace flc::service {

/// Which windows and buttons the logged-in access level and the laser's facts allow.
class AccessLevels {
public:
    AccessLevels(state::Windows& windows, const link::LinkState& link,
                 const link::PollInputs& inputs, const int& level)
        : windows_(windows), link_(link), inputs_(inputs), level_(level) {}

    /// Enables, shows or hides by level; windows the level no longer allows close.
    void refresh();

private:
    state::Windows& windows_;
    const link::LinkState& link_;
    const link::PollInputs& inputs_;
    const int& level_;
};

} // namespace flc::service
