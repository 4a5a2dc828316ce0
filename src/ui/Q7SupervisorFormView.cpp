/*
 * Builds the 720 by 456 supervisor window from the ViewBuilders helpers. Alarm, calibrate and
 * maintenance groups sit on the left, and Get Setting and Set Setting groups on the right. Each
 * right-hand group places several value controls at the same spot, kValueTop. These include a grid
 * of check boxes built by the ralPanel lambda, read-only in Get and editable in Set. All widgets
 * are named through add, with grid names assembled from fixed prefixes and the state and column
 * tables, and finishCreation is called last.
 */
#include "ui/Q7SupervisorFormView.h"

#include "ui/Fonts.h"
#include "ui/Placed.h"
#include "ui/ViewBuilders.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace flc::ui {

namespace {
// The pilot-laser grid: one row per laser state, one column per behaviour.
constexpr const char* kStates[] = {"Emit", "Idle", "Delay", "Other"};
// kStates matches kStateCaptions by index, and kColumns matches kColumnCaptions; the loops below
// assume 4 states and 3 columns.
constexpr const char* kStateCaptions[] = {"EMIT", "IDLE", "DELAY", "OTHER"};
constexpr const char* kColumns[] = {"AllowOn", "AutoOn", "AutoOff"};
constexpr const char* kColumnCaptions[] = {"Allow On", "Auto On", "Auto Off"};
// This y is shared by every value control in both setting groups, so they lie on top of one
// another. Nothing in this constructor hides any of them.
constexpr int kValueTop = 82;
} // namespace

Q7SupervisorFormView::Q7SupervisorFormView(state::WindowState& state, QWidget* parent)
    : WindowView(state, parent) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(pixelFont(11));
    state.width = 720;
    state.height = 456;
    if (state.caption.empty()) {
        state.caption = "Supervisor Controls";
    }

    auto* fibre =
        add(group(this, "Clear Output Alarm", {8, 4, 300, 58}), "ClearFibreAlarmGroupBox");
    add(push(fibre, "Clear", {10, 22, 80, 25}), "ClearFibreAlarmButton");
    add(panel(fibre, "---", {98, 22, 192, 25}), "ClearFibreAlarmPanel");

    auto* calibrate = add(group(this, "Calibrate", {8, 66, 300, 58}), "CalibrateGroupBox");
    add(push(calibrate, "Calibrate", {10, 22, 80, 25}), "CalibrateButton");
    add(panel(calibrate, "", {98, 22, 192, 25}), "CalibratePanel");

    auto* maintenance = add(group(this, "Maintenance", {8, 128, 300, 116}), "MaintenanceGroupBox");
    add(combo(maintenance, {10, 22, 190, 22}), "MaintenanceComboBox");
    add(push(maintenance, "Go", {210, 21, 80, 24}), "MaintenanceButton");
    add(combo(maintenance, {10, 52, 190, 22}), "MaintenanceParameterComboBox");
    add(panel(maintenance, "", {10, 82, 280, 24}), "MaintenanceStatusPanel");

    add(push(this, "Setup Logging", {8, 254, 146, 28}), "DisplayLoggingButton");
    add(push(this, "Operator Level", {162, 254, 146, 28}), "BacktoOperatorSpeedButton");

    // One grid of check boxes for reading the pilot-laser set-up and one for writing it.
    const auto ralPanel = [this](QWidget* owner, const char* prefix, bool editable) {
        // The 300 by 112 frame holds the title row at y 4 and four rows from y 24 in steps of 21,
        // the last ending at 105.
        auto* frame = placed<QFrame>(owner, QRect(10, kValueTop, 300, 112));
        frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        add(frame, (QByteArray(prefix) + "Panel").constData());
        add(placed<QLabel>(frame, QRect(6, 4, 60, 16), "STATE"),
            (QByteArray(prefix) + "StateLabel").constData());
        for (int c = 0; c < 3; ++c) {
            // Titles start at x 70 and are 74 wide, so their centres (107, 183 and 259) fall near
            // those of the 18-px check boxes at 100, 176 and 252.
            auto* title = placed<QLabel>(frame, QRect(70 + c * 76, 4, 74, 16), kColumnCaptions[c]);
            title->setAlignment(Qt::AlignCenter);
            add(title, (QByteArray(prefix) + kColumns[c] + "Label").constData());
        }
        for (int r = 0; r < 4; ++r) {
            const int y = 24 + r * 21;
            add(placed<QLabel>(frame, QRect(6, y, 60, 18), kStateCaptions[r]),
                (QByteArray(prefix) + kStates[r] + "Label").constData());
            for (int c = 0; c < 3; ++c) {
                auto* box = placed<QCheckBox>(frame, QRect(100 + c * 76, y, 18, 18));
                if (!editable) {
                    // What the laser reported; read-only.
                    box->setAttribute(Qt::WA_TransparentForMouseEvents);
                    // Clicks pass through the box and it takes no keyboard focus, so the user
                    // cannot toggle it, while setChecked still works from code.
                    box->setFocusPolicy(Qt::NoFocus);
                }
                // Names join prefix, state and column, e.g. GetRalEmitAllowOnCheckBox for row 0,
                // column 0.
                add(box, (QByteArray(prefix) + kStates[r] + kColumns[c] + "CheckBox").constData());
            }
        }
    };

    auto* get = add(group(this, "Get Setting", {316, 4, 396, 204}), "GetSettingGroupBox");
    add(combo(get, {10, 22, 290, 22}), "SuperGetSettingComboBox");
    add(push(get, "Go", {308, 21, 78, 24}), "SupervisorGetSettingButton");
    add(panel(get, "", {10, 52, 376, 22}), "SuperGetSettingStatusPanel");
    // Panel 1 holds the last octet: the row reads 4, 3, 2, 1 from left to right.
    for (int n = 4; n >= 1; --n) {
        // n = 4 gives x 10, then 66, 122 and 178, each panel 50 wide with 6-px gaps.
        add(panel(get, "", {10 + (4 - n) * 56, kValueTop, 50, 24}),
            ("SuperGetSettingValuePanel" + QByteArray::number(n)).constData());
    }
    // The large panel covers the same strip as the four small ones.
    add(panel(get, "---", {10, kValueTop, 260, 24}), "SuperGetSettingValuePanelLarge");
    ralPanel(get, "GetRal", false);

    auto* set = add(group(this, "Set Setting", {316, 212, 396, 204}), "SetSettingGroupBox");
    add(combo(set, {10, 22, 290, 22}), "SuperSetSettingComboBox");
    add(push(set, "Go", {308, 21, 78, 24}), "SupervisorSetSettingButton");
    add(panel(set, "", {10, 52, 376, 22}), "SuperSetSettingStatusPanel");
    for (int n = 4; n >= 1; --n) {
        // These use the same positions as the Get value panels, so edit n lines up with panel n.
        add(placed<QLineEdit>(set, QRect(10 + (4 - n) * 56, kValueTop, 50, 24)),
            ("SuperSetSettingEdit" + QByteArray::number(n)).constData());
    }
    add(placed<QLineEdit>(set, QRect(10, kValueTop, 120, 24)), "SuperSetSettingEditLarge");
    add(combo(set, {10, kValueTop, 160, 24}), "SupervisorSetSettingParameterComboBox");
    add(push(set, "Flash Binary File", {10, kValueTop, 140, 28}), "FlashEthernetButton");
    ralPanel(set, "SetRal", true);

    // Its right edge, 712, matches that of the two right-hand groups.
    add(push(this, "Close", {632, 424, 80, 26}), "SupervisorFormCloseButton");
    finishCreation();
}

} // namespace flc::ui
