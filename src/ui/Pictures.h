#pragma once

#include <QPixmap>
#include <QSize>

namespace flc::ui {

/// Images drawn by the program itself, so no picture files are shipped.
[[nodiscard]] QPixmap unitedKingdomFlag(QSize size);
[[nodiscard]] QPixmap chinaFlag(QSize size);
/// Laser radiation warning sign: black sunburst on a yellow triangle.
[[nodiscard]] QPixmap laserWarningSign(QSize size);

} // namespace flc::ui
