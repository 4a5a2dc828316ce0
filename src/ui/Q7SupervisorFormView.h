#pragma once

#include "ui/WindowView.h"

namespace flc::ui {

/// The supervisor window: fibre alarm, calibration, maintenance, the user-level settings with
/// their editors, and the logging, flashing and Operator-level buttons.
class Q7SupervisorFormView : public WindowView {
    Q_OBJECT
public:
    explicit Q7SupervisorFormView(state::WindowState& state, QWidget* parent = nullptr);
};

} // namespace flc::ui
