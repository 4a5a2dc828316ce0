#pragma once

#include "state/SettingsBlock.h"
#include "state/WindowState.h"

#include <string>

namespace flc::link {

/// The USB Box debug terminal: one memo line per complete debug line from the box.
class UsbDebugTerminal {
public:
    /// Oldest lines go first beyond this, so a chatty box cannot eat the memory.
    static constexpr std::size_t kMaxLines = 1000;

    UsbDebugTerminal(state::WindowState& window, state::WindowState& comms,
                     state::SettingsBlock& settings);

    void create();
    void formClose();
    void addLine(std::string line);
    void clearClicked();

private:
    state::WindowState& w_;
    state::WindowState& comms_;
    state::SettingsBlock& settings_;
};

} // namespace flc::link
