#pragma once

#include "net/FirmwareDialogs.h"

#include <QPointer>
#include <QWidget>

namespace flc::platform {

/// The flashing window's file choice through Qt's file dialog.
class QtFirmwareDialogs final : public net::FirmwareDialogs {
public:
    /// The dialog centres on `parent` while it lives.
    void setParent(QWidget* parent) { parent_ = parent; }

    [[nodiscard]] std::optional<std::string> chooseWrappedFile(std::string_view lastPath) override;

private:
    QPointer<QWidget> parent_;
};

} // namespace flc::platform
