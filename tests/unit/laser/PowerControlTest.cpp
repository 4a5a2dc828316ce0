/*
 * Tests the power set-point path from typed text to wire bytes and back. PowerControl::parseEntry
 * turns the edit text, the unit and the rated power into an outcome and a 16-bit setpoint in
 * tenths of a percent. LaserOperation sends that setpoint as SetPower and follows it with GetPower
 * on later poll steps. Responses fed through the fixture's engine fill the readback panels, the
 * edits and the error list, and stored presets live in the settings block.
 */
#include "LaserFixture.h"

#include <gtest/gtest.h>

#include <tuple>

namespace flc::laser {
namespace {

using link::Command;

// The setpoint is truncated tenths of a percent: "45.67" % gives 456, and watts are scaled by 1000
// over the rated power, so 250 W of 500 gives 500. Only the first five characters are read,
// parsing stops at the first character that cannot continue a number, and results above 65535
// saturate.
TEST(PowerEntry, TypedTextToSetpoint) {
    struct Case {
        const char* typed;
        PowerUnit unit;
        std::uint16_t rated;
        PowerEntry outcome;
        std::uint16_t setpoint;
    };
    constexpr auto P = PowerUnit::Percent;
    constexpr auto W = PowerUnit::Watts;
    // Worked edges: "6553.5" reads as "6553." and gives 65530; "0.3" W of a 1 W laser gives 0.3 /
    // 1 × 1000 = 300; "-0.05" % truncates to 0 and is sent, while "-5" is Negative; rated power 0
    // refuses a watts entry as RatedPowerUnknown.
    const Case cases[] = {
        {"45.67", P, 0, PowerEntry::Sent, 456},
        {"0.05", P, 0, PowerEntry::Sent, 0}, // truncation, not rounding
        {"99.99", P, 0, PowerEntry::Sent, 999},
        {"100", P, 0, PowerEntry::Sent, 1000},
        {"-0.05", P, 0, PowerEntry::Sent, 0},
        {" 12", P, 0, PowerEntry::Sent, 120},
        {"80.0%", P, 0, PowerEntry::Sent, 800}, // a copied read-back still reads back
        {"12abc", P, 0, PowerEntry::Sent, 120},
        {"12345", P, 0, PowerEntry::Sent, 65535},  // beyond 16 bits: saturated, not wrapped
        {"123456", P, 0, PowerEntry::Sent, 65535}, // read as 12345
        {"6600", P, 0, PowerEntry::Sent, 65535},   // would wrap to 46.4 %
        {"6553.5", P, 0, PowerEntry::Sent, 65530}, // read as "6553."
        {"6554", P, 0, PowerEntry::Sent, 65535},
        {"250", W, 500, PowerEntry::Sent, 500},
        {"1234.5", W, 1000, PowerEntry::Sent, 1234}, // read as "1234."
        {"3300", W, 50, PowerEntry::Sent, 65535},
        {"0.3", W, 1, PowerEntry::Sent, 300},
        {"250", W, 0, PowerEntry::RatedPowerUnknown, 0},
        {"abc", P, 500, PowerEntry::NotANumber, 0},
        {"", P, 500, PowerEntry::NotANumber, 0},
        {"%50", P, 500, PowerEntry::NotANumber, 0},
        {"     50", P, 500, PowerEntry::NotANumber, 0}, // only blanks in the first five
        {"inf", P, 500, PowerEntry::NotANumber, 0},
        {"nan", W, 500, PowerEntry::NotANumber, 0},
        {"-5", P, 500, PowerEntry::Negative, 0},
        {"-250", W, 500, PowerEntry::Negative, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.typed << "\" rated " << c.rated);
        const auto entry = PowerControl::parseEntry(c.typed, c.unit, c.rated);
        EXPECT_EQ(entry.outcome, c.outcome);
        EXPECT_EQ(entry.setpoint, c.setpoint);
    }
}

TEST(PowerControl, SetSendsTheSetpointThenReadsItBack) {
    test::LaserFixture f;
    f.link.firstResponseSeen = true; // the laser has answered, so the cycle runs on
    f.op.version.ratedPower = 500;
    f.op.setPowerEditText(PowerUnit::Percent, "45.67");
    EXPECT_EQ(f.op.setPowerClicked(), PowerEntry::Sent);

    // 456 = 0x01C8 goes out low byte first, the next step sends GetPower, and the edits show the
    // truncated 45.6 % and 456 / 1000 × 500 W = 228.0.
    const auto sent = f.nextSent();
    EXPECT_EQ(sent.code, link::code(Command::SetPower));
    EXPECT_EQ(sent.payload, (std::vector<std::uint8_t>{0xC8, 0x01}));
    EXPECT_EQ(f.nextSent().code, link::code(Command::GetPower));
    EXPECT_EQ(f.settings.u16(state::SettingsBlock::PowerSetpoint), 456);
    EXPECT_EQ(f.main["SetPowerEdit"].text, "45.6");
    EXPECT_EQ(f.main["SetPowerWattsEdit"].text, "228.0");
}

TEST(PowerControl, EnterInTheWattsEditUsesWattsEvenAfterAPercentClick) {
    test::LaserFixture f;
    f.link.firstResponseSeen = true;
    f.op.version.ratedPower = 500;
    // Outside touch-screen mode a click returns false, meaning no keypad is wanted, and only
    // selects the unit that the button then shows as "Set (%)".
    EXPECT_FALSE(f.op.setPowerEditClicked(PowerUnit::Percent));
    EXPECT_EQ(f.main["SetPowerButton"].text, "Set (%)");
    f.op.setPowerEditText(PowerUnit::Percent, "10");
    f.op.setPowerEditText(PowerUnit::Watts, "250");
    // Key 13 (Enter) in the watts edit selects watts and sends that edit's value, overriding the
    // earlier percent selection: 250 W of 500 is 500 = 0x01F4, shown as 50.0 %.
    f.op.setPowerEditKey(PowerUnit::Watts, 13);

    EXPECT_EQ(f.main["SetPowerButton"].text, "Set (W)");
    EXPECT_EQ(f.nextSent().payload, (std::vector<std::uint8_t>{0xF4, 0x01}));
    EXPECT_EQ(f.main["SetPowerEdit"].text, "50.0");
    EXPECT_EQ(f.main["SetPowerWattsEdit"].text, "250.0");

    // Other keys only select the unit.
    f.op.setPowerEditKey(PowerUnit::Percent, '5');
    // A key other than Enter switches the unit without sending, so the next step carries only the
    // GetPower that follows the earlier SetPower.
    EXPECT_EQ(f.op.power.unit(), PowerUnit::Percent);
    EXPECT_EQ(f.nextSent().code, link::code(Command::GetPower));
}

// With TouchScreenMode 1 a click returns true to ask for the keypad and still selects the clicked
// unit.
TEST(PowerControl, TouchScreenClickAsksForTheKeypad) {
    test::LaserFixture f;
    f.settings.setU8(state::SettingsBlock::TouchScreenMode, 1);
    EXPECT_TRUE(f.op.setPowerEditClicked(PowerUnit::Watts));
    EXPECT_EQ(f.op.power.unit(), PowerUnit::Watts);
}

TEST(PowerControl, RefusedEntriesChangeAndSendNothing) {
    struct Case {
        const char* typed;
        PowerUnit unit;
        PowerEntry outcome;
    };
    const Case cases[] = {
        {"abc", PowerUnit::Percent, PowerEntry::NotANumber},
        {"-5", PowerUnit::Percent, PowerEntry::Negative},
        {"250", PowerUnit::Watts, PowerEntry::RatedPowerUnknown},
    };
    // Each refusal leaves nothing pending on the link, keeps the default setpoint of 500, leaves
    // the typed text in its edit and reports exactly one error containing "Power not set". Rated
    // power is never set here, which the watts case needs for RatedPowerUnknown.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        test::LaserFixture f;
        f.op.setPowerEditText(c.unit, c.typed);
        f.op.power.selectUnit(c.unit);
        EXPECT_EQ(f.op.setPowerClicked(), c.outcome);
        EXPECT_EQ(f.link.pendingCommand, 0);
        EXPECT_EQ(f.settings.u16(state::SettingsBlock::PowerSetpoint), 500);
        EXPECT_EQ(f.main[c.unit == PowerUnit::Percent ? "SetPowerEdit" : "SetPowerWattsEdit"].text,
                  c.typed);
        ASSERT_EQ(f.errors.size(), 1U);
        EXPECT_NE(f.errors[0].find("Power not set"), std::string::npos);
    }
}

TEST(PowerControl, ZeroStoreAndRecall) {
    test::LaserFixture f;
    f.op.version.ratedPower = 400;
    // startUp fills the preset panels and edits from the settings defaults: presets 1 and 4 show
    // 20.0 % and 50.0 %, and the default setpoint of 500 gives 50.0 % and 200.0 W of 400.
    f.op.startUp();
    EXPECT_EQ(f.main["StoredPowerPanel1"].text, "20.0%");
    EXPECT_EQ(f.main["StoredPowerPanel4"].text, "50.0%");
    EXPECT_EQ(f.main["SetPowerEdit"].text, "50.0");
    EXPECT_EQ(f.main["SetPowerWattsEdit"].text, "200.0");

    // Store takes the value last sent, not what the edit shows.
    f.op.setPowerEditText(PowerUnit::Percent, "77");
    // Storing copies the stored setpoint of 500 into preset 2 and its panel, ignores the typed
    // "77" and sends nothing.
    f.op.storePresetClicked(2);
    EXPECT_EQ(f.settings.u16(state::SettingsBlock::PowerPresets + 2), 500);
    EXPECT_EQ(f.main["StoredPowerPanel2"].text, "50.0%");
    EXPECT_EQ(f.main["SetPowerEdit"].text, "50.0");
    EXPECT_EQ(f.link.pendingCommand, 0);

    // Recalling preset 1 sends 200 = 0x00C8 and shows 20.0 % and 80.0 W of 400.
    f.op.recallPresetClicked(1);
    EXPECT_EQ(f.nextSent().payload, (std::vector<std::uint8_t>{0xC8, 0x00}));
    EXPECT_EQ(f.main["SetPowerEdit"].text, "20.0");
    EXPECT_EQ(f.main["SetPowerWattsEdit"].text, "80.0");

    // Zero sends a SetPower of 0 and sets both edits to 0.0, and storing afterwards writes that 0
    // into preset 4.
    f.op.zeroPowerClicked();
    const auto zero = f.nextSent();
    EXPECT_EQ(zero.code, link::code(Command::SetPower));
    EXPECT_EQ(zero.payload, (std::vector<std::uint8_t>{0x00, 0x00}));
    EXPECT_EQ(f.main["SetPowerEdit"].text, "0.0");
    EXPECT_EQ(f.main["SetPowerWattsEdit"].text, "0.0");

    f.op.storePresetClicked(4);
    EXPECT_EQ(f.main["StoredPowerPanel4"].text, "0.0%");
    // Preset numbers 0, 5 and −1 lie outside 1–4, so store and recall do nothing: no command is
    // pending and the word at PowerPresets + 8 keeps 600.
    for (const int n : {0, 5, -1}) {
        f.op.storePresetClicked(n);
        f.op.recallPresetClicked(n);
    }
    EXPECT_EQ(f.link.pendingCommand, 0);
    EXPECT_EQ(f.settings.u16(state::SettingsBlock::PowerPresets + 8), 600);
}

TEST(PowerControl, ReadbackDecodesModeByteAndShowsPercentAndWatts) {
    test::LaserFixture f;
    f.op.version.ratedPower = 400;
    // The first byte is the mode, where 2 means average power mode and shows as "Fast Modulation";
    // the next two bytes are the setpoint low byte first, 0x01F4 = 500, which is 50.0 % and 200.0
    // W of 400.
    f.respond(Command::GetPower, {0x02, 0xF4, 0x01});
    EXPECT_EQ(f.op.status.setPowerReadback, 500);
    EXPECT_TRUE(f.op.status.averagePowerMode);
    EXPECT_EQ(f.main["SetPowerPanel"].text, "50.0%");
    EXPECT_EQ(f.main["SetPowerWattsPanel"].text, "200.0W");
    EXPECT_EQ(f.main["PulseMeasurePanel"].text, "Fast Modulation");
}

TEST(PowerControl, RefusalsCopyTheReadback) {
    struct Case {
        std::uint8_t result;
        const char* error; // nullptr: nothing shown
        const char* percentEdit;
        const char* wattsEdit;
    };
    const Case cases[] = {
        {0, nullptr, "12.3", "45.6"},
        {1, "Power less than allowed minimum!", "80.0%", "400.0W"},
        {2, "Power greater than allowed maximum!", "80.0", "400.0"},
        {3, nullptr, "12.3", "45.6"},
        {5, nullptr, "12.3", "45.6"},
        {6, "Unknown error setting power", "12.3", "45.6"},
        {255, "Unknown error setting power", "12.3", "45.6"},
    };
    // The GetPower answer 0x0320 = 800 puts 80.0 % and 400.0 W in the readback panels before each
    // SetPower result. Result 1 copies the panel texts with their % and W, result 2 copies them
    // without, results 0, 3 and 5 change nothing silently, and results 6 and 255 report an unknown
    // error and leave the edits unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.result));
        test::LaserFixture f;
        f.op.version.ratedPower = 500;
        f.respond(Command::GetPower, {0x00, 0x20, 0x03});
        f.op.setPowerEditText(PowerUnit::Percent, "12.3");
        f.op.setPowerEditText(PowerUnit::Watts, "45.6");
        f.respond(Command::SetPower, {c.result});
        if (c.error == nullptr) {
            EXPECT_TRUE(f.errors.empty());
        } else {
            EXPECT_EQ(f.errors, std::vector<std::string>{c.error});
        }
        EXPECT_EQ(f.main["SetPowerEdit"].text, c.percentEdit);
        EXPECT_EQ(f.main["SetPowerWattsEdit"].text, c.wattsEdit);
    }
}

// A result-2 refusal with no earlier readback copies the empty panel texts, so the edit ends up
// empty.
TEST(PowerControl, RefusalWithEmptyReadbackPanelsIsSafe) {
    test::LaserFixture f;
    f.respond(Command::SetPower, {2});
    EXPECT_EQ(f.main["SetPowerEdit"].text, "");
}

TEST(PowerControl, CalibrateAnswers) {
    test::LaserFixture f;
    const std::tuple<std::uint8_t, std::uint8_t, const char*> cases[] = {
        {57, 0, "Completed - Setting is 57"},     {57, 1, "Insufficient access level"},
        {0, 2, "Unit not in emit mode"},          {0, 7, "Failed - Low Adjustment Stop"},
        {0, 9, "Command not supported"},          {0, 10, "Unknown response from laser!"},
        {0, 200, "Unknown response from laser!"},
    };
    // The first byte is the setting and the second is the result; result 0 reports the value 57
    // while result 1 with the same value does not, and results 10 and 200 count as unknown.
    for (const auto& [value, result, text] : cases) {
        f.respond(Command::Calibrate, {value, result});
        EXPECT_EQ(f.windows.supervisor["CalibratePanel"].text, text) << int(result);
    }
}

TEST(PowerControl, VersionAnswerRefreshesTheWattsEdit) {
    test::LaserFixture f;
    f.op.startUp();
    EXPECT_EQ(f.main["SetPowerWattsEdit"].text, "0.0");
    // Bytes 106 and 107 of the 111-byte answer give the rated power 0x03E8 = 1000, low byte first,
    // so the default 50 % setpoint shows as 500.0 W where it showed 0.0 W before the rated power
    // was known.
    std::vector<std::uint8_t> version(111, 0);
    version[106] = 0xE8;
    version[107] = 0x03;
    f.respond(Command::GetVersion, version);
    EXPECT_EQ(f.main["SetPowerWattsEdit"].text, "500.0");
}

} // namespace
} // namespace flc::laser
