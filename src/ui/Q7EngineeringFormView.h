#pragma once

#include "ui/WindowView.h"

namespace flc::ui {

/// The engineering window: I2C access, settings, model and log rows, analogue and raw ADC
/// levels, the digital inputs and outputs and the pulse and power minimum/maximum.
class Q7EngineeringFormView : public WindowView {
    Q_OBJECT
public:
    explicit Q7EngineeringFormView(state::WindowState& state, QWidget* parent = nullptr);
};

} // namespace flc::ui
