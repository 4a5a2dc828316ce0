// A simulator on a free port and the program's core with its real TCP adapter, driven by a
// 1 ms timer exactly as in the running program, without windows.
#pragma once

#include "app/AppContext.h"
#include "platform/QtTcpSocket.h"

#include "TcpServer.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace flc::test {

namespace fs = std::filesystem;

class TcpE2E : public ::testing::Test {
protected:
    void SetUp() override {
        startSimulator(0);
        dir = fs::temp_directory_path() /
              ("flc-e2e-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        clock.start();
        tcp = std::make_unique<platform::QtTcpSocket>([this] { return clock.elapsed(); });
        ctx = std::make_unique<app::AppContext>(*tcp, dir, nullptr, nullptr, memoryDialogs);
        tcp->attach(&ctx->ethernet);
        ctx->ethernetManager.setLaserPort(port);
        for (auto name : app::AppContext::kTrackedWindows) {
            ctx->windows.byName(name)->created = true;
        }
        // What a user does on first run: choose Ethernet and type the address.
        QObject::connect(&timer, &QTimer::timeout, [this] { ctx->timerEvent(clock.elapsed()); });
        timer.start(static_cast<int>(app::AppContext::kTickPeriod));
        ASSERT_TRUE(waitFor(
            [this] { return ctx->engineState() == app::AppContext::EngineState::Running; }));
        ctx->comms.portTypeClicked(1, clock.elapsed());
        for (int i = 1; i <= 4; ++i) {
            ctx->comms.addressEdited(i, i == 1 ? "127" : i == 4 ? "1" : "0");
        }
        ctx->comms.applyAddress();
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

    /// Set before SetUp to answer the memory settings window's questions.
    service::MemoryDialogs* memoryDialogs = nullptr;
    fs::path dir;
    QElapsedTimer clock;
    QTimer timer;
    std::unique_ptr<q7sim::TcpServer> sim;
    std::uint16_t port = 0;
    std::unique_ptr<platform::QtTcpSocket> tcp;
    std::unique_ptr<app::AppContext> ctx;
};

} // namespace flc::test
