/*
 * Drives Discovery through its click, tick and activation handlers against FakeUdp, FakeCards and
 * a runner. It then checks the DebugMemo and ListBox items of the gridSelect window, the datagrams
 * sent, and what was written into the SettingsBlock. The fixture's hooks append a word to calls,
 * so tests can see which link actions ran and in what order. With InlineRunner the checks run
 * right after the starting call. With ThreadRunner and HeldRunner, results reach the window only
 * on a later tick, and only one exchange runs at a time. Each fixture tick advances now by 16 ms,
 * which drives the repeated search.
 */
#include "net/Discovery.h"
#include "DiscoveryFakes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace flc::net {
namespace {

using state::SettingsBlock;
using test::Datagram;
using test::ip;
using test::reply;
using Lines = std::vector<std::string>;

// Memo lines of a search that gets as far as receiving; the 23 bytes are the 22-byte request plus
// its checksum.
const Lines kSetUp = {"Start Set up to broadcast",
                      "Create socket",
                      "Binding Socket",
                      "Set socket broadcast options",
                      "Set socket time out options",
                      "Broadcast datagram",
                      "Sent 23 bytes",
                      "Receiving datagrams"};

Lines concat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Three memo lines for each non-empty datagram; bytes is the full length received, so a 300-byte
// reply shows 300 even though only 71 are kept.
Lines receivedLines(const std::string& from, int port, int bytes) {
    return {"Server: Sending IP used: " + from,
            "Server: Sending port used: " + std::to_string(port),
            "Server: Total Bytes received: " + std::to_string(bytes)};
}

struct DiscoveryFixture : ::testing::Test {
    state::Windows windows;
    SettingsBlock settings;
    test::FakeUdp udp;
    test::FakeCards cards;
    InlineRunner runner;
    // Filled by the hooks in the order Discovery calls them.
    Lines calls;
    // Declared after everything it refers to, since members are built in declaration order.
    Discovery discovery{windows,
                        settings,
                        udp,
                        cards,
                        runner,
                        {.showAddress = [this] { calls.push_back("show address"); },
                         .stopTransport = [this] { calls.push_back("stop"); },
                         .startTransport = [this] { calls.push_back("start"); },
                         .openRemoteIp = [this] { calls.push_back("remote ip"); }}};
    state::WindowState& w = windows.gridSelect;
    core::Millis now = 0;

    DiscoveryFixture() {
        // The first card's name has a suffix that the combo box drops, as
        // CardListIsBuiltOnceOnTheFirstTick shows.
        cards.list = {{"Gigabit Network Adapter-QoS Filter-0000", ip(192, 168, 1, 100)},
                      {"lo", ip(127, 0, 0, 1)}};
        // The screen size given here is what the window placement checks against.
        discovery.create(1920, 1080);
    }
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            // The time is raised before each call, so the first tick passes 16.
            discovery.tick(now += 16);
        }
    }
    const Lines& memo() { return w["DebugMemo"].items; }
    const Lines& list() { return w["ListBox"].items; }
    void answer(std::vector<std::uint8_t> bytes, Ipv4 from) {
        // Replies arrive from the laser port, 58175.
        udp.incoming.push_back({std::move(bytes), {from, 58175}});
    }
};

TEST_F(DiscoveryFixture, NoReplyBroadcastsFromTheCardAndListsNoLasers) {
    // The first tick reads the cards, so the broadcast below binds to the first card,
    // 192.168.1.100.
    tick();
    discovery.findClicked();
    EXPECT_TRUE(w.visible);
    EXPECT_EQ(memo(),
              concat(kSetUp, {"Timeout", "Finished receiving. Closing socket", "Display updated"}));
    EXPECT_EQ(list(), Lines{"NO VRK LASERS!"});
    ASSERT_EQ(udp.sent.size(), 1U);
    EXPECT_EQ(udp.sent[0].from, (Endpoint{ip(192, 168, 1, 100), 27015}));
    // 0xFFFFFFFF is the limited broadcast address 255.255.255.255.
    EXPECT_EQ(udp.sent[0].to, (Endpoint{0xFFFFFFFF, 58175}));
    EXPECT_EQ(udp.sent[0].bytes.size(), 23U);
    EXPECT_TRUE(udp.broadcastOn);
    // One 500 ms wait: with nothing queued, the fake advances its clock and reports nothing
    // readable, which ends receiving with Timeout.
    EXPECT_EQ(udp.waits, std::vector<core::Millis>{500});
    EXPECT_EQ(udp.socketsOpen, 0);
    EXPECT_EQ(calls, Lines{"start"}); // activation starts a stopped link
}

TEST_F(DiscoveryFixture, FailuresAreMemoLinesAndTheListKeepsWhatItShowed) {
    struct Case {
        const char* name;
        std::function<void(test::FakeUdp&)> fault;
        Lines memo;
        Lines list;
        std::size_t sent;
        bool rowsChoosable = false;
    };
    // Codes appear as their Linux values: EMFILE 24, EADDRINUSE 98, EACCES 13, ENETUNREACH 101,
    // ECONNRESET 104, EBADF 9; the bind case expects no Process aborted line.
    const Case cases[] = {
        {"socket creation",
         [](test::FakeUdp& u) { u.createError = EMFILE; },
         {"Start Set up to broadcast", "Create socket", "Socket creation err: 24",
          "Process aborted"},
         {"SEARCHING !!"},
         0},
        {"port 27015 in use",
         [](test::FakeUdp& u) { u.bindError = EADDRINUSE; },
         {"Start Set up to broadcast", "Create socket", "Binding Socket",
          "Bind failed with error: 98"},
         {"SEARCHING !!"},
         0},
        {"broadcast option",
         [](test::FakeUdp& u) { u.broadcastError = EACCES; },
         {"Start Set up to broadcast", "Create socket", "Binding Socket",
          "Set socket broadcast options", "Socket broadcast setting error: 13", "Process aborted"},
         {"SEARCHING !!"},
         0},
        {"send",
         [](test::FakeUdp& u) { u.sendError = ENETUNREACH; },
         {"Start Set up to broadcast", "Create socket", "Binding Socket",
          "Set socket broadcast options", "Set socket time out options", "Broadcast datagram",
          "Socket send error: 101", "Process aborted"},
         {"SEARCHING !!"},
         0},
        {"receive after one reply",
         [](test::FakeUdp& u) {
             // The reply is received and logged, then the next receive fails; the aborted search
             // lists nothing, so the list still shows SEARCHING !!.
             u.incoming.push_back({reply(), {ip(10, 0, 0, 5), 58175}});
             u.incoming.push_back({{}, {}, ECONNRESET});
         },
         concat(concat(kSetUp, receivedLines("10.0.0.5", 58175, 71)),
                {"Server error connection closed - code 104", "Process aborted"}),
         {"SEARCHING !!"},
         1},
        {"wait: what came before is listed",
         [](test::FakeUdp& u) {
             u.incoming.push_back({reply(), {ip(10, 0, 0, 5), 58175}});
             // waitError applies only once the queue is empty, so the reply is received first; the
             // failing wait then ends receiving normally and the reply is listed.
             u.waitError = EBADF;
         },
         concat(concat(kSetUp, receivedLines("10.0.0.5", 58175, 71)),
                {"Server error - code 9", "Finished receiving. Closing socket", "Display updated"}),
         {"001  123456   010.000.000.005   0A-5D-E3-01-02-03   Q7 200W"},
         1,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own fake and Discovery but shares the fixture's windows, so every
        // check reads the same gridSelect.
        test::FakeUdp faulty;
        c.fault(faulty);
        InlineRunner inline_;
        Discovery d{windows, settings, faulty, cards, inline_, {}};
        d.findClicked();
        EXPECT_EQ(w["DebugMemo"].items, c.memo);
        EXPECT_EQ(w["ListBox"].items, c.list);
        EXPECT_EQ(faulty.sent.size(), c.sent);
        // No socket is left open, whichever step failed.
        EXPECT_EQ(faulty.socketsOpen, 0);
        EXPECT_FALSE(d.searching());
        // Rows left from before a failure belong to no table: a double click chooses none.
        d.listDoubleClicked(0);
        EXPECT_EQ(w.visible, !c.rowsChoosable);
    }
}

TEST_F(DiscoveryFixture, RepliesAreCheckedKeptSortedAndListed) {
    test::ReplyFields a;
    a.serial = "000020";
    test::ReplyFields b;
    b.serial = "000005";
    test::ReplyFields c;
    c.serial = "000003";
    // Five datagrams are queued; each wait finds one until the queue is empty, and then the fake's
    // wait times out.
    answer(reply(a), ip(192, 168, 1, 20));
    answer(reply(b, 229), ip(10, 0, 0, 5)); // 300 bytes
    answer(reply(c), ip(192, 168, 1, 3));
    auto bad = reply();
    // Flipping every checksum bit makes the reply invalid, yet it is still logged as received.
    bad[70] ^= 0xFF;
    answer(bad, ip(10, 0, 0, 1));
    // An empty datagram logs No bytes received and adds no entry to found.
    answer({}, ip(10, 0, 0, 2));
    discovery.findClicked();

    EXPECT_EQ(memo(),
              concat(concat(concat(concat(concat(kSetUp, receivedLines("192.168.1.20", 58175, 71)),
                                          receivedLines("10.0.0.5", 58175, 300)),
                                   receivedLines("192.168.1.3", 58175, 71)),
                            receivedLines("10.0.0.1", 58175, 71)),
                     {"No bytes received", "Timeout", "Finished receiving. Closing socket",
                      "Display updated"}));
    EXPECT_EQ(list(), (Lines{"001  000005   010.000.000.005   0A-5D-E3-01-02-03   Q7 200W",
                             "002  000003   192.168.001.003   0A-5D-E3-01-02-03   Q7 200W",
                             "003  000020   192.168.001.020   0A-5D-E3-01-02-03   Q7 200W"}));
    // found keeps every non-empty reply, valid or not, in arrival order, so index 1 is the
    // 300-byte one, cut to 71.
    ASSERT_EQ(discovery.found().size(), 4U); // the empty datagram takes no entry
    EXPECT_EQ(discovery.found()[1].kept, 71U);
    // No row is selected because the fresh settings hold no selected address that matches a
    // sender.
    EXPECT_EQ(w["ListBox"].selection, -1);
}

TEST_F(DiscoveryFixture, InvalidRepliesOnlyListNothingToChoose) {
    auto noStart = reply();
    noStart[0] = 0;
    auto badSum = reply();
    badSum[70] ^= 1;
    answer(noStart, ip(10, 0, 0, 1));
    answer(badSum, ip(10, 0, 0, 2));
    // A preset address that a double click on a list with no valid rows must leave alone.
    settings.setU32(SettingsBlock::LaserIpAddress, 0x0401A8C0);
    discovery.findClicked();
    EXPECT_EQ(list(), Lines{"NO VRK LASERS!"});
    calls.clear();
    discovery.listDoubleClicked(0);
    EXPECT_EQ(settings.u32(SettingsBlock::LaserIpAddress), 0x0401A8C0U);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(w.visible);
}

TEST_F(DiscoveryFixture, DoubleClickChoosesTheLaserAndRestartsTheLink) {
    answer(reply(), ip(192, 168, 1, 20));
    test::ReplyFields other;
    other.serial = "777777";
    answer(reply(other), ip(192, 168, 1, 3));
    discovery.findClicked();
    calls.clear();

    discovery.listDoubleClicked(-1); // no row selected
    EXPECT_TRUE(calls.empty());
    discovery.listDoubleClicked(1);
    // LaserIpAddress keeps the first octet in its low byte: 0xC0 is 192 and 0x14 is 20.
    EXPECT_EQ(settings.u32(SettingsBlock::LaserIpAddress), 0x1401A8C0U); // 192.168.1.20
    EXPECT_EQ(discovery::selectedLaserAddress(settings), ip(192, 168, 1, 20));
    EXPECT_EQ(settings.text(SettingsBlock::SelectedLaser + 20, 6), "123456");
    EXPECT_EQ(calls, (Lines{"show address", "stop", "start", "start"}));
    EXPECT_FALSE(w.visible);
    EXPECT_FALSE(discovery.repeating());
}

TEST_F(DiscoveryFixture, CloseRestoresTheAddressOrTakesTheFixedOne) {
    for (const bool fixed : {false, true}) {
        SCOPED_TRACE(fixed ? "fixed address" : "saved address");
        discovery::setSelectedLaserAddress(settings, ip(10, 1, 2, 3));
        settings.setU8(SettingsBlock::UseFixedLaserIp, fixed ? 1 : 0);
        discovery::writeAddress(settings, SettingsBlock::FixedLaserIp, ip(172, 16, 0, 9));
        discovery.findClicked();
        // Opening the search clears the selected address until a row is chosen or the window
        // closes.
        EXPECT_EQ(discovery::selectedLaserAddress(settings), 0U);
        w.left = 77;
        w.top = 55;
        // Close restores the saved address, or the fixed one when UseFixedLaserIp is 1, and stores
        // the window's left and top as two int32 values.
        discovery.closeClicked();
        EXPECT_EQ(discovery::selectedLaserAddress(settings),
                  fixed ? ip(172, 16, 0, 9) : ip(10, 1, 2, 3));
        EXPECT_FALSE(w.visible);
        EXPECT_EQ(settings.i32(SettingsBlock::DiscoveryWindowPos), 77);
        EXPECT_EQ(settings.i32(SettingsBlock::DiscoveryWindowPos + 4), 55);
    }
}

TEST_F(DiscoveryFixture, ActivatingTheOpenWindowAgainKeepsTheAddressCloseRestores) {
    discovery::setSelectedLaserAddress(settings, ip(10, 1, 2, 3));
    discovery.findClicked();
    discovery.rescueClicked();
    discovery.formActivate(); // focus comes back from the remote IP window
    EXPECT_EQ(udp.sent.size(), 2U);
    discovery.closeClicked();
    EXPECT_EQ(discovery::selectedLaserAddress(settings), ip(10, 1, 2, 3));
}

TEST(DiscoveryWorker, ResultsCrossFromTheWorkerThreadOnTheTick) {
    state::Windows windows;
    SettingsBlock settings;
    test::FakeUdp udp;
    udp.incoming.push_back({reply(), {ip(10, 0, 0, 5), 58175}});
    test::FakeCards cards;
    ThreadRunner runner;
    Discovery d{windows, settings, udp, cards, runner, {}};
    d.findClicked();
    core::Millis now = 0;
    // Up to 5000 ticks, with a 1 ms sleep each, give the worker about five seconds; its results
    // are applied only inside tick.
    for (int i = 0; i < 5000 && d.searching(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        d.tick(now += 1);
    }
    ASSERT_FALSE(d.searching());
    EXPECT_EQ(windows.gridSelect["DebugMemo"].items.back(), "Display updated");
    // 14 = the 8 set-up lines, 3 for the reply, then Timeout, Finished receiving and Display
    // updated.
    EXPECT_EQ(windows.gridSelect["DebugMemo"].items.size(), 14U);
    EXPECT_EQ(windows.gridSelect["ListBox"].items.size(), 1U);
}

TEST_F(DiscoveryFixture, ListingSelectsTheRowOfTheSelectedLaser) {
    discovery::setSelectedLaserAddress(settings, ip(192, 168, 1, 3));
    test::ReplyFields fields;
    fields.type = "Q7 500W";
    answer(reply(), ip(192, 168, 1, 20));
    answer(reply(fields), ip(192, 168, 1, 3));
    // The two queued replies are received by this exchange.
    discovery.sendRequest(); // a Set from the remote IP window: no activation
    EXPECT_EQ(w["ListBox"].selection, 0);
    EXPECT_EQ(settings.text(SettingsBlock::SelectedLaser + 26, 41), "Q7 500W");
    EXPECT_TRUE(calls.empty()); // the link is left alone
}

TEST_F(DiscoveryFixture, SearchRepeatsOnEvery101stTickWhileOpen) {
    discovery.findClicked();
    ASSERT_EQ(udp.sent.size(), 1U);
    // After the search, 100 ticks send nothing and the 101st sends again; the count then restarts,
    // so another 101 ticks send the third, and after formClose no tick sends.
    tick(100);
    EXPECT_EQ(udp.sent.size(), 1U);
    tick();
    EXPECT_EQ(udp.sent.size(), 2U);
    tick(101);
    EXPECT_EQ(udp.sent.size(), 3U);
    discovery.formClose();
    tick(300);
    EXPECT_EQ(udp.sent.size(), 3U);
}

TEST_F(DiscoveryFixture, NextSearchCarriesTheFirstListedIdentifierAndClearsTheMemo) {
    test::ReplyFields low;
    low.identifier = {0xDE, 0xAD, 0xBE, 0xEF};
    answer(reply(), ip(192, 168, 1, 20));
    answer(reply(low), ip(10, 0, 0, 5));
    discovery.findClicked();
    discovery.startSearch();
    ASSERT_EQ(udp.sent.size(), 2U);
    EXPECT_EQ(
        std::vector<std::uint8_t>(udp.sent[0].bytes.begin() + 15, udp.sent[0].bytes.begin() + 19),
        (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(
        std::vector<std::uint8_t>(udp.sent[1].bytes.begin() + 15, udp.sent[1].bytes.begin() + 19),
        (std::vector<std::uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(memo().front(), "Start Set up to broadcast");
    EXPECT_EQ(memo().back(), "Display updated");
    // 11 = 8 set-up lines plus Timeout, Finished receiving and Display updated, since the first
    // search emptied the queue.
    EXPECT_EQ(memo().size(), 11U); // the first search's lines are gone
}

TEST(DiscoveryWorker, OneExchangeAtATimeAndARequestMadeMeanwhileFollows) {
    state::Windows windows;
    SettingsBlock settings;
    test::FakeUdp udp;
    test::FakeCards cards;
    test::HeldRunner runner;
    Discovery d{windows, settings, udp, cards, runner, {}};
    d.findClicked();
    ASSERT_EQ(runner.started, 1);
    EXPECT_TRUE(d.searching());
    EXPECT_EQ(windows.gridSelect["ListBox"].items, Lines{"SEARCHING !!"});

    core::Millis now = 0;
    // 150 ticks pass the 101-tick mark, so a repetition comes due while the held job still runs,
    // and it starts nothing.
    for (int i = 0; i < 150; ++i) {
        d.tick(now += 16); // the repetition finds the search still running
    }
    // A configuration request with DHCP on, made while busy, waits until the running exchange
    // ends.
    discovery::buildIpConfigRequest(settings, {true, {1, 2, 3, 4}, {}, {}, 42});
    d.sendRequest();
    EXPECT_EQ(runner.started, 1);

    udp.incoming.push_back({reply(), {ip(10, 0, 0, 5), 58175}});
    // finish runs the first job, which takes the queued reply; the window is left untouched until
    // the next tick applies the result.
    runner.finish();
    EXPECT_EQ(windows.gridSelect["ListBox"].items, Lines{"SEARCHING !!"}); // until the tick
    d.tick(now += 16);
    EXPECT_EQ(windows.gridSelect["ListBox"].items.size(), 1U);
    EXPECT_EQ(windows.gridSelect["ListBox"].items[0].substr(0, 8), "001  123");
    EXPECT_EQ(runner.started, 2); // the Set follows at once
    EXPECT_TRUE(d.searching());
    runner.finish();
    d.tick(now += 16);
    EXPECT_FALSE(d.searching());
    // Only the discovery and the configuration were sent; the repetitions that came due while busy
    // added no exchange.
    ASSERT_EQ(udp.sent.size(), 2U);
    EXPECT_EQ(udp.sent[0].bytes[1], 0);
    // Byte 1 is 6 for configuration, and byte 2 is the DHCP flag set above.
    EXPECT_EQ(udp.sent[1].bytes[1], 6);
    EXPECT_EQ(udp.sent[1].bytes[2], 1);
}

TEST_F(DiscoveryFixture, WindowPlacementHeightAndRescue) {
    struct Case {
        int left, top, expectLeft, expectTop;
    };
    // The window is 700x336. An edge out of range centres that axis alone: (1920-700)/2 = 610 and
    // (1080-336)/2 = 372. On this screen 1890 and 1050 are kept, and 1891 and 1051 are not. The
    // case with left -40 and top 10 recentres left and keeps top.
    const Case cases[] = {
        {100, 200, 100, 200},
        {1891, 1051, (1920 - 700) / 2, (1080 - 336) / 2},
        {1890, 1050, 1890, 1050},
        {-40, 10, (1920 - 700) / 2, 10},
    };
    for (const Case& c : cases) {
        settings.setI32(SettingsBlock::DiscoveryWindowPos, c.left);
        settings.setI32(SettingsBlock::DiscoveryWindowPos + 4, c.top);
        discovery.create(1920, 1080);
        EXPECT_EQ(w.left, c.expectLeft) << c.left;
        EXPECT_EQ(w.top, c.expectTop) << c.top;
    }
    EXPECT_EQ(w.height, 336);
    // debugClicked toggles the height between 336 and 616.
    discovery.debugClicked();
    EXPECT_EQ(w.height, 616);
    discovery.debugClicked();
    EXPECT_EQ(w.height, 336);
    discovery.rescueClicked();
    EXPECT_EQ(calls, Lines{"remote ip"});
}

TEST_F(DiscoveryFixture, CardListIsBuiltOnceOnTheFirstTick) {
    // Saving "lo" in the 308-byte name field makes the first tick select that card.
    settings.setText(SettingsBlock::NetworkCardName, 308, "lo");
    // Three ticks read the cards only once: the list is built on the first tick alone.
    tick(3);
    EXPECT_EQ(cards.reads, 1);
    EXPECT_EQ(w["NetworkCardComboBox"].items, (Lines{"Gigabit Network Adapter", "lo"}));
    EXPECT_EQ(w["NetworkCardComboBox"].selection, 1);
    EXPECT_EQ(discovery.chosenCardAddress(), ip(127, 0, 0, 1));

    discovery.cardChanged(0);
    EXPECT_EQ(discovery.chosenCardName(), "Gigabit Network Adapter");
    EXPECT_EQ(settings.text(SettingsBlock::NetworkCardName, 308), "Gigabit Network Adapter");
    // An index past the two cards leaves the previous choice, 0.
    discovery.cardChanged(5); // no such card
    EXPECT_EQ(w["NetworkCardComboBox"].selection, 0);
    discovery.findClicked();
    // The broadcast binds to the address of the chosen card.
    EXPECT_EQ(udp.binds.back().address, ip(192, 168, 1, 100));
}

} // namespace
} // namespace flc::net
