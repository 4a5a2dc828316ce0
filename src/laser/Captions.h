#pragma once

#include <span>
#include <string_view>

namespace flc::laser {

enum class CaptionKind {
    Caption,       ///< the control's caption
    WindowCaption, ///< the window's own caption; the row has no control
    Items,         ///< combo-box items, cleared and refilled
    CoolingMedium, ///< "Water" or "Air" by the laser's cooling, in the language applied
};

/// One fixed caption set when a language is applied.
struct CaptionRow {
    std::string_view window;  ///< window class name, e.g. "TQ7MainForm"
    std::string_view control; ///< empty for WindowCaption
    std::string_view text;
    CaptionKind kind = CaptionKind::Caption;
    std::span<const std::string_view> items{};
};

/// The captions of a language in the order they are applied; any language other than Chinese
/// gets the English rows. The Chinese list has the English controls in the same order plus four
/// rows that only the Chinese pass sets.
[[nodiscard]] std::span<const CaptionRow> captionRows(int language);

} // namespace flc::laser
