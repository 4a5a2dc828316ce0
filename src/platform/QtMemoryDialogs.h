#pragma once

#include "service/MemoryDialogs.h"

#include <QPointer>
#include <QWidget>

namespace flc::platform {

/// The memory settings window's questions through Qt's file dialogs and a message box.
class QtMemoryDialogs final : public service::MemoryDialogs {
public:
    /// The dialogs centre on `parent` while it lives.
    void setParent(QWidget* parent) { parent_ = parent; }

    [[nodiscard]] std::optional<std::string> openFileName() override;
    [[nodiscard]] std::optional<std::string> saveFileName() override;
    [[nodiscard]] bool confirmWrite(const std::vector<std::string>& changes) override;

private:
    QPointer<QWidget> parent_;
};

} // namespace flc::platform
