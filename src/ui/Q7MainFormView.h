#pragma once

#include "ui/WindowView.h"

class QPushButton;
class QLineEdit;

namespace flc::ui {

/// The operator window: laser state, configuration, power, alarms and the window buttons.
class Q7MainFormView : public WindowView {
    Q_OBJECT
public:
    explicit Q7MainFormView(state::WindowState& state, QWidget* parent = nullptr);

    [[nodiscard]] QPushButton* button(const char* name) const;
    [[nodiscard]] QLineEdit* edit(const char* name) const;
};

} // namespace flc::ui
