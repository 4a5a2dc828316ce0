#pragma once

#include "ui/WindowView.h"

#include <optional>
#include <string>

class QPlainTextEdit;

namespace flc::ui {

/// The factory MAC allocation window: work order and PCB entry, the running memo, OK, Retry
/// and Abort.
class MacAddressFormView : public WindowView {
    Q_OBJECT
public:
    explicit MacAddressFormView(state::WindowState& state, QWidget* parent = nullptr);

    /// The memo's colour (a text area paints its own background) and the keyboard focus the
    /// allocation asks for; cheap when nothing changed.
    void renderMemo(const std::string& focusControl, unsigned focusRequests);

private:
    QPlainTextEdit* memo_ = nullptr;
    std::optional<state::Rgb> memoFill_;
    unsigned focusSeen_ = 0;
};

/// The application message window: one text and "OK", not modal.
class MessageBoxFormView : public WindowView {
    Q_OBJECT
public:
    explicit MessageBoxFormView(state::WindowState& state, QWidget* parent = nullptr);
};

} // namespace flc::ui
