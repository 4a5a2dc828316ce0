#pragma once

#include "ui/WindowView.h"

namespace flc::ui {

/// The master passcode window: the three level passcodes, each hidden until its "View" button
/// is down, and a "Login" per level.
class Q7MasterPasscodeDisplayFormView : public WindowView {
    Q_OBJECT
public:
    explicit Q7MasterPasscodeDisplayFormView(state::WindowState& state, QWidget* parent = nullptr);
};

} // namespace flc::ui
