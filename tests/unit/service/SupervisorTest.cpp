/*
 * Tests the supervisor window's actions against recorded hooks and real window state. Picking a
 * set item chooses one editor kind and fills it from remembered settings. Clicking set parses the
 * editors into one setting index and value, which is then remembered, or refuses it with a status
 * message. Get items ask for a setting by index, maintenance lists depend on the chosen operation,
 * and start-up restores the remembered selections. Most tests build a fresh fixture for each case,
 * so no choice or remembered value carries over from one case to the next.
 */
#include "ServiceWindowsFixture.h"

#include "state/MessageTable.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace flc::service {
namespace {

using link::Command;
using state::SettingsBlock;
using test::ServiceWindowsFixture;

/// The set editors that are shown.
std::vector<std::string> shownEditors(state::WindowState& sup) {
    // Names are checked in this fixed order, so tests compare them against expected vectors listed
    // in the same order.
    std::vector<std::string> shown;
    for (const char* name :
         {"SuperSetSettingEditLarge", "SuperSetSettingEdit1", "SuperSetSettingEdit2",
          "SuperSetSettingEdit3", "SuperSetSettingEdit4", "SupervisorSetSettingParameterComboBox",
          "FlashEthernetButton", "SetRalPanel"}) {
        if (sup[name].visible) {
            shown.emplace_back(name);
        }
    }
    return shown;
}

// Edit4 holds the most significant octet: 192, 168, 1, 10 give 0xC0A8010A. The large editor reads
// only its first four characters, so "12345" sends 1234. Octets may be hexadecimal ("0xA" is 10),
// and the three MAC edits are always hexadecimal, with Edit1 as the high byte: 12, AB, 03 give
// 0x0012AB03.
TEST(SupervisorTest, EditorsSendTheirValues) {
    struct Case {
        const char* what;
        int item;
        std::map<std::string, std::string> edits;
        int parameter; ///< position of the parameter list, -1 untouched
        int index;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"safety delay", 0, {{"SuperSetSettingEditLarge", "2500"}}, -1, 14, 2500},
        {"safety delay, first four characters",
         0,
         {{"SuperSetSettingEditLarge", "12345"}},
         -1,
         14,
         1234},
        {"static IP 192.168.1.10",
         1,
         {{"SuperSetSettingEdit4", "192"},
          {"SuperSetSettingEdit3", "168"},
          {"SuperSetSettingEdit2", "1"},
          {"SuperSetSettingEdit1", "10"}},
         -1,
         21,
         0xC0A8010A},
        {"mask with an octet of 300: its low byte",
         2,
         {{"SuperSetSettingEdit4", "255"},
          {"SuperSetSettingEdit3", "255"},
          {"SuperSetSettingEdit2", "255"},
          {"SuperSetSettingEdit1", "0"}},
         -1,
         22,
         0xFFFFFF00},
        {"gateway in hexadecimal",
         5,
         {{"SuperSetSettingEdit4", "0xA"},
          {"SuperSetSettingEdit3", "0"},
          {"SuperSetSettingEdit2", "0"},
          {"SuperSetSettingEdit1", "1"}},
         -1,
         25,
         0x0A000001},
        {"DHCP", 3, {}, 1, 23, 1},
        {"pilot time-out", 4, {{"SuperSetSettingEditLarge", "30"}}, -1, 24, 30},
        {"MAC tail from the hidden edits",
         6,
         {{"SuperSetSettingEdit1", "12"},
          {"SuperSetSettingEdit2", "AB"},
          {"SuperSetSettingEdit3", "3"}},
         -1,
         26,
         0x0012AB03},
        {"solenoid enabled", 8, {}, 1, 31, 1},
        {"OPF alarm disabled", 9, {}, 0, 32, 0},
    };
    for (const auto& c : cases) {
        ServiceWindowsFixture f;
        // The item is chosen first, because it decides which editors the click reads.
        f.supervisor.setListChanged(c.item);
        for (const auto& [edit, text] : c.edits) {
            f.supervisor.editText(edit, text);
        }
        // Only the list items (DHCP, solenoid, OPF alarm) take a parameter position, which is sent
        // as the value.
        if (c.parameter >= 0) {
            f.supervisor.setParameterChanged(c.parameter);
        }
        f.supervisor.setSettingClicked();
        ASSERT_EQ(f.sets.size(), 1U) << c.what;
        EXPECT_EQ(f.sets[0].first, c.index) << c.what;
        EXPECT_EQ(static_cast<std::uint32_t>(f.sets[0].second), c.value) << c.what;
        // A sent value leaves the status panel showing dashes, not an error.
        EXPECT_EQ(f.sup["SuperSetSettingStatusPanel"].text, "------") << c.what;
    }
}

// Each case sets a value that the field's width cannot hold, or text that is not a number; nothing
// reaches setSetting and the status panel gives the reason.
TEST(SupervisorTest, ValuesAFieldCannotHoldAreRefusedNotWrapped) {
    struct Case {
        const char* what;
        int item;
        const char* edit;
        const char* text;
        const char* message;
    };
    const char* const range = "Not sent: the value is out of range!";
    const char* const nan = "Not sent: the entry is not a number!";
    const Case cases[] = {
        {"octet above 255", Supervisor::StaticIp, "SuperSetSettingEdit2", "256", range},
        {"negative octet", Supervisor::StaticMask, "SuperSetSettingEdit1", "-1", range},
        {"octet with text", Supervisor::StaticGateway, "SuperSetSettingEdit3", "12x", nan},
        {"pilot time-out above a byte", Supervisor::PilotTimeout, "SuperSetSettingEditLarge", "260",
         range},
        {"MAC byte above FF", Supervisor::FlashEthernet, "SuperSetSettingEdit2", "1FF", range},
    };
    for (const auto& c : cases) {
        ServiceWindowsFixture f;
        f.supervisor.setListChanged(c.item);
        // Every editor is first filled with a valid "1", so only the one bad edit can cause the
        // refusal.
        for (const char* edit :
             {"SuperSetSettingEdit1", "SuperSetSettingEdit2", "SuperSetSettingEdit3",
              "SuperSetSettingEdit4", "SuperSetSettingEditLarge"}) {
            f.supervisor.editText(edit, "1");
        }
        f.supervisor.editText(c.edit, c.text);
        f.supervisor.setSettingClicked();
        EXPECT_TRUE(f.sets.empty()) << c.what;
        EXPECT_EQ(f.sup["SuperSetSettingStatusPanel"].text, c.message) << c.what;
    }
}

// Ticked boxes are OR'd together by bit number: bits 0, 5 and 11 give 0x001 | 0x020 | 0x800 =
// 0x821. Bit 3 is ticked and then unticked, so it is left out. The value goes to index 30 and is
// also stored in SupervisorRalSetup.
TEST(SupervisorTest, PilotLaserSetupBits) {
    ServiceWindowsFixture f;
    f.supervisor.setListChanged(Supervisor::PilotSetup);
    for (const int bit : {0, 5, 11}) {
        f.supervisor.ralBoxClicked(bit, true);
    }
    f.supervisor.ralBoxClicked(3, true);
    f.supervisor.ralBoxClicked(3, false);
    f.supervisor.setSettingClicked();
    ASSERT_EQ(f.sets.size(), 1U);
    EXPECT_EQ(f.sets[0], std::make_pair(30, 0x821));
    EXPECT_EQ(f.settings.i32(SettingsBlock::SupervisorRalSetup), 0x821);
    EXPECT_TRUE(f.sup["SetRalIdleAutoOnCheckBox"].down) << "the boxes keep their ticks";
}

// A sent value is stored in the settings block and shown again when its item is picked later.
TEST(SupervisorTest, WhatIsSentIsRememberedAndShownAgain) {
    ServiceWindowsFixture f;
    f.supervisor.setListChanged(Supervisor::StaticIp);
    for (const auto& [edit, text] : {std::pair{"SuperSetSettingEdit1", "10"},
                                     {"SuperSetSettingEdit2", "1"},
                                     {"SuperSetSettingEdit3", "68"},
                                     {"SuperSetSettingEdit4", "192"}}) {
        f.supervisor.editText(edit, text);
    }
    f.supervisor.setSettingClicked();
    // The IP is kept as four i32 octets, four bytes apart, with Edit1's octet first: offset 0
    // holds 10 and offset 12 holds 192.
    EXPECT_EQ(f.settings.i32(SettingsBlock::SupervisorStaticIp), 10);
    EXPECT_EQ(f.settings.i32(SettingsBlock::SupervisorStaticIp + 12), 192);

    f.supervisor.setListChanged(Supervisor::PilotTimeout);
    f.supervisor.editText("SuperSetSettingEditLarge", "4");
    f.supervisor.setSettingClicked();
    EXPECT_EQ(f.settings.u8(SettingsBlock::SupervisorRalTimeout), 4);
    EXPECT_EQ(f.sup["SuperSetSettingEditLarge"].text, "4") << "the editor is refilled";

    // No edits are typed here, so the flash item reads what the IP editors still hold.
    f.supervisor.setListChanged(Supervisor::FlashEthernet);
    f.supervisor.setSettingClicked();
    // Edits 1 to 3 still hold 10, 1 and 68 from the address: read as hexadecimal.
    EXPECT_EQ(f.settings.u8(SettingsBlock::FlashMacBytes), 0x10);
    EXPECT_EQ(f.settings.u8(SettingsBlock::FlashMacBytes + 1), 0x01);
    EXPECT_EQ(f.settings.u8(SettingsBlock::FlashMacBytes + 2), 0x68);

    // Changing the OPF alarm's parameter does not store it; only the set click does.
    f.supervisor.setListChanged(Supervisor::OpfAlarm);
    f.supervisor.setParameterChanged(1);
    EXPECT_EQ(f.settings.i32(SettingsBlock::SupervisorOpfAlarm), 0) << "kept when sent";
    f.supervisor.setSettingClicked();
    EXPECT_EQ(f.settings.i32(SettingsBlock::SupervisorOpfAlarm), 1);

    // Picking the item again refills the octet edits from the stored values and remembers the
    // chosen item.
    f.supervisor.setListChanged(Supervisor::StaticIp);
    EXPECT_EQ(f.sup["SuperSetSettingEdit1"].text, "10");
    EXPECT_EQ(f.sup["SuperSetSettingEdit4"].text, "192");
    EXPECT_EQ(f.settings.i32(SettingsBlock::SupervisorSetSettingIndex), Supervisor::StaticIp);
}

// A refused entry sends nothing and leaves the stored mask at its default of 0.
TEST(SupervisorTest, ATypedTextThatIsNoNumberIsNotSent) {
    ServiceWindowsFixture f;
    f.supervisor.setListChanged(Supervisor::StaticMask);
    for (const char* edit :
         {"SuperSetSettingEdit1", "SuperSetSettingEdit2", "SuperSetSettingEdit3"}) {
        f.supervisor.editText(edit, "255");
    }
    f.supervisor.editText("SuperSetSettingEdit4", "x");
    f.supervisor.setSettingClicked();
    EXPECT_TRUE(f.sets.empty());
    EXPECT_EQ(f.sup["SuperSetSettingStatusPanel"].text,
              state::lookupAddedMessage(state::addedMsg::EntryNotANumber, 0));
    EXPECT_EQ(f.settings.i32(SettingsBlock::SupervisorStaticMask), 0) << "nothing remembered";
    f.supervisor.setListChanged(Supervisor::FlashEthernet);
    // "G1" is not hexadecimal, so the MAC item refuses it as well.
    f.supervisor.editText("SuperSetSettingEdit2", "G1"); // not hexadecimal
    f.supervisor.setSettingClicked();
    EXPECT_TRUE(f.sets.empty());
}

// Items 0 and 4 use the large editor; 1, 2 and 5 use the four octet edits; 3, 8 and 9 use the
// parameter list; 6 shows the flash button and 7 the RAL panel. A list's selection comes from its
// stored setting: ethernet mode 1 selects DHCP, and the out-of-range solenoid value 7 falls back
// to position 0.
TEST(SupervisorTest, SetListChoosesTheEditorAndFillsIt) {
    struct Case {
        int item;
        std::vector<std::string> shown;
        std::vector<std::string> items; ///< of the parameter list
        int selection;
    };
    const std::vector<std::string> ip = {"SuperSetSettingEdit1", "SuperSetSettingEdit2",
                                         "SuperSetSettingEdit3", "SuperSetSettingEdit4"};
    const std::vector<std::string> large = {"SuperSetSettingEditLarge"};
    const std::vector<std::string> list = {"SupervisorSetSettingParameterComboBox"};
    const Case cases[] = {
        {0, large, {}, -1},
        {1, ip, {}, -1},
        {2, ip, {}, -1},
        {3, list, {"STATIC", "DHCP"}, 1},
        {4, large, {}, -1},
        {5, ip, {}, -1},
        {6, {"FlashEthernetButton"}, {}, -1},
        {7, {"SetRalPanel"}, {}, -1},
        {8, list, {"Disable", "Enable"}, 0},
        {9, list, {"Disable", "Enable"}, 1},
    };
    for (const auto& c : cases) {
        ServiceWindowsFixture f;
        f.settings.setI32(SettingsBlock::SupervisorEthernetMode, 1);
        f.settings.setI32(SettingsBlock::SupervisorSolenoid, 7); // out of range: first item
        f.settings.setI32(SettingsBlock::SupervisorOpfAlarm, 1);
        f.supervisor.setListChanged(c.item);
        EXPECT_EQ(shownEditors(f.sup), c.shown) << c.item;
        if (!c.items.empty()) {
            EXPECT_EQ(f.sup["SupervisorSetSettingParameterComboBox"].items, c.items) << c.item;
            EXPECT_EQ(f.sup["SupervisorSetSettingParameterComboBox"].selection, c.selection);
        }
    }
    // The editors are filled from stored values. The gateway's first stored octet, 254, appears in
    // Edit1.
    ServiceWindowsFixture f;
    f.settings.setI32(SettingsBlock::SupervisorSafetyDelay, 3000);
    f.settings.setU8(SettingsBlock::SupervisorRalTimeout, 15);
    f.settings.setI32(SettingsBlock::SupervisorStaticGateway, 254);
    f.supervisor.setListChanged(Supervisor::SafetyDelay);
    EXPECT_EQ(f.sup["SuperSetSettingEditLarge"].text, "3000");
    f.supervisor.setListChanged(Supervisor::PilotTimeout);
    EXPECT_EQ(f.sup["SuperSetSettingEditLarge"].text, "15");
    f.supervisor.setListChanged(Supervisor::StaticGateway);
    EXPECT_EQ(f.sup["SuperSetSettingEdit1"].text, "254");
    // The solenoid choice is in the user's language.
    f.settings.setI32(SettingsBlock::CurrentLanguage, state::kChinese);
    f.supervisor.languageChanged();
    f.supervisor.setListChanged(Supervisor::Solenoid);
    EXPECT_EQ(f.sup["SupervisorSetSettingParameterComboBox"].items.at(1),
              state::lookupMessage(state::msg::Enable, state::kChinese));
    // For the solenoid, the parameter change alone stores the new position.
    f.supervisor.setParameterChanged(1);
    EXPECT_EQ(f.settings.i32(SettingsBlock::SupervisorSolenoid), 1);
}

// Address items 1, 2, 5 and 7 show the four-panel display, item 9 shows the RAL panel, and all
// others show the large panel. Choosing an item clears old text in both windows' value panels and
// remembers the item.
TEST(SupervisorTest, GetListShowsTheDisplayOfItsSetting) {
    for (int item = 0; item < 12; ++item) {
        ServiceWindowsFixture f;
        f.sup["SuperGetSettingValuePanel3"].text = "old";
        f.sup["SuperGetSettingStatusPanel"].text = "old";
        f.eng["GetSettingValuePanel"].text = "old";
        f.supervisor.getListChanged(item);
        const bool address = item == 1 || item == 2 || item == 5 || item == 7;
        EXPECT_EQ(f.sup["SuperGetSettingValuePanel4"].visible, address) << item;
        EXPECT_EQ(f.sup["SuperGetSettingValuePanel1"].visible, address) << item;
        EXPECT_EQ(f.sup["GetRalPanel"].visible, item == 9) << item;
        EXPECT_EQ(f.sup["SuperGetSettingValuePanelLarge"].visible, !address && item != 9) << item;
        EXPECT_EQ(f.sup["SuperGetSettingValuePanel3"].text, "");
        EXPECT_EQ(f.sup["SuperGetSettingStatusPanel"].text, "");
        EXPECT_EQ(f.eng["GetSettingValuePanel"].text, "");
        EXPECT_EQ(f.settings.i32(SettingsBlock::SupervisorGetSettingIndex), item);

        // The click passes the item's table index to supervisorGetSetting and blanks Panel1 to a
        // space while the answer is awaited.
        f.supervisor.getSettingClicked();
        EXPECT_EQ(f.gets,
                  std::vector<int>{Supervisor::kGetIndexes[static_cast<std::size_t>(item)]});
        EXPECT_EQ(f.sup["SuperGetSettingValuePanel1"].text, " ");
    }
    // A position of -1 maps to 14, the same index as item 0 (safety delay); set item 6 maps to 26,
    // the index of the MAC value.
    EXPECT_EQ(Supervisor::getIndex(-1), 14);
    EXPECT_EQ(Supervisor::setIndex(-1), 14);
    EXPECT_EQ(Supervisor::setIndex(6), 26);
}

// Operations 2, 3, 4 and 6 show a parameter list of 2, 8, 127 and 255 entries; the other
// operations hide it. Each list's position is stored in its own setting, so leaving an operation
// and coming back restores that position.
TEST(SupervisorTest, MaintenanceListsFollowTheOperation) {
    struct Case {
        int operation;
        std::size_t items; ///< 0: list hidden
        const char* first;
        std::size_t remembered; ///< offset of its remembered position, 0 for none
    };
    const Case cases[] = {
        {0, 0, nullptr, 0},
        {1, 0, nullptr, 0},
        {2, 2, "Gain and Offset", SettingsBlock::MaintEepromRead},
        {3, 8, "Auto", SettingsBlock::MaintUartBaud},
        {4, 127, "1", SettingsBlock::MaintCanOpenId},
        {5, 0, nullptr, 0},
        {6, 255, "0", SettingsBlock::MaintSetCalibration},
        {7, 0, nullptr, 0},
    };
    for (const auto& c : cases) {
        ServiceWindowsFixture f;
        f.supervisor.maintenanceListChanged(c.operation);
        const auto& list = f.sup["MaintenanceParameterComboBox"];
        EXPECT_EQ(f.sup["MaintenanceComboBox"].selection, c.operation);
        EXPECT_EQ(f.settings.i32(SettingsBlock::SupervisorMaintenanceIndex), c.operation);
        EXPECT_EQ(list.visible, c.items != 0) << c.operation;
        EXPECT_EQ(list.items.size(), c.items) << c.operation;
        if (c.items == 0) {
            continue;
        }
        EXPECT_EQ(list.items.front(), c.first);
        f.supervisor.maintenanceParameterChanged(1);
        EXPECT_EQ(f.settings.i32(c.remembered), 1) << c.operation;
        f.supervisor.maintenanceListChanged(0);
        f.supervisor.maintenanceListChanged(c.operation);
        EXPECT_EQ(f.sup["MaintenanceParameterComboBox"].selection, 1) << "remembered per operation";
    }
}

// Sending takes effect on the next poll step, which nextSent runs. The payload is the operation,
// then the parameter.
TEST(SupervisorTest, MaintenanceSendsOperationAndParameter) {
    ServiceWindowsFixture f;
    f.supervisor.maintenanceListChanged(4);
    // Operation 4's list starts at "1", so position 9 is sent as identifier 10. Operation 3 below
    // sends its position unchanged (7). An operation with no list sends 0.
    f.supervisor.maintenanceParameterChanged(9); // identifier 10
    f.supervisor.maintenanceClicked();
    EXPECT_EQ(f.sup["MaintenanceStatusPanel"].text, "-----");
    auto sent = f.nextSent();
    EXPECT_EQ(sent.code, link::code(Command::Maintenance));
    EXPECT_EQ(sent.payload, (std::vector<std::uint8_t>{4, 10}));
    f.supervisor.maintenanceListChanged(3);
    f.supervisor.maintenanceParameterChanged(7);
    f.supervisor.maintenanceClicked();
    EXPECT_EQ(f.nextSent().payload, (std::vector<std::uint8_t>{3, 7}));
    f.supervisor.maintenanceListChanged(7); // no parameters
    f.supervisor.maintenanceClicked();
    EXPECT_EQ(f.nextSent().payload, (std::vector<std::uint8_t>{7, 0}));
}

// Clicking calibrate shows dashes and queues the command. The answer's first payload byte, 131, is
// then shown as the completed setting.
TEST(SupervisorTest, CalibrateAndClearFibreAlarm) {
    ServiceWindowsFixture f;
    EXPECT_EQ(f.sup["ClearFibreAlarmPanel"].text, "---");
    f.supervisor.calibrateClicked();
    EXPECT_EQ(f.sup["CalibratePanel"].text, "------");
    EXPECT_EQ(f.nextSent().code, link::code(Command::Calibrate));
    f.respond(Command::Calibrate, {131, 0});
    EXPECT_EQ(f.sup["CalibratePanel"].text, "Completed - Setting is 131");

    f.supervisor.clearFibreAlarmClicked();
    EXPECT_EQ(f.sup["ClearFibreAlarmPanel"].text, "------");
    EXPECT_EQ(f.nextSent().code, link::code(Command::ClearFibreAlarm));
}

// Opening shows the window and resets the get value panels to "---", whatever they held before.
TEST(SupervisorTest, OpeningAndLeaving) {
    ServiceWindowsFixture f;
    f.sup["SuperGetSettingValuePanel1"].text = "10";
    f.sup["SuperGetSettingValuePanelLarge"].text = "10";
    f.supervisor.open();
    EXPECT_TRUE(f.sup.visible);
    EXPECT_EQ(f.sup["SuperGetSettingValuePanel1"].text, "---");
    EXPECT_EQ(f.sup["SuperGetSettingValuePanelLarge"].text, "---");

    // The window hides at once, without waiting for the laser to answer, and the revert hook runs
    // exactly once.
    f.supervisor.backToOperatorClicked();
    EXPECT_EQ(f.reverts, 1);
    EXPECT_FALSE(f.sup.visible) << "hidden before the laser answers";

    f.supervisor.setupLoggingClicked();
    EXPECT_TRUE(f.windows.logger.visible);
    f.supervisor.flashEthernetClicked();
    EXPECT_TRUE(f.windows.flashBoot.visible);
}

// Start-up selects the remembered get item (9, which shows the RAL panel) and set item (6, which
// shows only the flash button). It also restores the maintenance operation 3, whose parameter
// position 5 comes from MaintUartBaud.
TEST(SupervisorTest, StartUpSelectsTheRememberedItems) {
    ServiceWindowsFixture f;
    f.settings.setI32(SettingsBlock::SupervisorGetSettingIndex, 9);
    f.settings.setI32(SettingsBlock::SupervisorSetSettingIndex, 6);
    f.settings.setI32(SettingsBlock::SupervisorMaintenanceIndex, 3);
    f.settings.setI32(SettingsBlock::MaintUartBaud, 5);
    f.supervisor.startUp();
    EXPECT_EQ(f.sup["SuperGetSettingComboBox"].selection, 9);
    EXPECT_EQ(f.sup["SuperSetSettingComboBox"].selection, 6);
    EXPECT_TRUE(f.sup["GetRalPanel"].visible);
    EXPECT_EQ(shownEditors(f.sup), std::vector<std::string>{"FlashEthernetButton"});
    EXPECT_EQ(f.sup["MaintenanceComboBox"].selection, 3);
    EXPECT_EQ(f.sup["MaintenanceParameterComboBox"].selection, 5);

    // Stored positions outside their list, 12 for the get list and -1 for maintenance, fall back
    // to position 0.
    f.settings.setI32(SettingsBlock::SupervisorGetSettingIndex, 12); // past the list
    f.settings.setI32(SettingsBlock::SupervisorMaintenanceIndex, -1);
    f.supervisor.startUp();
    EXPECT_EQ(f.sup["SuperGetSettingComboBox"].selection, 0);
    EXPECT_EQ(f.sup["MaintenanceComboBox"].selection, 0);
}

} // namespace
} // namespace flc::service
