/*
 * Checks the bilingual text tables and the code that applies them to window state. lookupMessage
 * maps a message index and a language to a string view. formatUiMessage and formatPseMessage put
 * an integer or a one-decimal real into a language's template. captionRows lists each window's
 * control texts, and applyLanguage writes those rows into a state::Windows. The tests pin exact
 * English and Chinese strings that other code compares against, require every index outside
 * 144–147 to have both languages, and require unknown languages, indices and kinds to fall back to
 * English or to empty text.
 */
#include "state/MessageTable.h"
#include "laser/Captions.h"
#include "laser/Language.h"
#include "state/Windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace flc::laser {
namespace {

// Indices 144 to 147 hold no text in either language; the translation test skips them and instead
// requires both strings to be empty.
bool isReserved(int index) {
    return index >= 144 && index <= 147;
}

// A text counts as translated when any byte is 0x80 or above, which holds for every UTF-8 encoded
// Chinese character; the cast keeps the check independent of whether char is signed.
bool hasNonAscii(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// English texts are pinned byte for byte, including the trailing space on prefixes such as "Alarm
// occurs at " that callers append a value to, and the Unicode curly quotes and apostrophe in the
// help texts.
TEST(MessageTable, EnglishTextsAreExact) {
    struct Case {
        int index;
        std::string_view english;
    };
    const Case cases[] = {
        {state::msg::CwSlowModulation, "CW / Slow Modulation"},
        {state::msg::NoComms, "NO COMMS"},
        {state::msg::StateEmitting, "EMITTING"},
        {state::msg::StateCycleKey, "CYCLE KEY"},
        {state::msg::NonePresent, "None Present"},
        {state::msg::CoolantTemperatureBelowLimit, "Coolant temperature below limit"},
        {state::msg::AlarmOccursAt, "Alarm occurs at "},
        {state::msg::EsmTemperatureIs, "ESM Temperature is "},
        {state::msg::WaterNearDewPoint, "Water temperature close to dew point. Temperature is "},
        {state::msg::InternalError, "Internal Error"},
        {state::msg::HelpRedLaserVisible,
         "If the red laser is visible, cycle power to the laser and attempt to clear the alarm. "
         "If the alarm does not clear, contact your product supplier. "},
        {state::msg::HelpOutputPowerFailModulation,
         "Otherwise, supply a continuous modulation signal to either the BNC connector or pin 1 "
         "of the PLC port (not both!) and click \u201cClear\u201d in the Supervisor window. If the "
         "alarm is not cleared at this point, contact your product supplier."},
        {state::msg::HelpFanFailure,
         "FAN FAILURE: Visually check that all eight of the system\u2019s fans are turning. If a "
         "stuck fan is identified, contact your product supplier to organise replacement."},
        {state::msg::UnknownResponse, "Unknown response from laser!"},
        {state::msg::CommandNotSupported, "Command not supported"},
        {state::msg::PortNotInUse, "Port Status: Not in Use"},
        {state::msg::NoComPorts, "No COM ports available!"},
        {state::msg::ComPortNotAvailable, "COM port selected is not currently available."},
        {state::msg::UnspecifiedFramingError, "Unspecified Framing Error"},
        {state::msg::CommsIdle, "Idle"},
        {state::msg::ReceiveError, "Receive Error"},
        {state::msg::CannotWriteIni, "Cannot write INI file. Settings will not be saved."},
        {state::msg::SetPercent, "Set (%)"},
        {state::msg::HelpFindCommand,
         "The 'Find' command can be used to locate all compatible lasers on the network."},
        {state::msg::HelpEthernetManual,
         "Further information about the Ethernet functionality, including networking setup and "
         "the \u201crescue\u201d functionality, is located in the GUI user manual. "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(state::lookupMessage(c.index, state::kEnglish), c.english)
            << "message " << c.index;
    }
}

// Only these Chinese texts are pinned because other texts must equal them; for example, the extra
// Chinese caption rows for AlarmsTitle and WarningsTitle are compared with lookupMessage further
// down.
TEST(MessageTable, ChineseTextsThatOtherTextsRelyOn) {
    struct Case {
        int index;
        std::string_view chinese;
    };
    const Case cases[] = {
        {state::msg::NoComms, "无通讯"},     {state::msg::StateEmitting, "激光输出"},
        {state::msg::StateAlarm, "警报"},    {state::msg::NonePresent, "无警报"},
        {state::msg::AlarmsTitle, "警报："}, {state::msg::WarningsTitle, "预警："},
        {state::msg::SetWatts, "设置 (W)"},  {state::msg::SetPercent, "设置 (%)"},
        {state::msg::Water, "水冷"},         {state::msg::Air, "风冷"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(state::lookupMessage(c.index, state::kChinese), c.chinese)
            << "message " << c.index;
    }
}

TEST(MessageTable, EveryMessageIsTranslatedExceptTheReservedOnes) {
    // Walks every index from 0 to kMessageCount − 1, reserved ones included.
    for (int i = 0; i < state::kMessageCount; ++i) {
        const std::string_view en = state::lookupMessage(i, state::kEnglish);
        const std::string_view zh = state::lookupMessage(i, state::kChinese);
        if (isReserved(i)) {
            EXPECT_TRUE(en.empty() && zh.empty()) << "message " << i;
            continue;
        }
        EXPECT_FALSE(en.empty()) << "message " << i;
        // A Chinese entry made only of ASCII bytes would mean the English text was left in place
        // untranslated.
        EXPECT_TRUE(hasNonAscii(zh)) << "message " << i << " is not translated: " << zh;
        // Prefixes are followed by a value or further text in both languages.
        EXPECT_EQ(en.ends_with(' '), zh.ends_with(' ')) << "message " << i;
    }
}

// Index −1 and index kMessageCount fall outside the table and yield empty text, while languages 2
// and −1 yield the English text, so a corrupt language value still shows readable messages.
TEST(MessageTable, OutOfRangeIsEmptyAndUnknownLanguageIsEnglish) {
    EXPECT_TRUE(state::lookupMessage(-1, state::kEnglish).empty());
    EXPECT_TRUE(state::lookupMessage(state::kMessageCount, state::kChinese).empty());
    EXPECT_EQ(state::lookupMessage(state::msg::StateEmitting, 2), "EMITTING");
    EXPECT_EQ(state::lookupMessage(state::msg::StateEmitting, -1), "EMITTING");
}

// Integer formats are checked with 3, 12, −5, 0 and 2147483647 so that the sign and the full
// 32-bit width come out unchanged; kinds −1 and 6 give empty text and language 9 falls back to
// English.
TEST(MessageTable, FormattedMessages) {
    struct Case {
        int kind;
        std::int32_t value;
        int language;
        std::string_view expected;
    };
    const Case uiCases[] = {
        {state::uiFormat::WarningsCount, 3, state::kEnglish, "Warnings (3):"},
        {state::uiFormat::WarningsCount, 3, state::kChinese, "预警 (3):"},
        {state::uiFormat::AlarmsCount, 12, state::kEnglish, "Alarms (12):"},
        {state::uiFormat::AlarmsCount, 12, state::kChinese, "警报 (12):"},
        {state::uiFormat::CompletedSetting, -5, state::kEnglish, "Completed - Setting is -5"},
        {state::uiFormat::CompletedSetting, 2147483647, state::kChinese,
         "已完成 － 设置为 2147483647"},
        {state::uiFormat::ValueIs, 0, state::kEnglish, "Value is 0"},
        {state::uiFormat::ValueIs, 7, state::kChinese, "值为 7"},
        {state::uiFormat::PacketsOk, 100, state::kEnglish, "No OK = 100"},
        {state::uiFormat::PacketsOk, 100, state::kChinese, "编号 OK = 100"},
        {state::uiFormat::PacketsFailed, 1, state::kEnglish, "No Failed = 1"},
        {state::uiFormat::PacketsFailed, 1, state::kChinese, "编号失效 = 1"},
        {state::uiFormat::AlarmsCount, 2, 9, "Alarms (2):"},
        {-1, 1, state::kEnglish, ""},
        {6, 1, state::kChinese, ""},
    };
    for (const Case& c : uiCases) {
        EXPECT_EQ(state::formatUiMessage(c.kind, c.value, c.language), c.expected)
            << "kind " << c.kind << " language " << c.language;
    }

    struct RealCase {
        int kind;
        double value;
        int language;
        std::string_view expected;
    };
    // The real-valued PSE text keeps one decimal and rounds: 12.34 shows as 12.3, 7.06 as 7.1, and
    // 5.0 keeps its trailing zero; kinds 2 and −1 give empty text.
    const RealCase pseCases[] = {
        {state::pseFormat::LevelRead, 12.34, state::kEnglish, "PSE level read as 12.3"},
        {state::pseFormat::LevelRead, 5.0, state::kChinese, "PSE 读数为 5.0"},
        {state::pseFormat::ManuallySet, 7.06, state::kEnglish, "PSE manually set to 7.1"},
        {state::pseFormat::ManuallySet, 3.0, state::kChinese, "PSE 手动设置为 3.0"},
        {2, 1.0, state::kEnglish, ""},
        {-1, 1.0, state::kChinese, ""},
    };
    for (const RealCase& c : pseCases) {
        EXPECT_EQ(state::formatPseMessage(c.kind, c.value, c.language), c.expected)
            << "kind " << c.kind << " language " << c.language;
    }
}

// The Chinese caption list must repeat the English one row for row, with the same window, control,
// kind, item count and emptiness of text, so that a language switch touches the same controls;
// only the four trailing rows are extra.
TEST(CaptionTable, ChineseSetsTheEnglishControlsInOrderPlusFourRows) {
    const auto en = captionRows(state::kEnglish);
    const auto zh = captionRows(state::kChinese);
    ASSERT_EQ(zh.size(), en.size() + 4);
    for (std::size_t i = 0; i < en.size(); ++i) {
        SCOPED_TRACE(std::string(en[i].window) + " " + std::string(en[i].control));
        EXPECT_EQ(zh[i].window, en[i].window);
        EXPECT_EQ(zh[i].control, en[i].control);
        EXPECT_EQ(zh[i].kind, en[i].kind);
        EXPECT_EQ(zh[i].items.size(), en[i].items.size());
        EXPECT_EQ(zh[i].text.empty(), en[i].text.empty());
    }

    struct Extra {
        std::string_view control;
        int message;
    };
    // The extra rows must carry exactly the Chinese message-table text, giving the main form's
    // alarm titles, power title and target laser button fixed Chinese captions.
    const Extra extras[] = {{"AlarmsTitle", state::msg::AlarmsTitle},
                            {"WarningsTitle", state::msg::WarningsTitle},
                            {"MeasuredPulsePowerTitle", state::msg::AverageOutputPower},
                            {"TargetLaserToggleButton", state::msg::Enable}};
    for (std::size_t i = 0; i < 4; ++i) {
        const CaptionRow& row = zh[en.size() + i];
        EXPECT_EQ(row.window, "TQ7MainForm");
        EXPECT_EQ(row.control, extras[i].control);
        EXPECT_EQ(row.kind, CaptionKind::Caption);
        EXPECT_EQ(row.text, state::lookupMessage(extras[i].message, state::kChinese));
    }
}

// Every row must name a window that Windows::byType finds; an empty control name marks exactly the
// WindowCaption rows, and only Items rows carry an item list.
TEST(CaptionTable, EveryRowNamesAnExistingWindowAndAControl) {
    state::Windows windows;
    for (int language : {state::kEnglish, state::kChinese}) {
        for (const CaptionRow& row : captionRows(language)) {
            SCOPED_TRACE(std::string(row.window) + " " + std::string(row.control));
            EXPECT_NE(windows.byType(row.window), nullptr);
            EXPECT_EQ(row.control.empty(), row.kind == CaptionKind::WindowCaption);
            EXPECT_EQ(row.items.empty(), row.kind != CaptionKind::Items);
        }
    }
}

// Each test gets a fresh Windows; control() dereferences byType's result directly, so callers pass
// only window type names that exist.
class ApplyLanguageTest : public ::testing::Test {
protected:
    state::Windows windows;

    state::ControlState& control(std::string_view window, std::string_view name) {
        return (*windows.byType(window))[name];
    }
    state::ControlState& mainForm(std::string_view name) { return windows.q7Main[name]; }
};

TEST_F(ApplyLanguageTest, SetsCaptionsOfEachLanguage) {
    struct Case {
        std::string_view window;
        std::string_view control; // empty: the window's caption
        std::string_view english;
        std::string_view chinese;
    };
    // An empty control selects the window's own caption; the cases span the main form and five
    // other forms.
    const Case cases[] = {
        {"TQ7MainForm", "", "Q7 Control GUI v5.0", "Q7 控制界面 v5.0"},
        {"TQ7MainForm", "SetPowerButton", "Set", "设置"},
        {"TQ7MainForm", "AlarmsGroupBox", "Alarms and Warnings", "警报和预警"},
        {"TQ7AccessLevelForm", "ResetPasswordButton", "Operator Level", "操作员级别"},
        {"TQ7SystemInfoForm", "RatedPowerLabel", "Rated Power (W)", "额定功率 (W)"},
        {"TQ7SupervisorForm", "MaintenanceButton", "Go", "执行"},
        {"TQ7CommsForm", "CloseButton", "Close", "关闭"},
        {"TQ7ErrorForm", "", "Error", "错误"},
    };
    // Chinese is applied first and English second, so the English pass must overwrite every
    // Chinese text rather than find untouched defaults.
    for (int language : {state::kChinese, state::kEnglish}) {
        applyLanguage(windows, language, true);
        for (const Case& c : cases) {
            state::WindowState& w = *windows.byType(c.window);
            const std::string& shown = c.control.empty() ? w.caption : w[c.control].text;
            EXPECT_EQ(shown, language == state::kChinese ? c.chinese : c.english)
                << c.window << " " << c.control << " language " << language;
        }
    }
}

TEST_F(ApplyLanguageTest, CoolingPanelShowsTheCoolingInTheLanguage) {
    struct Case {
        bool waterCooled;
        int language;
        std::string_view expected;
    };
    // The cooling panel text comes from the waterCooled argument rather than from a caption row,
    // and it still follows the language.
    const Case cases[] = {{true, state::kEnglish, "Water"},
                          {false, state::kEnglish, "Air"},
                          {true, state::kChinese, "水冷"},
                          {false, state::kChinese, "风冷"}};
    for (const Case& c : cases) {
        applyLanguage(windows, c.language, c.waterCooled);
        EXPECT_EQ(control("TQ7SystemInfoForm", "CoolingPanel").text, c.expected);
    }
}

TEST_F(ApplyLanguageTest, ItemListsAreRefilledAndKeepAValidSelection) {
    state::ControlState& maintenance = control("TQ7SupervisorForm", "MaintenanceComboBox");
    state::ControlState& getSetting = control("TQ7SupervisorForm", "SuperGetSettingComboBox");
    // Twenty stale entries and selections of 3 and 11 check that applyLanguage replaces each list
    // wholesale with its fixed 8 or 12 items.
    maintenance.items.assign(20, "stale");
    maintenance.selection = 3;
    getSetting.selection = 11;

    applyLanguage(windows, state::kChinese, true);
    ASSERT_EQ(maintenance.items.size(), 8u);
    EXPECT_EQ(maintenance.items[0], "排水");
    // A selection that is still below the new item count is kept unchanged.
    EXPECT_EQ(maintenance.selection, 3);
    ASSERT_EQ(getSetting.items.size(), 12u);
    EXPECT_EQ(getSetting.selection, 11);

    // With 8 items, a selection of 15 is out of range, so applyLanguage resets it to −1 instead of
    // leaving it past the end.
    maintenance.selection = 15;
    applyLanguage(windows, state::kEnglish, true);
    const std::vector<std::string> english{"Drain Unit",      "Disable Output Fail Alarm",
                                           "EEPROM Read",     "Set UART Baud Rate",
                                           "Set CANOpen ID",  "Get CANOpen ID",
                                           "Set Calibration", "Get Calibration"};
    EXPECT_EQ(maintenance.items, english);
    EXPECT_EQ(maintenance.selection, -1);
    EXPECT_EQ(getSetting.items.back(), "OPF Alarm");
    EXPECT_EQ(control("TQ7SupervisorForm", "SuperSetSettingComboBox").items[6],
              "Flash Ethernet I/Face");
}

TEST_F(ApplyLanguageTest, FontsFollowTheLanguage) {
    // The order Chinese, English, Chinese checks that both directions set the font attributes, not
    // only the first application.
    for (int language : {state::kChinese, state::kEnglish, state::kChinese}) {
        applyLanguage(windows, language, true);
        const bool english = language == state::kEnglish;
        for (std::string_view name :
             {"SourcePanel", "LoopTypePanel", "PulseMeasurePanel", "ControlSourceLabel"}) {
            // These labels are bold in English and regular in Chinese, and the status panel
            // switches between Tahoma and SimSun.
            EXPECT_EQ(mainForm(name).bold, english) << name << " language " << language;
        }
        EXPECT_EQ(mainForm("GetStatusPanel").fontFamily, english ? "Tahoma" : "SimSun");
    }
}

// In English, applyLanguage leaves the AlarmsTitle text and weight as the alarm decoder set them,
// here "Alarms (2):" in bold, because that text carries a live count.
TEST_F(ApplyLanguageTest, AlarmTitlesAreLeftToTheDecoderInEnglish) {
    mainForm("AlarmsTitle").text = "Alarms (2):";
    mainForm("AlarmsTitle").bold = true;
    mainForm("WarningsTitle").bold = true;
    mainForm("AlarmsGroupBox").bold = true;

    applyLanguage(windows, state::kEnglish, true);
    EXPECT_EQ(mainForm("AlarmsTitle").text, "Alarms (2):");
    EXPECT_EQ(mainForm("AlarmsTitle").bold, true);

    // Chinese overwrites the four extra caption rows with fixed titles and clears bold on both
    // titles and the group box.
    applyLanguage(windows, state::kChinese, true);
    EXPECT_EQ(mainForm("AlarmsTitle").text, "警报：");
    EXPECT_EQ(mainForm("WarningsTitle").text, "预警：");
    EXPECT_EQ(mainForm("MeasuredPulsePowerTitle").text, "平均输出功率");
    EXPECT_EQ(mainForm("TargetLaserToggleButton").text, "启用");
    for (std::string_view name : {"AlarmsTitle", "WarningsTitle", "AlarmsGroupBox"}) {
        EXPECT_EQ(mainForm(name).bold, false) << name;
    }

    // Back in English the Chinese titles and regular weight stay until the next alarm decode.
    applyLanguage(windows, state::kEnglish, true);
    EXPECT_EQ(mainForm("AlarmsTitle").text, "警报：");
    EXPECT_EQ(mainForm("AlarmsTitle").bold, false);
}

TEST_F(ApplyLanguageTest, UnknownLanguageIsEnglish) {
    // For each of 2 and −1, two window sets start from Chinese; one then gets English and the
    // other the unknown language, and every caption and control state must end up identical.
    for (int language : {2, -1}) {
        state::Windows english;
        applyLanguage(english, state::kChinese, false);
        applyLanguage(english, state::kEnglish, false);
        state::Windows unknown;
        applyLanguage(unknown, state::kChinese, false);
        applyLanguage(unknown, language, false);

        ASSERT_EQ(english.all().size(), unknown.all().size());
        for (std::size_t i = 0; i < english.all().size(); ++i) {
            EXPECT_EQ(unknown.all()[i].caption, english.all()[i].caption);
            EXPECT_EQ(unknown.all()[i].controls, english.all()[i].controls)
                << english.all()[i].name << " language " << language;
        }
    }
}

} // namespace
} // namespace flc::laser
