/*
 * Runs the access level window's controls: the passcode text lives in the window state's
 * "SetAccessEdit" control, whether it was typed or came back from the touch keypad through
 * passcodeEdited. Submit does one of two things. An ordinary entry goes to the laser as a login
 * request. The master passcode opens the passcode display, but only while the key switch is open.
 * Show, close and every tick copy the window's visibility into the poll inputs, so the poll cycle
 * sees the window's real state.
 */
#include "service/AccessLevelWindow.h"

#include "laser/VersionInfo.h"
#include "service/MasterPasscode.h"

namespace flc::service {

AccessLevelWindow::AccessLevelWindow(state::Windows& windows, const state::SettingsBlock& settings,
                                     const laser::LaserStatus& status, link::PollInputs& inputs,
                                     LoginSession& login, MasterPasscodes& passcodes,
                                     PasscodeKeypad& keypad)
    : windows_(windows), settings_(settings), status_(status), inputs_(inputs), login_(login),
      passcodes_(passcodes), keypad_(keypad) {
    windows_.accessLevel["AccessResultPanel"].text = "Awaiting Input";
}

void AccessLevelWindow::syncPollHold() {
    // Also called from tick, so the poll flag catches up even when the window was shown or hidden
    // by code other than these handlers.
    inputs_.accessLevelWindowVisible = windows_.accessLevel.visible;
}

void AccessLevelWindow::tick() {
    syncPollHold();
}

void AccessLevelWindow::showClicked() {
    windows_.accessLevel.show();
    syncPollHold();
}

void AccessLevelWindow::closeClicked() {
    windows_.accessLevel.hide();
    syncPollHold();
}

void AccessLevelWindow::passcodeEdited(std::string text) {
    windows_.accessLevel["SetAccessEdit"].text = std::move(text);
}

void AccessLevelWindow::submitClicked() {
    auto& w = windows_.accessLevel;
    auto& edit = w["SetAccessEdit"];
    // Any entry other than the master passcode is sent as a login attempt, and the edit is emptied
    // after each attempt.
    if (edit.text != masterPasscode()) {
        const std::string code = laser::VersionDecoder::toSingleByte(edit.text);
        login_.requestLogin(code);
        w["AccessResultPanel"].text = "Tx";
        edit.text.clear();
        return;
    }
    // The laser reveals the passcodes only with its key switch open.
    if (status_.keySwitchClosed) {
        w["AccessResultPanel"].text = "Keyswitch is Closed";
        return;
    }
    // Only the master passcode with the key switch open reaches this point: the display window
    // opens and the laser is asked for the passcodes.
    windows_.masterPasscodeDisplay.show();
    passcodes_.requestPasscodes();
}

bool AccessLevelWindow::passcodeEditClicked(int editLeft, int editTop, int editWidth,
                                            int editHeight) {
    // A zero TouchScreenMode means plain typing; returning false leaves the click to the edit
    // itself.
    if (settings_.u8(state::SettingsBlock::TouchScreenMode) == 0) {
        return false;
    }
    const auto& w = windows_.accessLevel;
    // Window origin plus edit offset plus edit size gives the edit's bottom-right corner: a window
    // at (100,50) and an edit at (10,20) of 80x24 place the keypad at (190,94).
    keypad_.open(w.left + editLeft + editWidth, w.top + editTop + editHeight,
                 [this](std::string text) { passcodeEdited(std::move(text)); });
    return true;
}

void AccessLevelWindow::operatorLevelClicked() {
    login_.revertToOperator();
}

} // namespace flc::service
