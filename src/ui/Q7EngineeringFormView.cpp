/*
 * Builds the fixed-size engineering window, 848 x 640, and sets a default caption only when the
 * state has none. Parameter rows pair lists, edits and readout panels with a button in the
 * right-hand column. The analogue and raw ADC readouts are laid out from small tables of captions
 * and widget names. The digital I/O lamps are generated from the kInputs and kOutputs tables, each
 * lamp named after its direction, byte and bit, and every named widget is registered with add
 * before finishCreation.
 */
#include "ui/Q7EngineeringFormView.h"

#include "ui/Fonts.h"
#include "ui/Placed.h"
#include "ui/ShapeWidget.h"
#include "ui/ViewBuilders.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <array>

namespace flc::ui {

namespace {
// A line edit whose tooltip says what to type, since these edits carry no caption of their own.
QLineEdit* edit(QWidget* parent, QRect g, const QString& hint) {
    auto* e = placed<QLineEdit>(parent, g);
    e->setToolTip(hint);
    return e;
}

/// Caption of one digital I/O indicator and its hint where it has a longer one.
struct Bit {
    const char* caption;
    // Null where the caption is enough; the lamp and its caption then both show the caption as
    // their tooltip.
    const char* hint;
};

// Inputs: byte 0 to 3, bit 0 to 7.
constexpr std::array<std::array<Bit, 8>, 4> kInputs{{
    {{{"Key SW", nullptr},
      {"Safety RL", nullptr},
      {"Red L Req", nullptr},
      {"Open Loop", nullptr},
      {"PLC port", nullptr},
      {"Modulation", nullptr},
      {"Pulse Power", nullptr},
      {"PLC Clr 1", nullptr}}},
    {{{"PLC Clr 2", nullptr},
      {"Mod Gate", nullptr},
      {"BDO Fault", nullptr},
      {"BDO Open", nullptr},
      {"BDO Short", nullptr},
      {"Snap 1", nullptr},
      {"Snap 2", nullptr},
      {"Pump Enable", nullptr}}},
    {{{"Pump Mod", nullptr},
      {"s/down FB", nullptr},
      {"Output On", nullptr},
      {"Seed On", nullptr},
      {"Gnd Fault", nullptr},
      {"Not Used", nullptr},
      {"Not Used", nullptr},
      {"PLC XPR", nullptr}}},
    {{{"Fan 1", nullptr},
      {"Fan 2", nullptr},
      {"Fan 3", nullptr},
      {"Fan 4", nullptr},
      {"Fan 5", nullptr},
      {"Fan 6", nullptr},
      {"Fan 7", nullptr},
      {"Fan 8", nullptr}}},
}};

// Outputs: byte 0 to 3 (byte 3 is shown as "Status"), bit 0 to 7.
constexpr std::array<std::array<Bit, 8>, 4> kOutputs{{
    {{{"Pump Mod", "Internal Pump Modulation Drive"},
      {"PLC RAL", "PLC Red Laser Status"},
      {"Spare", nullptr},
      {"H2O Valve", "Water Valve"},
      {"PWM Enable", nullptr},
      {"Therm 0", "Thermistor Address Bit 0"},
      {"Therm 1", "Thermistor Address Bit 1"},
      {"Therm 2", "Thermistor Address Bit 2"}}},
    {{{"Not Used", "Pump Modulation Rise Time"},
      {"PLC Stat 0", "PLC Status Bit 0"},
      {"PLC Stat 1", "PLC Status Bit 1"},
      {"PLC Stat 2", "PLC Status Bit 2"},
      {"PLC Stat 3", "PLC Status Bit 3"},
      {"Shutdown", "Shutdown Safety Relay"},
      {"Safety Rset", "Rest (Arm) Safety Relay"},
      {"BDO Test", "BDO Test"}}},
    {{{"PLC Warn", "PLC Warning Output"},
      {"PLC Spare", "PLC Spare Output"},
      {"PLC Alarm", "PLC Alarm Output"},
      {"PLC Emit", "PLC Emit Output"},
      {"Not Used", "PLC Ready Output"},
      {"PLC Enable", "PLC Enable Output"},
      {"Err Clr", "Pump Error Clear Output"},
      {"Req Mux", "Internal/External Power Request Mux"}}},
    {{{"BP Ver2", nullptr},
      {"Pwr Rly", nullptr},
      {"Tap Corr", nullptr},
      {"Temp Corr", nullptr},
      {"Not Used", nullptr},
      {"Not Used", nullptr},
      {"Not Used", nullptr},
      {"Not Used", nullptr}}},
}};

// Each byte takes one column 98 pixels wide and each bit one row 20 pixels high; the I/O group
// boxes are sized from these.
constexpr int kBitColumn = 98;
constexpr int kBitRow = 20;
} // namespace

Q7EngineeringFormView::Q7EngineeringFormView(state::WindowState& state, QWidget* parent)
    : WindowView(state, parent) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(pixelFont(11));
    state.width = 848;
    state.height = 640;
    if (state.caption.empty()) {
        state.caption = "Engineering";
    }

    // Set Parameters: one row per action, buttons in the right-hand column.
    auto* params = add(group(this, "Set Parameters", {8, 4, 444, 286}), "SetParametersGroupBox");
    // Each I2C row reads left to right: the list, the address, for Set also the value, then the
    // button at x 348.
    add(combo(params, {10, 22, 190, 22}), "I2CGetComboBox");
    add(edit(params, {206, 22, 56, 22}, "Address"), "I2CGetAddressEdit");
    add(push(params, "Get I2C", {348, 21, 86, 24}), "I2CGetButton");
    add(combo(params, {10, 50, 190, 22}), "I2CSetComboBox");
    add(edit(params, {206, 50, 56, 22}, "Address"), "I2CSetAddressEdit");
    add(edit(params, {268, 50, 56, 22}, "Value"), "I2CSetValueEdit");
    add(push(params, "Set I2C", {348, 49, 86, 24}), "I2CSetButton");

    add(combo(params, {10, 86, 190, 22}), "GetSettingComboBox");
    // The value panel and the note label share one rectangle, and the note, created later, lies on
    // top of the panel.
    add(panel(params, "", {206, 86, 118, 22}), "GetSettingValuePanel");
    auto* getNote = add(label(params, "", {206, 86, 118, 22}), "GetSettingLabel");
    getNote->setAlignment(Qt::AlignCenter);
    add(push(params, "Get Setting", {348, 85, 86, 24}), "getSettingButton");
    add(combo(params, {10, 114, 190, 22}), "SetSettingComboBox");
    // The value edit, the alarm list and the note share one place and are shown alternately.
    // The note goes first, underneath: empty, it would still take every click meant for the edit.
    auto* setNote = add(label(params, "", {206, 114, 118, 22}), "EngSetSettingLabel");
    setNote->setAlignment(Qt::AlignCenter);
    add(edit(params, {206, 114, 118, 22}, "Value"), "SetSettingEdit");
    // The alarm list is wider than the edit it alternates with and ends at x 342, 6 pixels short
    // of the button.
    add(combo(params, {206, 114, 136, 22}), "SetAlarmComboBox");
    add(push(params, "Set Setting", {348, 113, 86, 24}), "SetSettingButton");

    add(edit(params, {10, 150, 332, 22}, "Model (6 chars)"), "SetModelEdit");
    add(push(params, "Set Model", {348, 149, 86, 24}), "SetModelButton");
    add(push(params, "Copy Model", {348, 177, 86, 24}), "CopyVerStringButton");
    add(push(params, "Clear Log", {10, 213, 100, 24}), "ClearLogButton");
    add(push(params, "Settings", {116, 213, 100, 24}), "SettingsButton");
    add(push(params, "Set MAC Address", {222, 213, 120, 24}), "SetMacAddressButton");
    add(panel(params, "", {10, 250, 424, 24}), "I2CandSetStatusPanel");

    auto* minMax = add(group(this, "Min/Max", {8, 294, 444, 90}), "MinMaxGroupBox");
    label(minMax, "Max", {70, 18, 120, 16})->setAlignment(Qt::AlignCenter);
    label(minMax, "Min", {196, 18, 120, 16})->setAlignment(Qt::AlignCenter);
    label(minMax, "Pulse:", {10, 36, 56, 22});
    add(panel(minMax, "", {70, 36, 120, 22}), "PulseMaxLabel");
    add(panel(minMax, "", {196, 36, 120, 22}), "PulseMinLabel");
    label(minMax, "Power:", {10, 62, 56, 22});
    add(panel(minMax, "", {70, 62, 120, 22}), "PowerMaxLabel");
    add(panel(minMax, "", {196, 62, 120, 22}), "PowerMinLabel");
    add(push(minMax, "Clear", {348, 48, 86, 24}), "PowerMinMaxClearButton");

    struct Reading {
        const char* label;
        const char* labelName;
        const char* valueName;
    };
    auto* analogue =
        add(group(this, "Analogue Levels", {460, 4, 380, 196}), "AnalogueLevelsGroupBox");
    // Each reading is a caption and an empty readout panel, registered under the two names in its
    // entry.
    const Reading levels[] = {
        {"External Setpoint:", "ExtSetpointLabel", "ExtSetpointValue"},
        {"Internal Setpoint:", "IntSetpointLabel", "IntSetpointValue"},
        {"Pump Setpoint:", "PumpSetpointLabel", "PumpSetpointValue"},
        {"PSU Voltage:", "PSUVoltageLabel", "PSUVoltageValue"},
        {"BDO Voltage:", "BDOVoltageLabel", "BDOVoltageValue"},
        {"Fan Speed:", "FanSpeedLabel", "FanSpeedValue"},
        {"Fan PWM%:", "FanPWMLabel", "FanPWMValue"},
    };
    // Rows step down 24 pixels from y 22. The seventh reading sits at 22 + 6 * 24 = 166 and ends
    // at 186, inside the 196 pixel group.
    int top = 22;
    for (const auto& r : levels) {
        add(label(analogue, r.label, {10, top, 150, 20}), r.labelName);
        add(panel(analogue, "", {166, top, 120, 20}), r.valueName);
        top += 24;
    }

    auto* adc = add(group(this, "Raw ADC Levels", {460, 204, 380, 180}), "RawADCLevelsGroupBox");
    const Reading counts[] = {
        {"Output Photodiode:", "OutputPhotodiodeLabel", "OutputPhotodiodeValue"},
        {"Seed Photodiode:", "SeedPhotodiodeLabel", "SeedPhotodiodeValue"},
        {"Ext Power Request:", "ExtReqPowerLabel", "ExtReqPowerValue"},
        {"Pump Setpoint:", "PumpSetpointADCLabel", "PumpSetpointADCValue"},
    };
    // The same step restarts for the four ADC counts at 22, 46, 70 and 94, leaving room for the
    // Get button at 124.
    top = 22;
    for (const auto& r : counts) {
        add(label(adc, r.label, {10, top, 150, 20}), r.labelName);
        add(panel(adc, "", {166, top, 120, 20}), r.valueName);
        top += 24;
    }
    add(push(adc, "Get", {166, 124, 120, 26}), "GetADCLevelsButton");

    auto* io = add(group(this, "Digital IO", {8, 388, 832, 212}), "DigitalIOGroupBox");
    // Lays out one byte as a column of eight lamps with captions at x left. Names join direction,
    // byte and bit, so input byte 2, bit 4 becomes GetIOInByte2Bit4Shape. Row y = 20 + bit * 20,
    // so bit 7's 15 pixel lamp spans 161 to 176, inside the 186 pixel box. The caption starts 19
    // pixels right of the lamp and shares its tooltip.
    const auto bits = [this](QWidget* box, const std::array<Bit, 8>& captions,
                             const char* direction, int byte, int left) {
        for (int bit = 0; bit < 8; ++bit) {
            const Bit& b = captions[static_cast<std::size_t>(bit)];
            const int y = 20 + bit * kBitRow;
            const QString hint = QString::fromLatin1(b.hint != nullptr ? b.hint : b.caption);
            const QByteArray name = QByteArray("GetIO") + direction + "Byte" +
                                    QByteArray::number(byte) + "Bit" + QByteArray::number(bit) +
                                    "Shape";
            auto* lamp =
                add(placed<ShapeWidget>(box, QRect(left, y + 1, 15, 15)), name.constData());
            lamp->setToolTip(hint);
            label(box, QString::fromLatin1(b.caption), {left + 19, y, kBitColumn - 22, 18})
                ->setToolTip(hint);
        }
    };
    // The Inputs box holds all four input bytes. It is 8 + 4 * 98 = 400 pixels wide and ends at x
    // 408, just before Outputs starts at 412.
    auto* inputs = add(group(io, "Inputs", {8, 18, 8 + 4 * kBitColumn, 186}), "IOInputsGroupBox");
    for (int byte = 0; byte < 4; ++byte) {
        bits(inputs, kInputs[static_cast<std::size_t>(byte)], "In", byte, 8 + byte * kBitColumn);
    }
    auto* outputs =
        add(group(io, "Outputs", {412, 18, 8 + 3 * kBitColumn, 186}), "IOOutputsGroupBox");
    // Only output bytes 0 to 2 go in the Outputs box, which is 302 pixels wide and ends at 714.
    for (int byte = 0; byte < 3; ++byte) {
        bits(outputs, kOutputs[static_cast<std::size_t>(byte)], "Out", byte, 8 + byte * kBitColumn);
    }
    auto* status = add(group(io, "Status", {718, 18, 8 + kBitColumn, 186}), "IOStatusGroupBox");
    // Output byte 3 gets its own Status box at 718 but keeps the Out byte 3 names, such as
    // GetIOOutByte3Bit0Shape. The box ends at 824, inside the 832 pixel Digital IO group.
    bits(status, kOutputs[3], "Out", 3, 8);

    // Close sits below the Digital IO group, which ends at y 600, and lines up with the group's
    // right edge at 840.
    add(push(this, "Close", {760, 606, 80, 26}), "EngineeringFormCloseButton");
    finishCreation();
}

} // namespace flc::ui
