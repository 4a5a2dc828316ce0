// The real engine, poll cycle and TCP transport against the simulator on loopback.
#include "TcpFixture.h"

namespace flc {
namespace {

using test::TcpE2E;

TEST_F(TcpE2E, PollsFlowAndTheInitialReadsAreMade) {
    ASSERT_TRUE(pollsFlowFrom(0, 60));
    EXPECT_TRUE(ctx->ethernet.connected());
    EXPECT_FALSE(ctx->linkState.initialReadPending);
    EXPECT_EQ(ctx->windows.q7Main["GetStatusPanel"].text, "IDLE");
    EXPECT_EQ(ctx->windows.comms["EnetStatusShape"].fill, state::kGreen);
    EXPECT_GT(ctx->laser.version.ratedPower, 0);
    // Once running, every request is answered: the failed count stops growing.
    const auto failed = ctx->linkState.requestsSent - ctx->linkState.validResponses;
    ASSERT_TRUE(pollsFlowFrom(valid(), 100));
    EXPECT_EQ(ctx->linkState.requestsSent - ctx->linkState.validResponses, failed);
}

TEST_F(TcpE2E, RecoversAfterDroppedResponses) {
    ASSERT_TRUE(pollsFlowFrom(0));
    ASSERT_EQ(control("fault drop 2").substr(0, 2), "ok");
    ASSERT_TRUE(waitFor([this] { return ctx->linkState.noComms; }));
    EXPECT_EQ(ctx->windows.q7Main["GetStatusPanel"].text, "NO COMMS");
    ASSERT_TRUE(pollsFlowFrom(valid()));
    EXPECT_EQ(ctx->windows.q7Main["GetStatusPanel"].text, "IDLE");
}

TEST_F(TcpE2E, RecoversWhenTheSimulatorRestarts) {
    ASSERT_TRUE(pollsFlowFrom(0));
    const auto attempts = ctx->ethernet.connectAttempts();
    sim->stop();
    sim.reset();
    ASSERT_TRUE(waitFor([this] { return ctx->linkState.noComms; }));
    // While the laser is away the link keeps retrying.
    ASSERT_TRUE(waitFor([&] { return ctx->ethernet.connectAttempts() >= attempts + 2; }));
    startSimulator(port);
    ASSERT_TRUE(pollsFlowFrom(valid()));
}

TEST_F(TcpE2E, SurvivesGarbageAndDamagedResponses) {
    ASSERT_TRUE(pollsFlowFrom(0));
    for (const char* fault : {"fault garbage 200", "fault corrupt 2", "fault stray 2",
                              "fault split 4", "fault pad 3"}) {
        ASSERT_EQ(control(fault).substr(0, 2), "ok") << fault;
        QTest::qWait(1500);
        ASSERT_EQ(control("fault none").substr(0, 2), "ok");
        ASSERT_TRUE(pollsFlowFrom(valid())) << fault;
    }
}

TEST_F(TcpE2E, PauseStopsTheStreamAndSendSingleStepsIt) {
    ASSERT_TRUE(pollsFlowFrom(0));
    ctx->comms.pauseClicked(true, clock.elapsed());
    QTest::qWait(300); // let the response in flight arrive
    const auto sent = ctx->linkState.requestsSent;
    QTest::qWait(300);
    EXPECT_EQ(ctx->linkState.requestsSent, sent);
    const auto answered = valid();
    ctx->comms.sendSingleClicked(clock.elapsed());
    ASSERT_TRUE(waitFor([&] { return valid() == answered + 1; }));
    QTest::qWait(200);
    EXPECT_EQ(ctx->linkState.requestsSent, sent + 1) << "one command, and no more";
    ctx->comms.pauseClicked(false, clock.elapsed());
    ASSERT_TRUE(pollsFlowFrom(valid()));
}

} // namespace
} // namespace flc
