#pragma once

#include "laser/LaserStatus.h"
#include "link/PollCycle.h"
#include "service/Keypads.h"
#include "service/LoginSession.h"
#include "service/MasterPasscodes.h"
#include "state/SettingsBlock.h"
#include "state/Windows.h"

#include <string>

namespace flc::service {

/// The access level window: the passcode entry (typed or on the touch keypad), the return to
/// Operator, and the way into the master passcode window.
class AccessLevelWindow {
public:
    AccessLevelWindow(state::Windows& windows, const state::SettingsBlock& settings,
                      const laser::LaserStatus& status, link::PollInputs& inputs,
                      LoginSession& login, MasterPasscodes& passcodes, PasscodeKeypad& keypad);

    /// The operator window's "Access Level" button: shows the window in front.
    void showClicked();
    /// "Submit" or Enter in the passcode edit.
    void submitClicked();
    void passcodeEdited(std::string text);
    /// A click into the passcode edit, whose place is given relative to the window. In
    /// touch-screen mode opens the passcode keypad at the edit's bottom-right corner and
    /// returns true.
    bool passcodeEditClicked(int editLeft, int editTop, int editWidth, int editHeight);
    /// "Operator Level".
    void operatorLevelClicked();
    void closeClicked();

    /// Each engine tick: the poll cycle holds back its "****" Login while the window is open,
    /// whoever opened or closed it.
    void tick();

private:
    void syncPollHold();

    state::Windows& windows_;
    const state::SettingsBlock& settings_;
    const laser::LaserStatus& status_;
    link::PollInputs& inputs_;
    LoginSession& login_;
    MasterPasscodes& passcodes_;
    PasscodeKeypad& keypad_;
};

} // namespace flc::service
