/*
 * Answers the memory settings window's file and confirmation questions with modal Qt dialogs
 * centred on parent_. Through the QPointer, parent_ becomes null once that widget is gone. A
 * cancelled dialog yields nullopt, and chosen names are converted to the local file-name encoding
 * with QFile::encodeName.
 */
#include "platform/QtMemoryDialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace flc::platform {

namespace {
const QString kFilter = QStringLiteral("Binary (*.bin)");

// An empty name is what the dialogs return on cancel.
std::optional<std::string> chosen(const QString& name) {
    if (name.isEmpty()) {
        return std::nullopt;
    }
    return QFile::encodeName(name).toStdString();
}
} // namespace

std::optional<std::string> QtMemoryDialogs::openFileName() {
    return chosen(QFileDialog::getOpenFileName(parent_, QStringLiteral("Load File"), {}, kFilter));
}

std::optional<std::string> QtMemoryDialogs::saveFileName() {
    QFileDialog dialog(parent_, QStringLiteral("Save File"), {}, kFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without a suffix gets one, so "settings" is saved as "settings.bin".
    dialog.setDefaultSuffix(QStringLiteral("bin"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return chosen(dialog.selectedFiles().constFirst());
}

bool QtMemoryDialogs::confirmWrite(const std::vector<std::string>& changes) {
    QStringList lines;
    for (const std::string& line : changes) {
        lines << QString::fromStdString(line);
    }
    // Each change appears on its own line; only the Yes button confirms, and closing the box
    // counts as no.
    return QMessageBox::question(parent_, QStringLiteral("Write Settings"),
                                 QStringLiteral("These values will change in the laser:\n\n") +
                                     lines.join(QLatin1Char('\n'))) == QMessageBox::Yes;
}

} // namespace flc::platform
