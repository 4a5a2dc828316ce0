// The real context, QSerialPort and port directory against the simulator on pseudo-terminals.
#include "PtyServer.h"
#include "app/AppContext.h"
#include "platform/QtSerialPort.h"
#include "platform/SerialPortDirectory.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using namespace flc;
namespace fs = std::filesystem;
using Opener = link::SerialPortOpener;

// Does nothing for connects and closes, and reports every write as failed, so the context can be
// built with no network link.
struct NoTcp final : link::TcpSocketPort {
    void connectTo(const std::string&, std::uint16_t) override {}
    void close() override {}
    bool write(std::span<const std::uint8_t>) override { return false; }
};

/// A device folder with the simulator's symlinks, a sysfs stand-in naming the USB Box, the
/// real context ticking from a 1 ms timer.
class SerialE2E : public ::testing::Test {
protected:
    // Builds a device folder and a sysfs-like tree in which ttyACM0's device link points at a USB
    // interface folder; the vendor id and product name sit in the USB device folder one level
    // above it.
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        root_ = tmp_.path().toStdString();
        dev_ = root_ / "dev";
        sys_ = root_ / "sys" / "class" / "tty";
        fs::create_directories(dev_);
        fs::create_directories(sys_ / "ttyACM0");
        const fs::path usb = root_ / "sys" / "devices" / "usb1" / "1-2";
        fs::create_directories(usb / "1-2:1.0");
        std::ofstream(usb / "idVendor") << "2047\n";
        std::ofstream(usb / "product") << "IAR Virtual COM port\n";
        fs::create_directory_symlink(usb / "1-2:1.0", sys_ / "ttyACM0" / "device");
        fs::create_directories(root_ / "settings");

        clock_.start();
        port_ = std::make_unique<platform::QtSerialPort>([this] { return clock_.elapsed(); });
        directory_ = std::make_unique<platform::SerialPortDirectory>(dev_, sys_);
        ctx_ = std::make_unique<app::AppContext>(tcp_, root_ / "settings", port_.get(),
                                                 directory_.get());
        // Every window state is marked created before the first tick.
        for (state::WindowState& w : ctx_->windows.all()) {
            w.created = true;
        }
        // The timer is only configured here; startProgram starts it once the link settings are in
        // place.
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(static_cast<int>(app::AppContext::kTickPeriod));
        QObject::connect(&timer_, &QTimer::timeout, [this] { ctx_->timerEvent(clock_.elapsed()); });
    }

    // The timer is stopped first, so no tick runs during or after closeRoutine; the null checks
    // cover a SetUp or startSim that failed part way.
    void TearDown() override {
        timer_.stop();
        if (ctx_) {
            ctx_->closeRoutine();
        }
        if (sim_) {
            sim_->stop();
        }
    }

    // Only the devices asked for get a pty path, so a test can offer the laser, the box, or both;
    // the simulator starts with the key switch on.
    void startSim(bool laser, bool box) {
        q7sim::PtyOptions o;
        if (laser) {
            o.laserPath = (dev_ / "ttyUSB0").string();
        }
        if (box) {
            o.usbBoxPath = (dev_ / "ttyACM0").string();
        }
        o.startupCommands = {"key on"};
        sim_ = std::make_unique<q7sim::PtyServer>(o);
        // start() returns an empty string on success and an error text otherwise.
        ASSERT_EQ(sim_->start(), "");
    }

    /// Runs the initialisation pass, then sets the link choice as a user would have saved it.
    void startProgram(std::int32_t portType, std::int32_t baudIndex, std::int32_t port) {
        // The initialisation pass is driven by direct ticks, so the settings below are written
        // only once the engine is Running.
        while (ctx_->engineState() != app::AppContext::EngineState::Running) {
            ctx_->timerEvent(clock_.elapsed());
        }
        ctx_->settings.setI32(state::SettingsBlock::PortType, portType);
        ctx_->settings.setI32(state::SettingsBlock::BaudIndex, baudIndex);
        ctx_->settings.setI32(state::SettingsBlock::SerialPortNumber, port);
        timer_.start();
    }

    std::string control(const std::string& line) { return sim_->control(line).get(); }

    // Pumps the Qt event loop while waiting, so the timer and the serial port keep working; the
    // default limit is 15 s.
    template <typename F> bool waitFor(F condition, int ms = 15000) {
        return QTest::qWaitFor(condition, ms);
    }

    // Counts only responses that arrive after the call, so it needs `more` fresh valid responses
    // with noComms clear, not an old total.
    bool pollsFlowing(std::uint32_t more = 20) {
        const std::uint32_t from = ctx_->linkState.validResponses;
        return waitFor([&] {
            return ctx_->linkState.validResponses >= from + more && !ctx_->linkState.noComms;
        });
    }

    QTemporaryDir tmp_;
    fs::path root_, dev_, sys_;
    QElapsedTimer clock_;
    NoTcp tcp_;
    std::unique_ptr<platform::QtSerialPort> port_;
    std::unique_ptr<platform::SerialPortDirectory> directory_;
    std::unique_ptr<app::AppContext> ctx_;
    std::unique_ptr<q7sim::PtyServer> sim_;
    QTimer timer_;
};

// Each parameter is a baud index, paired with the baud rate the simulator must report for it.
class SerialBaud : public SerialE2E, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(SerialBaud, PollsFlowAndRecoverAfterTheDeviceVanishes) {
    const auto [index, baud] = GetParam();
    startSim(true, false);
    startProgram(link::kPortSerial, index, 11); // ttyUSB0 is COM 11

    ASSERT_TRUE(waitFor([&] { return ctx_->opener.state() == Opener::Answered; }));
    ASSERT_TRUE(pollsFlowing());
    EXPECT_NE(control("pty status").find("baud=" + std::to_string(baud)), std::string::npos);
    const auto& list = ctx_->windows.comms["PortNoComboBox"];
    // While the link is up, the port list shows only COM 11, with the device path as its hint, and
    // is disabled.
    ASSERT_EQ(list.items, std::vector<std::string>{"COM 11"});
    EXPECT_EQ(list.itemHints, std::vector<std::string>{(dev_ / "ttyUSB0").string()});
    EXPECT_FALSE(list.enabled);

    // After unplugging, the port must be closed, the link marked as having no comms, the opener
    // back to Closed, and the list reduced to "NONE".
    ASSERT_EQ(control("pty unplug"), "ok");
    ASSERT_TRUE(waitFor([&] {
        return !ctx_->serialDevice.isOpen() && ctx_->linkState.noComms &&
               ctx_->opener.state() == Opener::Closed;
    }));
    ASSERT_TRUE(waitFor([&] { return list.items == std::vector<std::string>{"NONE"}; }));

    // Plugging the device back in must bring the opener to Answered again with no action from the
    // user, and polls must resume.
    ASSERT_EQ(control("pty plug"), "ok");
    ASSERT_TRUE(waitFor([&] { return ctx_->opener.state() == Opener::Answered; }));
    EXPECT_TRUE(pollsFlowing());
}

INSTANTIATE_TEST_SUITE_P(Bauds, SerialBaud,
                         ::testing::Values(std::pair{2, 9600}, std::pair{6, 115200}));

TEST_F(SerialE2E, LaserSilentAfterOpenIsReprobedUntilItAnswers) {
    startSim(true, false);
    // The drop fault is set before the program starts, so the port opens but the laser never
    // answers.
    ASSERT_EQ(control("fault drop 1000000"), "ok");
    startProgram(link::kPortSerial, 6, 11);
    ASSERT_TRUE(waitFor([&] { return ctx_->serialDevice.isOpen(); }));
    // The baseline is taken after the port is open, so only re-probes count towards the three
    // further requests.
    const auto before = ctx_->linkState.requestsSent;
    // Each time-out sends the opener back to probing: GetStatus keeps going out.
    ASSERT_TRUE(waitFor([&] { return ctx_->linkState.requestsSent >= before + 3; }));
    EXPECT_TRUE(ctx_->linkState.noComms);
    ASSERT_EQ(control("fault none"), "ok");
    EXPECT_TRUE(pollsFlowing());
}

// Only the USB Box is simulated, and the serial port is configured as COM 1, which does not exist
// here.
TEST_F(SerialE2E, UsbBoxCarriesTheLinkAndTheBoxLines) {
    startSim(false, true);
    startProgram(link::kPortSerial, 2, 1);
    auto& radio = ctx_->windows.comms["PortTypeRadioGroup"];
    // Discovery adds "USB Box" as a third port type, and the box gets its own port number in
    // settings.
    ASSERT_TRUE(waitFor([&] { return radio.items.size() == 3; }));
    EXPECT_EQ(radio.items[2], "USB Box");
    EXPECT_EQ(ctx_->settings.i32(state::SettingsBlock::UsbBoxPortNumber), 21);

    // Choosing the box must bring polls, a green USB status shape, and an unchanged serial port
    // number.
    ctx_->comms.portTypeClicked(2, clock_.elapsed());
    ASSERT_TRUE(pollsFlowing());
    EXPECT_EQ(ctx_->windows.comms["USBStatusShape"].fill, state::kGreen);
    EXPECT_EQ(ctx_->settings.i32(state::SettingsBlock::SerialPortNumber), 1)
        << "the box keeps its own number";

    // Input bits, power and a debug line set on the simulated box must show up in the USB I/O and
    // debug windows.
    ASSERT_EQ(control("box inputs 0xC0 0x05"), "ok");
    ASSERT_EQ(control("box power 345"), "ok");
    ASSERT_EQ(control("box debug temperature ok"), "ok");
    auto& io = ctx_->windows.usbIo;
    ASSERT_TRUE(waitFor([&] { return io["ActualPowerCGauge"].selection == 345; }));
    EXPECT_EQ(io["UsbAlarmShape"].fill, state::kGreen);
    EXPECT_EQ(io["UsbEmissionShape"].fill, state::kGreen);
    EXPECT_EQ(io["UsbEnabledShape"].fill, state::kGreen);
    EXPECT_EQ(io["UsbPilzShape"].fill, state::kGreen);
    EXPECT_EQ(io["UsbWarningShape"].fill, state::kGrey);
    EXPECT_EQ(io["UsbTriggerShape"].fill, state::kGrey);
    auto& memo = ctx_->windows.usbDebug["TerminalMemo"].items;
    ASSERT_TRUE(waitFor([&] { return !memo.empty(); }));
    EXPECT_EQ(memo.back(), "temperature ok");

    // Two outputs switched on and the required power moved to 42 must reach the box, which reports
    // power=420 in its status.
    ctx_->usbIoPanel.outputClicked("MainsOnSpeedButton", true);
    ctx_->usbIoPanel.outputClicked("UsbModulationSpeedButton", true);
    ctx_->usbIoPanel.requiredPowerMoved(42);
    ASSERT_TRUE(waitFor([&] {
        return control("box status").find("A=0x01 B=0x02 power=420") != std::string::npos;
    }));

    // Unplugged: the link drops, the next discovery takes "USB Box" away and falls back to
    // serial; plugged in again, the box is offered again and carries the link once chosen.
    ASSERT_EQ(control("pty unplug"), "ok");
    // Losing the box removes its port type, closes the opener, empties the port list and sets the
    // saved port type back to serial.
    ASSERT_TRUE(waitFor([&] {
        return radio.items.size() == 2 && ctx_->opener.state() == Opener::Closed &&
               ctx_->windows.comms["PortNoComboBox"].items == std::vector<std::string>{"NONE"};
    }));
    EXPECT_EQ(ctx_->settings.i32(state::SettingsBlock::PortType), link::kPortSerial);
    EXPECT_TRUE(ctx_->linkState.noComms);
    // The configured serial port (COM 1) is not there: nothing else is opened in its place.
    ASSERT_TRUE(waitFor([&] {
        return ctx_->windows.comms["RxErrPanel"].text == "COM 1 is not present. Nothing opened.";
    }));
    EXPECT_FALSE(ctx_->serialDevice.isOpen());
    EXPECT_EQ(ctx_->settings.i32(state::SettingsBlock::SerialPortNumber), 1);
    ASSERT_EQ(control("pty plug"), "ok");
    // Plugging the box back in offers it again, but it carries the link only after it is chosen
    // once more.
    ASSERT_TRUE(waitFor([&] { return radio.items.size() == 3; }));
    ctx_->comms.portTypeClicked(2, clock_.elapsed());
    EXPECT_TRUE(pollsFlowing());
}

} // namespace
