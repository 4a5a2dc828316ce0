#pragma once

#include "ui/WindowView.h"

class QProgressBar;
class QSlider;

namespace flc::ui {

class ShapeWidget;

/// The USB I/O box window: output toggles, input lamps, required power track bar, actual power
/// gauge and the pulse generator.
class UsbIoFormView : public WindowView {
    Q_OBJECT
public:
    explicit UsbIoFormView(state::WindowState& state, QWidget* parent = nullptr);

    /// The track bar, the gauge and the check lamp's hint, which the generic render leaves.
    void renderValues();

private:
    QSlider* track_ = nullptr;
    QProgressBar* gauge_ = nullptr;
    ShapeWidget* valid_ = nullptr;
};

} // namespace flc::ui
