#pragma once

#include "ui/WindowView.h"

namespace flc::ui {

/// The memory settings window: the stored limits as edits, their batch read and write, and
/// their file.
class Q7SettingsFormView : public WindowView {
    Q_OBJECT
public:
    explicit Q7SettingsFormView(state::WindowState& state, QWidget* parent = nullptr);
};

} // namespace flc::ui
