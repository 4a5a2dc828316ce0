/*
 * Builds the memory settings window from MemorySettings::kFields: one labelled edit per field,
 * then the version edit, the buttons and a status panel. Everything is laid out downward from a
 * running top, and the window height is taken from it. Adding a field to kFields therefore
 * lengthens the window with no change here.
 */
#include "ui/Q7SettingsFormView.h"

#include "service/MemorySettings.h"
#include "ui/Fonts.h"
#include "ui/Placed.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace flc::ui {

Q7SettingsFormView::Q7SettingsFormView(state::WindowState& state, QWidget* parent)
    : WindowView(state, parent) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(pixelFont(11));
    if (state.caption.empty()) {
        state.caption = "Laser Settings";
    }
    int top = 8;
    for (const auto& field : service::MemorySettings::kFields) {
        // The label is copied using its explicit size, so it needs no terminating null, and the
        // colon is appended here.
        const QString label =
            QString::fromLatin1(field.label.data(), static_cast<qsizetype>(field.label.size())) +
            QLatin1Char(':');
        placed<QLabel>(this, QRect(8, top + 3, 170, 17), label);
        // The edit name is copied into a std::string to get a null-terminated c_str for add.
        const std::string name(field.edit);
        add(placed<QLineEdit>(this, QRect(180, top, 150, 21), "??"), name.c_str());
        top += 25;
    }
    placed<QLabel>(this, QRect(8, top + 3, 170, 17), "Version String:");
    // The version edit is twice as wide as the field edits, and its length is capped at
    // kVersionCharacters.
    add(placed<QLineEdit>(this, QRect(180, top, 300, 21), "??"), "MemoryVersionEdit")
        ->setMaxLength(static_cast<int>(service::MemorySettings::kVersionCharacters));
    top += 32;
    add(placed<QPushButton>(this, QRect(8, top, 110, 25), "Read Settings"), "MemoryReadButton");
    add(placed<QPushButton>(this, QRect(124, top, 110, 25), "Write Settings"), "MemoryWriteButton");
    add(placed<QPushButton>(this, QRect(240, top, 110, 25), "Load File"), "MemoryFileLoadButton");
    add(placed<QPushButton>(this, QRect(356, top, 110, 25), "Save File"), "MemoryFileSaveButton");
    top += 31;
    add(placed<QPushButton>(this, QRect(8, top, 110, 25), "Cancel"), "MemoryCancelButton");
    add(placed<QPushButton>(this, QRect(356, top, 110, 25), "Close"), "SettingsFormCloseButton");
    top += 31;
    auto* status = add(placed<QLabel>(this, QRect(8, top, 458, 24), ""), "MemoryStatusPanel");
    status->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    state.width = 490;
    // With four fields, for example, the loop ends at top 108. The buttons then sit at 140 and
    // 171, the status panel at 202, and the height is 234.
    state.height = top + 32;
    finishCreation();
}

} // namespace flc::ui
