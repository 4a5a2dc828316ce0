/*
 * Holds the state of the USB Box debug terminal window. create and formClose restore and save its
 * position in two settings slots 4 apart. formClose also releases the communications window's
 * toggle button. addLine appends to the memo, which is capped at kMaxLines.
 */
#include "link/UsbDebugTerminal.h"

namespace flc::link {

UsbDebugTerminal::UsbDebugTerminal(state::WindowState& window, state::WindowState& comms,
                                   state::SettingsBlock& settings)
    : w_(window), comms_(comms), settings_(settings) {
    w_.caption = "Q7 Debug Channel";
    w_["Button1"].text = "Clear";
    w_["TerminalMemo"];
}

void UsbDebugTerminal::create() {
    w_.left = settings_.i32(state::SettingsBlock::UsbDebugWindowPos);
    w_.top = settings_.i32(state::SettingsBlock::UsbDebugWindowPos + 4);
}

void UsbDebugTerminal::formClose() {
    w_.hide();
    settings_.setI32(state::SettingsBlock::UsbDebugWindowPos, w_.left);
    settings_.setI32(state::SettingsBlock::UsbDebugWindowPos + 4, w_.top);
    comms_["UsbDebugSpeedButton"].down = false;
}

void UsbDebugTerminal::addLine(std::string line) {
    auto& memo = w_["TerminalMemo"].items;
    // Trims enough of the oldest lines to leave room for one more. For example, at 1000 lines one
    // is erased, and the memo is back at 1000 after the push.
    if (memo.size() >= kMaxLines) {
        memo.erase(memo.begin(),
                   memo.begin() + static_cast<std::ptrdiff_t>(memo.size() - kMaxLines + 1));
    }
    memo.push_back(std::move(line));
}

void UsbDebugTerminal::clearClicked() {
    w_["TerminalMemo"].items.clear();
}

} // namespace flc::link
