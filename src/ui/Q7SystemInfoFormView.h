#pragma once

#include "ui/WindowView.h"

#include <functional>

namespace flc::ui {

/// The system information window: a read-only dashboard of the laser.
class Q7SystemInfoFormView : public WindowView {
    Q_OBJECT
public:
    explicit Q7SystemInfoFormView(state::WindowState& state, QWidget* parent = nullptr);

    /// The mouse moved over the NXP version panel, or over the window's own background.
    std::function<void()> onNxpVersionHovered;
    std::function<void()> onBackgroundHovered;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QWidget* nxpVersion_ = nullptr;
};

} // namespace flc::ui
