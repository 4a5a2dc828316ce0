/*
 * Builds two small windows: the MAC allocation form and a generic message box with one OK button.
 * The form has work-order and PCB entries, a read-only memo and OK, Retry and Abort buttons.
 * renderMemo follows the state's memo colour and moves keyboard focus to a named edit whenever the
 * request counter changes.
 */
#include "ui/MacAddressFormView.h"

#include "ui/Fonts.h"
#include "ui/ViewBuilders.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace flc::ui {

MacAddressFormView::MacAddressFormView(state::WindowState& state, QWidget* parent)
    : WindowView(state, parent) {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowModality(Qt::ApplicationModal);
    setFont(pixelFont(12));
    if (state.caption.empty()) {
        state.caption = "Q7 Ethernet MAC Allocation";
    }
    state.width = 400;
    state.height = 330;

    add(label(this, "WO Number", {12, 14, 80, 20}), "WoLabel");
    auto* wo = add(placed<QLineEdit>(this, QRect(96, 12, 130, 24)), "WoEdit");
    wo->setMaxLength(10);
    add(panel(this, QString(), {236, 12, 152, 24}), "WoPanel");
    add(label(this, "PCB No", {12, 46, 80, 20}), "PcbNoLabel");
    auto* pcb = add(placed<QLineEdit>(this, QRect(96, 44, 130, 24)), "PcbNoEdit");
    pcb->setMaxLength(30);
    add(panel(this, QString(), {236, 44, 152, 24}), "PcbPanel");
    memo_ = add(placed<QPlainTextEdit>(this, QRect(12, 80, 376, 196)), "Memo");
    // The memo takes no focus, so focus stays on the two entry edits.
    memo_->setReadOnly(true);
    memo_->setFocusPolicy(Qt::NoFocus);
    add(push(this, "OK", {12, 288, 100, 30}), "MacEntryButton");
    add(push(this, "Retry", {150, 288, 100, 30}), "ReTryButton");
    add(push(this, "Abort", {288, 288, 100, 30}), "AbortButton");
    finishCreation();
}

// focusRequests is a counter: any change triggers the focus move, so asking twice for the same
// edit still works.
void MacAddressFormView::renderMemo(const std::string& focusControl, unsigned focusRequests) {
    const state::ControlState* memo = state().find("Memo");
    // An unset fill paints white; the text is forced to black.
    if (memo != nullptr && memo->fill != memoFill_) {
        memoFill_ = memo->fill;
        QPalette pal = memo_->palette();
        const state::Rgb c = memoFill_.value_or(state::kWhite);
        pal.setColor(QPalette::Base, QColor(c.r, c.g, c.b));
        pal.setColor(QPalette::Text, QColor(0, 0, 0));
        memo_->setPalette(pal);
    }
    if (focusRequests != focusSeen_) {
        focusSeen_ = focusRequests;
        // Only QLineEdit children are searched; a name matching none is ignored, though the
        // request still counts as seen.
        if (auto* edit = findChild<QLineEdit*>(QString::fromStdString(focusControl))) {
            edit->setFocus();
        }
    }
}

MessageBoxFormView::MessageBoxFormView(state::WindowState& state, QWidget* parent)
    : WindowView(state, parent) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    stayAnswerable();
    if (state.caption.empty()) {
        state.caption = "Fibre Laser Control";
    }
    if (state.width <= 0) {
        state.width = 360;
        state.height = 150;
    }
    // The text fills the window less a 10-pixel margin and 56 pixels for the button: at the
    // default 360 by 150 it is 340 by 94.
    auto* text =
        add(label(this, QString(), {10, 10, state.width - 20, state.height - 56}), "MessageText");
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Centred: at width 360 the 80-pixel button starts at x = 140.
    add(push(this, "OK", {state.width / 2 - 40, state.height - 38, 80, 28}), "OkButton");
    finishCreation();
}

} // namespace flc::ui
