// The link the user chose, through the whole context: port type, serial port, USB Box and baud
// rate, with a scripted serial device and port directory.
#include "app/AppContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace flc::app {
namespace {

namespace fs = std::filesystem;
using state::SettingsBlock;

// Connecting, closing and writing do nothing, so only the serial device carries traffic in these
// tests.
struct NullSocket : link::TcpSocketPort {
    void connectTo(const std::string&, std::uint16_t) override {}
    void close() override {}
    bool write(std::span<const std::uint8_t>) override { return true; }
};

// Every open succeeds and appends its path to opens, which the tests compare with the expected
// sequence; open_ is public so a test can drop the line without calling close().
struct FakeDevice final : link::SerialDevice {
    bool open_ = false;
    std::vector<std::string> opens;
    link::SerialOpenResult open(const std::string& path, const link::SerialSettings&) override {
        opens.push_back(path);
        open_ = true;
        return link::SerialOpenResult::Opened;
    }
    [[nodiscard]] bool isOpen() const override { return open_; }
    bool write(std::span<const std::uint8_t>) override { return open_; }
    void close() override { open_ = false; }
};

// Returns exactly the ports a test places in ports, so each test decides which lines exist at each
// moment.
struct FakeDirectory final : link::PortDirectory {
    std::vector<link::PortInfo> ports;
    [[nodiscard]] std::vector<link::PortInfo> scan() const override { return ports; }
};

// Port numbers 1, 11 and 21 map to these paths; only kBox carries a description, and the tests
// treat it as the USB Box, matching UsbBoxPortNumber 21 in seed.
const link::PortInfo kBuiltIn{1, "/dev/ttyS0", ""};
const link::PortInfo kAdapter{11, "/dev/ttyUSB0", ""};
const link::PortInfo kBox{21, "/dev/ttyACM0", "IAR Virtual COM port"};

class LinkChoice : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory is named after the running test, and any leftover from an earlier run is
        // removed before settings are written there.
        dir = fs::temp_directory_path() /
              ("flc-link-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    /// Settings as a user left them: serial port COM 11, the box last seen on COM 21.
    void seed(std::int32_t portType, std::int32_t baudIndex = 2) {
        SettingsBlock s;
        (void)s.load(dir);
        s.setI32(SettingsBlock::PortType, portType);
        s.setI32(SettingsBlock::SerialPortNumber, 11);
        s.setI32(SettingsBlock::UsbBoxPortNumber, 21);
        s.setI32(SettingsBlock::BaudIndex, baudIndex);
        s.setU16(SettingsBlock::PowerPresets, 250);
        ASSERT_EQ(s.save(), SettingsBlock::SaveResult::Saved);
    }

    void start() {
        // Every tracked window is marked created, then the timer is driven on a rising virtual
        // clock until the engine reports Running; now keeps counting across restarts within one
        // test.
        ctx = std::make_unique<AppContext>(socket, dir, &device, &directory);
        for (auto name : AppContext::kTrackedWindows) {
            ctx->windows.byName(name)->created = true;
        }
        while (ctx->engineState() != AppContext::EngineState::Running) {
            ctx->timerEvent(now++);
        }
    }

    void run(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            // Each tick advances the virtual clock by one millisecond.
            ctx->timerEvent(now++);
        }
    }

    [[nodiscard]] SettingsBlock saved() const {
        // Reads the file back from disk, so a check sees what was persisted rather than the
        // context's in-memory settings.
        SettingsBlock s;
        (void)s.load(dir);
        return s;
    }

    [[nodiscard]] long opensOf(const std::string& path) const {
        return std::count(device.opens.begin(), device.opens.end(), path);
    }

    fs::path dir;
    NullSocket socket;
    FakeDevice device;
    FakeDirectory directory;
    std::unique_ptr<AppContext> ctx;
    core::Millis now = 0;
};

TEST_F(LinkChoice, OpeningTheUsbBoxKeepsTheSerialPortForSerial) {
    directory.ports = {kAdapter, kBox};
    seed(link::kPortSerial);
    start();
    run(110); // opened COM 11, then discovery found the box
    ASSERT_EQ(device.opens, std::vector<std::string>{"/dev/ttyUSB0"});
    // The radio group holds three port types; index 2 selects the USB Box and index 0 the serial
    // port, as the opens below show.
    ASSERT_EQ(ctx->windows.comms["PortTypeRadioGroup"].items.size(), 3U);

    ctx->comms.portTypeClicked(2, now);
    run(30);
    ctx->comms.openClicked();
    run(50);
    EXPECT_EQ(device.opens.back(), "/dev/ttyACM0");
    EXPECT_TRUE(device.isOpen());
    // Switching to the box changes which path opens but leaves the stored serial port number
    // alone.
    EXPECT_EQ(ctx->settings.i32(SettingsBlock::SerialPortNumber), 11);
    EXPECT_EQ(ctx->settings.i32(SettingsBlock::UsbBoxPortNumber), 21);

    ctx->comms.portTypeClicked(0, now);
    run(30);
    ctx->comms.openClicked();
    run(50);
    EXPECT_EQ(device.opens.back(), "/dev/ttyUSB0") << "the laser's line, not the box";
    EXPECT_TRUE(device.isOpen());
    // After closeRoutine the file on disk still holds COM 11.
    ctx->closeRoutine();
    EXPECT_EQ(saved().i32(SettingsBlock::SerialPortNumber), 11);
}

TEST_F(LinkChoice, LosingTheBoxFallsBackToTheConfiguredSerialPortOnly) {
    // boxAtStart decides whether the box is first opened and then unplugged or never present;
    // adapterPresent decides whether COM 11 exists to fall back to. The built-in COM 1 is listed
    // in every case.
    struct Case {
        const char* name;
        bool boxAtStart; // false: a start with USB Box saved and no box
        bool adapterPresent;
    };
    const Case cases[] = {{"unplugged, serial port present", true, true},
                          {"unplugged, serial port absent", true, false},
                          {"started without the box, serial port present", false, true},
                          {"started without the box, serial port absent", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The device's open record and flag are cleared per case, so the counts below cover only
        // this case.
        device.opens.clear();
        device.open_ = false;
        directory.ports = {kBuiltIn};
        if (c.adapterPresent) {
            directory.ports.push_back(kAdapter);
        }
        if (c.boxAtStart) {
            directory.ports.push_back(kBox);
        }
        seed(link::kPortUsbBox);
        start();
        if (c.boxAtStart) {
            run(110);
            ASSERT_EQ(device.opens, std::vector<std::string>{"/dev/ttyACM0"});
            // The box was pushed last, so pop_back removes only it; the line is marked closed
            // before onLost reports the unplug.
            directory.ports.pop_back();
            device.open_ = false;
            device.onLost("unplugged", now);
        }
        run(250); // discovery notices, supervision acts on the fall-back

        // In all four cases the type falls back to serial, and COM 1 is never tried even though it
        // is listed.
        EXPECT_EQ(ctx->settings.i32(SettingsBlock::PortType), link::kPortSerial);
        EXPECT_EQ(opensOf("/dev/ttyS0"), 0) << "another line is another device";
        EXPECT_EQ(ctx->settings.i32(SettingsBlock::SerialPortNumber), 11);
        if (c.adapterPresent) {
            EXPECT_EQ(opensOf("/dev/ttyUSB0"), 1);
            EXPECT_TRUE(device.isOpen());
        } else {
            EXPECT_FALSE(device.isOpen());
            EXPECT_EQ(ctx->windows.comms["RxErrPanel"].text,
                      "COM 11 is not present. Nothing opened.");
            EXPECT_TRUE(ctx->linkState.noComms);
            EXPECT_EQ(ctx->windows.q7Main["GetStatusPanel"].text, "NO COMMS");
        }
        ctx->closeRoutine();
        EXPECT_EQ(saved().i32(SettingsBlock::SerialPortNumber), 11);
        // Destroying the context lets the next case's start build a fresh one against the
        // re-seeded file.
        ctx.reset();
    }
}

TEST_F(LinkChoice, TheEmptyBaudItemStoresNothing) {
    struct Case {
        int chosen;
        std::int32_t stored;
    };
    // Each pair is the chosen index and the expected stored index, with 3 seeded: choices 7, -1
    // and 8 leave 3 in both the settings and the combo selection, while 0 and 6 are stored as
    // chosen.
    const Case cases[] = {{7, 3}, {-1, 3}, {8, 3}, {0, 0}, {6, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        seed(link::kPortSerial, 3);
        start();
        ctx->comms.baudRateChanged(c.chosen);
        EXPECT_EQ(ctx->settings.i32(SettingsBlock::BaudIndex), c.stored);
        EXPECT_EQ(ctx->windows.comms["BaudRateComboBox"].selection, c.stored);
        // Closing and restarting checks that whatever was stored leaves a settings file that loads
        // cleanly.
        ctx->closeRoutine();
        ctx.reset();

        // The next start finds a sound file: presets and port kept, no "INI file corrupt".
        start();
        EXPECT_EQ(ctx->lastLoadResult(), SettingsBlock::LoadResult::Loaded);
        EXPECT_EQ(ctx->settings.i32(SettingsBlock::BaudIndex), c.stored);
        EXPECT_EQ(ctx->settings.u16(SettingsBlock::PowerPresets), 250);
        EXPECT_FALSE(ctx->windows.error.visible);
        ctx.reset();
    }
}

TEST_F(LinkChoice, AChosenLineIsStoredOnlyWhileTheTypeIsSerial) {
    directory.ports = {kAdapter, kBox};
    seed(link::kPortSerial);
    start();
    run(110);
    auto& list = ctx->windows.comms["PortNoComboBox"];
    // Discovery lists COM 11 then COM 21, so list index 1 means COM 21.
    ASSERT_EQ(list.items, (std::vector<std::string>{"COM 11", "COM 21"}));
    ctx->comms.portTypeClicked(2, now);
    // With the type at USB Box the list choice is not written to SerialPortNumber; after switching
    // back to serial the same choice stores 21.
    ctx->comms.portListChanged(1);
    EXPECT_EQ(ctx->settings.i32(SettingsBlock::SerialPortNumber), 11);
    ctx->comms.portTypeClicked(0, now);
    ctx->comms.portListChanged(1);
    EXPECT_EQ(ctx->settings.i32(SettingsBlock::SerialPortNumber), 21) << "the user's choice";
}

} // namespace
} // namespace flc::app
