/*
 * Checks how EngineeringSettings reacts to the engineering window's get, set and alarm lists and
 * to its get and set buttons. EngFixture wires it to the shared windows, the settings block and a
 * ConfigSettings. Each list change should store its index in the settings block, choose which
 * panel, edit or label shows, and blank stale values. Set clicks are checked byte by byte against
 * the captured frame, and get clicks by feeding an answer back through respond. Version data on
 * the fixture decides the list names when the lists are rebuilt, and startUp restores the stored
 * indexes.
 */
#include "service/EngineeringSettings.h"
#include "ServiceFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace flc::service {
namespace {

using link::Command;
using state::SettingsBlock;
using Bytes = std::vector<std::uint8_t>;

// Members are built in declaration order, so version and config exist before eng takes them; w is
// shorthand for the engineering window's controls.
struct EngFixture : test::ServiceFixture {
    laser::VersionInfo version;
    ConfigSettings config{windows, settings, poll, inputs};
    EngineeringSettings eng{windows, settings, config, version};
    state::WindowState& w = windows.engineering;

    // Registers config's decoders with the fixture's engine so answers fed through respond can be
    // decoded, as the round-trip test's GetSetting answer needs.
    EngFixture() { config.registerDecoders(engine); }
};

TEST(EngineeringSettings, GetListChoosesWhatTheValuePanelShows) {
    struct Case {
        int index;
        bool panelVisible;
        const char* label;
    };
    // Traced from the table: 18 to 20 and 27 hide the value panel with "Cannot Read", 21 to 26
    // hide it with "Supervisor Tab", and 0 to 17 and 28 onward keep it shown with no label.
    const Case cases[] = {
        {0, true, ""},
        {17, true, ""},
        {18, false, "Cannot Read"},
        {19, false, "Cannot Read"},
        {20, false, "Cannot Read"},
        {21, false, "Supervisor Tab"},
        {24, false, "Supervisor Tab"},
        {26, false, "Supervisor Tab"},
        {27, false, "Cannot Read"},
        {28, true, ""},
        {37, true, ""},
    };
    for (const Case& c : cases) {
        EngFixture f;
        // Stale texts on both windows, which every list change is expected to blank.
        f.windows.supervisor["SuperGetSettingValuePanel3"].text = "168";
        f.windows.supervisor["SuperGetSettingStatusPanel"].text = "Data Read OK";
        f.w["GetSettingValuePanel"].text = "3000";
        int reapplied = 0;
        // Counts calls so each list change can be required to re-apply the supervisor display
        // exactly once.
        f.eng.supervisorGetDisplayChanged = [&reapplied] { ++reapplied; };
        f.eng.getListChanged(c.index);
        EXPECT_EQ(f.w["GetSettingValuePanel"].visible, c.panelVisible) << c.index;
        EXPECT_EQ(f.w["GetSettingLabel"].text, c.label) << c.index;
        EXPECT_EQ(f.settings.i32(SettingsBlock::EngGetSettingIndex), c.index);
        EXPECT_EQ(f.w["GetSettingComboBox"].selection, c.index);
        EXPECT_EQ(f.windows.supervisor["SuperGetSettingValuePanel3"].text, "");
        EXPECT_EQ(f.windows.supervisor["SuperGetSettingStatusPanel"].text, "");
        EXPECT_EQ(f.w["GetSettingValuePanel"].text, "");
        EXPECT_EQ(reapplied, 1);
    }
}

TEST(EngineeringSettings, SetListChoosesTheInput) {
    struct Case {
        int index;
        bool edit;
        bool alarms;
        const char* label;
    };
    // Traced: only 19 shows the alarm list; 0, 24 and 33 onward show the edit; 21 to 23 and 25 to
    // 32 show neither and point to the supervisor tab; 17, 18 and 20 show neither with no label.
    const Case cases[] = {
        {0, true, false, ""},
        {17, false, false, ""},
        {18, false, false, ""},
        {19, false, true, ""},
        {20, false, false, ""},
        {21, false, false, "Supervisor Tab"},
        {23, false, false, "Supervisor Tab"},
        {24, true, false, ""},
        {25, false, false, "Supervisor Tab"},
        {27, false, false, "Supervisor Tab"},
        {32, false, false, "Supervisor Tab"},
        {33, true, false, ""},
        {37, true, false, ""},
    };
    for (const Case& c : cases) {
        EngFixture f;
        f.eng.setListChanged(c.index);
        EXPECT_EQ(f.w["SetSettingEdit"].visible, c.edit) << c.index;
        EXPECT_EQ(f.w["SetAlarmComboBox"].visible, c.alarms) << c.index;
        EXPECT_EQ(f.w["EngSetSettingLabel"].text, c.label) << c.index;
        EXPECT_EQ(f.settings.i32(SettingsBlock::EngSetSettingIndex), c.index);
    }
    // 38 lies past the entries 0 to 37, so it is stored but leaves the alarm list that 19 showed
    // in place.
    EngFixture f;
    f.eng.setListChanged(19);
    f.eng.setListChanged(38);
    EXPECT_EQ(f.settings.i32(SettingsBlock::EngSetSettingIndex), 38) << "stored";
    EXPECT_TRUE(f.w["SetAlarmComboBox"].visible) << "but nothing else changes";
    EXPECT_FALSE(f.w["SetSettingEdit"].visible);
}

TEST(EngineeringSettings, SetSettingValueByIndex) {
    struct Case {
        int index;
        const char* edit;
        int alarm;
        std::optional<std::int32_t> sent;
        bool outOfRange = false;
    };
    // Each payload is the index byte followed by the 32-bit value, lowest byte first; "0x1F" gives
    // {14, 31, 0, 0, 0}, and "-1" and "4294967295" both give four 0xFF bytes.
    const Case cases[] = {
        {14, "2500", 0, 2500},
        {14, "0x1F", 0, 31},
        {14, "010", 0, 8}, // leading zero: octal
        {14, "-1", 0, -1},
        {14, " 42xyz", 0, std::nullopt},           // trailing text is refused, not ignored
        {14, "12345678901", 0, 1234567890},        // ten characters are read
        {14, "4294967295", 0, -1},                 // any 32-bit pattern
        {14, "4294967296", 0, std::nullopt, true}, // more than 32 bits: refused, not wrapped
        {14, "abc", 0, std::nullopt},
        {14, "", 0, std::nullopt},
        {17, "55", 3, 1},  // always 1
        {19, "55", 7, 7},  // the alarm list position
        {18, "1", 0, 1},   // the hidden edit's text still counts
        {21, "77", 0, 77}, // shown on the supervisor tab; the button still sends
        {150, "5", 0, 5},  // an index the laser will refuse goes out as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " \"" + c.edit + "\"");
        EngFixture f;
        f.eng.setListChanged(c.index);
        f.eng.setSettingEditText(c.edit);
        f.eng.alarmListChanged(c.alarm);
        // Seeds a status so a send can be seen to replace it with "------" and a refusal with its
        // error text.
        f.w["I2CandSetStatusPanel"].text = "Written OK";
        f.eng.setSettingClicked();
        const auto sent = f.nextSent();
        // A refused value must send no frame with code 24 and must say why in the status panel.
        if (!c.sent) {
            EXPECT_NE(sent.code, 24);
            EXPECT_EQ(f.w["I2CandSetStatusPanel"].text,
                      c.outOfRange ? "Not sent: the value is out of range!"
                                   : "Setting not sent: the value is not a number!");
            continue;
        }
        // Splits the expected value into four bytes, lowest first, the order the frame carries
        // them.
        const auto v = static_cast<std::uint32_t>(*c.sent);
        EXPECT_EQ(sent.code, 24);
        EXPECT_EQ(sent.payload,
                  (Bytes{static_cast<std::uint8_t>(c.index), static_cast<std::uint8_t>(v),
                         static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                         static_cast<std::uint8_t>(v >> 24)}));
        EXPECT_EQ(f.w["I2CandSetStatusPanel"].text, "------");
    }
}

TEST(EngineeringSettings, GetButtonShowsTheAnswerHereAndMinusOneRoundTrips) {
    EngFixture f;
    // Sends -1 to index 14 so that reading index 14 back shows the same four 0xFF bytes as a
    // signed number.
    f.eng.setListChanged(14);
    f.eng.setSettingEditText("-1");
    f.eng.setSettingClicked();
    const auto set = f.nextSent();
    ASSERT_EQ(set.code, 24);
    EXPECT_EQ(set.payload, (Bytes{14, 0xFF, 0xFF, 0xFF, 0xFF}));

    // The get click blanks both panels to "------" and routes the answer to this window, so the
    // supervisor panel stays empty.
    f.eng.getListChanged(14);
    f.eng.getSettingClicked();
    EXPECT_EQ(f.w["GetSettingValuePanel"].text, "------");
    EXPECT_EQ(f.w["I2CandSetStatusPanel"].text, "------");
    EXPECT_EQ(f.config.displayTarget, SettingTarget::Engineering);
    const auto get = f.nextSent();
    EXPECT_EQ(get.code, 23);
    EXPECT_EQ(get.payload, Bytes{14});
    // The answer holds the index, four value bytes lowest first and one more byte; 0xFFFFFFFF
    // shows as "-1".
    f.respond(Command::GetSetting, {14, 0xFF, 0xFF, 0xFF, 0xFF, 0});
    EXPECT_EQ(f.w["GetSettingValuePanel"].text, "-1");
    EXPECT_EQ(f.w["I2CandSetStatusPanel"].text, "Data Read OK");
    EXPECT_EQ(f.windows.supervisor["SuperGetSettingValuePanel1"].text, "");
}

TEST(EngineeringSettings, ListsFollowTheFirmwareAndTheRicModule) {
    struct Case {
        std::uint32_t firmware;
        bool ric;
        std::size_t count;
        const char* name1;
        const char* name33;
    };
    // Firmware 65 gives 35 entries and 66 or later gives 38; the RIC flag alone changes entries 1,
    // 33 and 34.
    const Case cases[] = {
        {65, false, 35, "RIC BDO Not fitted", "(RIC not fitted)"},
        {65, true, 35, "RIC BDO Temp Alarm", "RIC Offset"},
        {66, true, 38, "RIC BDO Temp Alarm", "RIC Offset"},
        {70, false, 38, "RIC BDO Not fitted", "(RIC not fitted)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.firmware) + (c.ric ? " RIC" : ""));
        EngFixture f;
        f.version.firmwareVersion = c.firmware;
        f.version.ricFitted = c.ric;
        // Selects 37 before the rebuild, so it drops to -1 when the list shrinks to 35 and is kept
        // when 38 entries remain.
        f.eng.getListChanged(37);
        f.eng.setListChanged(6);
        f.eng.rebuildSettingLists();
        const auto& get = f.w["GetSettingComboBox"].items;
        const auto& set = f.w["SetSettingComboBox"].items;
        ASSERT_EQ(get.size(), c.count);
        ASSERT_EQ(set.size(), c.count);
        EXPECT_EQ(get[1], c.name1);
        EXPECT_EQ(set[7], get[7]);
        EXPECT_EQ(get[33], c.name33);
        EXPECT_EQ(get[6], "Optical Temp Alarm Limit");
        // The get and set lists word entries 6 and 18 differently, so each is checked on its own.
        EXPECT_EQ(set[6], "Optical MonitorTemp Alarm Limit");
        EXPECT_EQ(get[18], "Set defaults");
        EXPECT_EQ(set[18], "Set Defaults");
        EXPECT_EQ(get[23], "Ethernet Mode");
        EXPECT_EQ(get[34], c.ric ? "RIC Gain" : "(RIC not fitted)");
        EXPECT_EQ(f.w["GetSettingComboBox"].selection, c.count == 38 ? 37 : -1);
        EXPECT_EQ(f.w["SetSettingComboBox"].selection, 6) << "kept";
        EXPECT_EQ(f.windows.systemInfo["BDOTemperatureLabel"].visible, c.ric);
        EXPECT_EQ(f.windows.systemInfo["BDOTemperaturePanel"].visible, c.ric);
    }
}

TEST(EngineeringSettings, StartUpRestoresTheListsFromTheSettings) {
    EngFixture f;
    // Before any version is known, the constructor already fills a default list of 38 names whose
    // last entry is empty.
    const auto& get = f.w["GetSettingComboBox"].items;
    ASSERT_EQ(get.size(), 38U);
    EXPECT_EQ(get[1], "Not Used");
    EXPECT_EQ(get[7], "Not used");
    EXPECT_EQ(get[23], "Ethernet Port");
    EXPECT_EQ(get[26], "Ethernet Port No");
    EXPECT_EQ(get[27], "Ethernet Reset");
    EXPECT_EQ(get.back(), "");
    EXPECT_EQ(f.w["SetSettingComboBox"].items[18], "Set Defaults");
    EXPECT_EQ(f.w["SetAlarmComboBox"].items.size(), 23U);
    EXPECT_EQ(f.w["SetAlarmComboBox"].items[22], "Humidity");

    // startUp applies each stored index as if it had been chosen, so 27 shows "Cannot Read" and 19
    // shows the alarm list again.
    f.settings.setI32(SettingsBlock::EngGetSettingIndex, 27);
    f.settings.setI32(SettingsBlock::EngSetSettingIndex, 19);
    f.settings.setI32(SettingsBlock::EngSetAlarmIndex, 4);
    f.eng.startUp();
    EXPECT_EQ(f.w["GetSettingComboBox"].selection, 27);
    EXPECT_EQ(f.w["GetSettingLabel"].text, "Cannot Read");
    EXPECT_EQ(f.w["SetSettingComboBox"].selection, 19);
    EXPECT_TRUE(f.w["SetAlarmComboBox"].visible);
    EXPECT_FALSE(f.w["SetSettingEdit"].visible);
    EXPECT_EQ(f.w["SetAlarmComboBox"].selection, 4);

    // Changing the alarm stores 9, and the next set click sends that alarm position as the value
    // for index 19.
    f.eng.alarmListChanged(9);
    EXPECT_EQ(f.settings.i32(SettingsBlock::EngSetAlarmIndex), 9);
    f.eng.setSettingClicked();
    EXPECT_EQ(f.nextSent().payload, (Bytes{19, 9, 0, 0, 0}));
}

} // namespace
} // namespace flc::service
