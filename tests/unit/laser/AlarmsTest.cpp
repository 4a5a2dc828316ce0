/*
 * Drives alarm handling through a laser test fixture, which feeds answers in and exposes the
 * windows, status counters, settings and sent commands. Each test builds a fresh fixture and
 * answers GetAlarms with four payload bytes. These carry two summary bits in byte 0 and otherwise
 * one bit per alarm or warning flag. The tests then check the lists, the main window's titles,
 * panels and buttons, the temperature readouts, the help memo and the clear-alarm answers. The
 * alarm and warning panels cycle through their lists on a response counter, so several tests count
 * responses.
 */
#include "LaserFixture.h"

#include "laser/Language.h"
#include "state/MessageTable.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace flc::laser {
namespace {

using link::Command;
using Texts = std::vector<std::string>;

// Spliced between a reading and "C" in the expected temperature texts.
constexpr const char* kDeg = "\xC2\xB0";

/// Runs of equal consecutive texts: (text, length).
std::vector<std::pair<std::string, int>> runs(const Texts& shown) {
    // For example {"a", "a", "b"} gives {("a", 2), ("b", 1)}. Only neighbouring equal texts merge,
    // so a text that comes back later starts a new run.
    std::vector<std::pair<std::string, int>> out;
    for (const auto& t : shown) {
        if (out.empty() || out.back().first != t) {
            out.emplace_back(t, 0);
        }
        ++out.back().second;
    }
    return out;
}

TEST(Alarms, NothingPresent) {
    test::LaserFixture f;
    f.main["ClearAlarmsButton"].enabled = true;
    // An all-zero payload sets no flag and no summary bit, so each list holds just "None Present".
    // The clear button, enabled beforehand, must be disabled again.
    f.respond(Command::GetAlarms, {0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(f.op.alarms.alarmList(), Texts{"None Present"});
    EXPECT_EQ(f.op.alarms.warningList(), Texts{"None Present"});
    EXPECT_EQ(f.op.status.alarmCount, 0);
    EXPECT_EQ(f.op.status.warningCount, 0);
    EXPECT_FALSE(f.main["ClearAlarmsButton"].enabled);
    EXPECT_FALSE(f.main["HelpButton"].enabled);
    EXPECT_EQ(f.main["AlarmsTitle"].text, "Alarms:");
    EXPECT_EQ(f.main["WarningsTitle"].text, "Warnings:");
    EXPECT_EQ(f.main["AlarmsTitle"].bold, false);
    EXPECT_EQ(f.main["AlarmsGroupBox"].bold, false);
    EXPECT_EQ(f.main["AlarmsPanel"].fill, Alarms::kButtonFace);
    EXPECT_EQ(f.main["WarningsPanel"].fill, Alarms::kButtonFace);
    EXPECT_EQ(f.main["AlarmsPanel"].text, "None Present");
    EXPECT_EQ(f.main["WarningsPanel"].text, "None Present");
}

TEST(Alarms, ListsFollowPayloadBitOrderAndRotateEvery25Responses) {
    test::LaserFixture f;
    Texts shown;
    for (int i = 0; i < 125; ++i) {
        // 0x85 sets byte 0's bits 0, 2 and 7, and 0x03 sets byte 1's bits 0 and 1. Bit 0 is a
        // summary bit, and as the warning list shows, it alone does not drop that list's "None
        // Present". The other four bits are the PSU failure, output power fail, ESM and PSU
        // temperature alarms, listed in byte-then-bit order.
        f.respond(Command::GetAlarms, {0x85, 0x03, 0x00, 0x00});
        shown.push_back(f.main["AlarmsPanel"].text);
    }
    EXPECT_EQ(f.op.alarms.alarmList(),
              (Texts{"PSU Failure", "Output Power Fail", "ESM Temperature Over Limit",
                     "PSU Temperature Over Limit"}));
    EXPECT_EQ(f.op.alarms.warningList(), Texts{"None Present"});
    EXPECT_EQ(f.op.status.alarmCount, 4);
    EXPECT_EQ(f.op.status.warningCount, 0);
    EXPECT_TRUE(f.op.status.alarmFlags[PsuFailureAlarm]);
    EXPECT_TRUE(f.op.status.alarmFlags[OutputPowerFailAlarm]);
    EXPECT_TRUE(f.op.status.alarmFlags[EsmTemperatureAlarm]);
    EXPECT_TRUE(f.op.status.alarmFlags[PsuTemperatureAlarm]);
    EXPECT_FALSE(f.op.status.alarmFlags[EsmSnapSwitchAlarm]);
    EXPECT_EQ(f.main["AlarmsTitle"].text, "Alarms (4):");
    EXPECT_EQ(f.main["AlarmsTitle"].bold, true);
    EXPECT_EQ(f.main["AlarmsGroupBox"].bold, true);
    EXPECT_EQ(f.main["AlarmsPanel"].fill, state::kRed);
    EXPECT_TRUE(f.main["ClearAlarmsButton"].enabled);
    EXPECT_TRUE(f.main["HelpButton"].enabled);
    EXPECT_EQ(f.main["WarningsPanel"].text, "None Present");

    // The counter starts at 0, so the first text has one response fewer.
    const std::vector<std::pair<std::string, int>> expected = {{"PSU Failure", 24},
                                                               {"Output Power Fail", 25},
                                                               {"ESM Temperature Over Limit", 25},
                                                               {"PSU Temperature Over Limit", 25},
                                                               {"PSU Failure", 25},
                                                               {"Output Power Fail", 1}};
    // Over 125 responses, the first text shows for 24, each later text for 25, and after four
    // texts the list wraps: 24 + 4 × 25 = 124, so response 125 shows the second text again.
    EXPECT_EQ(runs(shown), expected);
}

TEST(Alarms, EveryFlagMapsToItsBitAndKind) {
    // (payload byte, bit, flag, list text) for each of the 27 flags.
    struct Case {
        int byte;
        int bit;
        AlarmFlag flag;
        const char* text; // nullptr: composed warning, checked elsewhere
    };
    const Case cases[] = {
        {0, 2, PsuFailureAlarm, "PSU Failure"},
        {0, 5, EsmSnapSwitchAlarm, "ESM Snap Switch"},
        {0, 6, OsmSnapSwitchAlarm, "OSM Snap Switch"},
        {0, 7, OutputPowerFailAlarm, "Output Power Fail"},
        {1, 0, EsmTemperatureAlarm, "ESM Temperature Over Limit"},
        {1, 1, PsuTemperatureAlarm, "PSU Temperature Over Limit"},
        {1, 2, AmbientTemperatureAlarm, "Ambient Temperature Below Limit"},
        {1, 3, OpticalModuleTemperatureAlarm, "Optical Module Temperature Over Limit"},
        {1, 4, BackReflectionTemperatureAlarm, "Back Reflection Sensor Temperature Over Limit"},
        {1, 6, BdoTemperatureAlarm, "BDO Temperature Over Limit"},
        {1, 7, CoolantTemperatureAlarm, "Coolant temperature below limit"},
        {2, 0, EsmTemperatureWarning, nullptr},
        {2, 1, PsuTemperatureWarning, nullptr},
        {2, 2, AmbientTemperatureWarning, nullptr},
        {2, 3, OpticalModuleTemperatureWarning, nullptr},
        {2, 4, BackReflectionTemperatureWarning, nullptr},
        {2, 5, CalibrationRequiredWarning, "Calibration Required"},
        {2, 6, BdoTemperatureWarning, nullptr},
        {2, 7, HumidityWarning, nullptr},
        {3, 0, BdoShortCircuitAlarm, "BDO Short Circuit"},
        {3, 1, BdoOpenCircuitAlarm, "BDO Open Circuit"},
        {3, 2, TemperatureSensorWarning, "Temperature Sensor Fault"},
        {3, 3, InternalErrorAlarm, "Internal Error"},
        {3, 4, MemoryChecksumAlarm, "Memory Checksum Error"},
        {3, 5, GroundFaultAlarm, "Ground Fault"},
        {3, 6, CoolingFailureWarning, "Fan Failure"},
        {3, 7, CalibrationFailedWarning, "Calibration has failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "byte " << c.byte + 1 << " bit " << c.bit);
        test::LaserFixture f;
        std::vector<std::uint8_t> payload{0x03, 0, 0, 0}; // summary bits: no "None Present"
        // The case's bit is ORed onto the summary bits, so for example byte 0 bit 7 gives 0x83.
        payload[static_cast<std::size_t>(c.byte)] |= static_cast<std::uint8_t>(1U << c.bit);
        f.respond(Command::GetAlarms, payload);
        // Only the flag the case names may be set, which also proves no two bits share a flag.
        for (std::size_t i = 0; i < kAlarmFlagCount; ++i) {
            EXPECT_EQ(f.op.status.alarmFlags[i], i == c.flag) << "flag " << i;
        }
        // Flags numbered below kAlarmKindCount are alarms, and the rest are warnings, so a single
        // bit raises exactly one of the two counts.
        const bool alarm = c.flag < kAlarmKindCount;
        EXPECT_EQ(f.op.status.alarmCount, alarm ? 1 : 0);
        EXPECT_EQ(f.op.status.warningCount, alarm ? 0 : 1);
        const auto& list = alarm ? f.op.alarms.alarmList() : f.op.alarms.warningList();
        ASSERT_EQ(list.size(), 1U);
        // Composed temperature warnings depend on readings and thresholds, so for them only the
        // list size is checked here.
        if (c.text != nullptr) {
            EXPECT_EQ(list[0], c.text);
        }
    }
}

TEST(Alarms, WarningAfterNonePresentIsShownInItsPanel) {
    test::LaserFixture f;
    for (int i = 0; i < 60; ++i) {
        // Byte 3 bit 6 is the cooling-failure warning. With no summary bit, the warning list keeps
        // "None Present" ahead of it. Even so, the panel must show "Fan Failure" on each of 60
        // responses, past the 25-response rotation point.
        f.respond(Command::GetAlarms, {0x00, 0x00, 0x00, 0x40});
        ASSERT_EQ(f.main["WarningsPanel"].text, "Fan Failure") << "response " << i;
    }
    EXPECT_EQ(f.op.alarms.warningList(), (Texts{"None Present", "Fan Failure"}));
    EXPECT_EQ(f.op.status.warningCount, 1);
    EXPECT_EQ(f.main["WarningsTitle"].text, "Warnings (1):");
    EXPECT_EQ(f.main["WarningsPanel"].fill, state::kYellow);
    EXPECT_EQ(f.main["AlarmsPanel"].text, "None Present");
    EXPECT_FALSE(f.main["ClearAlarmsButton"].enabled);
    EXPECT_TRUE(f.main["HelpButton"].enabled);

    // The same bit is named "Water Failure" once the fixture reports a water-cooled laser, and the
    // name is chosen anew on the next response.
    f.inputs.waterCooled = true;
    f.respond(Command::GetAlarms, {0x00, 0x00, 0x00, 0x40});
    EXPECT_EQ(f.main["WarningsPanel"].text, "Water Failure");
}

TEST(Alarms, ShrunkenListStartsAgainInsteadOfShowingNothing) {
    test::LaserFixture f;
    // Responses 1 to 24 show the first alarm, 25 to 49 the second, and 50 onwards the third.
    for (int i = 0; i < 60; ++i) { // third alarm on screen
        f.respond(Command::GetAlarms, {0x85, 0x01, 0x00, 0x00});
    }
    ASSERT_EQ(f.main["AlarmsPanel"].text, "ESM Temperature Over Limit");
    for (int i = 0; i < 80; ++i) {
        // 0x05 leaves only the PSU failure alarm, so the remembered position lies past the list's
        // end, and the panel must fall back to the first entry rather than go blank.
        f.respond(Command::GetAlarms, {0x05, 0x00, 0x00, 0x00});
        ASSERT_EQ(f.main["AlarmsPanel"].text, "PSU Failure") << "response " << i;
    }
}

TEST(Alarms, SummaryBitsWithoutConditionsLeaveEmptyPanels) {
    test::LaserFixture f;
    // Both summary bits are set but no condition bit is, so neither list gets a "None Present"
    // entry and both panels end up empty.
    f.respond(Command::GetAlarms, {0x03, 0x00, 0x00, 0x00});
    EXPECT_TRUE(f.op.alarms.alarmList().empty());
    EXPECT_TRUE(f.op.alarms.warningList().empty());
    EXPECT_EQ(f.main["AlarmsPanel"].text, "");
    EXPECT_EQ(f.main["WarningsPanel"].text, "");
}

TEST(Alarms, TemperatureWarningsCarryReadingAndThresholdOnceKnown) {
    test::LaserFixture f;
    int batchReads = 0;
    // Replaces the batch-read starter with a counter, so the test sees how often thresholds are
    // requested.
    f.op.alarms.startBatchRead = [&batchReads] { ++batchReads; };
    f.op.status.esmTemperatureText = std::string("61.3") + kDeg + "C";
    f.op.status.waterTemperatureText = std::string("18.0") + kDeg + "C";

    f.inputs.firmwareVersion = 65;
    // 0x81 in byte 2 raises the ESM temperature and humidity warnings. With firmware 65 no
    // thresholds are requested, and each text carries only its reading and ends in ". ".
    f.respond(Command::GetAlarms, {0x03, 0x00, 0x81, 0x00});
    EXPECT_EQ(batchReads, 0);
    EXPECT_EQ(f.op.alarms.warningList(),
              (Texts{std::string("ESM Temperature is 61.3") + kDeg + "C. ",
                     std::string("Water temperature close to dew point. Temperature is 18.0") +
                         kDeg + "C. "}));

    // Newer firmware: the thresholds are asked for once; until they arrive the text names none.
    f.inputs.firmwareVersion = 66;
    // Two responses still give one batch read, because the thresholds are requested once and not
    // once per response.
    f.respond(Command::GetAlarms, {0x03, 0x00, 0x01, 0x00});
    f.respond(Command::GetAlarms, {0x03, 0x00, 0x01, 0x00});
    EXPECT_EQ(batchReads, 1);
    EXPECT_FALSE(f.op.alarms.thresholdsKnown());
    EXPECT_EQ(f.op.alarms.warningList()[0], std::string("ESM Temperature is 61.3") + kDeg + "C. ");

    // Thresholds are in tenths of a degree. The ESM warning (byte 2 bit 0) uses the third value,
    // 650, shown as 65. The optical module warning (bit 3, hence 0x09) uses the sixth, 725, shown
    // as 72.5. A reading such as "OR" is copied as it stands.
    const std::int32_t values[] = {1, 2, 650, 3, 4, 725, 6, 99};
    f.op.alarms.setThresholds(values);
    f.op.status.opticalModuleTemperatureText = "OR";
    f.respond(Command::GetAlarms, {0x03, 0x00, 0x09, 0x00});
    EXPECT_EQ(
        f.op.alarms.warningList(),
        (Texts{
            std::string("ESM Temperature is 61.3") + kDeg + "C. Alarm occurs at 65" + kDeg + "C. ",
            std::string("Optical Module Temperature is OR. Alarm occurs at 72.5") + kDeg + "C. "}));
}

TEST(Alarms, TemperatureReadoutColours) {
    test::LaserFixture f;
    auto& info = f.windows.systemInfo;
    // Both readouts show "OR". In the payload below only the ambient sensor has a warning, and the
    // PSU and ambient readouts are expected to be coloured differently.
    info["PSUTemperaturePanel"].text = "OR";
    info["AmbientTemperaturePanel"].text = "OR";
    // Ambient warning, BDO alarm and warning, ESM warning with its alarm.
    f.respond(Command::GetAlarms, {0x03, 0x41, 0x45, 0x00});
    EXPECT_EQ(info["PSUTemperaturePanel"].fill, state::kYellow);
    EXPECT_EQ(info["PSUTemperaturePanel"].fontColour, state::kBlack);
    EXPECT_EQ(info["AmbientTemperaturePanel"].fill, state::kGrey);
    EXPECT_EQ(info["AmbientTemperaturePanel"].fontColour, state::kYellow);
    // The OSM sensor has no flag in this payload, so its readout keeps a white fill without bold.
    EXPECT_EQ(info["OSMTemperaturePanel"].fill, state::kWhite);
    EXPECT_EQ(info["OSMTemperaturePanel"].bold, false);
    // ESM and BDO have both an alarm and a warning here. The alarm colouring wins: red bold text
    // on white, with a red label.
    for (const char* name : {"ESMTemperature", "BDOTemperature"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(info[std::string(name) + "Panel"].fill, state::kWhite);
        EXPECT_EQ(info[std::string(name) + "Panel"].fontColour, state::kRed);
        EXPECT_EQ(info[std::string(name) + "Panel"].bold, true);
        EXPECT_EQ(info[std::string(name) + "Label"].fontColour, state::kRed);
    }
    EXPECT_EQ(info["PSUTemperatureLabel"].fontColour, state::kBlack);

    // A payload with no condition bits returns the readout and label to black, non-bold text.
    f.respond(Command::GetAlarms, {0x03, 0x00, 0x00, 0x00});
    EXPECT_EQ(info["ESMTemperaturePanel"].fontColour, state::kBlack);
    EXPECT_EQ(info["ESMTemperaturePanel"].bold, false);
    EXPECT_EQ(info["ESMTemperatureLabel"].fontColour, state::kBlack);
}

TEST(Alarms, ChineseTitlesNeverTurnBold) {
    test::LaserFixture f;
    f.settings.setI32(state::SettingsBlock::CurrentLanguage, state::kChinese);
    // The stored setting and the applied window language both name Chinese, so titles and panel
    // texts must come from the Chinese message tables.
    applyLanguage(f.windows, state::kChinese, false);
    f.respond(Command::GetAlarms, {0x85, 0x03, 0x01, 0x00});
    for (const char* name : {"AlarmsGroupBox", "AlarmsTitle", "WarningsTitle"}) {
        // bold may also be unset, so the check only rules out true.
        EXPECT_NE(f.main[name].bold, std::optional<bool>(true)) << name;
    }
    EXPECT_EQ(f.main["AlarmsTitle"].text,
              state::formatUiMessage(state::uiFormat::AlarmsCount, 4, state::kChinese));
    EXPECT_EQ(f.main["AlarmsPanel"].text,
              state::lookupMessage(state::msg::PsuFailure, state::kChinese));
}

TEST(Alarms, HelpTextBlocks) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> payload;
        bool water;
        std::vector<int> lines; // message indexes; -1 is the blank line
    };
    const Case cases[] = {
        {"ESM alarm hides the ESM warning block", {0x03, 0x01, 0x01, 0x00}, true, {45, 46, 48, -1}},
        {"warning block when no temperature alarm", {0x03, 0x00, 0x01, 0x00}, false, {67, 47, -1}},
        {"snap switches on an air-cooled laser", {0x23, 0x00, 0x00, 0x00}, false, {58, 47, 48, -1}},
        {"cooling failure on a water-cooled laser", {0x03, 0x00, 0x00, 0x40}, true, {69, -1}},
        {"humidity warning ends without a blank", {0x03, 0x00, 0x80, 0x80}, false, {71, -1, 75}},
        {"humidity warning hidden by the coolant alarm", {0x03, 0x80, 0x80, 0x00}, false, {66, -1}},
        {"BDO open and short", {0x03, 0x00, 0x00, 0x03}, false, {50, 51, -1, 52, 53, 54, -1}},
        {"ambient warning hidden by its alarm", {0x03, 0x04, 0x04, 0x00}, false, {49, -1}},
        {"BDO warning beside other warnings",
         {0x03, 0x00, 0x60, 0x04},
         false,
         {72, -1, 73, -1, 74, -1}},
        {"output power fail, internal, memory, ground",
         {0x83, 0x00, 0x00, 0x38},
         false,
         {59, 60, 61, -1, 62, 63, -1, 64, -1, 65, -1}},
        {"nothing", {0x00, 0x00, 0x00, 0x00}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LaserFixture f;
        // Water cooling changes which lines some payloads produce, so each case sets it before the
        // response.
        f.inputs.waterCooled = c.water;
        f.respond(Command::GetAlarms, c.payload);
        Texts expected;
        for (const int m : c.lines) {
            // Each index is looked up in the English table, and -1 becomes a single-space line.
            expected.push_back(m < 0 ? " " : std::string(state::lookupMessage(m, state::kEnglish)));
        }
        EXPECT_EQ(f.windows.alarmHelp["HelpMemo"].items, expected);
    }
}

TEST(Alarms, HelpIsLeftAloneWhileShownAndRebuiltByTheHelpButton) {
    test::LaserFixture f;
    // Byte 3 bit 4 is the memory checksum alarm, which gives one help line and a blank.
    f.respond(Command::GetAlarms, {0x03, 0x00, 0x00, 0x10}); // memory checksum
    ASSERT_EQ(f.windows.alarmHelp["HelpMemo"].items.size(), 2U);

    // While the help window is open, later responses leave the memo alone, so the ground-fault
    // payload below still shows the memory-error help.
    f.op.alarmHelpClicked();
    EXPECT_TRUE(f.windows.alarmHelp.visible);
    const unsigned raised = f.windows.alarmHelp.raiseCount;
    f.respond(Command::GetAlarms, {0x03, 0x00, 0x00, 0x20}); // ground fault instead
    EXPECT_EQ(f.windows.alarmHelp["HelpMemo"].items[0],
              state::lookupMessage(state::msg::HelpMemoryError, 0));

    // A second click rebuilds the memo from the current flags and raises the window again, which
    // raiseCount records.
    f.op.alarmHelpClicked();
    EXPECT_EQ(f.windows.alarmHelp["HelpMemo"].items[0],
              state::lookupMessage(state::msg::HelpGroundFault, 0));
    EXPECT_GT(f.windows.alarmHelp.raiseCount, raised);
    f.op.alarmHelpCloseClicked();
    EXPECT_FALSE(f.windows.alarmHelp.visible);
}

TEST(Alarms, ClearAlarmsRequestAndAnswers) {
    test::LaserFixture f;
    f.op.clearAlarmsClicked();
    const auto sent = f.nextSent();
    EXPECT_EQ(sent.code, link::code(Command::ClearAlarms));
    EXPECT_TRUE(sent.payload.empty());

    struct Case {
        std::uint8_t result;
        bool outputPowerFail;
        const char* error; // nullptr: nothing shown
    };
    const Case cases[] = {
        {0, false, nullptr},
        {2, false, "Alarms could not be cleared. Alarm condition persists."},
        {3, true, "Fibre alarms must be cleared using the function in the Supervisor window!"},
        {3, false, "Insufficient access level to clear all alarms!"},
        {1, false, "Unknown response from laser!"},
        {4, true, "Unknown response from laser!"},
        {255, false, "Unknown response from laser!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.result));
        // One fixture serves all cases, so errors are emptied before each answer.
        f.errors.clear();
        // Result 3 has two meanings, chosen by the output-power-fail flag: with it set the fibre
        // alarm is named, otherwise the access level. Results 1, 4 and 255 fall outside the known
        // codes.
        f.op.status.alarmFlags[OutputPowerFailAlarm] = c.outputPowerFail;
        f.respond(Command::ClearAlarms, {c.result});
        if (c.error == nullptr) {
            EXPECT_TRUE(f.errors.empty());
        } else {
            EXPECT_EQ(f.errors, Texts{c.error});
        }
    }
}

TEST(Alarms, ClearFibreAlarmAnswers) {
    test::LaserFixture f;
    f.op.clearFibreAlarmClicked();
    EXPECT_EQ(f.nextSent().code, link::code(Command::ClearFibreAlarm));
    // Each code is shown as text in the supervisor window's panel, not as an error, and codes
    // outside the list, such as 13 and 255, give the unknown-response text.
    const std::pair<std::uint8_t, const char*> cases[] = {
        {0, "Alarm cleared"},
        {3, "Key switch off"},
        {6, "Internal Error"},
        {9, "No alarm to clear!"},
        {12, "Spools at different states for too long"},
        {13, "Unknown response from laser!"},
        {255, "Unknown response from laser!"},
    };
    for (const auto& [result, text] : cases) {
        f.respond(Command::ClearFibreAlarm, {result});
        EXPECT_EQ(f.windows.supervisor["ClearFibreAlarmPanel"].text, text) << int(result);
    }
}

} // namespace
} // namespace flc::laser
