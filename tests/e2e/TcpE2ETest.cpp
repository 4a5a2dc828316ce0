// The real engine, poll cycle and TCP transport against the simulator on loopback.
#include "app/AppContext.h"
#include "platform/QtTcpSocket.h"

#include "TcpServer.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace flc {
namespace {

namespace fs = std::filesystem;

/// A simulator on a free port and the program's core and TCP adapter driven by a 1 ms timer,
/// exactly as in the running program but without windows.
class TcpE2E : public ::testing::Test {
protected:
    void SetUp() override {
        startSimulator(0);
        dir = fs::temp_directory_path() /
              ("flc-e2e-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        clock.start();
        tcp = std::make_unique<platform::QtTcpSocket>([this] { return clock.elapsed(); });
        ctx = std::make_unique<app::AppContext>(*tcp, dir);
        tcp->attach(&ctx->ethernet);
        ctx->ethernetManager.setLaserPort(port);
        for (auto name : app::AppContext::kTrackedWindows) {
            ctx->windows.byName(name)->created = true;
        }
        // What a user does on first run: choose Ethernet and type the address.
        QObject::connect(&timer, &QTimer::timeout, [this] { ctx->timerEvent(clock.elapsed()); });
        timer.start(1);
        ASSERT_TRUE(waitFor([this] { return ctx->engineState() == app::AppContext::EngineState::Running; }));
        ctx->portTypeClicked(1, clock.elapsed());
        for (int i = 1; i <= 4; ++i) {
            ctx->addressEdited(i, i == 1 ? "127" : i == 4 ? "1" : "0");
        }
        ctx->applyAddress();
    }

    void TearDown() override {
        timer.stop();
        ctx.reset();
        tcp.reset();
        if (sim) {
            sim->stop();
        }
        fs::remove_all(dir);
    }

    void startSimulator(std::uint16_t wanted) {
        q7sim::ServerOptions options;
        options.laserPort = wanted;
        options.controlPortEnabled = false;
        sim = std::make_unique<q7sim::TcpServer>(options);
        const auto started = sim->start();
        ASSERT_TRUE(started.ok) << started.error;
        port = sim->laserPort();
    }

    std::string control(const std::string& line) { return sim->control(line).get(); }

    template <typename Pred> bool waitFor(Pred pred, int ms = 15000) {
        return QTest::qWaitFor(pred, ms);
    }

    [[nodiscard]] std::uint32_t valid() const { return ctx->linkState.validResponses; }
    /// Responses since `since` have kept flowing: the poll cycle is alive.
    bool pollsFlowFrom(std::uint32_t since, std::uint32_t count = 40) {
        return waitFor([&] { return valid() >= since + count && !ctx->linkState.noComms; });
    }

    fs::path dir;
    QElapsedTimer clock;
    QTimer timer;
    std::unique_ptr<q7sim::TcpServer> sim;
    std::uint16_t port = 0;
    std::unique_ptr<platform::QtTcpSocket> tcp;
    std::unique_ptr<app::AppContext> ctx;
};

TEST_F(TcpE2E, PollsFlowAndTheInitialReadsAreMade) {
    ASSERT_TRUE(pollsFlowFrom(0, 60));
    EXPECT_TRUE(ctx->ethernet.connected());
    EXPECT_FALSE(ctx->linkState.initialReadPending);
    EXPECT_EQ(ctx->windows.q7Main["GetStatusPanel"].text, "IDLE");
    EXPECT_EQ(ctx->windows.comms["EnetStatusShape"].fill, app::kGreen);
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
    ctx->pauseClicked(true, clock.elapsed());
    QTest::qWait(300); // let the response in flight arrive
    const auto sent = ctx->linkState.requestsSent;
    QTest::qWait(300);
    EXPECT_EQ(ctx->linkState.requestsSent, sent);
    const auto answered = valid();
    ctx->sendSingleClicked(clock.elapsed());
    ASSERT_TRUE(waitFor([&] { return valid() == answered + 1; }));
    QTest::qWait(200);
    EXPECT_EQ(ctx->linkState.requestsSent, sent + 1) << "one command, and no more";
    ctx->pauseClicked(false, clock.elapsed());
    ASSERT_TRUE(pollsFlowFrom(valid()));
}

} // namespace
} // namespace flc
