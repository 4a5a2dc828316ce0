/*
 * Checks that the engineering window's buttons, lists and edits reach the actions and hooks behind
 * them. ServiceWindowsFixture holds the window's controls as eng and its handlers as engineering.
 * Button tests follow a click to the frame it sends or the window it opens. List tests record the
 * hook calls with the selection each hook sees, and startUp tests restore the stored list indexes.
 */
#include "ServiceWindowsFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace flc::service {
namespace {

using link::Command;
using test::ServiceWindowsFixture;

TEST(EngineeringWindowTest, ButtonsReachTheirActions) {
    ServiceWindowsFixture f;
    f.engineering.getAdcLevelsClicked();
    EXPECT_EQ(f.nextSent().code, link::code(Command::GetFactoryAdc));
    // The first answer byte, 0x10, is shown as 16 in the photodiode value.
    f.respond(Command::GetFactoryAdc, {0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(f.eng["OutputPhotodiodeValue"].text, "16");

    // Two mode-data answers set a maximum of 100 and a minimum of 50; after clearing, the lone
    // answer of 70 must become the maximum, shown as 7.0us.
    f.respond(Command::GetModeData, {100, 0, 0, 0, 0xF4, 0x01});
    f.respond(Command::GetModeData, {50, 0, 0, 0, 0xF4, 0x01});
    f.engineering.clearMinMaxClicked();
    f.respond(Command::GetModeData, {70, 0, 0, 0, 0xF4, 0x01});
    EXPECT_EQ(f.eng["PulseMaxLabel"].text, "7.0us") << "the minimum and maximum restart";

    f.op.version.modelString = "Q7050W 240123";
    f.engineering.copyModelClicked();
    EXPECT_EQ(f.eng["SetModelEdit"].text, "Q7050W 240123");
    f.engineering.setModelClicked();
    EXPECT_EQ(f.nextSent().code, link::code(Command::SetModel));

    f.engineering.settingsClicked();
    EXPECT_TRUE(f.windows.settings.visible);
    f.engineering.setMacAddressClicked();
    EXPECT_TRUE(f.windows.macAddress.visible);
    // Shows the window first so that closing has something to hide.
    f.eng.show();
    f.engineering.closeClicked();
    EXPECT_FALSE(f.eng.visible);
}

TEST(EngineeringWindowTest, SettingsRowsReachTheHooksWithTheSelection) {
    ServiceWindowsFixture f;
    std::vector<std::string> calls;
    f.hooks.getSettingClicked = [&] { calls.push_back("get"); };
    f.hooks.setSettingClicked = [&] { calls.push_back("set " + f.eng["SetSettingEdit"].text); };
    // The hook reads the combo's selection, so "get list 5=5" proves the window sets the selection
    // before it calls the hook.
    f.hooks.getListChanged = [&](int p) {
        calls.push_back("get list " + std::to_string(f.eng["GetSettingComboBox"].selection) + "=" +
                        std::to_string(p));
    };
    f.hooks.setListChanged = [&](int p) { calls.push_back("set list " + std::to_string(p)); };
    f.hooks.alarmListChanged = [&](int p) {
        calls.push_back("alarm " + std::to_string(f.eng["SetAlarmComboBox"].selection) + "=" +
                        std::to_string(p));
    };
    f.engineering.getListChanged(5);
    f.engineering.setListChanged(19);
    f.engineering.alarmListChanged(16);
    f.engineering.editText("SetSettingEdit", "0x10");
    f.engineering.getSettingClicked();
    f.engineering.setSettingClicked();
    EXPECT_EQ(calls, (std::vector<std::string>{"get list 5=5", "set list 19", "alarm 16=16", "get",
                                               "set 0x10"}));
    EXPECT_EQ(f.eng["SetSettingComboBox"].selection, 19);

    // Unconnected hooks do nothing.
    ServiceWindowsFixture bare;
    // Empty hooks must be skipped rather than called, and none of these clicks may reach the link.
    bare.hooks = {};
    bare.engineering.getSettingClicked();
    bare.supervisor.getSettingClicked();
    bare.supervisor.setSettingClicked();
    EXPECT_EQ(bare.link.pendingCommand, 0);
}

TEST(EngineeringWindowTest, StartUpAppliesTheRememberedSettingLists) {
    ServiceWindowsFixture f;
    std::vector<std::string> calls;
    f.hooks.getListChanged = [&](int p) { calls.push_back("get " + std::to_string(p)); };
    f.hooks.setListChanged = [&](int p) { calls.push_back("set " + std::to_string(p)); };
    f.settings.setI32(state::SettingsBlock::EngGetSettingIndex, 3);
    f.settings.setI32(state::SettingsBlock::EngSetSettingIndex, 19);
    f.settings.setI32(state::SettingsBlock::EngSetAlarmIndex, 22);
    f.engineering.startUp();
    // Only the get and set lists call hooks during startUp; the alarm index goes straight to its
    // combo.
    EXPECT_EQ(calls, (std::vector<std::string>{"get 3", "set 19"}));
    EXPECT_EQ(f.eng["GetSettingComboBox"].selection, 3);
    EXPECT_EQ(f.eng["SetAlarmComboBox"].selection, 22);
    // 40 lies past the 23 alarm entries, 0 to 22, so startUp falls back to the first item.
    f.settings.setI32(state::SettingsBlock::EngSetAlarmIndex, 40);
    f.engineering.startUp();
    EXPECT_EQ(f.eng["SetAlarmComboBox"].selection, 0) << "past the list: the first item";
}

TEST(EngineeringWindowTest, CreatedState) {
    ServiceWindowsFixture f;
    EXPECT_EQ(f.eng.caption, "Engineering");
    // The model edit starts with the window's placeholder constant instead of an empty text.
    EXPECT_EQ(f.eng["SetModelEdit"].text, EngineeringWindow::kModelPlaceholder);
    EXPECT_EQ(f.eng["SetAlarmComboBox"].items.size(), 23U);
    EXPECT_EQ(f.eng["SetAlarmComboBox"].items[16], "Fibre Fail");
    EXPECT_FALSE(f.eng["SetAlarmComboBox"].visible) << "the value edit is shown first";
    EXPECT_EQ(f.eng["ExtSetpointValue"].text, "--");
    // Only the edits are typed into.
    f.engineering.editText("I2CandSetStatusPanel", "typed");
    EXPECT_EQ(f.eng["I2CandSetStatusPanel"].text, "");
}

} // namespace
} // namespace flc::service
