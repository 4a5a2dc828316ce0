/*
 * Drives the flash-boot window through whole runs. A fixture builds Flashing over the fake
 * network, fake dialog and fake loader, answers the supervisor's settings read, then moves the
 * state machine with 16 ms ticks and button clicks. Wrapped files are built here with a header,
 * payload and signed byte sum, so validation can be passed or failed on purpose. Each run needs a
 * Load File click with a dialog answer, a tick, then Start. The jump acknowledgement given through
 * respond moves a run from waiting into serving, and the thread test shows results arriving over
 * several ticks.
 */
#include "net/Flashing.h"
#include "FakeBootNetwork.h"
#include "unit/service/ServiceFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace flc::net {
namespace {

namespace fs = std::filesystem;
using link::Command;
using State = Flashing::State;
using Bytes = std::vector<std::uint8_t>;

// Stands in for the file chooser. Each call records the path it was offered and pops the next
// queued answer, giving nullopt, like a cancelled dialog, once the queue is empty.
struct FakeDialogs final : FirmwareDialogs {
    std::deque<std::optional<std::string>> answers;
    std::vector<std::string> offered;
    std::optional<std::string> chooseWrappedFile(std::string_view last) override {
        offered.emplace_back(last);
        auto a = answers.empty() ? std::nullopt : answers.front();
        if (!answers.empty()) {
            answers.pop_front();
        }
        return a;
    }
};

// Bytes 0 to 3 are 'V', 'R', the kind letter and laser type 2, and bytes 20 to 23 hold the payload
// length little-endian. The payload and a four-byte little-endian sum follow. For a 1024-byte
// payload, bytes 20 and 21 are 0x00 and 0x04.
Bytes wrapped(const Bytes& payload, std::uint8_t k = 'K') {
    Bytes b(24, 0);
    b[0] = 'V';
    b[1] = 'R';
    b[2] = k;
    b[3] = 2;
    const auto n = static_cast<std::uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) {
        b[20 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
    }
    b.insert(b.end(), payload.begin(), payload.end());
    // Each byte is summed as signed, so 0xFF counts as -1; the sum covers header and payload but
    // not its own four bytes.
    std::int32_t sum = 0;
    for (const std::uint8_t x : b) {
        sum += static_cast<std::int8_t>(x);
    }
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(sum) >> (8 * i)));
    }
    return b;
}

// Byte i is i times 13 modulo 256, so byte 20 is 260 mod 256 = 4.
Bytes firmware(std::size_t n) {
    Bytes p(n);
    for (std::size_t i = 0; i < n; ++i) {
        p[i] = static_cast<std::uint8_t>(i * 13);
    }
    return p;
}

struct FlashFixture : test::ServiceFixture {
    // Named by the process id, so two test processes running at once use different directories.
    fs::path dir = fs::temp_directory_path() / ("flc-flashing-" + std::to_string(::getpid()));
    service::ConfigSettings config{windows, settings, poll, inputs};
    FakeDialogs dialogs;
    test::FakeNetwork net;
    test::FakeBootLoader loader{net, {0x0A, 0x5D, 0xE3, 0x01, 0x02, 0xA3}};
    InlineRunner inlineRunner;
    // Defaults to the inline runner; the constructor swaps in the runner it is given, as the
    // thread test does.
    BackgroundRunner* runner = &inlineRunner;
    std::optional<Flashing> flashing;
    state::WindowState& w = windows.flashBoot;
    core::Millis now = 0;

    explicit FlashFixture(BackgroundRunner* r = nullptr) {
        if (r != nullptr) {
            runner = r;
        }
        fs::create_directories(dir);
        // Flashing is built after the directory exists and before the hooks below, which assign
        // into it.
        flashing.emplace(windows, settings, config, net, dialogs, runner);
        config.registerDecoders(engine);
        // A SetSetting reply delivered by respond reaches Flashing as the jump acknowledgement.
        config.setSettingAnswered = [this] { flashing->jumpAcknowledged(); };
        // The card address holds its first octet in the high byte and prints as 127:0:0:1. The
        // laser setting below holds it in the low byte, so 0x0A01A8C0 prints as 192:168:1:10.
        flashing->cardAddress = [] { return Ipv4{0x7F000001}; };
        flashing->cardName = [] { return std::string("Loopback"); };
        flashing->create();
        settings.setU32(state::SettingsBlock::LaserIpAddress, 0x0A01A8C0); // 192.168.1.10
        // The laser's MAC setting as the supervisor's read shows it.
        respond(Command::GetSetting, {26, 0x01, 0x02, 0xA3, 0x00, 0});
        w.show();
        // Activating on a 1920 by 1080 screen centres the window, as the first test checks.
        flashing->formActivate(1920, 1080);
    }
    ~FlashFixture() {
        flashing.reset();
        fs::remove_all(dir);
    }

    // Writes the bytes as a binary file in the test directory and returns the full path, which is
    // the text a dialog answers with.
    std::string file(const std::string& name, const Bytes& b) const {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        return p.string();
    }
    void ticks(int n = 1) {
        for (int i = 0; i < n; ++i) {
            // The clock advances 16 ms before each tick, so the first tick sees 16.
            flashing->tick(now += 16);
        }
    }
    /// Load File with the dialog answering `choice`, one tick, Start.
    void loadAndStart(std::optional<std::string> choice) {
        // The first tick lets the button read Load File, and the tick between the clicks turns it
        // into Start.
        ticks();
        dialogs.answers.push_back(std::move(choice));
        flashing->controlButtonClicked();
        ticks();
        flashing->controlButtonClicked();
    }
    [[nodiscard]] const std::vector<std::string>& memo() const { return flashing->memo(); }
    [[nodiscard]] bool logged(const std::string& line) const {
        return std::find(memo().begin(), memo().end(), line) != memo().end();
    }
};

TEST(Flashing, AFlashRunsFromFileChoiceToDoneOnTicksAndTheAcknowledgement) {
    FlashFixture f;
    EXPECT_EQ(f.w.left, (1920 - Flashing::kWidth) / 2);
    EXPECT_EQ(f.w["AdapterPanel"].text, "Loopback");
    f.ticks();
    EXPECT_EQ(f.w["ControlButton"].text, "Load File");
    EXPECT_TRUE(f.w["CloseButton"].visible);

    // 1024 bytes of payload make 1052 bytes on disk with the 24-byte header and 4-byte sum.
    const std::string path = f.file("unit.vrkbin", wrapped(firmware(1024)));
    f.dialogs.answers.push_back(path);
    f.flashing->controlButtonClicked();
    EXPECT_EQ(f.flashing->state(), State::FlashReady);
    EXPECT_EQ(f.w["FileDisplayPanel"].text, path);
    EXPECT_EQ(f.settings.text(state::SettingsBlock::FirmwareFilePath, 500), path);
    f.ticks();
    EXPECT_EQ(f.w["ControlButton"].text, "Start");
    f.flashing->controlButtonClicked();

    // One state per tick. The wait for the acknowledgement holds over the last two ticks, with
    // both buttons hidden throughout.
    const State steps[] = {State::FlashSetFile, State::FlashSetTarget, State::FlashSendJump,
                           State::FlashWaitAck, State::FlashWaitAck};
    for (const State s : steps) {
        f.ticks();
        EXPECT_EQ(f.flashing->state(), s);
        EXPECT_FALSE(f.w["ControlButton"].visible);
        EXPECT_FALSE(f.w["CloseButton"].visible);
    }
    // A file named after the chosen one with '$$' appended exists from here until OK is clicked.
    EXPECT_TRUE(fs::exists(path + "$$"));
    const auto jump = f.nextSent();
    EXPECT_EQ(jump.code, link::code(Command::SetSetting));
    EXPECT_EQ(jump.payload, (Bytes{28, 0, 0, 0, 0}));
    EXPECT_TRUE(f.net.sent.empty()) << "nothing served before the laser has jumped";

    // respond delivers the acknowledgement at once, without a tick.
    f.respond(Command::SetSetting, {0});
    EXPECT_EQ(f.flashing->state(), State::FlashServe);
    f.ticks();
    // One tick serves the whole transfer. Each wait runs the fake loader's step first, which
    // answers the magic packet with BOOTP, asks for firmware.bin and acknowledges every block.
    EXPECT_EQ(f.flashing->state(), State::FlashDone);
    // The loader collects only the payload; header and sum are not served.
    EXPECT_EQ(f.loader.received, firmware(1024));
    EXPECT_EQ(f.w["ProgressBar"].selection, 100);
    f.ticks();
    EXPECT_EQ(f.w["Memo"].fill, state::kGreen);
    EXPECT_EQ(f.w["ControlButton"].text, "OK");
    EXPECT_TRUE(f.w["CloseButton"].visible);

    // The first 14 lines cover validation, the jump and the server's start. Later lines depend on
    // the transfer, and only the last one is checked.
    const std::vector<std::string> head(f.memo().begin(), f.memo().begin() + 14);
    EXPECT_EQ(head,
              (std::vector<std::string>{
                  "Opening Wrapped File: " + path, "Opened Wrapped File",
                  "Wrapped File passed validation", "Set bin file pointer",
                  "Set desination MAC address", "Set desination IP address",
                  "Sent jump to flash loader command", "Jump to flash loader command acknowledged",
                  "Starting WINSOCK", "Remote MAC: 0A-5D-E3-01-02-A3",
                  "This PC IP Address: 127:0:0:1", "Target IP Address: 192:168:1:10",
                  "Filename to flash " + path, "Starting BOOTP/TFTP Server ..."}));
    EXPECT_EQ(f.memo().back(), "Closing WINSOCK");
    EXPECT_EQ(f.w["Memo"].items, f.memo());

    f.flashing->controlButtonClicked(); // OK
    EXPECT_FALSE(f.w.visible);
    EXPECT_EQ(f.flashing->state(), State::FlashIdle);
    EXPECT_FALSE(fs::exists(path + "$$"));
    // The click alone leaves memo, colour and progress as they were; the next tick clears them.
    f.ticks();
    EXPECT_TRUE(f.memo().empty());
    EXPECT_EQ(f.w["Memo"].fill, state::kWhite);
    EXPECT_EQ(f.w["ProgressBar"].selection, 0);
}

TEST(Flashing, FailuresEndRedWithTheirLines) {
    struct Case {
        const char* name;
        Bytes file;
        bool silentLoader;
        std::vector<std::string> lines;
    };
    // Each case runs in a fresh fixture and expects the same red end. Only the last lines of the
    // memo are compared.
    const Case cases[] = {
        {"L instead of K",
         wrapped(firmware(100), 'L'),
         false,
         {"No K in header", "Wrapped File failed validation"}},
        {"laser type 3",
         [] {
             // The sum was computed with type 2, so it no longer matches either; the expected
             // lines name the laser type.
             Bytes b = wrapped(firmware(100));
             b[3] = 3;
             return b;
         }(),
         false,
         {"This file is not for this laser type", "Wrapped File failed validation"}},
        {"the loader never asks",
         wrapped(firmware(100)),
         true,
         {"Transfer timeout", "Waiting for packet", "Resending \"Magic\" packet.",
          "Closing network connections", "Closing WINSOCK"}},
    };
    for (const Case& c : cases) {
        FlashFixture f;
        // A loader that ignores the magic packet never asks by BOOTP, so the server runs until it
        // gives up. The fake clock jumps by each empty wait's timeout, so this takes no real time.
        f.loader.answerMagic = !c.silentLoader;
        const std::string path = f.file("unit.vrkbin", c.file);
        f.loadAndStart(path);
        f.ticks(5);
        f.respond(Command::SetSetting, {3}); // refused or not, the answer moves on
        f.ticks(2);
        EXPECT_EQ(f.flashing->state(), State::FlashFailed) << c.name;
        EXPECT_EQ(f.w["Memo"].fill, state::kRed) << c.name;
        EXPECT_EQ(f.w["ControlButton"].text, "OK") << c.name;
        const std::vector<std::string> tail(f.memo().end() - static_cast<long>(c.lines.size()),
                                            f.memo().end());
        EXPECT_EQ(tail, c.lines) << c.name;
        // The '$$' file exists only in the case that passed validation, and closing removes it.
        EXPECT_EQ(fs::exists(path + "$$"), c.silentLoader) << c.name;
        f.flashing->closeClicked();
        EXPECT_FALSE(fs::exists(path + "$$")) << c.name;
    }
}

// A 500,000-byte file is refused while loading, before any Start, and the button stays Load File.
TEST(Flashing, AFileOfTheBufferSizeStaysIdleWithItsMessage) {
    FlashFixture f;
    const std::string path = f.file("big.vrkbin", Bytes(500'000, 'V'));
    f.ticks();
    f.dialogs.answers.push_back(path);
    f.flashing->controlButtonClicked();
    f.ticks(3);
    EXPECT_EQ(f.flashing->state(), State::FlashIdle);
    EXPECT_EQ(f.memo(), (std::vector<std::string>{"Opening Wrapped File: " + path,
                                                  "Wrapped File bigger than available buffer"}));
    EXPECT_EQ(f.w["ControlButton"].text, "Load File");
}

TEST(Flashing, AFileThatCannotBeOpenedSaysWhyAndStaysIdle) {
    FlashFixture f;
    // Never written, so opening fails and the system's reason is appended in parentheses.
    const std::string path = (f.dir / "gone.vrkbin").string();
    f.ticks();
    f.dialogs.answers.push_back(path);
    f.flashing->controlButtonClicked();
    f.ticks(2);
    EXPECT_EQ(f.flashing->state(), State::FlashIdle);
    EXPECT_EQ(f.memo(), (std::vector<std::string>{"Cannot open Wrapped File: " + path +
                                                  " (No such file or directory)"}));
}

TEST(Flashing, ACancelledDialogStillOffersStartWhichChecksTheFileReadLast) {
    FlashFixture f;
    f.loadAndStart(std::nullopt); // nothing read in this run: the buffer is all zero
    f.ticks();
    EXPECT_EQ(f.flashing->state(), State::FlashFailed);
    // Validation of the zeroed buffer stops at the first header byte.
    EXPECT_EQ(f.memo(),
              (std::vector<std::string>{"No V in header", "Wrapped File failed validation"}));
    f.flashing->closeClicked();

    const std::string path = f.file("unit.vrkbin", wrapped(firmware(700)));
    f.ticks();
    f.dialogs.answers.push_back(path);
    f.flashing->controlButtonClicked();
    // Closing after a good load, then reactivating, keeps the file read for the next Start.
    f.flashing->closeClicked();
    f.flashing->formActivate(1920, 1080);
    // The cancelled dialog keeps the file read before, so this Start passes validation.
    f.loadAndStart(std::nullopt);
    EXPECT_EQ(f.dialogs.offered.back(), path) << "the dialog starts from the last file";
    f.ticks();
    EXPECT_EQ(f.flashing->state(), State::FlashSetFile);
    EXPECT_TRUE(fs::exists(path + "$$"));
}

TEST(Flashing, TheAcknowledgementCountsOnlyWhileWaitingForIt) {
    FlashFixture f;
    // An acknowledgement before any jump is ignored and writes no line.
    f.respond(Command::SetSetting, {0});
    EXPECT_EQ(f.flashing->state(), State::FlashIdle);
    EXPECT_TRUE(f.memo().empty());

    const std::string path = f.file("unit.vrkbin", wrapped(firmware(10)));
    f.loadAndStart(path);
    f.ticks(4);
    ASSERT_EQ(f.flashing->state(), State::FlashWaitAck);
    // Closing during the wait ends the run, so the later acknowledgement neither starts serving
    // nor sends anything.
    f.flashing->closeClicked();
    f.respond(Command::SetSetting, {0});
    EXPECT_EQ(f.flashing->state(), State::FlashIdle);
    EXPECT_FALSE(fs::exists(path + "$$"));
    EXPECT_TRUE(f.net.sent.empty());
}

TEST(Flashing, Button1SendsTheJumpInAnyState) {
    FlashFixture f;
    // The jump goes out straight from the button, with no file loaded, and the state stays idle.
    f.flashing->button1Clicked();
    const auto sent = f.nextSent();
    EXPECT_EQ(sent.code, link::code(Command::SetSetting));
    EXPECT_EQ(sent.payload, (Bytes{28, 0, 0, 0, 0}));
    EXPECT_EQ(f.flashing->state(), State::FlashIdle);
}

TEST(Flashing, OnAThreadLinesAndProgressArriveOnTicksAndClosingStopsTheRun) {
    ThreadRunner thread;
    FlashFixture f(&thread);
    // Slow enough to be seen half way: each block waits for the next empty wait.
    f.loader.acknowledge = [](std::uint16_t, int seen) { return seen > 1; };
    // With the thread runner the transfer runs beside the ticks, and its lines and progress reach
    // the window on ticks.
    f.loadAndStart(f.file("unit.vrkbin", wrapped(firmware(1024))));
    f.ticks(4);
    f.respond(Command::SetSetting, {0});
    // A 20 s real-time limit keeps a stuck run from hanging the test, and progress records each
    // new percentage seen.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<int> progress;
    while (f.flashing->state() == State::FlashServe &&
           std::chrono::steady_clock::now() < deadline) {
        f.ticks();
        if (progress.empty() || progress.back() != f.w["ProgressBar"].selection) {
            progress.push_back(f.w["ProgressBar"].selection);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(f.flashing->state(), State::FlashDone);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(f.memo().back(), "Closing WINSOCK");

    // A run whose clock never moves would go on for ever; closing the window ends it.
    f.flashing->closeClicked();
    // Replacing peer detaches the fake loader. Resetting the clock on each wait means no timeout
    // ever passes, so the run never ends by itself.
    f.net.peer = [&f] {
        f.net.clock = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    f.flashing->formActivate(1920, 1080);
    f.loadAndStart(f.file("unit.vrkbin", wrapped(firmware(10))));
    f.ticks(4);
    f.respond(Command::SetSetting, {0});
    f.ticks();
    EXPECT_EQ(f.flashing->state(), State::FlashServe);
    // Idle is reached as soon as closeClicked returns. Each fake socket removes itself from live
    // when destroyed, so an empty live means the run's sockets are gone.
    f.flashing->closeClicked();
    EXPECT_EQ(f.flashing->state(), State::FlashIdle);
    EXPECT_TRUE(f.net.live.empty()) << "the run has ended and closed its sockets";
}

} // namespace
} // namespace flc::net
