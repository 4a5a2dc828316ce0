/*
 * Drives the application context with no Qt widgets at all. Each test gets its own scratch
 * directory and can seed a settings file there with seed(). make() builds a context on a fixed
 * 1024x768 screen with a socket that only counts connects, and tests then advance it by calling
 * timerEvent by hand. start() marks every tracked window created and runs two ticks: the first
 * moves the engine to InitialisationDue, and the second runs the initialisation pass that ends in
 * Running. Link answers are injected by sending a request through the engine and then feeding it a
 * built frame for that code. closeRoutine saves, and a second context or a fresh SettingsBlock
 * reads back what was written.
 */
#include "app/AppContext.h"
#include "link/Frame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace flc::app {
namespace {

namespace fs = std::filesystem;

// Counts connect requests. Every write reports success without sending anything, and close does
// nothing.
struct NullSocket : link::TcpSocketPort {
    int connects = 0;
    void connectTo(const std::string&, std::uint16_t) override { ++connects; }
    void close() override {}
    bool write(std::span<const std::uint8_t>) override { return true; }
};

class AppContextTest : public ::testing::Test {
protected:
    // The directory is named after the running test, so no two tests share a settings file.
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("flc-ctx-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Loads whatever is in the directory, applies the edit, then saves. Fields the edit does not
    // touch keep the values the load gave.
    void seed(const std::function<void(state::SettingsBlock&)>& edit) {
        state::SettingsBlock s;
        s.load(dir);
        edit(s);
        ASSERT_EQ(s.save(), state::SettingsBlock::SaveResult::Saved);
    }

    // The 1024x768 screen is what the window-position cases measure against. It is set after
    // construction and before any tick.
    std::unique_ptr<AppContext> make() {
        auto ctx = std::make_unique<AppContext>(socket, dir);
        ctx->screen = {1024, 768};
        return ctx;
    }

    // Marks each tracked window as created, which initialisation waits for before it can become
    // due.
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

// With all tracked windows but the last created, five ticks leave the engine waiting. Creating the
// last one makes it InitialisationDue on the next tick, and one more tick runs initialisation.
// Initialisation shows only the operator window and has not yet run supervision.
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

// Ticks are counted from the first call after start. Supervision runs every 21st tick (21, 42 …
// 210, ten runs in 210 ticks), and USB discovery every 101st (101, 202).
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

// A saved operator position is restored only while left stays within 0..1024−30 and top within
// 0..768−30. Otherwise the window is centred at ((1024−840)/2, (768−540)/2) = (92, 114). In that
// case the comms window keeps left 0 instead of its saved 55,66.
TEST_F(AppContextTest, WindowPositionsFromTheSettings) {
    struct Case {
        int left;
        int top;
        bool restored;
    };
    // The first two cases bracket the right-hand limit: left 994 is kept and 995 is rejected. The
    // third shows that a negative left is rejected as well.
    const Case cases[] = {{1024 - 30, 100, true},
                          {1024 - 29, 100, false},
                          {-1, 0, false},
                          {0, 768 - 30, true},
                          {0, 0, true}};
    for (const auto& c : cases) {
        // Each case rewrites the file and builds a new context, so the cases do not affect one
        // another.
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

// Start-up resets PulseSlot 10 and UsbBoxOutputBits 0x5A to 0 and saves them that way, while
// PauseFlag 1 is kept. Start-up also turns autoPoll off and leaves StopSpeedButton down.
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

// Seeding BaudIndex 7 is enough for the load to report Corrupt. The port type 1 still survives the
// repair. The saved position 100,50 is not in effect when the message appears: the error window is
// centred on an operator window at 0,0, giving left 420 − width/2 and top 270 − height/2.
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

// Blocking the temporary file's path makes the save fail with CannotWrite. Closing then shows the
// message, stops the timer and sets the opener to state 8. The last diagnostic carries the
// system's reason, and no note may claim the settings were saved.
TEST_F(AppContextTest, UnwritableSettingsAtCloseShowTheMessage) {
    auto ctx = make();
    std::vector<std::string> notes;
    ctx->diagnostics = [&](std::string_view text) { notes.emplace_back(text); };
    start(*ctx);
    fs::create_directories(dir / "Q7Settings.ini.tmp"); // the temporary file cannot be created
    ctx->closeRoutine();
    EXPECT_EQ(ctx->lastSaveResult(), state::SettingsBlock::SaveResult::CannotWrite);
    EXPECT_EQ(ctx->windows.error["ErrorText"].text,
              "Cannot write INI file. Settings will not be saved.");
    EXPECT_FALSE(ctx->timerEnabled());
    EXPECT_EQ(ctx->opener.state(), 8);
    // Standard error tells the truth, with the reason.
    ASSERT_FALSE(notes.empty());
    // rfind starting at position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(notes.back().rfind("closed: settings NOT saved, ", 0), 0U) << notes.back();
    EXPECT_NE(notes.back().find("Is a directory"), std::string::npos) << notes.back();
    for (const auto& n : notes) {
        EXPECT_EQ(n.find("closed: settings saved"), std::string::npos) << n;
    }
}

// Closing after 0 ticks, or after 1 tick with initialisation due but not run, means the settings
// were never loaded. Nothing may be written: the result is NotLoaded, the file bytes stay
// identical, a note says why, and no error window appears.
TEST_F(AppContextTest, ClosingBeforeTheSettingsWereLoadedKeepsTheFile) {
    seed([](state::SettingsBlock& s) {
        s.setI32(state::SettingsBlock::PortType, 1);
        s.setU32(state::SettingsBlock::LaserIpAddress, 0x0A00A8C0);
        s.setU16(state::SettingsBlock::PowerSetpoint, 123);
    });
    // The raw bytes are read before any context runs, for a byte-for-byte comparison after each
    // close.
    std::ifstream in(dir / "Q7Settings.ini", std::ios::binary);
    const std::vector<char> before{std::istreambuf_iterator<char>(in), {}};
    for (int ticks : {0, 1}) { // windows not yet created; initialisation due but not run
        auto ctx = make();
        std::vector<std::string> notes;
        ctx->diagnostics = [&](std::string_view text) { notes.emplace_back(text); };
        createWindows(*ctx);
        for (int t = 0; t < ticks; ++t) {
            ctx->timerEvent(t);
        }
        ctx->closeRoutine();
        EXPECT_EQ(ctx->lastSaveResult(), state::SettingsBlock::SaveResult::NotLoaded) << ticks;
        std::ifstream again(dir / "Q7Settings.ini", std::ios::binary);
        EXPECT_EQ(std::vector<char>(std::istreambuf_iterator<char>(again), {}), before) << ticks;
        ASSERT_FALSE(notes.empty());
        EXPECT_NE(notes.back().find("not saved (never loaded)"), std::string::npos) << notes.back();
        EXPECT_FALSE(ctx->windows.error.visible) << "nothing failed";
    }
}

// Each of seven windows gets distinct coordinates (10+n, 100+n), so a mix-up between two windows'
// fields would show. After close, the file holds left at each window's offset and top at offset+4,
// and a new context restores both.
TEST_F(AppContextTest, WindowPositionsAreSavedAndRestoredPerWindow) {
    using S = state::SettingsBlock;
    struct Placed {
        // A function rather than a stored pointer, because the same table is applied to two
        // different contexts.
        state::WindowState* (*window)(AppContext&);
        std::size_t offset;
    };
    const Placed placed[] = {
        {[](AppContext& c) { return &c.windows.q7Main; }, S::OperatorWindowPos},
        {[](AppContext& c) { return &c.windows.performance; }, S::PerformanceWindowPos},
        {[](AppContext& c) { return &c.windows.accessLevel; }, S::AccessLevelWindowPos},
        {[](AppContext& c) { return &c.windows.systemInfo; }, S::SystemInfoWindowPos},
        {[](AppContext& c) { return &c.windows.supervisor; }, S::SupervisorWindowPos},
        {[](AppContext& c) { return &c.windows.engineering; }, S::EngineeringWindowPos},
        {[](AppContext& c) { return &c.windows.comms; }, S::CommsWindowPos}};
    {
        auto ctx = make();
        start(*ctx);
        int n = 0;
        for (const auto& p : placed) {
            p.window(*ctx)->left = 10 + n;
            p.window(*ctx)->top = 100 + n;
            ++n;
        }
        ctx->closeRoutine();
    }
    state::SettingsBlock file;
    ASSERT_EQ(file.load(dir), state::SettingsBlock::LoadResult::Loaded);
    auto ctx = make();
    start(*ctx);
    int n = 0;
    for (const auto& p : placed) {
        EXPECT_EQ(file.i32(p.offset), 10 + n) << p.offset;
        EXPECT_EQ(file.i32(p.offset + 4), 100 + n) << p.offset;
        EXPECT_EQ(p.window(*ctx)->left, 10 + n) << p.offset;
        EXPECT_EQ(p.window(*ctx)->top, 100 + n) << p.offset;
        ++n;
    }
}

// A language picked and then closed on is saved. The next start reads it back and, one tick later,
// shows the banner in that language and its font. The English case runs second, so it also proves
// the switch back from 1 to 0 is saved.
TEST_F(AppContextTest, TheChosenLanguageIsKeptAndAppliedAtTheNextStart) {
    struct Case {
        int chosen;
        const char* noComms;
        const char* font;
    };
    const Case cases[] = {{1, "无通讯", "SimSun"}, {0, "NO COMMS", "Tahoma"}};
    for (const auto& c : cases) {
        {
            auto ctx = make();
            start(*ctx);
            ctx->languageClicked(c.chosen);
            ctx->closeRoutine();
        }
        auto ctx = make();
        start(*ctx);
        ctx->timerEvent(2);
        EXPECT_EQ(ctx->settings.i32(state::SettingsBlock::CurrentLanguage), c.chosen);
        EXPECT_EQ(ctx->windows.q7Main["GetStatusPanel"].text, c.noComms);
        EXPECT_EQ(ctx->windows.q7Main["GetStatusPanel"].fontFamily, c.font);
    }
}

TEST_F(AppContextTest, ButtonsByAccessLevel) {
    struct Case {
        int level;
        bool linkUp;
        bool supervisor;
        bool engineering;
        bool setMac;
    };
    const Case cases[] = {{0, true, false, false, false}, {1, true, true, false, false},
                          {2, true, true, true, true},    {3, true, true, true, true},
                          {2, false, false, false, true}, {1, false, false, false, false}};
    auto ctx = make();
    start(*ctx);
    // The MAC is read but not assigned for every case, which isolates the access level and the
    // link as the only inputs.
    ctx->pollInputs.macAddressRead = true;
    ctx->pollInputs.macAddressAssigned = false;
    auto& main = ctx->windows.q7Main;
    // Supervisor needs level 1 or more and a live link, and engineering needs level 2 or more and
    // a live link. SetMacAddress needs level 2 or more but not the link: the case (2, no link)
    // still enables it.
    for (const auto& c : cases) {
        ctx->accessLevel = c.level;
        ctx->linkState.noComms = !c.linkUp;
        ctx->access.refresh();
        EXPECT_EQ(main["SupervisorButton"].enabled, c.supervisor) << c.level << c.linkUp;
        EXPECT_EQ(main["EngineeringButton"].enabled, c.engineering) << c.level << c.linkUp;
        EXPECT_EQ(ctx->windows.engineering["SetMacAddressButton"].enabled, c.setMac) << c.level;
    }
}

// Flash Ethernet is enabled only when every condition holds: level 1 or 3 (level 0 fails), a MAC
// both assigned and read, item 1 selected in the port-type group, and a green status shape. Each
// failing case breaks exactly one condition.
TEST_F(AppContextTest, FlashEthernetNeedsLevelMacAndAGreenEthernetLink) {
    struct Case {
        const char* name;
        int level;
        bool macAssigned;
        bool macRead;
        int portItem;
        state::Rgb indicator;
        bool enabled;
    };
    const Case cases[] = {
        {"all met", 1, true, true, 1, state::kGreen, true},
        {"operator", 0, true, true, 1, state::kGreen, false},
        {"manufacturer", 3, true, true, 1, state::kGreen, true},
        {"no MAC programmed", 1, false, true, 1, state::kGreen, false},
        {"MAC not read", 1, true, false, 1, state::kGreen, false},
        {"serial selected", 1, true, true, 0, state::kGreen, false},
        {"Ethernet not green", 1, true, true, 1, state::kRed, false},
    };
    auto ctx = make();
    start(*ctx);
    ctx->linkState.noComms = false;
    for (const auto& c : cases) {
        ctx->accessLevel = c.level;
        ctx->pollInputs.macAddressAssigned = c.macAssigned;
        ctx->pollInputs.macAddressRead = c.macRead;
        ctx->windows.comms["PortTypeRadioGroup"].selection = c.portItem;
        ctx->windows.comms["EnetStatusShape"].fill = c.indicator;
        ctx->access.refresh();
        EXPECT_EQ(ctx->windows.supervisor["FlashEthernetButton"].enabled, c.enabled) << c.name;
    }
}

// Lowering the level closes the windows it no longer allows. Engineering closes at level 1 and
// supervisor at level 0. Levels 3 and 2 keep both open.
TEST_F(AppContextTest, WindowsTheLevelNoLongerAllowsClose) {
    struct Case {
        int level;
        bool supervisorOpen;
        bool engineeringOpen;
    };
    // The level falls step by step with both windows open at the start.
    const Case cases[] = {{3, true, true}, {2, true, true}, {1, true, false}, {0, false, false}};
    auto ctx = make();
    start(*ctx);
    ctx->linkState.noComms = false;
    ctx->windows.supervisor.show();
    ctx->windows.engineering.show();
    for (const auto& c : cases) {
        ctx->accessLevel = c.level;
        ctx->access.refresh();
        EXPECT_EQ(ctx->windows.supervisor.visible, c.supervisorOpen) << c.level;
        EXPECT_EQ(ctx->windows.engineering.visible, c.engineeringOpen) << c.level;
    }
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

    // A live link with the XPR option returns the operator buttons only after access.refresh, not
    // on the tick itself. The performance window is then laid out for XPR alone: 159 high, the XPR
    // group at top 8, and the PSE group hidden.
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

// portTypeClicked(1, 0) selects the Ethernet help and portTypeClicked(0, 0) the serial help. Both
// are three lines, and each click on help shows the help window again.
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

// The seeded indices 21 and 19 are restored into the engineering window at start, before any
// answer arrives.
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
        // The send comes first, so the engine holds a request that the received frame then
        // answers.
        const std::uint8_t code = link::code(c);
        ctx->engine.send(code, {}, 10);
        ctx->engine.receive(link::buildFrame(code, link::responseLength(code), payload), 10);
    };
    std::vector<std::uint8_t> version(111, 0);
    version[100] = 66; // firmware
    answer(link::Command::GetVersion, version);
    // After a version answer carrying firmware 66, the setting lists are rebuilt, giving 38 items.
    EXPECT_EQ(eng["GetSettingComboBox"].items.size(), 38U) << "lists rebuilt for firmware 66";

    answer(link::Command::Login, {2, 0});
    EXPECT_EQ(ctx->accessLevel, 2);
    EXPECT_TRUE(ctx->windows.q7Main["EngineeringButton"].enabled) << "rights applied";
    // The value bytes 0xB8, 0x0B read little-endian: 0xB8 + 0x0B·256 = 184 + 2816 = 3000, the text
    // shown.
    answer(link::Command::GetSetting, {14, 0xB8, 0x0B, 0, 0, 0});
    EXPECT_EQ(ctx->windows.supervisor["SuperGetSettingValuePanelLarge"].text, "3000");
    answer(link::Command::SetSetting, {1});
    EXPECT_EQ(eng["I2CandSetStatusPanel"].text, "Insufficient access level");
    answer(link::Command::GetPasscodes, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(ctx->windows.accessLevel["AccessResultPanel"].text, "Bad Master Passcode");

    // Showing the access-level window is not enough on its own. The next tick copies its
    // visibility into the poll inputs.
    ctx->showWindow("Q7AccessLevelForm");
    ctx->timerEvent(20);
    EXPECT_TRUE(ctx->pollInputs.accessLevelWindowVisible) << "the tick tells the poll";
}

// Each round sets exactly one bit in the 8-byte I/O answer and follows it with a status answer.
// Every lamp is then checked, so a lamp wired to the wrong bit lights in the wrong round.
TEST_F(AppContextTest, SystemInfoDigitalLampsFollowTheDigitalIoAnswer) {
    auto ctx = make();
    start(*ctx);
    auto answer = [&ctx](link::Command c, std::vector<std::uint8_t> payload) {
        const std::uint8_t code = link::code(c);
        ctx->engine.send(code, {}, 10);
        ctx->engine.receive(link::buildFrame(code, link::responseLength(code), payload), 10);
    };
    // Payload byte (inputs 0..3, outputs 4..7), bit, lamp; outputs of the status lines are
    // active low, the slow-modulation input lights its lamp when clear.
    struct Lamp {
        std::size_t byte;
        int bit;
        const char* name;
        bool litWhenSet;
    };
    constexpr Lamp kLamps[] = {
        {0, 4, "UseInterfaceStatus", true}, {0, 3, "OpenLoopStatus", true},
        {0, 6, "PulsePowerStatus", false},  {0, 7, "AlarmReset1Status", true},
        {0, 2, "TargetLaserStatus", true},  {1, 0, "AlarmReset2Status", true},
        {2, 7, "XPRStatus", true},          {5, 1, "Status1Status", false},
        {5, 2, "Status2Status", false},     {5, 3, "Status3Status", false},
        {5, 4, "Status4Status", false},     {6, 0, "WarningStatus", true},
        {6, 1, "SpareStatus", true},
    };
    auto& info = ctx->windows.systemInfo;
    // A lamp is green when its bit's state equals litWhenSet and grey otherwise. For example,
    // Status1Status is grey with byte 5 bit 1 set and green with it clear.
    const auto lit = [&info](const Lamp& l, bool set) {
        return info[l.name].fill == (set == l.litWhenSet ? state::kGreen : state::kGrey);
    };
    for (const Lamp& one : kLamps) {
        std::vector<std::uint8_t> io(8, 0);
        io[one.byte] = static_cast<std::uint8_t>(1U << one.bit);
        answer(link::Command::GetDigitalIo, io);
        answer(link::Command::GetStatus, {});
        for (const Lamp& l : kLamps) {
            // Comparing addresses picks out the one lamp whose bit is set in this round.
            EXPECT_TRUE(lit(l, &l == &one))
                << "bit " << one.byte << "." << one.bit << ": " << l.name;
        }
    }
}

// A version answer (a reconnection's initial reads) rewrites the memory window's version edit;
// a text the user typed there is the one a write sends, so it is shown again.
TEST_F(AppContextTest, AVersionAnswerLeavesTheMemoryWindowShowingTheTypedModelText) {
    // The first version answer fills MemoryVersionEdit from the start of the payload. After the
    // user edits it, decoding the same answer again must leave the typed text in both the edit and
    // memorySettings.
    auto ctx = make();
    start(*ctx);
    std::vector<std::uint8_t> answer(111, 0);
    const std::string laserModel = "Q7050W 111111";
    std::copy(laserModel.begin(), laserModel.end(), answer.begin());
    answer[100] = 66;
    // The decoder is called directly, with no send/receive pair, so only the decoding path runs.
    const auto decode = ctx->engine.decoder(link::Command::GetVersion);
    decode(answer);
    ASSERT_EQ(ctx->windows.settings["MemoryVersionEdit"].text, laserModel);
    ctx->memorySettings.editText("MemoryVersionEdit", "Q7050W 456789");
    decode(answer);
    EXPECT_EQ(ctx->windows.settings["MemoryVersionEdit"].text, "Q7050W 456789");
    EXPECT_EQ(ctx->memorySettings.versionText(), "Q7050W 456789");
}

} // namespace
} // namespace flc::app
