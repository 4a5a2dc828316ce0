/*
 * Drives the boot server through a complete network boot against a simulated network and boot
 * loader, checking what it sends, the order of its log lines and the codes it returns. BootFixture
 * writes a test file in a per-process temporary folder and points the server at it. It also sets
 * the target MAC and IP and makes the random source count up from 0; run() then serves the file.
 * Timing is read from the fake network's clock, which hooks can also advance. The network's peer
 * hook and the loader's acknowledge and onBlock hooks let tests inject packets, withhold
 * acknowledgements or delay blocks at chosen points.
 */
#include "net/BootServer.h"
#include "FakeBootNetwork.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <string>
#include <unistd.h>
#include <vector>

namespace flc::net {
namespace {

namespace fs = std::filesystem;
using test::FakeBootLoader;
using test::FakeNetwork;

constexpr boot::Mac kMac{0x0A, 0x5D, 0xE3, 0x01, 0x02, 0xA3};
constexpr Ipv4 kPc = 0xC0A80102;     // 192.168.1.2
constexpr Ipv4 kTarget = 0xC0A8010A; // 192.168.1.10

// Byte i is i*7 plus i/256, cut to 8 bits, so each 256-byte run is shifted by one from the
// previous: byte 0 is 0 and byte 256 is 1. A block sent from a wrong offset therefore shows as a
// mismatch.
std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> v(size);
    for (std::size_t i = 0; i < size; ++i) {
        v[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    }
    return v;
}

struct BootFixture {
    // The process ID keeps concurrent test processes from sharing a folder; the destructor removes
    // it.
    fs::path dir = fs::temp_directory_path() / ("flc-boot-" + std::to_string(::getpid()));
    FakeNetwork net;
    FakeBootLoader loader{net, kMac};
    BootServer server{net};
    std::vector<std::string> lines;
    std::vector<int> progress;
    BootServer::Events events{.log = [this](std::string l) { lines.push_back(std::move(l)); },
                              .progress = [this](int p) { progress.push_back(p); }};

    explicit BootFixture(std::size_t fileSize = 1000) {
        fs::create_directories(dir);
        writeFile(fileSize);
        for (std::size_t i = 0; i < kMac.size(); ++i) {
            server.setTargetMacByte(i, kMac[i]);
        }
        server.setTargetMacByte(6, 0xEE); // beyond the address: ignored
        server.setTargetIp(kTarget);
        unsigned next = 0;
        // Each call returns the next integer from 0, so the data port chosen for a session is
        // predictable.
        server.random = [next]() mutable { return next++; };
    }
    ~BootFixture() { fs::remove_all(dir); }

    void writeFile(std::size_t size) {
        const auto bytes = pattern(size);
        std::ofstream(dir / "unit.vrkbin$$", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        server.setFile((dir / "unit.vrkbin$$").string());
    }
    // Every run reports the same remote filename; only the local file set by writeFile is read.
    int run() { return server.run(kPc, "/data/unit.vrkbin", events); }
    [[nodiscard]] int count(const std::string& line) const {
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
};

TEST(BootServer, ServesTheFileBlockByBlockAndLogsEachStep) {
    BootFixture f(1000);
    EXPECT_EQ(f.run(), BootServer::Done);
    EXPECT_EQ(f.loader.received, pattern(1000));
    // A block shorter than 512 bytes ends the transfer, so 1000 bytes go as 512 and then 488.
    EXPECT_EQ(f.loader.blockSizes, (std::vector<std::size_t>{512, 488}));
    // Progress comes once at the start and once per block: 512 of 1000 bytes gives 51, the last
    // block 100.
    EXPECT_EQ(f.progress, (std::vector<int>{0, 51, 100}));
    // The exact log text is compared, including the newline after block 1 and the leading dots
    // before block 2, so any rewording of the server's messages fails here.
    const std::vector<std::string> expected = {
        "Starting WINSOCK",
        "Remote MAC: 0A-5D-E3-01-02-A3",
        "This PC IP Address: 192:168:1:2",
        "Target IP Address: 192:168:1:10",
        "Filename to flash /data/unit.vrkbin",
        "Starting BOOTP/TFTP Server ...",
        "Reading file to be downloaded - " + (f.dir / "unit.vrkbin$$").string(),
        "Allocating buffer for file",
        "Reading the file",
        "Setting up network connections",
        "Creating socket for BOOTP server",
        "Creating sockete for TFTP server",
        "Creating sockete for MAGIG packet transmission",
        "Sending \"Magic\" packet to initiate Ethernet Boot Loader",
        "Starting BOOTP/TFTP Server",
        "Waiting for packet",
        "Reading BOOTP packet",
        "Verifying BOOTP packet",
        "Generating BOOTP response",
        "Sending BOOTP response",
        "Waiting for packet",
        "Reading TFTP packet",
        "Verifying TFTP RRQ request",
        "Create TFTP data socket",
        "Building TFTP packet (Block 1)",
        "Sending TFTP data packet (Block 1)\n",
        "Waiting for packet",
        "Reading TFTP data packet",
        "Verify TFTP packet is ACK",
        "Building TFTP packet (Block 2)",
        "... Sending TFTP data packet (Block 2)",
        "Waiting for packet",
        "Reading TFTP data packet",
        "Verify TFTP packet is ACK",
        "Closing network connections",
        "Closing WINSOCK",
    };
    EXPECT_EQ(f.lines, expected);
    EXPECT_TRUE(f.net.live.empty()) << "every socket closed";
}

TEST(BootServer, BlockSizesAndProgressFollowTheFileSize) {
    struct Case {
        std::size_t size;
        std::vector<std::size_t> blocks;
        std::vector<int> progress;
    };
    // A file that is an exact multiple of 512 bytes needs an extra empty block to end: 1024 bytes
    // go as 512, 512, 0 and 512 as 512, 0. An empty file still sends one empty block.
    const Case cases[] = {
        {1024, {512, 512, 0}, {0, 50, 100, 100}},
        {1000, {512, 488}, {0, 51, 100}},
        {512, {512, 0}, {0, 100, 100}},
        {1, {1}, {0, 100}},
        {0, {0}, {0, 100}},
        {499'971, {}, {}},
    };
    for (const Case& c : cases) {
        BootFixture f(c.size);
        EXPECT_EQ(f.run(), BootServer::Done) << c.size;
        EXPECT_EQ(f.loader.received, pattern(c.size)) << c.size;
        // The large case checks only the block count and final progress: 499,971 bytes make 976
        // full blocks and one of 259, 977 in all, which is size/512 + 1.
        if (!c.blocks.empty()) {
            EXPECT_EQ(f.loader.blockSizes, c.blocks) << c.size;
            EXPECT_EQ(f.progress, c.progress) << c.size;
        } else {
            EXPECT_EQ(f.loader.blockSizes.size(), c.size / 512 + 1);
            EXPECT_EQ(f.progress.back(), 100);
        }
    }
}

TEST(BootServer, WakesTheLoaderAndAnswersItsBootRequestInPlace) {
    BootFixture f;
    ASSERT_EQ(f.run(), BootServer::Done);

    // The wake packet is six 0xAA bytes then the MAC four times, broadcast to port 9 from the PC's
    // address.
    const auto magic = f.net.sentTo(boot::kMagicPort);
    ASSERT_EQ(magic.size(), 1U) << "no repeat once the loader asked";
    EXPECT_EQ(magic[0].to, (Endpoint{kLimitedBroadcast, 9}));
    EXPECT_TRUE(magic[0].broadcastOn);
    EXPECT_EQ(magic[0].from, (Endpoint{kPc, 0})) << "bound to the card so it leaves there";
    std::vector<std::uint8_t> wake(6, 0xAA);
    for (int i = 0; i < 4; ++i) {
        wake.insert(wake.end(), kMac.begin(), kMac.end());
    }
    EXPECT_EQ(magic[0].bytes, wake);

    // The BOOTP reply is a 300-byte copy of the request with only the opcode, the two addresses
    // and the file name changed.
    const auto replies = f.net.sentTo(FakeBootLoader::kBootClientPort);
    ASSERT_EQ(replies.size(), 1U);
    const auto& r = replies[0];
    EXPECT_EQ(r.to, (Endpoint{kLimitedBroadcast, FakeBootLoader::kBootClientPort}));
    EXPECT_EQ(r.from, (Endpoint{kPc, boot::kBootpPort}));
    ASSERT_EQ(r.bytes.size(), 300U);
    EXPECT_EQ(r.bytes[0], 2);
    // In the BOOTP layout, offset 16 holds the address given to the target and offset 20 the
    // server's own address.
    EXPECT_EQ(std::vector<std::uint8_t>(r.bytes.begin() + 16, r.bytes.begin() + 24),
              (std::vector<std::uint8_t>{192, 168, 1, 10, 192, 168, 1, 2}));
    // The boot file name at offset 108 is written with its terminating zero, 13 bytes in all.
    const std::string file(reinterpret_cast<const char*>(r.bytes.data()) + 108, 13);
    EXPECT_EQ(file, std::string("firmware.bin") + '\0');
    auto expected = f.loader.request;
    expected[0] = 2;
    std::copy(r.bytes.begin() + 16, r.bytes.begin() + 24, expected.begin() + 16);
    std::copy(r.bytes.begin() + 108, r.bytes.begin() + 121, expected.begin() + 108);
    EXPECT_EQ(r.bytes, expected) << "every other byte as received";
}

TEST(BootServer, BootRequestVerification) {
    // A request built by the fake loader, changed one way per case and checked with
    // isBootRequestFor alone, without running the server.
    const auto base = [] {
        FakeNetwork n;
        return FakeBootLoader(n, kMac).bootRequest();
    }();
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> change;
        bool answered;
    };
    const auto name = [](const char* s) {
        return [s](std::vector<std::uint8_t>& r) {
            // Clears the 64-byte server-name field at offset 44 before writing the name, so
            // shorter names end in zeros.
            std::fill(r.begin() + 44, r.begin() + 108, 0);
            std::copy(s, s + std::strlen(s), r.begin() + 44);
        };
    };
    // The name is matched regardless of letter case but must match in full. A reply opcode,
    // another hardware type or address length, or a different MAC (whose last byte sits at offset
    // 33) is refused.
    const Case cases[] = {
        {"as sent", [](auto&) {}, true},
        {"STELLARIS", name("STELLARIS"), true},
        {"StElLaRiS", name("StElLaRiS"), true},
        {"another name", name("stellar"), false},
        {"a longer name", name("stellaris2"), false},
        {"another MAC", [](auto& r) { r[33] ^= 1; }, false},
        {"a reply", [](auto& r) { r[0] = 2; }, false},
        {"not Ethernet", [](auto& r) { r[1] = 6; }, false},
        {"other address length", [](auto& r) { r[2] = 8; }, false},
        {"cut before the name ends", [](auto& r) { r.resize(53); }, false},
        {"cut after the name's zero", [](auto& r) { r.resize(54); }, true},
        {"empty", [](auto& r) { r.clear(); }, false},
    };
    for (const Case& c : cases) {
        auto r = base;
        c.change(r);
        EXPECT_EQ(boot::isBootRequestFor(r, kMac), c.answered) << c.name;
    }
    // A short request is answered with zeros where nothing was received.
    auto shortRequest = base;
    shortRequest.resize(54);
    const auto reply = boot::bootReply(shortRequest, kTarget, kPc);
    EXPECT_TRUE(std::all_of(reply.begin() + 121, reply.end(), [](auto b) { return b == 0; }));
}

TEST(BootServer, ARequestFromAnotherLaserIsNotAnswered) {
    BootFixture f;
    // Flipping the loader's last MAC byte makes its requests fail the MAC check, so the server
    // keeps waiting and times out.
    f.loader.mac[5] ^= 0xFF;
    EXPECT_EQ(f.run(), BootServer::TransferTimeout);
    EXPECT_TRUE(f.net.sentTo(FakeBootLoader::kBootClientPort).empty());
    EXPECT_EQ(f.count("Generating BOOTP response"), 0);
}

TEST(BootServer, AnythingButAReadRequestGetsTheErrorPacket) {
    const std::vector<std::vector<std::uint8_t>> requests = {
        {0, 2, 'f', 0, 'o', 'c', 't', 'e', 't', 0}, // write request
        {0, 3, 0, 1},                               // data
        {0, 4, 0, 1},                               // acknowledgement
        {0, 5, 0, 1, 0},                            // error
        {0},                                        // too short for an opcode
        {},
    };
    // The TFTP error packet is opcode 5, error code 4, the text and a zero byte: 2 + 2 + 22 + 1 =
    // 27 bytes.
    std::vector<std::uint8_t> error{0, 5, 0, 4};
    const std::string text = "Only RRQ is supported!";
    error.insert(error.end(), text.begin(), text.end());
    error.push_back(0);
    ASSERT_EQ(error.size(), 27U);
    for (const auto& request : requests) {
        BootFixture f;
        // With the loader silent, the only client is the one injected on the first wait.
        f.loader.answerMagic = false;
        const Endpoint client{0x7F000001, 3456};
        f.net.peer = [&] {
            if (f.net.waits == 1) {
                ASSERT_TRUE(f.net.deliver(boot::kTftpPort, client, request));
            }
        };
        // A rejected request starts no transfer, so every case ends by timing out.
        EXPECT_EQ(f.run(), BootServer::TransferTimeout);
        const auto answers = f.net.sentTo(3456);
        ASSERT_EQ(answers.size(), 1U);
        EXPECT_EQ(answers[0].to, client);
        EXPECT_EQ(answers[0].from.port, boot::kTftpPort);
        EXPECT_EQ(answers[0].bytes, error);
        EXPECT_EQ(f.count("Generate ERROR packet since RRQ"), 1);
        EXPECT_EQ(f.count("Packet not received"), 1);
        EXPECT_EQ(f.count("Create TFTP data socket"), 0);
    }
}

TEST(BootServer, WithoutABootRequestTheMagicPacketRepeatsUntilTheTimeout) {
    BootFixture f;
    f.loader.answerMagic = false;
    const core::Millis start = f.net.clock;
    EXPECT_EQ(f.run(), BootServer::TransferTimeout);
    const auto magic = f.net.sentTo(boot::kMagicPort);
    // Sent every 500 ms until the 5 s timeout, so at least 10 copies go out, all identical.
    ASSERT_GE(magic.size(), 10U);
    for (std::size_t i = 1; i < magic.size(); ++i) {
        EXPECT_EQ(magic[i].at - magic[i - 1].at, 500) << i;
        EXPECT_EQ(magic[i].bytes, magic[0].bytes);
    }
    EXPECT_EQ(f.count("Transfer timeout"), 1);
    // The timeout fires after 5 s but within one further second.
    EXPECT_GT(f.net.clock - start, 5000);
    EXPECT_LE(f.net.clock - start, 6000);
    const std::vector<std::string> tail(f.lines.end() - 2, f.lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"Closing network connections", "Closing WINSOCK"}));
}

TEST(BootServer, AStaleAcknowledgementIsIgnoredAndTheBlockResentAfterTwoEmptyWaits) {
    BootFixture f(1000);
    // Block 2 first goes unanswered but the loader repeats its acknowledgement of block 1.
    f.loader.acknowledge = [&f](std::uint16_t block, int seen) {
        if (block == 2 && seen == 1) {
            // Acknowledges block 1 again on the latest data port instead of block 2; returning
            // false withholds the real acknowledgement.
            f.loader.ack(f.loader.dataPorts.back(), 1);
            return false;
        }
        return true;
    };
    EXPECT_EQ(f.run(), BootServer::Done);
    EXPECT_EQ(f.loader.arrivals[1], 1);
    EXPECT_EQ(f.loader.arrivals[2], 2);
    EXPECT_EQ(f.count("Rebuilding TFTP data packet (Block 2)"), 1);
    EXPECT_EQ(f.count("Resending TFTP data packet (Block 2)"), 1);
    EXPECT_EQ(f.loader.received, pattern(1000));
    const auto data = f.net.sentTo(FakeBootLoader::kLoader.port);
    // Block 1, block 2, and block 2 once more after the server ignored the repeated
    // acknowledgement.
    ASSERT_EQ(data.size(), 3U);
    EXPECT_EQ(data[2].at - data[1].at, 1000) << "two empty 500 ms waits";
    EXPECT_EQ(data[2].bytes, data[1].bytes);
}

TEST(BootServer, EachAcknowledgementGivesTheTransferAnotherFiveSeconds) {
    BootFixture f(2048);
    // A slow loader: 4 s to take each block, 16 s in all.
    f.loader.onBlock = [&f](std::uint16_t) { f.net.clock += 4000; };
    EXPECT_EQ(f.run(), BootServer::Done);
    EXPECT_EQ(f.loader.received, pattern(2048));

    // Only blocks 1 and 2 are acknowledged, so block 3 goes unanswered. The deadline runs 5 s from
    // the last acknowledgement, and the first two come at once. The run therefore ends 5 to 6 s
    // after the start.
    BootFixture g(2048);
    g.loader.acknowledge = [](std::uint16_t block, int) { return block < 3; };
    const core::Millis start = g.net.clock;
    EXPECT_EQ(g.run(), BootServer::TransferTimeout);
    EXPECT_GT(g.loader.arrivals[3], 1) << "block 3 repeated until the deadline";
    EXPECT_GT(g.net.clock - start, 5000);
    EXPECT_LE(g.net.clock - start, 6000);
}

TEST(BootServer, ANewReadRequestRestartsFromBlockOneOnANewDataPort) {
    BootFixture f(1500);
    bool again = true;
    // While block 2 is arriving the loader sends a fresh read request from the same address, and
    // its first copy of block 2 is not acknowledged.
    f.loader.onBlock = [&](std::uint16_t block) {
        if (block == 2 && again) {
            again = false;
            f.net.deliver(boot::kTftpPort, FakeBootLoader::kLoader, {0, 1, 'x', 0, 'o', 0});
        }
    };
    f.loader.acknowledge = [](std::uint16_t block, int seen) { return !(block == 2 && seen == 1); };
    EXPECT_EQ(f.run(), BootServer::Done);
    EXPECT_EQ(f.count("Restarting TFTP session"), 1);
    // Block 1 arrives twice, once per session, and the restarted session uses another data port.
    EXPECT_EQ(f.loader.arrivals[1], 2);
    ASSERT_GE(f.loader.dataPorts.size(), 3U);
    EXPECT_NE(f.loader.dataPorts[0], f.loader.dataPorts[2]);
    EXPECT_EQ(f.loader.received, pattern(1500));
}

TEST(BootServer, DataPortsAreDrawnFromTheirRangeUntilOneBinds) {
    BootFixture f;
    std::vector<std::uint32_t> draws = {0x1FFF, 0x2005, 0x4000};
    // Draws are masked to their low 13 bits and added to 32768: 0x1FFF gives 40959, refused here,
    // so the next draw, 0x2005, gives 32773.
    f.server.random = [&draws, i = std::size_t{0}]() mutable { return draws[i++ % draws.size()]; };
    f.net.refusedPorts = {40959}; // 0x1FFF masked: taken
    EXPECT_EQ(f.run(), BootServer::Done);
    EXPECT_EQ(f.loader.dataPorts.front(), 32768 + 5);

    BootFixture g;
    // The draw is always 7, giving port 32775, which is refused, so no data port can be bound and
    // the read request is dropped.
    g.server.random = [] { return 7U; };
    g.net.refusedPorts = {32775};
    EXPECT_EQ(g.run(), BootServer::TransferTimeout) << "no data port: the request is dropped";
    EXPECT_EQ(g.count("Cannot allocate socket"), 1);
    EXPECT_TRUE(g.loader.received.empty());
}

TEST(BootServer, SetupFailuresEndTheRunWithTheirCodeAndSayWhy) {
    struct Case {
        const char* name;
        std::function<void(BootFixture&)> arrange;
        int result;
        std::vector<std::string> lastLines; ///< before "Closing WINSOCK"; empty: file missing
    };
    // A refused bind reports error 98 unless refusal sets another code, as 13 does below.
    const Case cases[] = {
        {"file missing",
         [](BootFixture& f) { f.server.setFile((f.dir / "none").string()); },
         BootServer::FileError,
         {}},
        {"BOOTP port taken",
         [](BootFixture& f) { f.net.refusedPorts = {67}; },
         BootServer::BootpSocketError,
         {"Cannot allocate socket",
          "Binding the socket for UDP port 67 failed: Address already in use (error 98)"}},
        {"BOOTP port without the privilege",
         [](BootFixture& f) {
             f.net.refusedPorts = {67};
             f.net.refusal = 13; // EACCES
         },
         BootServer::BootpSocketError,
         {"Cannot allocate socket",
          "Binding the socket for UDP port 67 failed: Permission denied (error 13); ports below "
          "1024 "
          "need root or the capability cap_net_bind_service (setcap cap_net_bind_service=+ep "
          "on the program)"}},
        {"TFTP port taken",
         [](BootFixture& f) { f.net.refusedPorts = {69}; },
         BootServer::TftpSocketError,
         {"Cannot allocate socket",
          "Binding the socket for UDP port 69 failed: Address already in use (error 98)"}},
        {"no socket for the magic packet",
         [](BootFixture& f) { f.net.failCreate = 2; },
         BootServer::MagicSocketError,
         {"Cannot allocate socket", "Creating the socket failed: Too many open files (error 24)"}},
    };
    for (const Case& c : cases) {
        BootFixture f;
        c.arrange(f);
        EXPECT_EQ(f.run(), c.result) << c.name;
        // An empty lastLines stands for the not-found message, built here because its path depends
        // on the fixture's folder.
        const std::vector<std::string> last =
            c.lastLines.empty()
                ? std::vector<std::string>{"File (" + (f.dir / "none").string() + ") not found"}
                : c.lastLines;
        ASSERT_GE(f.lines.size(), last.size() + 1);
        // The expected lines are those just before the final Closing WINSOCK line.
        const std::vector<std::string> tail(f.lines.end() - 1 - static_cast<long>(last.size()),
                                            f.lines.end() - 1);
        EXPECT_EQ(tail, last) << c.name;
        EXPECT_EQ(f.lines.back(), "Closing WINSOCK") << c.name;
        // A setup failure sends nothing and leaves no socket open.
        EXPECT_TRUE(f.net.sent.empty()) << c.name;
        EXPECT_TRUE(f.net.live.empty()) << c.name;
    }
}

TEST(BootServer, AStopRequestEndsTheRunWithinOneWait) {
    BootFixture f;
    f.loader.answerMagic = false;
    std::stop_source stop;
    // The stop is requested during the third wait; the run must return then without waiting again.
    f.net.peer = [&] {
        if (f.net.waits == 3) {
            stop.request_stop();
        }
    };
    // Given a stop token, run returns a code other than Done once the stop is requested.
    EXPECT_NE(f.server.run(kPc, "x", f.events, stop.get_token()), BootServer::Done);
    EXPECT_EQ(f.net.waits, 3);
    EXPECT_TRUE(f.net.live.empty());
}

} // namespace
} // namespace flc::net
