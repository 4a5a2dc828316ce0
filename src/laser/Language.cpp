/*
 * Applies a language's fixed caption rows to the open windows, then sets the main window's
 * language-dependent font weight and family. Each row finds its window by class name, and rows
 * whose window is not found are skipped. Any language other than Chinese is treated as English
 * throughout.
 */
#include "laser/Language.h"

#include "laser/Captions.h"
#include "state/MessageTable.h"

#include <array>
#include <span>
#include <string_view>

namespace flc::laser {

namespace {

// Bold in English; Chinese glyphs read better in regular weight.
constexpr std::array<std::string_view, 4> kBoldInEnglish{"SourcePanel", "LoopTypePanel",
                                                         "PulseMeasurePanel", "ControlSourceLabel"};

// If the old selection lies past the end of the new items, it is cleared to -1; a selection still
// in range is kept by position.
void setItems(state::ControlState& control, std::span<const std::string_view> items) {
    control.items.assign(items.begin(), items.end());
    if (control.selection >= static_cast<int>(control.items.size())) {
        control.selection = -1;
    }
}

void applyRow(state::WindowState& window, const CaptionRow& row, int language, bool waterCooled) {
    switch (row.kind) {
    case CaptionKind::WindowCaption:
        window.caption = row.text;
        break;
    case CaptionKind::Caption:
        window[row.control].text = row.text;
        break;
    case CaptionKind::Items:
        setItems(window[row.control], row.items);
        break;
    case CaptionKind::CoolingMedium:
        window[row.control].text =
            state::lookupMessage(waterCooled ? state::msg::Water : state::msg::Air, language);
        break;
    }
}

} // namespace

// The language is normalised once, so the caption rows and the message lookups for the cooling
// medium always agree.
void applyLanguage(state::Windows& windows, int language, bool waterCooled) {
    const int lang = language == state::kChinese ? state::kChinese : state::kEnglish;
    for (const CaptionRow& row : captionRows(lang)) {
        if (state::WindowState* window = windows.byType(row.window)) {
            applyRow(*window, row, lang, waterCooled);
        }
    }

    state::WindowState& mainForm = windows.q7Main;
    const bool english = lang == state::kEnglish;
    for (std::string_view name : kBoldInEnglish) {
        mainForm[name].bold = english;
    }
    // The status panel uses Tahoma in English and SimSun in Chinese.
    mainForm["GetStatusPanel"].fontFamily = english ? "Tahoma" : "SimSun";
    // English leaves the alarm titles alone: the alarm decoder makes them bold again when it
    // next shows alarms or warnings.
    if (!english) {
        mainForm["AlarmsGroupBox"].bold = false;
        mainForm["AlarmsTitle"].bold = false;
        mainForm["WarningsTitle"].bold = false;
    }
}

} // namespace flc::laser
