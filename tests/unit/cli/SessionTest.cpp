// The session's waits against the simulator on loopback: what ends them is counted in connect
// attempts, not timed.
#include "cli/Session.h"

#include "TcpServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace flc::cli {
namespace {

namespace fs = std::filesystem;

// Starts the simulator on a free port (port 0 lets the system pick one) with its control port off.
// Each test gets its own settings folder, named after the test.
class SessionLink : public ::testing::Test {
protected:
    void SetUp() override {
        q7sim::ServerOptions options;
        options.laserPort = 0;
        options.controlPortEnabled = false;
        sim = std::make_unique<q7sim::TcpServer>(options);
        const auto started = sim->start();
        ASSERT_TRUE(started.ok) << started.error;
        port = sim->laserPort();
        dir = fs::temp_directory_path() /
              ("flc-session-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        sim->stop();
        fs::remove_all(dir);
    }

    // Ethernet to the simulator on loopback, with the given connect time-out in milliseconds.
    [[nodiscard]] SessionOptions options(core::Millis timeout) const {
        SessionOptions o;
        o.settingsDir = dir;
        o.link.kind = LinkChoice::Kind::Ethernet;
        o.link.address = "127.0.0.1";
        o.link.port = port;
        o.connectTimeout = timeout;
        return o;
    }

    std::unique_ptr<q7sim::TcpServer> sim;
    std::uint16_t port = 0;
    fs::path dir;
};

TEST_F(SessionLink, ARefusedConnectionEndsTheOpenAtOnce) {
    // Stopping the simulator leaves the port closed, so a connect is refused at once.
    sim->stop(); // nothing listens on the port now
    Session session(options(10000));
    std::string why;
    EXPECT_EQ(session.open(why), Session::OpenResult::NoLink);
    EXPECT_NE(why.find("the connection was refused"), std::string::npos) << why;
    // Waiting out the time-out would have tried again every second.
    EXPECT_EQ(session.ctx().ethernet.connectAttempts(), 1U);
}

TEST_F(SessionLink, ALinkLostAndThenRefusedEndsTheJobsWaitAtOnce) {
    Session session(options(10000));
    std::string why;
    ASSERT_EQ(session.open(why), Session::OpenResult::Ready) << why;
    const std::uint32_t before = session.ctx().ethernet.connectAttempts();
    sim->stop();
    // A condition that never holds and a 60 s limit: only the refused reconnection can end the
    // wait early, and it must.
    EXPECT_FALSE(session.await([] { return false; }, 60000));
    EXPECT_EQ(session.ctx().ethernet.connectAttempts() - before, 1U)
        << "one reconnection, refused, and no more";
    EXPECT_NE(session.linkReport().find("(tcp: connection lost) and the reconnection was refused"),
              std::string::npos)
        << session.linkReport();
}

} // namespace
} // namespace flc::cli
