#pragma once

#include "ui/WindowView.h"

namespace flc::ui {

/// The passcode keypad: digits, letters, Caps, Clr and Ent, finger-sized.
class AlphaNumericFormView : public WindowView {
    Q_OBJECT
public:
    explicit AlphaNumericFormView(state::WindowState& state, QWidget* parent = nullptr);
};

/// The numeric keypad: ten digits, Clr and Ent.
class NumericKeypadFormView : public WindowView {
    Q_OBJECT
public:
    explicit NumericKeypadFormView(state::WindowState& state, QWidget* parent = nullptr);
};

/// The USB Box debug terminal: a memo of the box's debug lines and a Clear button.
class UsbDebugFormView : public WindowView {
    Q_OBJECT
public:
    explicit UsbDebugFormView(state::WindowState& state, QWidget* parent = nullptr);
};

} // namespace flc::ui
