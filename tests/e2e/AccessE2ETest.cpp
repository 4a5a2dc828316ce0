// Access levels and settings against the simulator: the real engine, poll cycle and TCP link.
#include "TcpFixture.h"
#include "service/MasterPasscode.h"

#include <string>
#include <vector>

namespace flc {
namespace {

using test::TcpE2E;

// Drives the access level, supervisor and engineering windows through their own handlers and reads
// the results back from the window states. Each helper clears a panel and then waits for it to
// fill, so every check waits for the laser's answer to come back through the poll cycle.
class AccessE2E : public TcpE2E {
protected:
    // Returns the panel text by reference. Clearing it changes what later reads see, which is how
    // the helpers know a fresh answer has arrived.
    std::string& supervisor(const char* name) { return ctx->windows.supervisor[name].text; }

    /// Types a passcode into the access level window and submits it.
    void submit(const std::string& code) {
        // Runs the user's three steps in the order the window gets them: open the window, type the
        // passcode, then submit.
        ctx->accessWindow.showClicked();
        ctx->accessWindow.passcodeEdited(code);
        ctx->accessWindow.submitClicked();
    }

    /// Reads a setting on the supervisor target and waits for the answer's status text.
    std::string readSetting(std::uint8_t index) {
        // Clearing first is what gives the wait below its meaning: a status left from an earlier
        // read would otherwise end the wait at once.
        supervisor("SuperGetSettingStatusPanel").clear();
        // Answers to getSetting go to the window named by displayTarget. Setting it here makes the
        // answer land on the supervisor panels this helper reads.
        ctx->configSettings.displayTarget = service::SettingTarget::Supervisor;
        ctx->configSettings.getSetting(index);
        // EXPECT rather than ASSERT, because gtest's ASSERT only compiles in functions returning
        // void. On a time-out the empty text is returned, and the caller's comparison fails as
        // well.
        EXPECT_TRUE(waitFor([this] { return !supervisor("SuperGetSettingStatusPanel").empty(); }));
        return supervisor("SuperGetSettingStatusPanel");
    }

    // Works like readSetting but leaves displayTarget alone; only the supervisor's set status
    // panel is expected to fill.
    std::string writeSetting(std::uint8_t index, std::int32_t value) {
        supervisor("SuperSetSettingStatusPanel").clear();
        ctx->configSettings.setSetting(index, value);
        EXPECT_TRUE(waitFor([this] { return !supervisor("SuperSetSettingStatusPanel").empty(); }));
        return supervisor("SuperSetSettingStatusPanel");
    }
};

TEST_F(AccessE2E, SupervisorLogsInReadsAndWritesASettingAndDropsBackToOperator) {
    ASSERT_TRUE(pollsFlowFrom(0));
    auto& main = ctx->windows.q7Main;
    EXPECT_EQ(ctx->windows.accessLevel["AccessLevelPanel"].text, "Operator");
    EXPECT_FALSE(main["SupervisorButton"].enabled);
    // A write before any login must come back refused, which shows the starting level really is
    // Operator.
    EXPECT_EQ(writeSetting(14, 2500), "Insufficient access level");

    submit("1357"); // the simulator's supervisor passcode
    // Level 1 is the one the window names Supervisor. The wait is needed because the login's
    // answer comes back through the poll cycle, not in this call.
    ASSERT_TRUE(waitFor([this] { return ctx->accessLevel == 1; }));
    EXPECT_EQ(ctx->windows.accessLevel["AccessResultPanel"].text, "Passcode Accepted");
    EXPECT_EQ(ctx->windows.accessLevel["AccessLevelPanel"].text, "Supervisor");
    // An accepted passcode is expected to close the access level window by itself.
    EXPECT_FALSE(ctx->windows.accessLevel.visible);
    EXPECT_TRUE(main["SupervisorButton"].enabled);
    EXPECT_FALSE(main["EngineeringButton"].enabled);

    // Read, write, read: the value panel shows 3000, then 2500, and the program's own copy in
    // configSettings agrees with the panel.
    EXPECT_EQ(readSetting(14), "Data Read OK");
    EXPECT_EQ(supervisor("SuperGetSettingValuePanelLarge"), "3000");
    EXPECT_EQ(writeSetting(14, 2500), "Setting Modified OK");
    EXPECT_EQ(readSetting(14), "Data Read OK");
    EXPECT_EQ(supervisor("SuperGetSettingValuePanelLarge"), "2500");
    EXPECT_EQ(ctx->configSettings.values[14], 2500);
    EXPECT_EQ(writeSetting(13, 900), "Insufficient access level") << "a factory setting";
    // Setting 22 is shown across numbered value panels, not the large one; two of them are
    // checked.
    EXPECT_EQ(readSetting(22), "Data Read OK");
    EXPECT_EQ(supervisor("SuperGetSettingValuePanel4"), "255");
    EXPECT_EQ(supervisor("SuperGetSettingValuePanel1"), "0");

    // The supervisor window is opened first so the next steps can prove that dropping the level
    // hides it.
    ctx->windows.supervisor.show();
    ctx->accessWindow.operatorLevelClicked();
    ASSERT_TRUE(waitFor([this] { return ctx->accessLevel == 0; }));
    EXPECT_FALSE(main["SupervisorButton"].enabled);
    EXPECT_FALSE(ctx->windows.supervisor.visible);
    EXPECT_EQ(writeSetting(14, 2000), "Insufficient access level");
}

// At level 2 the engineering window picks a setting from its lists and shows answers on its own
// panels. The supervisor's get button then moves displayTarget back, and its back button returns
// the level to 0.
TEST_F(AccessE2E, TheServiceWindowsReadWriteAndDropThroughTheirOwnButtons) {
    ASSERT_TRUE(pollsFlowFrom(0));
    submit("2468"); // service engineer
    ASSERT_TRUE(waitFor([this] { return ctx->accessLevel == 2; }));
    auto& eng = ctx->windows.engineering;

    // Engineering "Set Parameters": the set list picks Safety Delay, the edit holds the value.
    ctx->engineeringWindow.setListChanged(14);
    // Writes the edit's text straight into the window state, as typing would, so the set click
    // reads 2750 from it.
    eng["SetSettingEdit"].text = "2750";
    eng["I2CandSetStatusPanel"].text.clear();
    ctx->engineeringWindow.setSettingClicked();
    // The wait treats "------" like an empty panel, so only a real outcome ends it.
    ASSERT_TRUE(waitFor([&eng] {
        return !eng["I2CandSetStatusPanel"].text.empty() &&
               eng["I2CandSetStatusPanel"].text != "------";
    }));
    EXPECT_EQ(eng["I2CandSetStatusPanel"].text, "Setting Modified OK");

    ctx->engineeringWindow.getListChanged(14);
    ctx->engineeringWindow.getSettingClicked();
    EXPECT_EQ(ctx->configSettings.displayTarget, service::SettingTarget::Engineering);
    // Reading back 2750 on the engineering panel proves the write above reached the laser.
    ASSERT_TRUE(waitFor([&eng] { return eng["GetSettingValuePanel"].text == "2750"; }));

    // The supervisor's own get button shows answers in its window again.
    supervisor("SuperGetSettingStatusPanel").clear();
    ctx->supervisor.getSettingClicked();
    EXPECT_EQ(ctx->configSettings.displayTarget, service::SettingTarget::Supervisor);
    ASSERT_TRUE(waitFor([this] { return !supervisor("SuperGetSettingStatusPanel").empty(); }));

    ctx->supervisor.backToOperatorClicked();
    ASSERT_TRUE(waitFor([this] { return ctx->accessLevel == 0; }));
}

// The level is changed on the laser side only, through the simulator's control channel. The
// program must notice by itself, hide the open engineering window and disable its button.
TEST_F(AccessE2E, TheLevelFollowsTheLaserWhenItFallsToOperatorByItself) {
    ASSERT_TRUE(pollsFlowFrom(0));
    submit("2468");
    ASSERT_TRUE(waitFor([this] { return ctx->accessLevel == 2; }));
    EXPECT_TRUE(ctx->windows.q7Main["EngineeringButton"].enabled);
    ctx->windows.engineering.show();
    ASSERT_EQ(control("access 0"), "ok");
    ASSERT_TRUE(waitFor([this] { return ctx->accessLevel == 0; }));
    EXPECT_EQ(ctx->windows.accessLevel["AccessLevelPanel"].text, "Operator");
    EXPECT_FALSE(ctx->windows.engineering.visible);
    EXPECT_FALSE(ctx->windows.q7Main["EngineeringButton"].enabled);
}

// A laser that takes 100 ms an answer: the stored limits read after connecting lasts seconds.
// A login, a Get Setting and a Set Setting given meanwhile all reach the laser, and their
// answers stay on the panels.
TEST_F(AccessE2E, RequestsGivenWhileTheStoredLimitsAreReadAllReachTheLaser) {
    ASSERT_EQ(control("fault delay 100"), "ok");
    // Waiting up to 30 s until the batch read is running makes sure the login below is given
    // during it.
    ASSERT_TRUE(waitFor([this] { return ctx->memorySettings.batchReadRunning(); }, 30000));

    submit("1357");
    ASSERT_TRUE(waitFor([this] { return ctx->accessLevel == 1; }, 30000));
    // Checked again after the login, which shows the login's answer came while the read was still
    // running.
    ASSERT_TRUE(ctx->memorySettings.batchReadRunning()) << "the login went out during the read";
    EXPECT_EQ(ctx->windows.accessLevel["AccessResultPanel"].text, "Passcode Accepted");

    supervisor("SuperSetSettingStatusPanel").clear();
    ctx->configSettings.setSetting(14, 2222);
    supervisor("SuperGetSettingStatusPanel").clear();
    ctx->configSettings.displayTarget = service::SettingTarget::Supervisor;
    ctx->configSettings.getSetting(14);
    // Waits for the batch read to finish before reading the panels, so an answer the read
    // overwrote would show up here.
    ASSERT_TRUE(waitFor([this] { return !ctx->memorySettings.batchReadRunning(); }, 30000));
    ASSERT_TRUE(waitFor([this] { return !supervisor("SuperGetSettingStatusPanel").empty(); }));
    EXPECT_EQ(supervisor("SuperSetSettingStatusPanel"), "Setting Modified OK");
    EXPECT_EQ(supervisor("SuperGetSettingStatusPanel"), "Data Read OK");
    EXPECT_EQ(supervisor("SuperGetSettingValuePanelLarge"), "2222");
    // The memory status still reaches its OK text, so the read itself finished even with other
    // requests mixed into it.
    EXPECT_EQ(ctx->windows.settings["MemoryStatusPanel"].text, "Settings Read OK");
    const std::string overlaps = control("overlaps");
    EXPECT_NE(overlaps.find("overlapping=0"), std::string::npos) << overlaps;
}

// The master passcode is refused while the key switch is closed; with it open, the passcodes are
// shown, with the manufacture panel masked. Entry 2 logs in at level 3. The master passcode must
// appear neither in the simulator's status nor in any diagnostics line.
TEST_F(AccessE2E, MasterPasscodeRevealsTheLevelPasscodesAndNeverReachesTheLog) {
    std::vector<std::string> notes;
    // Collects every diagnostics line so the end of the test can search all of them.
    ctx->diagnostics = [&notes](std::string_view line) { notes.emplace_back(line); };
    ASSERT_TRUE(pollsFlowFrom(0));
    const std::string master(service::masterPasscode());

    submit(master);
    EXPECT_EQ(ctx->windows.accessLevel["AccessResultPanel"].text, "Keyswitch is Closed");
    ASSERT_EQ(control("key off"), "ok");
    // Waits until the program's decoded status sees the key switch open, because the second submit
    // is checked against that status.
    ASSERT_TRUE(waitFor([this] { return !ctx->laser.status.keySwitchClosed; }));
    submit(master);
    ASSERT_TRUE(waitFor([this] {
        return ctx->windows.accessLevel["AccessResultPanel"].text == "Passcodes Displayed";
    }));
    EXPECT_TRUE(ctx->windows.masterPasscodeDisplay.visible);
    const auto& codes = ctx->masterPasscodes.levelPasscodes();
    EXPECT_EQ(std::string(codes[2].begin(), codes[2].end()), "9753");
    EXPECT_EQ(ctx->windows.masterPasscodeDisplay["PasscodeVrkManufacturePanel"].text, "XXXX");

    // Entry 2 of the list gives access level 3. Logging in is expected to close the display
    // window.
    ctx->masterPasscodes.loginClicked(2);
    ASSERT_TRUE(waitFor([this] { return ctx->accessLevel == 3; }));
    EXPECT_FALSE(ctx->windows.masterPasscodeDisplay.visible);

    const std::string status = control("status");
    EXPECT_EQ(status.find(master), std::string::npos) << status;
    for (const std::string& line : notes) {
        EXPECT_EQ(line.find(master), std::string::npos) << line;
    }
    // Guards against the search passing on an empty list.
    EXPECT_FALSE(notes.empty()) << "the link did report";
}

} // namespace
} // namespace flc
