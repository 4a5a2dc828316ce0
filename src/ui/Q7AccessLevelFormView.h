#pragma once

#include "ui/WindowView.h"

namespace flc::ui {

/// The access level window: the level the laser reports, the passcode entry and the way back to
/// Operator.
class Q7AccessLevelFormView : public WindowView {
    Q_OBJECT
public:
    explicit Q7AccessLevelFormView(state::WindowState& state, QWidget* parent = nullptr);
};

} // namespace flc::ui
