#pragma once

#include "ui/WindowView.h"

namespace flc::ui {

/// The communications window: port type, link controls, traffic grids and counters.
class Q7CommsFormView : public WindowView {
    Q_OBJECT
public:
    explicit Q7CommsFormView(state::WindowState& state, QWidget* parent = nullptr);
};

} // namespace flc::ui
