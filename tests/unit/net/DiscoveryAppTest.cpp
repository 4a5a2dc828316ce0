// Discovery inside the application: the comms window's Find button, the address edits and the
// Ethernet link after a choice, and the "none" socket layer.
#include "DiscoveryFakes.h"
#include "app/AppContext.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace flc::net {
namespace {

namespace fs = std::filesystem;
using state::SettingsBlock;

// Records each host the Ethernet link connects to; writes always succeed and close does nothing.
struct CountingSocket : link::TcpSocketPort {
    std::vector<std::string> targets;
    void connectTo(const std::string& host, std::uint16_t) override { targets.push_back(host); }
    void close() override {}
    bool write(std::span<const std::uint8_t>) override { return true; }
};

struct DiscoveryAppTest : ::testing::Test {
    // Named after the running test and cleared before and after it, so no settings file left by
    // another test or an earlier run is read.
    fs::path dir = fs::temp_directory_path() /
                   ("flc-discovery-" +
                    std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    CountingSocket tcp;
    test::FakeUdp udp;
    test::FakeCards cards;
    InlineRunner runner;

    DiscoveryAppTest() {
        fs::remove_all(dir);
        fs::create_directories(dir);
        cards.list = {{"eth0", test::ip(192, 168, 1, 100)}};
    }
    ~DiscoveryAppTest() override { fs::remove_all(dir); }

    // Marks every tracked window as created and runs three timer ticks; the tests need the engine
    // Running before they act.
    static void start(app::AppContext& ctx) {
        for (auto name : app::AppContext::kTrackedWindows) {
            ctx.windows.byName(name)->created = true;
        }
        for (core::Millis t = 0; t < 3; ++t) {
            ctx.timerEvent(t);
        }
        ASSERT_EQ(ctx.engineState(), app::AppContext::EngineState::Running);
    }
};

TEST_F(DiscoveryAppTest, FindThenDoubleClickTargetsTheChosenLaser) {
    {
        // Written and saved before the context exists, so the context reads these values when it
        // starts.
        SettingsBlock seed;
        seed.load(dir);
        seed.setI32(SettingsBlock::PortType, 1);
        seed.setU32(SettingsBlock::LaserIpAddress, 0x0200000A); // 10.0.0.2
        seed.setI32(SettingsBlock::DiscoveryWindowPos, 120);
        // The slot four bytes after the window's left position holds its top.
        seed.setI32(SettingsBlock::DiscoveryWindowPos + 4, 90);
        ASSERT_EQ(seed.save(), SettingsBlock::SaveResult::Saved);
    }
    app::AppContext ctx(tcp, dir, nullptr, nullptr, nullptr, nullptr, &udp, &cards, &runner);
    start(ctx);
    EXPECT_TRUE(ctx.windows.comms["EthernetFindButton"].enabled);
    // Placed from the settings file, which is read after the windows are built.
    EXPECT_EQ(ctx.windows.gridSelect.left, 120);
    EXPECT_EQ(ctx.windows.gridSelect.top, 90);
    EXPECT_EQ(ctx.discovery.chosenCardName(), "eth0");

    // Queued before Find so the broadcast gets this reply from 192.168.1.77.
    udp.incoming.push_back({test::reply(), {test::ip(192, 168, 1, 77), 58175}});
    ctx.discovery.findClicked();
    ASSERT_EQ(udp.binds.size(), 1U);
    // The socket binds to the chosen card's address on port 27015.
    EXPECT_EQ(udp.binds[0], (Endpoint{test::ip(192, 168, 1, 100), 27015}));
    ctx.discovery.listDoubleClicked(0);

    EXPECT_EQ(ctx.settings.u32(SettingsBlock::LaserIpAddress), 0x4D01A8C0U);
    const char* shown[] = {"192", "168", "1", "77"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ctx.windows.comms["CommsIpAddressEdit" + std::to_string(i + 1)].text, shown[i]);
    }
    // Timer ticks every 16 ms let the Ethernet link connect to the new address and close the
    // discovery window.
    for (core::Millis t = 10; t < 200; t += 16) {
        ctx.timerEvent(t);
    }
    ASSERT_FALSE(tcp.targets.empty());
    EXPECT_EQ(tcp.targets.back(), "192.168.1.77");
    EXPECT_FALSE(ctx.windows.gridSelect.visible);
}

TEST_F(DiscoveryAppTest, WithoutASocketLayerTheMemoSaysNoSocketCouldBeMade) {
    // With no UDP layer or card list, the card combo stays empty and socket creation fails, which
    // the memo reports before aborting.
    app::AppContext ctx(tcp, dir, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &runner);
    start(ctx);
    ctx.discovery.findClicked();
    EXPECT_TRUE(ctx.windows.gridSelect["NetworkCardComboBox"].items.empty());
    EXPECT_EQ(ctx.windows.gridSelect["DebugMemo"].items,
              (std::vector<std::string>{"Start Set up to broadcast", "Create socket",
                                        "Socket creation err: 97", "Process aborted"}));
    EXPECT_EQ(ctx.windows.gridSelect["ListBox"].items, std::vector<std::string>{"SEARCHING !!"});
}

} // namespace
} // namespace flc::net
