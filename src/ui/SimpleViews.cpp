/*
 * Builds three fixed-layout windows on WindowView: an always-on-top error window with text and a
 * Close button, a read-only help text window, and a placeholder window that holds only a note.
 * Each sets a default caption only when the state has none, and calls finishCreation last, after
 * its controls are registered.
 */
#include "ui/SimpleViews.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace flc::ui {

Q7ErrorFormView::Q7ErrorFormView(state::WindowState& state, QWidget* parent)
    : WindowView(state, parent) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    stayAnswerable();
    if (state.caption.empty()) {
        state.caption = "Error";
    }
    auto* text = add(new QLabel(this), "ErrorText");
    text->setGeometry(10, 10, 300, 84);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    auto* close = add(new QPushButton("Close", this), "ErrorFormCloseButton");
    close->setGeometry(120, 104, 80, 25);
    finishCreation();
}

Q7AlarmHelpFormView::Q7AlarmHelpFormView(state::WindowState& state, QWidget* parent)
    : WindowView(state, parent) {
    // Sizes set in the state make finishCreation fix this window at 520 by 380. The error window
    // sets none, so its current size is recorded instead.
    state.width = 520;
    state.height = 380;
    if (state.caption.empty()) {
        state.caption = "Help";
    }
    auto* memo = add(new QPlainTextEdit(this), "HelpMemo");
    memo->setGeometry(8, 8, 504, 330);
    memo->setReadOnly(true);
    auto* close = add(new QPushButton("Close", this), "CloseButton");
    close->setGeometry(220, 346, 80, 25);
    finishCreation();
}

ShellFormView::ShellFormView(state::WindowState& state, QWidget* parent)
    : WindowView(state, parent) {
    if (state.caption.empty()) {
        state.caption = state.name;
    }
    state.width = 420;
    state.height = 300;
    // Not a control of the window: tells the user why it is empty instead of leaving a blank.
    auto* note = new QLabel(QStringLiteral("This window is not available in this version."), this);
    note->setObjectName(QStringLiteral("NotAvailableNote"));
    note->setGeometry(10, 10, 400, 280);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    finishCreation();
}

} // namespace flc::ui
