/*
 * Exercises EthernetLink over FakeTcpSocket on its own, and together with EthernetManager and the
 * command engine in TcpFixture. Time is driven by explicit millisecond ticks. The peer is played
 * by calling onConnected, onBytes and onSocketError directly. The tests cover one request on the
 * wire at a time, response deadlines that close the connection, connect pacing, write failures,
 * the periodic GetStatus kick and parsing of the address edits.
 */
#include "link/EthernetLink.h"
#include "link/EthernetManager.h"
#include "support/CommsFixture.h"
#include "support/EngineFixture.h"
#include "support/FakeTcpSocket.h"

#include <gtest/gtest.h>

namespace flc::link {
namespace {

using test::FakeTcpSocket;

/// The real manager and link over a fake socket, feeding the real engine.
struct TcpFixture : test::EngineFixture {
    // The socket is declared before the link that holds it by reference. Members are built in
    // declaration order, so it exists before tcp is constructed.
    FakeTcpSocket socket;
    EthernetLink tcp{socket};
    // The manager comes after tcp and the base fixture's engine, link, settings and windows, so
    // every reference it takes binds to an object that is already built.
    EthernetManager manager{tcp, engine, link, settings, windows.comms};

    // The low byte is the first octet: 0x7F is 127, so this value reads back as 127.0.0.1.
    TcpFixture() { settings.setU32(state::SettingsBlock::LaserIpAddress, 0x0100007F); }
    // Each millisecond runs the link first, then the indicators, then the manager's state machine.
    void tick(core::Millis now) {
        tcp.tick(now);
        manager.indicatorTick(now);
        manager.tick(now);
    }
};

TEST(EthernetLinkTest, ConnectsToTheStoredAddressAndKicksThePoll) {
    TcpFixture f;
    f.hooks.open = true;
    f.manager.start();
    core::Millis t = 0;
    // The loop stops on the first connect, leaving t at that millisecond.
    for (; t < 2000 && f.socket.connects == 0; ++t) {
        f.tick(t);
    }
    ASSERT_EQ(f.socket.connects, 1);
    EXPECT_EQ(f.socket.address, "127.0.0.1");
    EXPECT_EQ(f.socket.port, 58176);
    // The indicator stays red while the connect is still unanswered.
    EXPECT_EQ(f.windows.comms["EnetStatusShape"].fill, state::kRed);

    f.tcp.onConnected(t);
    f.tick(t + 1);
    f.tick(t + 2);
    ASSERT_TRUE(f.tcp.connected());
    EXPECT_EQ(f.windows.comms["EnetStatusShape"].fill, state::kGreen);
    // The kick: GetStatus goes out through the engine, which hands it to the manager.
    ASSERT_EQ(f.hooks.written.size(), 1U);
    // The engine writes into the fixture's hooks, and the test passes that frame on to the manager
    // by hand.
    f.manager.transmit(f.hooks.written[0], t + 2);
    ASSERT_EQ(f.socket.writes.size(), 1U);
    f.tick(t + 3);
    EXPECT_EQ(f.windows.comms["EthernetTxShape"].fill, state::kCyan);
    f.tick(t + 200);
    // The Tx indicator turns cyan just after a write and is back to grey 200 ms later.
    EXPECT_EQ(f.windows.comms["EthernetTxShape"].fill, state::kGrey);
    EXPECT_EQ(f.manager.state(), EthernetManager::KickWait);
    // No answer: the kick comes round every 500 ms, but sends again only once the first
    // GetStatus has had its whole allowance: never two requests on the wire.
    f.tick(t + 600);
    f.tick(t + 601);
    EXPECT_EQ(f.hooks.written.size(), 1U);
    // The engine's response deadline for the outstanding GetStatus; no resend may happen up to and
    // including it.
    const core::Millis expiry = f.link.responseDeadline;
    for (core::Millis u = t + 602; u <= expiry; ++u) {
        f.tick(u);
    }
    EXPECT_EQ(f.hooks.written.size(), 1U);
    // Once the deadline has passed, another 501 ms is one full 500 ms kick period, so a second
    // GetStatus goes out.
    for (core::Millis u = expiry + 1; u <= expiry + 501; ++u) {
        f.tick(u);
    }
    EXPECT_EQ(f.hooks.written.size(), 2U);
}

// While a request is awaiting its response, a further send returns false, is counted as dropped
// and never reaches the socket.
TEST(EthernetLinkTest, FramesOfferedWhileBusyAreDropped) {
    FakeTcpSocket socket;
    EthernetLink tcp(socket);
    tcp.setTarget(58176, "127.0.0.1");
    tcp.registerHandoff([](auto, auto) {});
    tcp.tick(0);
    ASSERT_TRUE(tcp.connectRequest());
    tcp.tick(1);
    tcp.onConnected(2);
    const std::uint8_t frame[] = {0x1B, 1, 1, 0x0D, 0x2A};
    // The arguments are the frame, a 1000 ms response allowance and the current time.
    EXPECT_TRUE(tcp.send(frame, 1000, 3));
    EXPECT_FALSE(tcp.send(frame, 1000, 4)) << "still awaiting the response";
    EXPECT_EQ(tcp.droppedFrames(), 1U);
    EXPECT_EQ(socket.writes.size(), 1U);
}

// The bytes at 20 free the link for the send at 30. That send's deadline is 30 + 1000 = 1030, so
// the connection survives the tick at 1030, closes at 1031, and is redialled at 1032 without any
// pacing.
TEST(EthernetLinkTest, MissingResponseCostsTheConnectionAndItComesBackAtOnce) {
    FakeTcpSocket socket;
    EthernetLink tcp(socket);
    std::vector<std::uint8_t> delivered;
    tcp.setTarget(58176, "127.0.0.1");
    tcp.registerHandoff([&](std::span<const std::uint8_t> b, core::Millis) {
        delivered.insert(delivered.end(), b.begin(), b.end());
    });
    tcp.tick(0);
    tcp.connectRequest();
    tcp.tick(1);
    tcp.onConnected(2);
    const std::uint8_t frame[] = {0x1B, 1, 1, 0x0D, 0x2A};
    ASSERT_TRUE(tcp.send(frame, 1000, 10));
    // A response in two segments is handed over as it comes.
    const std::uint8_t part1[] = {0x1B, 3, 1};
    tcp.onBytes(part1, 20);
    EXPECT_EQ(delivered.size(), 3U);
    ASSERT_TRUE(tcp.send(frame, 1000, 30));
    tcp.tick(1030);
    EXPECT_TRUE(tcp.connected()) << "deadline not yet passed";
    tcp.tick(1031);
    EXPECT_FALSE(tcp.connected());
    EXPECT_EQ(socket.closes, 1);
    tcp.tick(1032);
    EXPECT_EQ(socket.connects, 2) << "reconnects at once after a working connection";
}

// Over 5000 ms, three peer behaviours each give about kRun / kConnectWaitMs connects, with
// lastError naming how the last attempt failed.
TEST(EthernetLinkTest, EveryReconnectIsPacedWhateverThePeerDoes) {
    enum class Peer { Refuses, AcceptsAndClosesAtOnce, NeverAnswers };
    struct Case {
        const char* name;
        Peer peer;
        EthernetLink::ErrorReason reason;
    };
    const Case cases[] = {
        {"refused at once", Peer::Refuses, EthernetLink::ErrorReason::ConnectFailed},
        {"accepted and closed at once", Peer::AcceptsAndClosesAtOnce,
         EthernetLink::ErrorReason::ReceiveFailed},
        {"no answer to the connect", Peer::NeverAnswers, EthernetLink::ErrorReason::ConnectFailed},
    };
    constexpr core::Millis kRun = 5000;
    for (const auto& c : cases) {
        FakeTcpSocket socket;
        EthernetLink tcp(socket);
        tcp.setTarget(58176, "127.0.0.1");
        tcp.registerHandoff([](auto, auto) {});
        tcp.tick(0);
        ASSERT_TRUE(tcp.connectRequest());
        int answered = 0;
        for (core::Millis t = 1; t <= kRun; ++t) {
            tcp.tick(t);
            // Only a new connect gets an answer. For NeverAnswers nothing is called, so each
            // attempt ends by timing out.
            if (socket.connects == answered) {
                continue;
            }
            answered = socket.connects;
            if (c.peer == Peer::Refuses) {
                tcp.onSocketError(t);
            } else if (c.peer == Peer::AcceptsAndClosesAtOnce) {
                tcp.onConnected(t);
                tcp.onSocketError(t);
            }
        }
        // One attempt per connect wait, counted from the start of the previous attempt.
        EXPECT_LE(socket.connects, kRun / EthernetLink::kConnectWaitMs) << c.name;
        // The lower bound allows for a last wait that is still running when the loop ends.
        EXPECT_GE(socket.connects, kRun / EthernetLink::kConnectWaitMs - 1) << c.name;
        // A refused connect and an unanswered connect both give ConnectFailed. An accept that is
        // then dropped gives ReceiveFailed.
        EXPECT_EQ(tcp.lastError(), c.reason) << c.name;
    }
}

// A write that fails, whether through an error raised mid-write or a refused write, drops the
// connection at once with SendIncomplete. The link does not wait for the request's response
// deadline.
TEST(EthernetLinkTest, AnErrorRaisedWhileWritingWinsOverAwaitingResponse) {
    struct Case {
        const char* name;
        bool errorInsideWrite;
        bool acceptWrites;
    };
    const Case cases[] = {
        {"socket error raised from inside write", true, true},
        {"write refused", false, false},
    };
    for (const auto& c : cases) {
        test::CommsFixture f;
        const core::Millis t = f.connect(0);
        ASSERT_TRUE(f.ethernet.connected()) << c.name;
        f.socket.acceptWrites = c.acceptWrites;
        if (c.errorInsideWrite) {
            // The hook runs inside the fake write, so the error arrives while send is still in
            // progress.
            f.socket.duringWrite = [&] { f.ethernet.onSocketError(t); };
        }
        // Calibrate allows 20 s for its answer: a dead connection must not wait that long.
        f.engine.send(Command::Calibrate, t);
        ASSERT_EQ(f.socket.writes.size(), 1U) << c.name;
        EXPECT_FALSE(f.ethernet.connected()) << c.name;
        EXPECT_EQ(f.ethernet.lastError(), EthernetLink::ErrorReason::SendIncomplete) << c.name;
        // The hook is cleared so that the writes made after reconnecting are not hit by it.
        f.socket.duringWrite = nullptr;
        f.run(t + 1, t + EthernetLink::kConnectWaitMs + 1);
        EXPECT_EQ(f.socket.closes, 1) << c.name;
        EXPECT_EQ(f.socket.connects, 2) << c.name << ": reconnects within the connect wait";
    }
}

// A kick is counted when the manager is in Kick before a tick. 1600 ms holds four 500 ms kicks
// whether or not polling is on, but GetStatus is written only when autoPoll is set.
TEST(EthernetLinkTest, KickRepeatsGetStatusUntilAnsweredButNotWhilePaused) {
    for (const bool paused : {false, true}) {
        TcpFixture f;
        f.link.autoPoll = !paused;
        f.manager.start();
        core::Millis t = 0;
        for (; t < 2000 && f.socket.connects == 0; ++t) {
            f.tick(t);
        }
        f.tcp.onConnected(t);
        int kicks = 0;
        for (const core::Millis end = t + 1600; t <= end; ++t) {
            const auto before = f.manager.state();
            f.tick(t);
            kicks += before == EthernetManager::Kick ? 1 : 0;
        }
        EXPECT_EQ(kicks, 4) << "paused " << paused << ": the kick still runs every 500 ms";
        // Unanswered, a GetStatus is repeated only after its allowance (1116 ms on TCP).
        const std::vector<int> expected = paused ? std::vector<int>{} : std::vector<int>{1, 1};
        // codes() lists the command codes written, and 1 is GetStatus.
        EXPECT_EQ(f.hooks.codes(), expected) << "paused " << paused;
    }
}

// supervise sets noComms from the connection state. It zeroes statusPollCount when the link is
// down and leaves it when the link is up. In both cases it moves the manager from Stopped to
// Start.
TEST(EthernetLinkTest, SupervisionMakesNoCommsFollowTheConnection) {
    struct Case {
        const char* name;
        bool connected;
        bool noComms;
        std::int32_t statusPollCount;
    };
    const Case cases[] = {
        {"connection down", false, true, 0},
        {"connection up", true, false, 3},
    };
    for (const auto& c : cases) {
        TcpFixture f;
        // Starting noComms opposite to its expected result shows that supervise is what sets it.
        f.link.noComms = c.connected;
        f.link.statusPollCount = 3;
        if (c.connected) {
            f.tcp.setTarget(58176, "127.0.0.1");
            f.tcp.registerHandoff([](auto, auto) {});
            f.tcp.tick(0);
            ASSERT_TRUE(f.tcp.connectRequest());
            f.tcp.tick(1);
            f.tcp.onConnected(2);
        }
        ASSERT_EQ(f.manager.state(), EthernetManager::Stopped);
        f.manager.supervise();
        EXPECT_EQ(f.link.noComms, c.noComms) << c.name;
        EXPECT_EQ(f.link.statusPollCount, c.statusPollCount) << c.name;
        EXPECT_EQ(f.manager.state(), EthernetManager::Start) << c.name;
    }
}

TEST(EthernetLinkTest, ApplyAddressReadsTheEditsAndRestartsOnChange) {
    TcpFixture f;
    // The edits are filled from the stored 0x0100007F.
    f.manager.showAddress();
    EXPECT_EQ(f.windows.comms["CommsIpAddressEdit1"].text, "127");
    EXPECT_EQ(f.windows.comms["CommsIpAddressEdit4"].text, "1");
    struct Case {
        const char* edits[4];
        std::uint32_t expected;
    };
    const Case cases[] = {
        {{"192", "168", "1", "20"}, 0x1401A8C0},
        {{"010", "0", "0", "1"}, 0x01000008},  // leading zero reads as octal
        {{"0x1F", "0", "0", "1"}, 0x01000001}, // only three characters: "0x1"
        {{"300", "1", "2", "3"}, 0x0302012C},  // each octet keeps its low byte
        {{"abc", "1", "2", "3"}, 0x0302012C},  // not a number: the octet is unchanged
    };
    // The cases run in order, and each starts from the address the previous one stored; the "abc"
    // case relies on this.
    for (const auto& c : cases) {
        for (int i = 0; i < 4; ++i) {
            f.windows.comms["CommsIpAddressEdit" + std::to_string(i + 1)].text = c.edits[i];
        }
        f.manager.applyAddress();
        EXPECT_EQ(f.settings.u32(state::SettingsBlock::LaserIpAddress), c.expected) << c.edits[0];
    }
    // 300 was stored as 0x2C, which is 44, and "abc" kept it, so the edits are rewritten from the
    // stored address after applying.
    EXPECT_EQ(f.windows.comms["CommsIpAddressEdit1"].text, "44");
}

} // namespace
} // namespace flc::link
