/*
 * Builds the fixed-size access level window, 280 x 180, and sets a default caption only when the
 * state has none. Every control is placed at absolute coordinates and registered by name before
 * finishCreation.
 */
#include "ui/Q7AccessLevelFormView.h"

#include "ui/Fonts.h"
#include "ui/Placed.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace flc::ui {

namespace {
// A sunken, centred frame with no text of its own, used for the level and result readouts, which
// start empty.
QLabel* panel(QWidget* parent, QRect g) {
    auto* l = placed<QLabel>(parent, g);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setAlignment(Qt::AlignCenter);
    return l;
}
} // namespace

Q7AccessLevelFormView::Q7AccessLevelFormView(state::WindowState& state, QWidget* parent)
    : WindowView(state, parent) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(pixelFont(11));
    state.width = 280;
    state.height = 180;
    if (state.caption.empty()) {
        state.caption = "Set Access Level";
    }

    add(placed<QLabel>(this, QRect(8, 12, 126, 17), "Current Access Level:"),
        "CurrentAccessLabelText");
    add(panel(this, {136, 8, 136, 24}), "AccessLevelPanel");

    auto* group =
        add(placed<QGroupBox>(this, QRect(8, 40, 264, 58), "Password"), "PasswordGroupBox");
    auto* edit = add(placed<QLineEdit>(group, QRect(10, 24, 150, 22)), "SetAccessEdit");
    // The passcode is masked as typed, and the style sheet picks the mask character.
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 88")); // 'X'
    add(placed<QPushButton>(group, QRect(172, 22, 82, 25), "Submit"), "SetAccessButton");

    add(panel(this, {8, 106, 264, 24}), "AccessResultPanel");
    add(placed<QPushButton>(this, QRect(8, 144, 120, 25), "Operator Level"), "ResetPasswordButton");
    add(placed<QPushButton>(this, QRect(192, 144, 80, 25), "Close"), "CloseButton");
    finishCreation();
}

} // namespace flc::ui
