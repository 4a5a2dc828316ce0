// The logger and the MAC allocation as the application runs them: on the engine tick, and the
// closing line when the program closes.
#include "app/AppContext.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace flc::app {
namespace {

namespace fs = std::filesystem;
using state::SettingsBlock;

// Connects nowhere and reports every write as done, so the context can be built without a network.
struct NullSocket : link::TcpSocketPort {
    void connectTo(const std::string&, std::uint16_t) override {}
    void close() override {}
    bool write(std::span<const std::uint8_t>) override { return true; }
};

struct AppFixture {
    // A folder per process under the temp path, so test runs started at the same time do not share
    // files; the constructor empties it first.
    fs::path dir = fs::temp_directory_path() / ("flc-app-logging-" + std::to_string(::getpid()));
    fs::path logs = dir / "logs";
    NullSocket socket;
    std::unique_ptr<AppContext> ctx;

    AppFixture() {
        fs::remove_all(dir);
        fs::create_directories(logs);
        // The settings are saved into the folder before the context is built, so the context
        // starts with logging on and the logs folder chosen.
        SettingsBlock s;
        (void)s.load(dir);
        s.setText(SettingsBlock::LoggingFolder, 303, logs.string());
        s.setU8(SettingsBlock::LoggingEnabled, 1);
        EXPECT_EQ(s.save(), SettingsBlock::SaveResult::Saved);
        ctx = std::make_unique<AppContext>(socket, dir);
        for (auto name : AppContext::kTrackedWindows) {
            ctx->windows.byName(name)->created = true;
        }
        // Two ticks run before every test; linkUp then lets the logger start on a later tick.
        ctx->timerEvent(0);
        ctx->timerEvent(1);
    }
    ~AppFixture() { fs::remove_all(dir); }

    /// As after five answered status polls.
    void linkUp() {
        // The logger starts only once the link is up and at least five status polls have been
        // counted.
        ctx->linkState.noComms = false;
        ctx->linkState.statusPollCount = 5;
    }
};

TEST(AppLogging, TheEngineTickLogsAndClosingTheProgramWritesTheClosingLine) {
    AppFixture f;
    f.linkUp();
    f.ctx->timerEvent(16);
    ASSERT_EQ(f.ctx->logger.state(), logging::EventLogger::State::Active);
    f.ctx->closeRoutine();
    std::ifstream in(f.ctx->logger.filePath(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    // The stamp takes the first 11 characters, so the first line's text starts at offset 11 and
    // runs 18 characters, CR LF included.
    EXPECT_EQ(s.substr(11, 18), " = File, Created\r\n");
    const std::string closing = " = File, Closed - GUI Closed\r\n";
    ASSERT_GT(s.size(), closing.size());
    EXPECT_EQ(s.substr(s.size() - closing.size()), closing);
}

TEST(AppLogging, ALoggerMessageOpensTheMessageWindowCentred) {
    AppFixture f;
    f.ctx->screen = {1000, 800};
    // Removing the logs folder makes the first logging tick fail with a message. The message box
    // is centred on the 1000 × 800 screen, for example left = (1000 - width) / 2.
    fs::remove_all(f.logs);
    f.linkUp();
    f.ctx->timerEvent(16);
    const auto& box = f.ctx->windows.messageBox;
    EXPECT_TRUE(box.visible);
    EXPECT_EQ(box.find("MessageText")->text.rfind("Logging folder no longer exists.", 0), 0U);
    EXPECT_EQ(box.left, (1000 - box.width) / 2);
    EXPECT_EQ(box.top, (800 - box.height) / 2);
}

TEST(AppLogging, MacAllocationRunsOnTheTickAndFailsWithoutADatabase) {
    AppFixture f;
    auto& mac = f.ctx->macAllocation;
    mac.formActivate(1024, 768);
    core::Millis now = 16;
    f.ctx->timerEvent(now);
    EXPECT_EQ(mac.memo(), std::vector<std::string>{"Enter WO No"});
    mac.editText("WoEdit", "123456");
    mac.editText("PcbNoEdit", "ABCD2043XY001");
    mac.retryClicked();
    // Four more ticks, 16 ms apart, let the retry run until it reports that there is no database.
    for (int i = 0; i < 4; ++i) {
        f.ctx->timerEvent(now += 16);
    }
    ASSERT_GE(mac.memo().size(), 2U);
    EXPECT_EQ(mac.memo().back(), "no database access in this build");
}

} // namespace
} // namespace flc::app
