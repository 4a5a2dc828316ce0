/*
 * Builds the performance options window: a PSE bias group and an XPR mode group, each led by a
 * status ShapeWidget, plus a status panel and a Close button, all named through add. The 296 by
 * 216 size goes into state just before finishCreation.
 */
#include "ui/Q7PerformanceFormView.h"

#include "ui/Fonts.h"
#include "ui/Placed.h"
#include "ui/ShapeWidget.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace flc::ui {

Q7PerformanceFormView::Q7PerformanceFormView(state::WindowState& state, QWidget* parent)
    : WindowView(state, parent) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(pixelFont(11));
    if (state.caption.empty()) {
        state.caption = "Performance Options";
    }
    auto* pse =
        add(placed<QGroupBox>(this, QRect(8, 8, 280, 57), "PSE Bias Level (%)"), "PSEGroupBox");
    add(placed<ShapeWidget>(pse, QRect(8, 24, 20, 20)), "PSEStatusShape");
    // The edit takes at most four characters, enough for a value such as 99.5.
    add(placed<QLineEdit>(pse, QRect(36, 22, 60, 23)), "SetBiasEdit")->setMaxLength(4);
    add(placed<QPushButton>(pse, QRect(104, 22, 80, 25), "Set"), "BiasLevelSetButton");
    add(placed<QPushButton>(pse, QRect(190, 22, 80, 25), "Get"), "BiasLevelGetButton");

    auto* xpr = add(placed<QGroupBox>(this, QRect(8, 71, 280, 57), "XPR Mode"), "XPRGroupBox");
    add(placed<ShapeWidget>(xpr, QRect(8, 24, 20, 20)), "XPRStatusShape");
    // XPR has no edit. Its two buttons use the same x positions as Set and Get above, so the
    // columns line up.
    add(placed<QPushButton>(xpr, QRect(104, 22, 80, 25), "Disable"), "DisableHspButton");
    add(placed<QPushButton>(xpr, QRect(190, 22, 80, 25), "Enable"), "EnableHspButton");

    auto* status = add(placed<QLabel>(this, QRect(8, 139, 190, 25), ""), "ControlStatusPanel");
    status->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    add(placed<QPushButton>(this, QRect(208, 139, 80, 25), "Close"),
        "PerformanceOptionsCloseButton");
    // 296 is the 280-px groups plus 8 px on each side.
    state.width = 296;
    state.height = 216;
    finishCreation();
}

} // namespace flc::ui
