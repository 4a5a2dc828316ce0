#include "app/AppContext.h"
#include "link/Frame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace flc::app {
namespace {

namespace fs = std::filesystem;

struct NullSocket : link::TcpSocketPort {
    int connects = 0;
    void connectTo(const std::string&, std::uint16_t) override { ++connects; }
    void close() override {}
    bool write(std::span<const std::uint8_t>) override { return true; }
};

class AppContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("flc-ctx-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    void seed(const std::function<void(state::SettingsBlock&)>& edit) {
        state::SettingsBlock s;
        s.load(dir);
        edit(s);
        ASSERT_EQ(s.save(), state::SettingsBlock::SaveResult::Saved);
    }

    std::unique_ptr<AppContext> make() {
        auto ctx = std::make_unique<AppContext>(socket, dir);
        ctx->screen = {1024, 768};
        return ctx;
    }

    static void createWindows(AppContext& ctx) {
        for (auto name : AppContext::kTrackedWindows) {
            ctx.windows.byName(name)->created = true;
        }
    }

    /// Runs the timer until the initialisation pass has run.
    static void start(AppContext& ctx) {
        createWindows(ctx);
        ctx.timerEvent(0);
        ctx.timerEvent(1);
        ASSERT_EQ(ctx.engineState(), AppContext::EngineState::Running);
    }

    fs::path dir;
    NullSocket socket;
};

TEST_F(AppContextTest, InitialisationWaitsForEveryTrackedWindowAndRunsOnce) {
    auto ctx = make();
    for (std::size_t i = 0; i + 1 < AppContext::kTrackedWindows.size(); ++i) {
        ctx->windows.byName(AppContext::kTrackedWindows[i])->created = true;
    }
    for (int t = 0; t < 5; ++t) {
        ctx->timerEvent(t);
    }
    EXPECT_EQ(ctx->engineState(), AppContext::EngineState::WaitingForWindows);
    ctx->windows.byName(AppContext::kTrackedWindows.back())->created = true;
    ctx->timerEvent(5);
    EXPECT_EQ(ctx->engineState(), AppContext::EngineState::InitialisationDue);
    ctx->timerEvent(6);
    EXPECT_EQ(ctx->engineState(), AppContext::EngineState::Running);
    EXPECT_TRUE(ctx->windows.q7Main.visible);
    EXPECT_FALSE(ctx->windows.comms.visible);
    EXPECT_EQ(ctx->comms.supervisionRuns(), 0U);
}

TEST_F(AppContextTest, TickDivisors) {
    auto ctx = make();
    start(*ctx);
    std::vector<int> supervision;
    std::vector<int> discovery;
    for (int tick = 1; tick <= 210; ++tick) {
        const auto s = ctx->comms.supervisionRuns();
        const auto d = ctx->comms.usbDiscoveryRuns();
        ctx->timerEvent(10 + tick);
        if (ctx->comms.supervisionRuns() != s) {
            supervision.push_back(tick);
        }
        if (ctx->comms.usbDiscoveryRuns() != d) {
            discovery.push_back(tick);
        }
    }
    EXPECT_EQ(supervision, (std::vector<int>{21, 42, 63, 84, 105, 126, 147, 168, 189, 210}));
    EXPECT_EQ(discovery, (std::vector<int>{101, 202}));
}

TEST_F(AppContextTest, WindowPositionsFromTheSettings) {
    struct Case {
        int left;
        int top;
        bool restored;
    };
    const Case cases[] = {{1024 - 30, 100, true},
                          {1024 - 29, 100, false},
                          {-1, 0, false},
                          {0, 768 - 30, true},
                          {0, 0, true}};
    for (const auto& c : cases) {
        seed([&](state::SettingsBlock& s) {
            s.setI32(state::SettingsBlock::OperatorWindowPos, c.left);
            s.setI32(state::SettingsBlock::OperatorWindowPos + 4, c.top);
            s.setI32(state::SettingsBlock::CommsWindowPos, 55);
            s.setI32(state::SettingsBlock::CommsWindowPos + 4, 66);
        });
        auto ctx = make();
        start(*ctx);
        if (c.restored) {
            EXPECT_EQ(ctx->windows.q7Main.left, c.left);
            EXPECT_EQ(ctx->windows.comms.left, 55);
            EXPECT_EQ(ctx->windows.comms.top, 66);
        } else {
            EXPECT_EQ(ctx->windows.q7Main.left, (1024 - 840) / 2) << c.left;
            EXPECT_EQ(ctx->windows.q7Main.top, (768 - 540) / 2) << c.left;
            EXPECT_EQ(ctx->windows.comms.left, 0) << "left where the platform put it";
        }
    }
}

TEST_F(AppContextTest, StartUpRepairsAndKeepsSettings) {
    seed([](state::SettingsBlock& s) {
        s.setI32(state::SettingsBlock::PulseSlot, 10);
        s.setU8(state::SettingsBlock::UsbBoxOutputBits, 0x5A);
        s.setU8(state::SettingsBlock::PauseFlag, 1);
    });
    auto ctx = make();
    start(*ctx);
    EXPECT_EQ(ctx->settings.i32(state::SettingsBlock::PulseSlot), 0);
    EXPECT_EQ(ctx->settings.u8(state::SettingsBlock::UsbBoxOutputBits), 0);
    EXPECT_FALSE(ctx->linkState.autoPoll);
    EXPECT_TRUE(ctx->windows.comms["StopSpeedButton"].down);
    ctx->closeRoutine();
    state::SettingsBlock saved;
    saved.load(dir);
    EXPECT_EQ(saved.i32(state::SettingsBlock::PulseSlot), 0);
    EXPECT_EQ(saved.u8(state::SettingsBlock::PauseFlag), 1);
}

TEST_F(AppContextTest, CorruptFileShowsTheMessageCentredOnTheOperatorWindow) {
    seed([](state::SettingsBlock& s) {
        s.setI32(state::SettingsBlock::BaudIndex, 7);
        s.setI32(state::SettingsBlock::PortType, 1);
        s.setI32(state::SettingsBlock::OperatorWindowPos, 100);
        s.setI32(state::SettingsBlock::OperatorWindowPos + 4, 50);
    });
    auto ctx = make();
    start(*ctx);
    EXPECT_EQ(ctx->lastLoadResult(), state::SettingsBlock::LoadResult::Corrupt);
    EXPECT_TRUE(ctx->windows.error.visible);
    EXPECT_EQ(ctx->windows.error["ErrorText"].text, "INI file corrupt. Defaults set.");
    EXPECT_EQ(ctx->settings.i32(state::SettingsBlock::PortType), 1);
    // Centred on the operator window as it stood when the message was shown.
    const auto& e = ctx->windows.error;
    EXPECT_EQ(e.left, 0 + 840 / 2 - e.width / 2);
    EXPECT_EQ(e.top, 0 + 540 / 2 - e.height / 2);
}

TEST_F(AppContextTest, UnwritableSettingsAtCloseShowTheMessage) {
    auto ctx = make();
    start(*ctx);
    fs::create_directories(dir / "Q7Settings.ini.tmp"); // the temporary file cannot be created
    ctx->closeRoutine();
    EXPECT_EQ(ctx->lastSaveResult(), state::SettingsBlock::SaveResult::CannotWrite);
    EXPECT_EQ(ctx->windows.error["ErrorText"].text,
              "Cannot write INI file. Settings will not be saved.");
    EXPECT_FALSE(ctx->timerEnabled());
    EXPECT_EQ(ctx->opener.state(), 8);
}

TEST_F(AppContextTest, LinkDownPresentationAndRecovery) {
    auto ctx = make();
    start(*ctx);
    ctx->timerEvent(2);
    auto& main = ctx->windows.q7Main;
    EXPECT_EQ(main["GetStatusPanel"].text, "NO COMMS");
    EXPECT_EQ(main["WattsPanel"].text, "???");
    EXPECT_FALSE(main["SetPowerButton"].enabled);
    EXPECT_FALSE(main["SetPowerEdit"].enabled) << "Enter there would queue a set-point";
    EXPECT_FALSE(main["SupervisorButton"].enabled);
    EXPECT_TRUE(ctx->linkState.initialReadPending);
    EXPECT_EQ(ctx->windows.comms["CommsStatusPanel"].text, "Idle");
    ctx->windows.supervisor.show();
    ctx->accessLevel = 1;
    ctx->timerEvent(3);
    EXPECT_FALSE(ctx->windows.supervisor.visible) << "closed while there is no link";

    ctx->linkState.noComms = false;
    ctx->pollInputs.xprOption = true;
    ctx->timerEvent(4);
    EXPECT_FALSE(main["SupervisorButton"].enabled) << "back only with the next login answer";
    ctx->access.refresh();
    EXPECT_TRUE(main["SupervisorButton"].enabled);
    EXPECT_FALSE(main["EngineeringButton"].enabled);
    EXPECT_TRUE(main["ViewLogsButton"].enabled);
    EXPECT_TRUE(main["PerformanceOptionsButton"].enabled);
    EXPECT_EQ(ctx->windows.performance.height, 159);
    EXPECT_EQ(ctx->windows.performance["XPRGroupBox"].top, 8);
    EXPECT_FALSE(ctx->windows.performance["PSEGroupBox"].visible);
}

TEST_F(AppContextTest, CommsHelpTextsByPortType) {
    auto ctx = make();
    start(*ctx);
    ctx->comms.portTypeClicked(1, 0);
    ctx->comms.helpClicked();
    ASSERT_EQ(ctx->windows.alarmHelp["HelpMemo"].items.size(), 3U);
    EXPECT_EQ(ctx->windows.alarmHelp["HelpMemo"].items[0],
              "If known, enter the IP address of the laser in the boxes.");
    EXPECT_TRUE(ctx->windows.alarmHelp.visible);
    ctx->comms.portTypeClicked(0, 0);
    ctx->comms.helpClicked();
    ASSERT_EQ(ctx->windows.alarmHelp["HelpMemo"].items.size(), 3U);
    EXPECT_EQ(ctx->windows.alarmHelp["HelpMemo"].items[2].substr(0, 14), "Alternatively,");
}

TEST_F(AppContextTest, SettingsAndLoginAnswersReachTheirWindows) {
    seed([](state::SettingsBlock& s) {
        s.setI32(state::SettingsBlock::EngGetSettingIndex, 21);
        s.setI32(state::SettingsBlock::EngSetSettingIndex, 19);
    });
    auto ctx = make();
    start(*ctx);
    auto& eng = ctx->windows.engineering;
    EXPECT_EQ(eng["GetSettingLabel"].text, "Supervisor Tab") << "selections restored";
    EXPECT_TRUE(eng["SetAlarmComboBox"].visible);

    // Each answer follows its request, as on the wire.
    auto answer = [&ctx](link::Command c, std::vector<std::uint8_t> payload) {
        const std::uint8_t code = link::code(c);
        ctx->engine.send(code, {}, 10);
        ctx->engine.receive(link::buildFrame(code, link::responseLength(code), payload), 10);
    };
    std::vector<std::uint8_t> version(111, 0);
    version[100] = 66; // firmware
    answer(link::Command::GetVersion, version);
    EXPECT_EQ(eng["GetSettingComboBox"].items.size(), 38U) << "lists rebuilt for firmware 66";

    answer(link::Command::Login, {2, 0});
    EXPECT_EQ(ctx->accessLevel, 2);
    EXPECT_TRUE(ctx->windows.q7Main["EngineeringButton"].enabled) << "rights applied";
    answer(link::Command::GetSetting, {14, 0xB8, 0x0B, 0, 0, 0});
    EXPECT_EQ(ctx->windows.supervisor["SuperGetSettingValuePanelLarge"].text, "3000");
    answer(link::Command::SetSetting, {1});
    EXPECT_EQ(eng["I2CandSetStatusPanel"].text, "Insufficient access level");
    answer(link::Command::GetPasscodes, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(ctx->windows.accessLevel["AccessResultPanel"].text, "Bad Master Passcode");

    ctx->showWindow("Q7AccessLevelForm");
    ctx->timerEvent(20);
    EXPECT_TRUE(ctx->pollInputs.accessLevelWindowVisible) << "the tick tells the poll";
}

} // namespace
} // namespace flc::app
