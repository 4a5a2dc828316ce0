/*
 * Builds the 594 by 564 system information window. It holds hardware and temperature read-outs,
 * software versions, digital input and output indicators, on times, humidity, a hidden firmware
 * memo and the diagnostic bundle controls. Two local lambdas lay out caption-plus-value rows from
 * lists of Row, and widgets get their names through add. The window and the NXP version panel also
 * track the mouse, and their moves call the onNxpVersionHovered and onBackgroundHovered callbacks
 * when these are set.
 */
#include "ui/Q7SystemInfoFormView.h"

#include "ui/Fonts.h"
#include "ui/Placed.h"
#include "ui/ShapeWidget.h"

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>

namespace flc::ui {

namespace {

// Holds the caption text, then the name for the caption label and the name for the value widget.
struct Row {
    const char* caption;
    const char* label;
    const char* value;
};

QLabel* panel(QWidget* parent, QRect g) {
    auto* p = placed<QLabel>(parent, g, "???");
    p->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    p->setAlignment(Qt::AlignCenter);
    return p;
}

} // namespace

Q7SystemInfoFormView::Q7SystemInfoFormView(state::WindowState& state, QWidget* parent)
    : WindowView(state, parent) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(pixelFont(11));
    // Needed so mouseMoveEvent below is called on plain moves, not only while a button is held.
    setMouseTracking(true);
    if (state.caption.empty()) {
        state.caption = "System Info";
    }

    // Rows begin at y 20 and step 25, each with a 21-px panel, so the five hardware rows end at
    // 141, inside the 150-px group.
    const auto rows = [this](QWidget* group, std::initializer_list<Row> list) {
        int top = 20;
        for (const Row& r : list) {
            add(placed<QLabel>(group, QRect(8, top + 3, 140, 17), r.caption), r.label);
            add(panel(group, QRect(150, top, 110, 21)), r.value);
            top += 25;
        }
    };
    auto* hardware = add(placed<QGroupBox>(this, QRect(8, 8, 270, 150), "Hardware Status"),
                         "HardwareStatusGroupBox");
    rows(hardware, {{"Product Number", "ProductNumberLabel", "ProductNumberPanel"},
                    {"Serial Number", "SerialNumberLabel", "SerialNumberPanel"},
                    {"Cooling", "CoolingLabel", "CoolingPanel"},
                    {"Variant", "VariantLabel", "VariantPanel"},
                    {"Rated Power (W)", "RatedPowerLabel", "RatedPowerPanel"}});

    auto* temperatures =
        add(placed<QGroupBox>(this, QRect(8, 164, 270, 200), "Temperature Sensors"),
            "TemperatureSensorsGroupBox");
    // The seven rows end at 20 + 6 × 25 + 21 = 191, inside the 200-px group.
    rows(temperatures,
         {{"Power Supply", "PSUTemperatureLabel", "PSUTemperaturePanel"},
          {"Electronics Module", "ESMTemperatureLabel", "ESMTemperaturePanel"},
          {"Ambient", "AmbientTemperatureLabel", "AmbientTemperaturePanel"},
          {"Optical Module", "OSMTemperatureLabel", "OSMTemperaturePanel"},
          {"Back Reflection Sensor", "OSMOptTemperatureLabel", "OSMOptTemperaturePanel"},
          {"BDO", "BDOTemperatureLabel", "BDOTemperaturePanel"},
          {"Inlet Water", "WaterTemperatureLabel", "WaterTemperaturePanel"}});

    auto* software =
        add(placed<QGroupBox>(this, QRect(8, 370, 270, 50), "Software Version Information"),
            "SoftwareInfoGroupBox");
    // The NXP and AD captions are not named through add.
    placed<QLabel>(software, QRect(8, 23, 30, 17), "NXP");
    // The panel is kept in nxpVersion_ so eventFilter can recognise it.
    nxpVersion_ = add(panel(software, QRect(40, 20, 80, 21)), "NXPVersionPanel");
    // Tracking makes plain moves over the panel produce MouseMove events, which the installed
    // filter passes to this view's eventFilter.
    nxpVersion_->setMouseTracking(true);
    nxpVersion_->installEventFilter(this);
    placed<QLabel>(software, QRect(138, 23, 30, 17), "AD");
    add(panel(software, QRect(170, 20, 80, 21)), "ADVersionPanel");

    auto* io = add(placed<QGroupBox>(this, QRect(286, 8, 300, 316), "Digital I/O Status"),
                   "DigitalIOGroupBox");
    add(placed<QLabel>(io, QRect(8, 18, 284, 17), ""), "DigitalIOPortStatusLabel");
    // Indicator rows step 22 from y 20, each with a 16-px ShapeWidget; the ten output rows end at
    // 218 + 16 = 234, inside the 268-px group.
    const auto indicators = [this](QWidget* group, std::initializer_list<Row> list) {
        int top = 20;
        for (const Row& r : list) {
            add(placed<QLabel>(group, QRect(8, top, 90, 17), r.caption), r.label);
            add(placed<ShapeWidget>(group, QRect(100, top, 16, 16)), r.value);
            top += 22;
        }
    };
    // Inputs and outputs start at y 40 in the I/O group, below the port status label at 18.
    auto* inputs = add(placed<QGroupBox>(io, QRect(8, 40, 138, 268), "Inputs"), "IOInputsGroupBox");
    indicators(inputs, {{"Modulation:", "ModulationLabel", "ModulationStatus"},
                        {"Mod Gate:", "ModGateLabel", "ModGateStatus"},
                        {"Use Interface:", "UseInterfaceLabel", "UseInterfaceStatus"},
                        {"Open Loop:", "OpenLoopLabel", "OpenLoopStatus"},
                        {"CW/Slow Mod:", "PulsePowerLabel", "PulsePowerStatus"},
                        {"XPR:", "XPRLabel", "XPRStatus"},
                        {"Alarm Reset 1:", "AlarmReset1Label", "AlarmReset1Status"},
                        {"Alarm Reset 2:", "AlarmReset2Label", "AlarmReset2Status"},
                        {"Pilot Laser:", "TargetLaserLabel", "TargetLaserStatus"}});
    auto* outputs =
        add(placed<QGroupBox>(io, QRect(154, 40, 138, 268), "Outputs"), "IOOutputsGroupBox");
    indicators(outputs, {{"Status 1:", "Status1Label", "Status1Status"},
                         {"Status 2:", "Status2Label", "Status2Status"},
                         {"Status 3:", "Status3Label", "Status3Status"},
                         {"Status 4:", "Status4Label", "Status4Status"},
                         {"Warning:", "WarningLabel", "WarningStatus"},
                         {"Spare:", "SpareLabel", "SpareStatus"},
                         {"Alarm:", "AlarmLabel", "AlarmStatus"},
                         {"Emission:", "EmissionLabel", "EmissionStatus"},
                         {"Enabled:", "EnabledLabel", "EnabledStatus"},
                         {"Pilot Laser:", "TargetLaserOnLabel", "TargetLaserOnStatus"}});

    auto* times =
        add(placed<QGroupBox>(this, QRect(286, 330, 300, 70), "On Times"), "OnTimesGroupBox");
    add(placed<QLabel>(times, QRect(8, 23, 120, 17), "Unit Powered On"), "GetTimesTotalTitle");
    add(panel(times, QRect(150, 20, 110, 21)), "GetTimesTotalPanel");
    add(placed<QLabel>(times, QRect(8, 46, 120, 17), "Unit Emitting"), "GetTimesEmitTitle");
    add(panel(times, QRect(150, 43, 110, 21)), "GetTimesEmitPanel");

    auto* humidity = add(placed<QGroupBox>(this, QRect(286, 406, 300, 90), "Relative Humidity"),
                         "HumidityGroupBox");
    add(placed<QLabel>(humidity, QRect(130, 18, 60, 17), "RH"), "RHLabel");
    add(placed<QLabel>(humidity, QRect(200, 18, 80, 17), "Dew Point"), "DewPointLabel");
    add(placed<QLabel>(humidity, QRect(8, 40, 120, 17), "Electronics Module"),
        "ElectronicsModuleLabel");
    // The value panels line up under the RH and Dew Point headings at x 130 and 200.
    add(panel(humidity, QRect(130, 37, 60, 21)), "EsmRhLabel");
    add(panel(humidity, QRect(200, 37, 80, 21)), "EsmDewpointLabel");
    add(placed<QLabel>(humidity, QRect(8, 64, 120, 17), "Optical Module"), "OpticalModuleLabel");
    add(panel(humidity, QRect(130, 61, 60, 21)), "OsmRhLabel");
    add(panel(humidity, QRect(200, 61, 80, 21)), "OsmDewpointLabel");

    // The memo is read-only and starts hidden, placed in the area below the software group.
    auto* memo = add(placed<QPlainTextEdit>(this, QRect(8, 426, 270, 70)), "FirmwareVersionMemo");
    memo->setReadOnly(true);
    memo->hide();
    // Trends and Close end at x 586, the right edge of the right-hand column.
    add(placed<QPushButton>(this, QRect(418, 504, 80, 25), "Trends"), "TrendsButton");
    add(placed<QPushButton>(this, QRect(506, 504, 80, 25), "Close"), "SystemInfoCloseButton");
    add(placed<QPushButton>(this, QRect(8, 504, 130, 25), "Diagnostic Bundle..."),
        "DiagnosticBundleButton");
    // A line of its own under the buttons: it names the bundle's file with its whole path.
    auto* outcome = panel(this, QRect(8, 535, 578, 21));
    outcome->clear(); // not a reading: nothing to say before the first bundle
    // Left alignment replaces the helper's centring so a long path reads from its start, and add
    // is called only after the panel is set up.
    outcome->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    add(outcome, "DiagnosticBundlePanel");
    state.width = 594;
    state.height = 564;
    finishCreation();
}

// Runs for events of every object this view filters, including nxpVersion_. On each mouse move
// over that panel it calls onNxpVersionHovered if set. It then returns the base class result, so
// the event is neither consumed nor changed here.
bool Q7SystemInfoFormView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == nxpVersion_ && event->type() == QEvent::MouseMove && onNxpVersionHovered) {
        onNxpVersionHovered();
    }
    return WindowView::eventFilter(watched, event);
}

// Called for moves the window itself receives. It calls onBackgroundHovered if set, then hands the
// event to the base class.
void Q7SystemInfoFormView::mouseMoveEvent(QMouseEvent* event) {
    if (onBackgroundHovered) {
        onBackgroundHovered();
    }
    WindowView::mouseMoveEvent(event);
}

} // namespace flc::ui
