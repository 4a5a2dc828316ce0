/*
 * Builds the 320 by 146 passcode window, with one row per level and a Close button beneath. Each
 * row has a title, a sunken code display showing XXXX, a checkable View button and a Login button.
 * Row widgets are named from the Row table through add, and finishCreation is called last.
 */
#include "ui/Q7MasterPasscodeDisplayFormView.h"

#include "ui/Fonts.h"
#include "ui/Placed.h"

#include <QLabel>
#include <QPushButton>

namespace flc::ui {

Q7MasterPasscodeDisplayFormView::Q7MasterPasscodeDisplayFormView(state::WindowState& state,
                                                                 QWidget* parent)
    : WindowView(state, parent) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(pixelFont(11));
    state.width = 320;
    state.height = 146;
    // A caption already in state is kept; the default is set only when the caption is empty.
    if (state.caption.empty()) {
        state.caption = "View All Passcodes";
    }

    struct Row {
        const char* label;
        const char* labelName;
        const char* panel;
        const char* view;
        const char* login;
    };
    const Row rows[] = {
        {"Supervisor:", "PasscodeSupervisorLabel", "PasscodeSupervisorPanel",
         "PassCodeDisplaySpeedButton1", "SetSupervisorButton"},
        {"Service Engineer:", "PasscodeServiceLabel", "PasscodeServicePanel",
         "PassCodeDisplaySpeedButton2", "SetServiceButton"},
        {"Manufacture:", "PasscodeManufactureLabel", "PasscodeVrkManufacturePanel",
         "PassCodeDisplaySpeedButton3", "SetFactoryButton"},
    };
    // Rows start at y 8 and step 32, so they sit at 8, 40 and 72. After the loop top is 104, so
    // Close goes at 112 and ends at 137, inside the 146-px height.
    int top = 8;
    for (const Row& row : rows) {
        add(placed<QLabel>(this, QRect(8, top + 4, 106, 17), row.label), row.labelName);
        auto* code = add(placed<QLabel>(this, QRect(116, top, 70, 24), "XXXX"), row.panel);
        code->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        code->setAlignment(Qt::AlignCenter);
        code->setFont(pixelFont(13, true));
        // The View button stays down after a click and comes up on the next.
        add(placed<QPushButton>(this, QRect(194, top, 56, 25), "View"), row.view)
            ->setCheckable(true);
        add(placed<QPushButton>(this, QRect(256, top, 56, 25), "Login"), row.login);
        top += 32;
    }
    add(placed<QPushButton>(this, QRect(232, top + 8, 80, 25), "Close"), "CloseButton");
    finishCreation();
}

} // namespace flc::ui
