#pragma once

#include <QFont>
#include <QStringList>

namespace flc::ui {

/// The windows ask for "Tahoma" (English) or "SimSun" (Chinese); on Linux they fall back to
/// fonts of similar width, then to a CJK font with Simplified shapes.
inline QStringList fontFamilies(const QString& wanted) {
    if (wanted == QLatin1String("SimSun")) {
        return {wanted, QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Liberation Sans")};
    }
    return {wanted, QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"),
            QStringLiteral("Noto Sans CJK SC")};
}

inline QFont pixelFont(int px, bool bold = false,
                       const QString& family = QStringLiteral("Tahoma")) {
    QFont f;
    f.setFamilies(fontFamilies(family));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

} // namespace flc::ui
