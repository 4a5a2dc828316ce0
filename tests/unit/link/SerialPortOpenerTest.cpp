/*
 * Tests a serial port opener: a state machine driven by steps and timer ticks, over a fake device
 * whose open result is scripted and a fake directory whose port list can change between steps. A
 * step scans, fills the comms window's port list, opens the configured line (or the USB box's, by
 * port type) and then probes. statusAnswered, timeoutRecovery, deviceLost and the open and close
 * actions move it between states. Fixture callbacks count link starts, probes and closed links,
 * collect message numbers, and zero a status poll count while a probe waits.
 */
#include "link/SerialPortOpener.h"
#include "link/LinkState.h"
#include "state/MessageTable.h"
#include "state/SettingsBlock.h"
#include "state/Windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace flc;
using state::SettingsBlock;
using Opener = link::SerialPortOpener;

struct FakeDevice final : link::SerialDevice {
    // Set before a step to script what open returns; only Opened leaves the device open.
    link::SerialOpenResult result = link::SerialOpenResult::Opened;
    // Public so a test can finish a pending open by hand.
    bool open_ = false;
    std::string path;
    link::SerialSettings line;
    link::SerialOpenResult open(const std::string& p, const link::SerialSettings& s) override {
        path = p;
        line = s;
        open_ = result == link::SerialOpenResult::Opened;
        return result;
    }
    [[nodiscard]] bool isOpen() const override { return open_; }
    bool write(std::span<const std::uint8_t>) override { return open_; }
    void close() override { open_ = false; }
};

// Returns whatever port list the test last set.
struct FakeDirectory final : link::PortDirectory {
    std::vector<link::PortInfo> ports;
    [[nodiscard]] std::vector<link::PortInfo> scan() const override { return ports; }
};

/// The opener over a scripted device and directory; counts what it asks of the rest.
struct OpenerFixture {
    SettingsBlock settings;
    state::Windows windows;
    FakeDevice device;
    FakeDirectory directory;
    std::vector<int> messages;
    int started = 0;
    int probes = 0;
    int closedLinks = 0;
    std::int32_t statusPollCount = 0;
    // portClosed and note are left null. awaitingAnswer zeroes the fixture's count, so tests can
    // see each time the opener calls it.
    Opener opener{device,
                  directory,
                  settings,
                  windows.comms,
                  {.showMessage = [this](int m) { messages.push_back(m); },
                   .startLink = [this](core::Millis) { ++started; },
                   .probe = [this](core::Millis) { ++probes; },
                   .linkClosed = [this] { ++closedLinks; },
                   .portClosed = nullptr,
                   .awaitingAnswer = [this] { statusPollCount = 0; },
                   .note = nullptr}};

    // Baud index 6 opens at 115200, and port 11 is the configured line.
    OpenerFixture() {
        settings.setI32(SettingsBlock::BaudIndex, 6);
        settings.setI32(SettingsBlock::SerialPortNumber, 11);
    }
    void ports(std::vector<std::int32_t> numbers) {
        directory.ports.clear();
        for (auto n : numbers) {
            // Each port gets the path /dev/portN and an empty third field.
            directory.ports.push_back({n, "/dev/port" + std::to_string(n), ""});
        }
    }
    // The port combo box state in the comms window; problem reads the error panel's text.
    state::ControlState& list() { return windows.comms["PortNoComboBox"]; }
    const std::string& problem() { return windows.comms["RxErrPanel"].text; }
};

TEST(SerialPortOpener, OpensTheConfiguredPortWith8E1AndProbes) {
    OpenerFixture f;
    f.ports({1, 11, 12});
    // The first step scans, opens port 11 at once and starts the link. The list names ports "COM
    // n", hints each with its path, selects the open port and is disabled while the port is open.
    f.opener.step(0);
    EXPECT_EQ(f.opener.state(), Opener::Probing);
    EXPECT_EQ(f.device.path, "/dev/port11");
    EXPECT_EQ(f.device.line.baud, 115200);
    EXPECT_EQ(f.device.line.parity, 'E');
    EXPECT_EQ(f.started, 1);
    EXPECT_EQ(f.list().items, (std::vector<std::string>{"COM 1", "COM 11", "COM 12"}));
    EXPECT_EQ(f.list().itemHints[1], "/dev/port11");
    EXPECT_EQ(f.list().selection, 1);
    EXPECT_FALSE(f.list().enabled);

    f.opener.step(21);
    EXPECT_EQ(f.opener.state(), Opener::ProbeSent);
    EXPECT_EQ(f.probes, 1);
    f.opener.statusAnswered();
    EXPECT_EQ(f.opener.state(), Opener::Answered);

    // A time-out sends it back to probing; the port stays open.
    f.opener.timeoutRecovery();
    EXPECT_EQ(f.opener.state(), Opener::Probing);
    f.opener.step(42);
    EXPECT_EQ(f.probes, 2);
    EXPECT_TRUE(f.device.isOpen());

    // Close button: closed on the next run, NO COMMS reported, list enabled again.
    f.opener.closeClicked();
    f.opener.step(63);
    EXPECT_EQ(f.opener.state(), Opener::Closed);
    EXPECT_FALSE(f.device.isOpen());
    EXPECT_EQ(f.closedLinks, 1);
    EXPECT_TRUE(f.list().enabled);
}

TEST(SerialPortOpener, BaudIndexMapsToOpenRates) {
    const std::pair<int, int> cases[] = {{0, 2400},  {1, 4800},  {2, 9600},   {3, 19200},
                                         {4, 38400}, {5, 57600}, {6, 115200}, {7, 9600}};
    for (const auto& [index, baud] : cases) {
        EXPECT_EQ(Opener::baudOfIndex(index), baud) << index;
    }
}

TEST(SerialPortOpener, NoPortsOrMissingPortGoQuietlyToClosed) {
    OpenerFixture none;
    // With no ports the list shows NONE, and the opener closes without any message.
    none.opener.step(0);
    EXPECT_EQ(none.opener.state(), Opener::Closed);
    EXPECT_EQ(none.list().items, std::vector<std::string>{"NONE"});
    EXPECT_TRUE(none.messages.empty());

    OpenerFixture missing;
    missing.ports({1, 2});
    missing.opener.step(0);
    EXPECT_EQ(missing.opener.state(), Opener::Closed);
    // A configured port missing from the scan clears the present flag and opens nothing: there is
    // no link start and no path passed to the device.
    EXPECT_EQ(missing.settings.u8(SettingsBlock::ConfiguredPortPresent), 0);
    EXPECT_TRUE(missing.messages.empty());
    // Nothing opened in its place, no other line shown as if chosen, the window says why.
    EXPECT_EQ(missing.started, 0);
    EXPECT_TRUE(missing.device.path.empty());
    // Selection -1 keeps the list from showing another port as chosen, and the configured number
    // stays 11.
    EXPECT_EQ(missing.list().selection, -1);
    EXPECT_EQ(missing.problem(), "COM 11 is not present. Nothing opened.");
    EXPECT_EQ(missing.settings.i32(SettingsBlock::SerialPortNumber), 11);
    missing.opener.openRequest(); // Open pressed: still the configured port, still missing
    missing.opener.step(21);
    EXPECT_TRUE(missing.device.path.empty());
    EXPECT_EQ(missing.settings.i32(SettingsBlock::SerialPortNumber), 11);

    OpenerFixture unchosen;
    // Port number 0 means no port was chosen, so nothing opens even though port 1 exists.
    unchosen.settings.setI32(SettingsBlock::SerialPortNumber, 0);
    unchosen.ports({1});
    unchosen.opener.step(0);
    EXPECT_TRUE(unchosen.device.path.empty());
    EXPECT_EQ(unchosen.problem(), "No COM port chosen: pick one in the list.");
}

TEST(SerialPortOpener, WhyAPortDidNotOpenIsShownInTheUsersLanguage) {
    using R = link::SerialOpenResult;
    struct Case {
        R result;
        int language;
        const char* text;
    };
    // Each open failure sets an error text that names the port, in the language held in the
    // settings.
    const Case cases[] = {
        {R::NoAccess, state::kEnglish,
         "COM 11: permission denied. Join the dialout group (usermod -aG dialout), log in again."},
        {R::NoAccess, state::kChinese,
         "COM 11：权限被拒绝。请加入 dialout 组（usermod -aG dialout）后重新登录。"},
        {R::Busy, state::kEnglish, "COM 11 is in use by another program."},
        {R::Busy, state::kChinese, "COM 11 正被另一个程序占用。"},
        {R::NotFound, state::kEnglish, "COM 11: no such device."},
        {R::BadSettings, state::kEnglish, "COM 11 refused the line settings."},
    };
    for (const auto& c : cases) {
        OpenerFixture f;
        f.settings.setI32(SettingsBlock::CurrentLanguage, c.language);
        f.ports({11});
        f.device.result = c.result;
        f.opener.step(0);
        EXPECT_EQ(f.opener.state(), Opener::Closed);
        EXPECT_EQ(f.problem(), c.text);
        // The next successful open clears it.
        f.device.result = R::Opened;
        f.opener.openRequest();
        f.opener.step(21);
        EXPECT_EQ(f.opener.state(), Opener::Probing);
        EXPECT_EQ(f.problem(), "");
    }

    OpenerFixture slow;
    slow.ports({11});
    slow.device.result = R::Pending;
    slow.opener.step(0);
    // A pending open still unfinished at tick 1000 closes with its own text.
    slow.opener.tick(1000);
    EXPECT_EQ(slow.problem(), "COM 11 did not open in time.");
}

TEST(SerialPortOpener, EverySupervisionRunWhileTheProbeWaitsResetsTheStatusPollCount) {
    OpenerFixture f;
    f.ports({11});
    f.opener.step(0);
    f.opener.step(21);
    ASSERT_EQ(f.opener.state(), Opener::ProbeSent);
    for (int run = 0; run < 3; ++run) {
        f.statusPollCount = 3 + run;
        // Each step in ProbeSent calls awaitingAnswer, which here zeroes the count; after
        // statusAnswered the steps stop doing so.
        f.opener.step(42 + 21 * run);
        EXPECT_EQ(f.statusPollCount, 0) << run;
        EXPECT_EQ(f.opener.state(), Opener::ProbeSent);
    }
    f.opener.statusAnswered();
    f.statusPollCount = 4;
    f.opener.step(200);
    EXPECT_EQ(f.statusPollCount, 4) << "the steady state leaves the poll cycle alone";
}

TEST(SerialPortOpener, StalePresentFlagFromTheSettingsReportsMessages) {
    // The flag is kept in the settings file; a scan that finds the same ports keeps it.
    OpenerFixture none;
    // With no ports but a stale present flag of 1, the first step goes to NoPorts and the next
    // shows message 148 and closes. When the flag is 0, the close is quiet.
    none.settings.setU8(SettingsBlock::ConfiguredPortPresent, 1);
    none.opener.step(0);
    EXPECT_EQ(none.opener.state(), Opener::NoPorts);
    none.opener.step(21);
    EXPECT_EQ(none.messages, std::vector<int>{148});
    EXPECT_EQ(none.opener.state(), Opener::Closed);
}

TEST(SerialPortOpener, FailedOpenAndSlowOpen) {
    OpenerFixture busy;
    busy.ports({11});
    busy.device.result = link::SerialOpenResult::Busy;
    busy.opener.step(0);
    EXPECT_EQ(busy.opener.state(), Opener::Closed);
    // A failed open ends in Closed and never starts the link.
    EXPECT_EQ(busy.started, 0);

    // A device that finishes opening later: the wait is driven by ticks, never blocking.
    OpenerFixture slow;
    slow.ports({11});
    slow.device.result = link::SerialOpenResult::Pending;
    slow.opener.step(0);
    EXPECT_EQ(slow.opener.state(), Opener::OpenRequested);
    // In OpenRequested only ticks matter: the step at 21 and tick 500 leave it waiting. Once the
    // device reports open, tick 600 starts the link and moves to probing.
    slow.opener.step(21); // a supervision run during the wait changes nothing
    slow.opener.tick(500);
    EXPECT_EQ(slow.opener.state(), Opener::OpenRequested);
    slow.device.open_ = true;
    slow.opener.tick(600);
    EXPECT_EQ(slow.opener.state(), Opener::Probing);
    EXPECT_EQ(slow.started, 1);

    OpenerFixture never;
    never.ports({11});
    never.device.result = link::SerialOpenResult::Pending;
    never.opener.step(0);
    // The wait runs 1000 from the open at 0, so tick 999 still waits and tick 1000 closes.
    never.opener.tick(999);
    EXPECT_EQ(never.opener.state(), Opener::OpenRequested);
    never.opener.tick(1000);
    EXPECT_EQ(never.opener.state(), Opener::Closed);
}

TEST(SerialPortOpener, OpenRequestOnlyWhenClosedAndOpensTheConfiguredPort) {
    OpenerFixture f;
    f.ports({3, 11});
    f.opener.step(0);
    f.opener.openRequest(); // open: ignored
    EXPECT_EQ(f.opener.state(), Opener::Probing);
    // closeAction closes without waiting for a step, so the next openRequest is accepted.
    f.opener.closeAction();
    // A selection the user did not make (the list follows the open port, a rebuild) is not a
    // choice of port: only CommsPanel::portListChanged stores one.
    f.list().selection = 0;
    f.opener.openRequest();
    EXPECT_EQ(f.opener.state(), Opener::OpenRequested);
    EXPECT_EQ(f.settings.i32(SettingsBlock::SerialPortNumber), 11);
    f.opener.step(21);
    EXPECT_EQ(f.device.path, "/dev/port11");
}

TEST(SerialPortOpener, OpeningTheUsbBoxLeavesTheSerialPortAlone) {
    OpenerFixture f;
    f.ports({11, 21});
    f.settings.setI32(SettingsBlock::UsbBoxPortNumber, 21);
    f.opener.usbBoxDetected = true;
    f.opener.closeAction();
    f.settings.setI32(SettingsBlock::PortType, link::kPortUsbBox);
    f.opener.step(0); // closed: the list follows the box's port
    EXPECT_EQ(f.list().items[static_cast<std::size_t>(f.list().selection)], "COM 21");
    f.opener.openRequest();
    f.opener.step(21);
    // Box port 21 opens without touching SerialPortNumber, so switching PortType back to serial
    // opens 11 again.
    EXPECT_EQ(f.device.path, "/dev/port21");
    EXPECT_EQ(f.settings.i32(SettingsBlock::SerialPortNumber), 11);

    f.opener.closeAction();
    f.settings.setI32(SettingsBlock::PortType, link::kPortSerial);
    f.opener.openRequest();
    f.opener.step(42);
    EXPECT_EQ(f.device.path, "/dev/port11");
}

TEST(SerialPortOpener, ProbeClosesWhenTheDeviceIsGone) {
    OpenerFixture f;
    f.ports({11});
    f.opener.step(0);
    f.ports({});
    // The probe step finds the port gone and asks to close. The close, with one link-closed
    // callback, completes on the following step.
    f.opener.step(21);
    EXPECT_EQ(f.opener.state(), Opener::CloseRequested);
    f.opener.step(42);
    EXPECT_EQ(f.opener.state(), Opener::Closed);
    EXPECT_EQ(f.closedLinks, 1);
}

TEST(SerialPortOpener, VanishedDeviceIsReportedAndReopenedWhenBack) {
    OpenerFixture f;
    f.ports({11});
    f.opener.step(0);
    f.opener.step(21);
    f.opener.statusAnswered();
    f.ports({});
    // deviceLost closes at once and reports the closed link; the next scan, still empty, shows
    // NONE.
    f.opener.deviceLost("unplugged");
    EXPECT_EQ(f.opener.state(), Opener::Closed);
    EXPECT_EQ(f.closedLinks, 1);
    f.opener.step(42);
    EXPECT_EQ(f.opener.state(), Opener::Closed);
    EXPECT_EQ(f.list().items, std::vector<std::string>{"NONE"});
    f.ports({11});
    // Once port 11 is back, one step requests the open and the next completes it, giving the
    // second link start.
    f.opener.step(63);
    EXPECT_EQ(f.opener.state(), Opener::OpenRequested);
    f.opener.step(84);
    EXPECT_EQ(f.opener.state(), Opener::Probing);
    EXPECT_EQ(f.started, 2);

    // A port the user closed stays closed when it comes back.
    f.opener.closeClicked();
    f.opener.step(105);
    f.ports({});
    f.opener.step(126);
    f.ports({11});
    f.opener.step(147);
    EXPECT_EQ(f.opener.state(), Opener::Closed);
}

TEST(SerialPortOpener, UsbBoxTypeOpensTheBoxPortWhateverTheSerialNumber) {
    OpenerFixture f;
    f.settings.setI32(SettingsBlock::PortType, link::kPortUsbBox);
    f.settings.setI32(SettingsBlock::UsbBoxPortNumber, 21);
    f.settings.setI32(SettingsBlock::SerialPortNumber, 1); // not present
    f.ports({21});
    f.opener.usbBoxDetected = true;
    // With the box type set and the box detected, port 21 opens and probing follows, although the
    // configured serial port 1 is absent.
    f.opener.step(0);
    EXPECT_EQ(f.device.path, "/dev/port21");
    f.opener.step(21);
    EXPECT_EQ(f.opener.state(), Opener::ProbeSent);
}

TEST(SerialPortOpener, UserPickedLineSurvivesLaterScans) {
    OpenerFixture f;
    f.ports({3, 11});
    f.opener.closeAction();
    f.opener.step(0); // closed: scans
    // A selection made while closed, with the matching number stored, survives the next scan:
    // index 0 is port 3 in the list {3, 11}.
    f.list().selection = 0;
    f.settings.setI32(SettingsBlock::SerialPortNumber, 3);
    f.opener.step(21);
    EXPECT_EQ(f.list().selection, 0);
}

} // namespace
