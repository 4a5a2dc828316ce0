// The real engine, poll cycle and TCP transport against the simulator on loopback.
#include "TcpFixture.h"
#include "support/LinkInvariantChecker.h"

namespace flc {
namespace {

using test::TcpE2E;

TEST_F(TcpE2E, PollsFlowAndTheInitialReadsAreMade) {
    // The first poll cycle must produce 60 valid responses.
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
    // The simulator is told to drop two responses, which must raise no-comms before polling
    // recovers.
    ASSERT_EQ(control("fault drop 2").substr(0, 2), "ok");
    ASSERT_TRUE(waitFor([this] { return ctx->linkState.noComms; }));
    EXPECT_EQ(ctx->windows.q7Main["GetStatusPanel"].text, "NO COMMS");
    ASSERT_TRUE(pollsFlowFrom(valid()));
    EXPECT_EQ(ctx->windows.q7Main["GetStatusPanel"].text, "IDLE");
}

TEST_F(TcpE2E, RecoversWhenTheSimulatorRestarts) {
    ASSERT_TRUE(pollsFlowFrom(0));
    // The simulator is stopped and discarded so nothing listens, then restarted on the same port
    // the engine was given.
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
    // Each fault runs for 1.5 s and is then cleared, and 40 more valid responses must follow
    // before the next one.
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
    // The request count is sampled only after the in-flight answer has had time to land, so a
    // further wait shows that no new request went out.
    const auto sent = ctx->linkState.requestsSent;
    QTest::qWait(300);
    EXPECT_EQ(ctx->linkState.requestsSent, sent);
    const auto answered = valid();
    ctx->comms.sendSingleClicked(clock.elapsed());
    // The single step must be answered exactly once, and 200 ms later the request count must show
    // nothing followed it.
    ASSERT_TRUE(waitFor([&] { return valid() == answered + 1; }));
    QTest::qWait(200);
    EXPECT_EQ(ctx->linkState.requestsSent, sent + 1) << "one command, and no more";
    ctx->comms.pauseClicked(false, clock.elapsed());
    ASSERT_TRUE(pollsFlowFrom(valid()));
}

// The link's rules over a real socket against the simulator while it drops, delays past the
// allowance, splits and hangs up, and the user pauses and steps.
TEST_F(TcpE2E, OneRequestOutstandingAndInitialReadsThroughEveryFault) {
    // The checker needs each command's response allowance to judge whether a late answer is a
    // fault.
    test::LinkInvariantChecker checker(ctx->poll, ctx->linkState, [this](std::uint8_t c) {
        return ctx->engine.responseAllowance(c);
    });
    // The third byte of each frame is passed as the command code, and the connection state is
    // recorded with every request.
    ctx->engine.frameTap = [&](link::FrameDirection d, std::span<const std::uint8_t> f,
                               core::Millis now) {
        if (d == link::FrameDirection::Request) {
            checker.requestSent(f[2], now, static_cast<int>(ctx->ethernet.connectAttempts()),
                                ctx->ethernet.connected());
        } else {
            checker.responseReceived(f[2], now);
        }
    };
    std::uint32_t attempts = ctx->ethernet.connectAttempts();
    // Each timer tick compares the attempt count, so every new connection attempt is reported to
    // the checker as a fresh link start.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (ctx->ethernet.connectAttempts() != attempts) {
            attempts = ctx->ethernet.connectAttempts();
            checker.linkStarted(clock.elapsed(), "connection attempt");
        }
    });
    ASSERT_TRUE(pollsFlowFrom(0));
    for (const char* fault : {"fault drop 1", "fault delay 1300", "fault split 3",
                              "fault close next", "fault drop-every 9"}) {
        ASSERT_EQ(control(fault).substr(0, 2), "ok") << fault;
        QTest::qWait(2500);
        ASSERT_EQ(control("fault none").substr(0, 2), "ok");
        ASSERT_TRUE(pollsFlowFrom(valid())) << fault << "\n" << checker.report();
    }
    ctx->comms.pauseClicked(true, clock.elapsed());
    // The checker is told whenever the stream is paused or resumed.
    checker.streamChanged();
    for (int i = 0; i < 5; ++i) {
        ctx->comms.sendSingleClicked(clock.elapsed());
        ctx->comms.sendSingleClicked(clock.elapsed()); // a double click sends one
        QTest::qWait(50);
    }
    ctx->comms.pauseClicked(false, clock.elapsed());
    checker.streamChanged();
    ASSERT_TRUE(pollsFlowFrom(valid()));
    // The whole run must record no rule breaks and more than 200 answers.
    EXPECT_TRUE(checker.faults().empty()) << checker.report();
    EXPECT_GT(checker.answers(), 200);
}

} // namespace
} // namespace flc
