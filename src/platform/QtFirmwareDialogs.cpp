#include "platform/QtFirmwareDialogs.h"

#include <QFileDialog>
#include <QFileInfo>

namespace flc::platform {

std::optional<std::string> QtFirmwareDialogs::chooseWrappedFile(std::string_view lastPath) {
    // Start where the last file was chosen; the pattern offers wrapped files only.
    const QString last =
        QFile::decodeName(QByteArray(lastPath.data(), static_cast<qsizetype>(lastPath.size())));
    const QString folder = last.isEmpty() ? QString() : QFileInfo(last).absolutePath();
    const QString name = QFileDialog::getOpenFileName(parent_, QStringLiteral("Open"), folder,
                                                      QStringLiteral("*.vrkbin"));
    if (name.isEmpty()) {
        return std::nullopt;
    }
    return QFile::encodeName(name).toStdString();
}

} // namespace flc::platform
