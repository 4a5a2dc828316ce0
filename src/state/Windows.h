#pragma once

#include "state/WindowState.h"

#include <deque>
#include <string_view>

namespace flc::state {

/// Every window of the program, created once in start-up order and kept for the whole run. Each
/// window holds exactly its declared controls (state/Controls.h).
class Windows {
    std::deque<WindowState> windows_; // first member: the references below point into it

public:
    Windows();
    Windows(const Windows&) = delete;
    Windows& operator=(const Windows&) = delete;

    [[nodiscard]] WindowState* byName(std::string_view instanceName);
    [[nodiscard]] WindowState* byType(std::string_view className);
    [[nodiscard]] const std::deque<WindowState>& all() const { return windows_; }
    [[nodiscard]] std::deque<WindowState>& all() { return windows_; }

    WindowState& q7Main;
    WindowState& engine;
    WindowState& remoteIp;
    WindowState& gridSelect;
    WindowState& log;
    WindowState& usbIo;
    WindowState& macAddress;
    WindowState& flashBoot;
    WindowState& alphaNumeric;
    WindowState& logger;
    WindowState& usbDebug;
    WindowState& help;
    WindowState& messageBox;
    WindowState& numericKeypad;
    WindowState& systemInfo;
    WindowState& supervisor;
    WindowState& accessLevel;
    WindowState& masterPasscodeDisplay;
    WindowState& engineering;
    WindowState& settings;
    WindowState& comms;
    WindowState& performance;
    WindowState& error;
    WindowState& alarmHelp;
    WindowState& trends;

private:
    /// Creates a window with the controls state/Controls.cpp declares for it, sealed.
    WindowState& add(std::string_view instanceName);
};

} // namespace flc::state
