/*
 * Builds the fixed-size 840 by 540 operator window entirely in the constructor: language buttons,
 * the configuration, state, pilot, power and alarm groups, a hidden emission sign and a row of
 * window buttons. Most controls are passed to add together with a string name. Later, button and
 * edit look controls up again by object name through findChild. The file-local helpers panel,
 * push, label and group only create and place widgets, and naming is left to the caller.
 * finishCreation is called last, after every widget exists and the size has been written into
 * state.
 */
#include "ui/Q7MainFormView.h"

#include "ui/Fonts.h"
#include "ui/Pictures.h"
#include "ui/Placed.h"
#include "ui/ShapeWidget.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace flc::ui {

namespace {
// Makes a sunken, centred read-out whose font size is px. With white true it fills its background
// with white; autoFillBackground is needed, or the palette's Window colour would not be painted.
// Callers may replace the font afterwards, as several do with the two-argument pixelFont.
QLabel* panel(QWidget* parent, const QString& text, QRect g, int px, bool white = false) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(g);
    l->setAlignment(Qt::AlignCenter);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setFont(pixelFont(px));
    if (white) {
        l->setAutoFillBackground(true);
        QPalette pal = l->palette();
        pal.setColor(QPalette::Window, Qt::white);
        l->setPalette(pal);
    }
    return l;
}

// push, label and group wrap placed with the argument order used throughout this constructor:
// parent, then text, then geometry.
QPushButton* push(QWidget* parent, const QString& text, QRect g) {
    return placed<QPushButton>(parent, g, text);
}

QLabel* label(QWidget* parent, const QString& text, QRect g) {
    return placed<QLabel>(parent, g, text);
}

QGroupBox* group(QWidget* parent, const QString& title, QRect g) {
    return placed<QGroupBox>(parent, g, title);
}
} // namespace

Q7MainFormView::Q7MainFormView(state::WindowState& state, QWidget* parent)
    : WindowView(state, parent) {
    // Only the listed hints are given, and no minimise or maximise hint is among them.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(pixelFont(11));
    // The size is stored in the shared state rather than applied here, and it is written before
    // finishCreation runs.
    state.width = 840;
    state.height = 540;

    // The two flag buttons, 35 and 36 px wide, sit side by side from x 760 to 832, which is the
    // right edge of the Power and Alarms groups.
    auto* uk = add(new QPushButton(this), "LangButton1");
    uk->setGeometry(760, 1, 35, 24); // above the Power group, which starts at 26
    // Each flag pixmap is drawn at the same size as the icon size set just after it, 24 by 12 and
    // 24 by 16.
    uk->setIcon(QIcon(unitedKingdomFlag({24, 12})));
    uk->setIconSize({24, 12});
    auto* cn = add(new QPushButton(this), "LangButton2");
    cn->setGeometry(796, 1, 36, 24);
    cn->setIcon(QIcon(chinaFlag({24, 16})));
    cn->setIconSize({24, 16});

    auto* config =
        add(group(this, "Laser Configuration", {18, 26, 353, 154}), "LaserConfigurationGroupBox");
    // Each Row gives the title label's name and text, the read-out panel's name, the Change
    // button's name or null, and the top y within the group.
    struct Row {
        const char* title;
        const char* titleText;
        const char* value;
        const char* button;
        int top;
    };
    const Row rows[] = {
        {"SetpointSourceTitle", "Power Level Source:", "SourcePanel", "ToggleSetpointSourceButton",
         24},
        {"FeedbackModeTitle", "Feedback Mode:", "LoopTypePanel", "ToggleFeedbackModeButton", 60},
        {"ControlModeTitle", "Control Mode:", "PulseMeasurePanel", "ToggleControlModeButton", 96},
        {"ControlSourceTitle", "Control Source:", "ControlSourceLabel", nullptr, 128},
    };
    // In each row the title sits 4 px lower than the 25-px panel and button so its 18-px text
    // lines up with them. For the first row, top 24 puts the title at y 28 and the panel and
    // button at y 24. A null button, as in the Control Source row, leaves that row without a
    // Change button.
    for (const auto& r : rows) {
        add(label(config, r.titleText, {22, r.top + 4, 118, 18}), r.title);
        auto* value = add(panel(config, "???", {141, r.top, 130, 25}, 11), r.value);
        value->setFont(pixelFont(11, true));
        if (r.button != nullptr) {
            add(push(config, "Change", {273, r.top, 70, 25}), r.button);
        }
    }

    auto* stateGroup = add(group(this, "Laser State", {18, 186, 353, 89}), "LaserStateGroupBox");
    // The banner is 326 by 57 at x 22 in its group, so in window coordinates it spans x 40 to 366
    // and y 209 to 266. The emission sign further down is placed over its right end.
    auto* banner = add(panel(stateGroup, "???", {22, 23, 326, 57}, 32), "GetStatusPanel");
    banner->setFont(pixelFont(32, true));

    auto* pilot = add(group(this, "Pilot Laser", {18, 281, 353, 82}), "TargetingLaserGroupBox");
    add(push(pilot, "Enable", {104, 32, 134, 25}), "TargetLaserToggleButton");
    // Only the lamp's geometry is set here, beside the Enable button.
    auto* lamp = add(new ShapeWidget(pilot), "TargetLaserShape");
    lamp->setGeometry(279, 35, 17, 20);

    auto* power = add(group(this, "Power", {374, 26, 458, 337}), "PowerGroupBox");
    auto* adjust = add(group(power, "Set", {5, 19, 330, 120}), "AdjustGroupBox");
    auto* percentEdit = add(new QLineEdit(adjust), "SetPowerEdit");
    // Wider than the classic 54 px: the fallback fonts are wider than Tahoma.
    percentEdit->setGeometry(12, 25, 70, 31);
    percentEdit->setFont(pixelFont(19));
    // The % and W unit labels are not passed to add and keep their fixed text.
    label(adjust, "%", {86, 29, 20, 24})->setFont(pixelFont(19));
    auto* wattsEdit = add(new QLineEdit(adjust), "SetPowerWattsEdit");
    wattsEdit->setGeometry(12, 62, 70, 31);
    wattsEdit->setFont(pixelFont(19));
    label(adjust, "W", {86, 66, 20, 24})->setFont(pixelFont(19));
    auto* set = add(push(adjust, "Set", {120, 27, 88, 28}), "SetPowerButton");
    set->setFont(pixelFont(11, true));
    add(push(adjust, "Zero", {120, 66, 88, 28}), "ZeroPowerButton");
    auto* maxTitle = add(label(adjust, "Max", {222, 27, 100, 18}), "MaxPowerTitle");
    maxTitle->setAlignment(Qt::AlignCenter);
    auto* maxLabel = add(label(adjust, "???W", {222, 50, 100, 30}), "MaxPowerLabel");
    maxLabel->setAlignment(Qt::AlignCenter);
    maxLabel->setFont(pixelFont(19));

    auto* readback = add(group(power, "Readback", {341, 18, 104, 121}), "ReadbackGroupBox");
    // Both readback panels use a white background and the 19 px size, matching the percent and
    // watt edits beside them.
    add(panel(readback, "???.?", {8, 26, 88, 36}, 19, true), "SetPowerPanel");
    add(panel(readback, "???.?", {8, 72, 88, 36}, 19, true), "SetPowerWattsPanel");

    auto* presets = add(group(power, "Presets", {3, 141, 444, 88}), "PresetsGroupBox");
    // Four preset columns, 72 px apart, hold 66-px controls, which leaves 6 px between columns.
    // Each column stacks Store at y 15, the stored value at 41 and Set at 62.
    const int presetLefts[] = {90, 162, 234, 306};
    for (int i = 0; i < 4; ++i) {
        // Names are numbered from 1, so i = 0 yields PowerStoreButton1, StoredPowerPanel1 and
        // PowerRecallButton1.
        const QByteArray n = QByteArray::number(i + 1);
        add(push(presets, "Store", {presetLefts[i], 15, 66, 24}),
            ("PowerStoreButton" + n).constData());
        auto* stored = add(panel(presets, "", {presetLefts[i], 41, 66, 20}, 11, true),
                           ("StoredPowerPanel" + n).constData());
        stored->setFont(pixelFont(11, true));
        add(push(presets, "Set", {presetLefts[i], 62, 66, 22}),
            ("PowerRecallButton" + n).constData());
    }

    auto* monitor = add(group(power, "Monitor", {3, 229, 446, 105}), "MonitorGroupBox");
    auto* measuredTitle =
        add(label(monitor, "Average Output Power", {8, 30, 206, 48}), "MeasuredPulsePowerTitle");
    measuredTitle->setFont(pixelFont(19));
    measuredTitle->setWordWrap(true);
    measuredTitle->setAlignment(Qt::AlignCenter);
    // The large watt read-out starts at y 0 of its group and is 105 px high, the same height as
    // the group.
    add(panel(monitor, "XXX.XW", {220, 0, 223, 105}, 59), "WattsPanel");

    auto* alarms = add(group(this, "Alarms and Warnings", {18, 374, 814, 105}), "AlarmsGroupBox");
    auto* alarmsTitle = add(label(alarms, "Alarms:", {15, 26, 84, 18}), "AlarmsTitle");
    alarmsTitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The alarm and warning panels start as -- and span x 111 to 579. The two buttons at x 598 and
    // 687 sit at y 44, between the two rows.
    add(panel(alarms, "--", {111, 22, 468, 25}, 13), "AlarmsPanel");
    auto* warningsTitle = add(label(alarms, "Warnings:", {15, 68, 84, 18}), "WarningsTitle");
    warningsTitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    add(panel(alarms, "--", {111, 64, 468, 25}, 13), "WarningsPanel");
    add(push(alarms, "Clear Alarms", {598, 44, 85, 25}), "ClearAlarmsButton");
    add(push(alarms, "Help", {687, 44, 85, 25}), "HelpButton");

    // Drawn over the right part of the state banner while the laser emits.
    auto* emitting = new QLabel(this);
    // Hidden until other code shows it. As a child of this window created after the state group,
    // it is stacked above that group and covers the banner when shown.
    emitting->hide();
    add(emitting, "EmittingImage");
    // x 291 to 362 and y 199 to 268 in window coordinates overlap the banner's right end, which
    // runs from x 291 to 366.
    emitting->setGeometry(291, 199, 71, 69);
    auto* sign = new QLabel(emitting);
    // The inner picture is named directly with setObjectName instead of through add.
    sign->setObjectName("Image1");
    sign->setGeometry(5, 7, 61, 54);
    sign->setPixmap(laserWarningSign({61, 54}));

    struct Bottom {
        const char* name;
        const char* text;
        int left;
        int width;
    };
    // The buttons run left to right with 6 px gaps: 115 + 121 = 236, so the next starts at 242,
    // and so on until Comms ends at 746.
    const Bottom bottoms[] = {{"PerformanceOptionsButton", "Performance Options", 115, 121},
                              {"AccessLevelButton", "Access Level", 242, 75},
                              {"ViewLogsButton", "View Logs", 323, 99},
                              {"SystemInfoButton", "System Info", 428, 75},
                              {"SupervisorButton", "Supervisor", 509, 75},
                              {"EngineeringButton", "Engineering", 590, 75},
                              {"CommsButton", "Comms", 671, 75}};
    for (const auto& b : bottoms) {
        add(push(this, b.text, {b.left, 498, b.width, 25}), b.name);
    }
    // Called last, once every child widget exists and the size is in state.
    finishCreation();
}

// findChild searches all descendants, so names inside groups are found too. It returns the first
// QPushButton with that object name, or null when none matches, and reads the name as Latin-1.
QPushButton* Q7MainFormView::button(const char* name) const {
    return findChild<QPushButton*>(QString::fromLatin1(name));
}

// Does the same lookup for line edits such as SetPowerEdit and SetPowerWattsEdit.
QLineEdit* Q7MainFormView::edit(const char* name) const {
    return findChild<QLineEdit*>(QString::fromLatin1(name));
}

} // namespace flc::ui
