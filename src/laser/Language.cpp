#include "laser/Language.h"

#include "laser/Captions.h"
#include "laser/MessageTable.h"

#include <array>
#include <span>
#include <string_view>

namespace flc::laser {

namespace {

// Bold in English; Chinese glyphs read better in regular weight.
constexpr std::array<std::string_view, 4> kBoldInEnglish{"SourcePanel", "LoopTypePanel",
                                                         "PulseMeasurePanel", "ControlSourceLabel"};

void setItems(app::ControlState& control, std::span<const std::string_view> items) {
    control.items.assign(items.begin(), items.end());
    if (control.selection >= static_cast<int>(control.items.size())) {
        control.selection = -1;
    }
}

void applyRow(app::WindowState& window, const CaptionRow& row, int language, bool waterCooled) {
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
        window[row.control].text = lookupMessage(waterCooled ? msg::Water : msg::Air, language);
        break;
    }
}

} // namespace

void applyLanguage(app::Windows& windows, int language, bool waterCooled) {
    const int lang = language == kChinese ? kChinese : kEnglish;
    for (const CaptionRow& row : captionRows(lang)) {
        if (app::WindowState* window = windows.byType(row.window)) {
            applyRow(*window, row, lang, waterCooled);
        }
    }

    app::WindowState& mainForm = windows.q7Main;
    const bool english = lang == kEnglish;
    for (std::string_view name : kBoldInEnglish) {
        mainForm[name].bold = english;
    }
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
