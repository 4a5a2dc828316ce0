/*
 * Runs the flashing window through a whole AppContext, using a socket that accepts everything and
 * a dialog that always returns one small file in a per-process temporary directory. Control clicks
 * and ticks carry the state machine to FlashWaitAck, a decoded SetSetting answer moves it to
 * FlashServe, and ticking then continues until it fails or a time limit passes.
 */
#include "app/AppContext.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace flc::app {
namespace {

namespace fs = std::filesystem;

struct NullSocket : link::TcpSocketPort {
    void connectTo(const std::string&, std::uint16_t) override {}
    void close() override {}
    bool write(std::span<const std::uint8_t>) override { return true; }
};

struct OneFile final : net::FirmwareDialogs {
    std::string path;
    std::optional<std::string> chooseWrappedFile(std::string_view) override { return path; }
};

// The supervisor's "Flash Binary File" opens the window, the SetSetting answer reaches it, and
// the engine tick drives it; without a network the boot server cannot open its sockets.
TEST(AppFlashing, TheSupervisorOpensItAndTheSetSettingAnswerMovesItOn) {
    const fs::path dir =
        fs::temp_directory_path() / ("flc-app-flash-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Four header bytes padded to 28 with zeros; byte 24 is then set to their sum, 245.
    std::vector<std::uint8_t> file = {'V', 'R', 'K', 2};
    file.resize(28, 0);
    file[24] = 'V' + 'R' + 'K' + 2; // checksum of an empty payload
    OneFile dialogs;
    dialogs.path = (dir / "unit.vrkbin").string();
    std::ofstream(dialogs.path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));

    NullSocket socket;
    // The seven nullptr arguments leave those collaborators absent; only the socket, directory and
    // dialogs are given.
    AppContext ctx(socket, dir, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   &dialogs);
    ctx.screen = {1024, 768};
    ctx.supervisor.flashEthernetClicked();
    EXPECT_TRUE(ctx.windows.flashBoot.visible);
    EXPECT_EQ(ctx.windows.flashBoot.left, (1024 - net::Flashing::kWidth) / 2);

    ctx.engineTick(0);
    ctx.flashing.controlButtonClicked();
    ctx.flashing.controlButtonClicked();
    for (int i = 0; i < 6; ++i) {
        ctx.engineTick(i);
    }
    ASSERT_EQ(ctx.flashing.state(), net::Flashing::State::FlashWaitAck);
    // A single zero byte fed to the SetSetting decoder is what moves the window from waiting to
    // serving.
    ctx.configSettings.decodeSetSetting(std::vector<std::uint8_t>{0});
    EXPECT_EQ(ctx.flashing.state(), net::Flashing::State::FlashServe);

    // The 20-second wall-clock limit keeps the loop from spinning forever if the state never
    // leaves FlashServe.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ctx.flashing.state() == net::Flashing::State::FlashServe &&
           std::chrono::steady_clock::now() < until) {
        ctx.engineTick(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(ctx.flashing.state(), net::Flashing::State::FlashFailed);
    const auto& memo = ctx.windows.flashBoot["Memo"].items;
    // At least three lines keep the indices below in range; the newest line is left unchecked.
    ASSERT_GE(memo.size(), 3U);
    EXPECT_EQ(memo[memo.size() - 3], "Cannot allocate socket");
    EXPECT_EQ(memo[memo.size() - 2], "Creating the socket for UDP port 67 failed: Address family "
                                     "not supported by protocol (error 97)")
        << "without a socket layer the window says why";
    ctx.flashing.closeClicked();
    EXPECT_FALSE(fs::exists(dialogs.path + "$$"));
    fs::remove_all(dir);
}

} // namespace
} // namespace flc::app
