#pragma once

#include "app/SettingsBlock.h"
#include "app/WindowState.h"

#include <string>

namespace flc::app {

/// The USB Box debug terminal: one memo line per complete debug line from the box.
class UsbDebugTerminal {
public:
    /// Oldest lines go first beyond this, so a chatty box cannot eat the memory.
    static constexpr std::size_t kMaxLines = 1000;

    UsbDebugTerminal(WindowState& window, WindowState& comms, SettingsBlock& settings);

    void create();
    void formClose();
    void addLine(std::string line);
    void clearClicked();

private:
    WindowState& w_;
    WindowState& comms_;
    SettingsBlock& settings_;
};

} // namespace flc::app
