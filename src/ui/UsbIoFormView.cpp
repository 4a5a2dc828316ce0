/*
 * Builds the window's four group boxes at fixed places. The output toggles and input lamps are
 * laid out from the link::UsbIoPanel tables, and each control is registered under its name through
 * add. The generic render covers most controls. renderValues pushes the track bar value, the gauge
 * value and the check lamp's tooltip from the state, and must be called for these to follow it.
 */
#include "ui/UsbIoFormView.h"

#include "link/UsbIoPanel.h"
#include "ui/ShapeWidget.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

namespace flc::ui {

namespace {
// Checkable by default. UPDATE and TRIGGER pass false, so they stay plain push buttons that the
// generic render's check-state sync leaves alone.
QPushButton* toggle(QWidget* parent, QRect g, bool checkable = true) {
    auto* b = new QPushButton(parent);
    b->setGeometry(g);
    b->setCheckable(checkable);
    return b;
}
} // namespace

UsbIoFormView::UsbIoFormView(state::WindowState& state, QWidget* parent)
    : WindowView(state, parent) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    state.width = 470;
    state.height = 400;

    auto* outputs = new QGroupBox("Outputs", this);
    outputs->setGeometry(8, 4, 220, 236);
    int row = 0;
    for (const auto& b : link::UsbIoPanel::kOutputs) {
        // Two entries per row: the fifth entry (row 4) goes to column 0 at y = 20 + 2 * 34 = 88.
        const int col = row % 2;
        add(toggle(outputs, {8 + col * 104, 20 + (row / 2) * 34, 100, 28}), b.name);
        ++row;
    }

    auto* inputs = new QGroupBox("Inputs", this);
    inputs->setGeometry(236, 4, 226, 236);
    row = 0;
    for (const auto& l : link::UsbIoPanel::kLamps) {
        const int col = row % 2;
        const int y = 22 + (row / 2) * 34;
        auto* lamp = add(new ShapeWidget(inputs), l.name);
        lamp->setGeometry(8 + col * 110, y, 18, 18);
        auto* caption = new QLabel(QString::fromLatin1(l.caption), inputs);
        caption->setGeometry(30 + col * 110, y, 80, 18);
        ++row;
    }

    auto* power = new QGroupBox("Power", this);
    power->setGeometry(8, 244, 220, 148);
    new QLabel("Required", power);
    track_ = add(new QSlider(Qt::Horizontal, power), "UsbRequiredPowerTrackBar");
    track_->setGeometry(8, 40, 204, 24);
    track_->setRange(0, 100);
    auto* actual = new QLabel("Actual", power);
    actual->setGeometry(8, 76, 100, 16);
    gauge_ = add(new QProgressBar(power), "ActualPowerCGauge");
    gauge_->setGeometry(8, 96, 204, 24);
    // The gauge counts tenths of a percent: a value of 500 shows as 50%.
    gauge_->setRange(0, 1000);
    gauge_->setFormat(QStringLiteral("%p%"));

    auto* pulse = new QGroupBox("Pulse Generator", this);
    pulse->setGeometry(236, 244, 226, 148);
    add(toggle(pulse, {8, 18, 70, 24}), "PulseEnableSpeedButton")->setText("ENABLE");
    const std::tuple<const char*, const char*, int> edits[] = {
        {"PulseGenPeriodEdit", "Period (uS)", 48},
        {"PulseGenWidthEdit", "Width (uS)", 74},
        {"PulseGenNumPulsesEdit", "Count", 100}};
    for (const auto& [name, caption, y] : edits) {
        auto* l = new QLabel(QString::fromLatin1(caption), pulse);
        l->setGeometry(8, y, 70, 22);
        auto* e = add(new QLineEdit(pulse), name);
        e->setGeometry(80, y, 64, 22);
        e->setAlignment(Qt::AlignRight);
    }
    add(toggle(pulse, {150, 48, 68, 24}, false), "UsbPulseUpdateSpeedButton")->setText("UPDATE");
    valid_ = add(new ShapeWidget(pulse), "VaildStatusShape");
    valid_->setGeometry(176, 76, 18, 18);
    add(toggle(pulse, {84, 18, 64, 24}), "PulseStartSpeedButton")->setText("START");
    add(toggle(pulse, {152, 18, 64, 24}), "PulseStopSpeedButton")->setText("STOP");
    add(toggle(pulse, {150, 100, 68, 24}, false), "UsbPulseTriggerSpeedButton")->setText("TRIGGER");
    finishCreation();
}

void UsbIoFormView::renderValues() {
    const auto& s = state();
    // Only a differing value is written, with signals blocked so the slider does not report it
    // back as a user change. The state's selection field carries the value.
    if (const auto* t = s.find("UsbRequiredPowerTrackBar"); t && track_->value() != t->selection) {
        const QSignalBlocker block(track_);
        track_->setValue(t->selection);
    }
    if (const auto* g = s.find("ActualPowerCGauge")) {
        // Values outside 0 to 1000 are pinned to the gauge's ends.
        gauge_->setValue(std::clamp(g->selection, 0, 1000));
    }
    if (const auto* v = s.find("VaildStatusShape")) {
        valid_->setToolTip(QString::fromStdString(v->text));
    }
}

} // namespace flc::ui
