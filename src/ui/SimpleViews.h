#pragma once

#include "ui/WindowView.h"

namespace flc::ui {

/// The non-blocking error window: a centred, word-wrapped text and a Close button.
class Q7ErrorFormView : public WindowView {
    Q_OBJECT
public:
    explicit Q7ErrorFormView(state::WindowState& state, QWidget* parent = nullptr);
};

/// The help text window used by the alarm help and the communications help.
class Q7AlarmHelpFormView : public WindowView {
    Q_OBJECT
public:
    explicit Q7AlarmHelpFormView(state::WindowState& state, QWidget* parent = nullptr);
};

/// A window whose controls arrive with later features; it exists, keeps its name and caption.
class ShellFormView : public WindowView {
    Q_OBJECT
public:
    explicit ShellFormView(state::WindowState& state, QWidget* parent = nullptr);
};

} // namespace flc::ui
