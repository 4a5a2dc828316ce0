// What an operator does, over TCP against the simulator: set the power and see it read back;
// an alarm appears in the alarm list with its help text and is cleared.
#include "TcpFixture.h"

#include "state/MessageTable.h"

namespace flc {
namespace {

class OperatorE2E : public test::TcpE2E {};

TEST_F(OperatorE2E, SetPowerIsReadBack) {
    ASSERT_TRUE(pollsFlowFrom(0));
    auto& main = ctx->windows.q7Main;
    ASSERT_TRUE(main["SetPowerButton"].enabled);
    ctx->laser.setPowerEditText(laser::PowerUnit::Percent, "37.5");
    EXPECT_EQ(ctx->laser.setPowerClicked(), laser::PowerEntry::Sent);
    ASSERT_TRUE(waitFor([&] { return main["SetPowerPanel"].text == "37.5%"; }))
        << main["SetPowerPanel"].text;
    EXPECT_EQ(ctx->laser.status.setPowerReadback, 375);
    // The rated power is known, so the watts read-back follows (500 W laser).
    EXPECT_EQ(main["SetPowerWattsPanel"].text, "187.5W");

    // Text that is not a number changes nothing and sends nothing.
    const auto sent = ctx->linkState.requestsSent;
    ctx->laser.setPowerEditText(laser::PowerUnit::Percent, "abc");
    EXPECT_EQ(ctx->laser.setPowerClicked(), laser::PowerEntry::NotANumber);
    ASSERT_TRUE(pollsFlowFrom(valid()));
    EXPECT_EQ(ctx->laser.status.setPowerReadback, 375);
    EXPECT_GT(ctx->linkState.requestsSent, sent) << "polling went on";
}

TEST_F(OperatorE2E, AlarmIsListedExplainedAndCleared) {
    ASSERT_TRUE(pollsFlowFrom(0));
    auto& main = ctx->windows.q7Main;
    const std::string none(state::lookupMessage(state::msg::NonePresent, 0));
    ASSERT_EQ(control("alarm 8 on").substr(0, 2), "ok");
    ASSERT_TRUE(waitFor(
        [&] { return main["AlarmsPanel"].text != none && main["ClearAlarmsButton"].enabled; }));
    EXPECT_EQ(main["GetStatusPanel"].text, "ALARM");
    EXPECT_EQ(main["AlarmsTitle"].text, "Alarms (1):");
    EXPECT_TRUE(ctx->laser.status.alarmFlags[8]);

    ctx->laser.alarmHelpClicked();
    EXPECT_TRUE(ctx->windows.alarmHelp.visible);
    EXPECT_FALSE(ctx->windows.alarmHelp["HelpMemo"].items.empty());

    // While the condition persists the laser refuses; once it has gone, Clear Alarms works.
    ASSERT_EQ(control("alarm 8 off").substr(0, 2), "ok");
    ctx->laser.clearAlarmsClicked();
    ASSERT_TRUE(waitFor([&] { return main["AlarmsPanel"].text == none; }))
        << main["AlarmsPanel"].text;
    EXPECT_FALSE(ctx->laser.status.alarmFlags[8]);
    EXPECT_FALSE(main["ClearAlarmsButton"].enabled);
}

} // namespace
} // namespace flc
