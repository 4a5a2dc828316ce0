#pragma once

#include "ui/WindowView.h"

namespace flc::ui {

/// The performance options window: the PSE bias level and the XPR mode.
class Q7PerformanceFormView : public WindowView {
    Q_OBJECT
public:
    explicit Q7PerformanceFormView(state::WindowState& state, QWidget* parent = nullptr);
};

} // namespace flc::ui
