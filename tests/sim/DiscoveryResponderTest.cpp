/*
 * Tests for DiscoveryResponder, which answers 23-byte UDP discovery datagrams with a 71-byte
 * description of the laser. It also applies an IP set-up request when the request names this
 * laser's serial. The helpers build requests whose last byte is an 8-bit additive checksum, and
 * they lay out the exact expected reply. The tests cover valid, malformed and randomly mutated
 * datagrams, the mutated ones copied to exact size so the sanitizer catches any overread. A final
 * test runs two TcpServer instances on distinct loopback addresses, sharing one discovery port,
 * against a broadcast. The answered, ignored and applied counters account for every datagram
 * handled.
 */
#include "DiscoveryResponder.h"
#include "SimTestSupport.h"
#include "TcpServer.h"
#include "UdpTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>

namespace q7sim {
namespace {

using flc::link::Command;
using test::Bytes;

// The checksum is the sum of every byte but the last, truncated to 8 bits. For the all-zero
// discovery request, only the start byte 0x1B contributes, so the checksum is 0x1B.
Bytes withChecksum(Bytes b) {
    b.back() = static_cast<std::uint8_t>(std::accumulate(b.begin(), b.end() - 1, 0U));
    return b;
}

// Code 0: the start byte, then 21 zero bytes, then the checksum.
Bytes discoveryRequest() {
    Bytes b(23, 0);
    b[0] = 0x1B;
    return withChecksum(b);
}

/// Code 6: DHCP flag, address, mask, gateway (first octet first), six serial characters.
Bytes ipRequest(std::uint8_t dhcp, std::array<std::uint8_t, 12> addresses, const char* serial) {
    // Layout: byte 0 start, byte 1 code, byte 2 DHCP flag, bytes 3 to 14 addresses, bytes 15 to 20
    // serial, byte 21 zero, byte 22 checksum. A serial shorter than six characters leaves its
    // remaining bytes zero.
    Bytes b(23, 0);
    b[0] = 0x1B;
    b[1] = 6;
    b[2] = dhcp;
    std::copy(addresses.begin(), addresses.end(), b.begin() + 3);
    for (std::size_t i = 0; i < 6 && serial[i] != '\0'; ++i) {
        b[15 + i] = static_cast<std::uint8_t>(serial[i]);
    }
    return withChecksum(b);
}

Bytes expectedReply(std::uint8_t code, std::array<std::uint8_t, 12> addresses,
                    std::uint8_t checksum) {
    // Reply layout: start byte and code, then serial at bytes 2 to 7 and MAC at 8 to 13. The
    // addresses follow at 14 to 25, then the laser type zero-padded to 40 bytes at 26 to 65, then
    // a fixed tail, with the checksum at 70.
    Bytes b(71, 0);
    const std::uint8_t head[] = {0x1B, code, '2',  '4',  '0',  '1',  '2',
                                 '3',  0x0A, 0x5D, 0xE3, 0x1A, 0x2B, 0x3C};
    std::copy(std::begin(head), std::end(head), b.begin());
    std::copy(addresses.begin(), addresses.end(), b.begin() + 14);
    const std::string type = "Q7050W";
    std::copy(type.begin(), type.end(), b.begin() + 26);
    // The checksum is passed in by each test rather than computed, so the exact byte is pinned.
    const std::uint8_t tail[] = {0x02, 0x1A, 0x2B, 0x3C, checksum};
    std::copy(std::begin(tail), std::end(tail), b.begin() + 66);
    return b;
}

TEST(DiscoveryResponder, AnswersAValidRequestWithTheLaserItself) {
    LaserModel model;
    DiscoveryResponder responder(model);
    const DiscoveryOutcome out = responder.handle(discoveryRequest());
    EXPECT_EQ(out.reply,
              expectedReply(0, {192, 168, 0, 100, 255, 255, 255, 0, 192, 168, 0, 1}, 0x3B));
    EXPECT_TRUE(out.note.empty());
    EXPECT_EQ(responder.counters().answered, 1U);

    // A 50-character type must be truncated to 40 without running into the byte at offset 66.
    model.config().laserType = std::string(50, 'x'); // cut to its 40-byte field
    const Bytes longType = responder.handle(discoveryRequest()).reply;
    ASSERT_EQ(longType.size(), 71U);
    EXPECT_EQ(std::string(longType.begin() + 26, longType.begin() + 66), std::string(40, 'x'));
    EXPECT_EQ(longType[66], 0x02);
}

TEST(DiscoveryResponder, IgnoresMalformedRequestsAndOtherLasers) {
    const Bytes valid = discoveryRequest();
    Bytes badChecksum = valid;
    // Incrementing the last byte alone breaks the sum.
    ++badChecksum[22];
    Bytes badStart = valid;
    badStart[0] = 0x1C;
    badStart = withChecksum(badStart);
    Bytes unknownCode = valid;
    unknownCode[1] = 3;
    unknownCode = withChecksum(unknownCode);
    Bytes longer = valid;
    // A valid request plus one trailing byte: length must be exactly 23.
    longer.push_back(0);
    const struct {
        const char* name;
        Bytes datagram;
    } cases[] = {
        {"empty", {}},
        {"one byte", {0x1B}},
        {"22 bytes", Bytes(valid.begin(), valid.end() - 1)},
        {"24 bytes", longer},
        {"300 bytes", Bytes(300, 0x1B)},
        {"bad checksum", badChecksum},
        {"no start byte", badStart},
        {"unknown code", unknownCode},
        {"another serial", ipRequest(0, {10, 1, 2, 3, 255, 0, 0, 0, 10, 1, 0, 1}, "240124")},
        {"serial prefix only", ipRequest(0, {10, 1, 2, 3, 255, 0, 0, 0, 10, 1, 0, 1}, "2401")},
    };
    LaserModel model;
    DiscoveryResponder responder(model);
    std::uint64_t ignored = 0;
    // Every case must produce no reply and raise ignored by exactly one.
    for (const auto& c : cases) {
        // Exactly sized copies: reading past one is caught by the address sanitizer.
        const Bytes datagram = c.datagram;
        const DiscoveryOutcome out = responder.handle(datagram);
        EXPECT_TRUE(out.reply.empty()) << c.name;
        EXPECT_EQ(responder.counters().ignored, ++ignored) << c.name;
    }
    EXPECT_EQ(responder.counters().answered, 0U);
    EXPECT_EQ(responder.counters().applied, 0U);
    // The IP setting still holds its initial value after all the rejected requests.
    EXPECT_EQ(model.setting(setting::kIpAddress), static_cast<std::int32_t>(0xC0A80064));
}

TEST(DiscoveryResponder, AnIpRequestNamingThisLaserChangesItsSetUp) {
    LaserModel model;
    DiscoveryResponder responder(model);
    const DiscoveryOutcome out =
        responder.handle(ipRequest(0, {10, 1, 2, 3, 255, 255, 0, 0, 10, 1, 0, 1}, "240123"));
    EXPECT_EQ(out.reply, expectedReply(6, {10, 1, 2, 3, 255, 255, 0, 0, 10, 1, 0, 1}, 0x29));
    EXPECT_NE(out.note.find("static IP 10.1.2.3 mask 255.255.0.0 gateway 10.1.0.1"),
              std::string::npos)
        << out.note;
    EXPECT_EQ(responder.counters().applied, 1U);
    // The laser link reports the new set-up too.
    const Bytes info = test::payloadOf(model, Command::GetNetworkInfo, {0});
    ASSERT_EQ(info.size(), 249U);
    // The network info text starts at payload byte 2 and is read up to its terminating NUL.
    const std::string text(reinterpret_cast<const char*>(info.data() + 2));
    EXPECT_NE(text.find("IP 10.1.2.3 Mask 255.255.0.0 Gateway 10.1.0.1 STATIC"), std::string::npos)
        << text;

    // DHCP: the address in use is the router's choice, whatever the request carried.
    const Bytes dhcp =
        responder.handle(ipRequest(1, {10, 9, 9, 9, 255, 0, 0, 0, 10, 0, 0, 1}, "240123")).reply;
    ASSERT_EQ(dhcp.size(), 71U);
    EXPECT_EQ(Bytes(dhcp.begin() + 14, dhcp.begin() + 26),
              (Bytes{192, 168, 0, 57, 255, 0, 0, 0, 10, 0, 0, 1}));
    EXPECT_EQ(model.setting(setting::kEthernetMode), 1);

    // A short serial number travels zero-padded.
    model.config().serial = "1234";
    // With the serial changed to "1234", a request carrying "1234" zero-padded matches. That match
    // is the third application.
    EXPECT_EQ(responder.handle(ipRequest(0, {10, 1, 2, 3, 255, 0, 0, 0, 10, 1, 0, 1}, "1234"))
                  .reply.size(),
              71U);
    EXPECT_EQ(responder.counters().applied, 3U);
}

TEST(DiscoveryResponder, AnswersOnlyWellFormedRequestsAmongRandomDatagrams) {
    LaserModel model;
    DiscoveryResponder responder(model);
    // A fixed seed keeps the 5000 rounds reproducible.
    std::mt19937 random(20261213);
    const Bytes valid[] = {discoveryRequest(),
                           ipRequest(0, {10, 1, 2, 3, 255, 0, 0, 0, 10, 1, 0, 1}, "240123")};
    constexpr int kRounds = 5000;
    for (int i = 0; i < kRounds; ++i) {
        // The IP request names this laser, so untouched copies of it are applied as well as
        // answered.
        Bytes d = valid[random() % 2];
        switch (random() % 4) {
        case 0: // one byte changed
            d[random() % d.size()] = static_cast<std::uint8_t>(random());
            break;
        case 1: // cut or grown
            // resize may cut the request or pad it with zeros up to 47 bytes.
            d.resize(random() % 48);
            break;
        case 2: // noise of any length up to a full datagram buffer
            d.resize(random() % 1500);
            std::generate(d.begin(), d.end(),
                          [&random] { return static_cast<std::uint8_t>(random()); });
            break;
        default: // untouched
            break;
        }
        const Bytes datagram = d; // exact size: an overread is caught by the sanitizer
        const Bytes reply = responder.handle(datagram).reply;
        if (reply.empty()) {
            continue;
        }
        // Any reply proves the datagram passed every check: exactly 23 bytes, start byte,
        // checksum, and code 0 or 6.
        ASSERT_EQ(datagram.size(), 23U);
        EXPECT_EQ(datagram[0], 0x1B);
        EXPECT_EQ(datagram[22], static_cast<std::uint8_t>(
                                    std::accumulate(datagram.begin(), datagram.begin() + 22, 0U)));
        EXPECT_TRUE(datagram[1] == 0 || datagram[1] == 6) << int{datagram[1]};
        ASSERT_EQ(reply.size(), 71U);
        EXPECT_EQ(reply[70], static_cast<std::uint8_t>(
                                 std::accumulate(reply.begin(), reply.begin() + 70, 0U)));
    }
    const DiscoveryCounters& c = responder.counters();
    // Each datagram is counted exactly once, as either answered or ignored.
    EXPECT_EQ(c.answered + c.ignored, static_cast<std::uint64_t>(kRounds));
    EXPECT_GT(c.answered, 0U);
    EXPECT_GT(c.ignored, 0U);
}

// A laser port of 0 lets the system choose a port. A discovery port of 0 lets the first server
// choose, and the second server is given that same port. On failure, the error is recorded and
// nullptr is returned.
std::unique_ptr<TcpServer> startLaser(const char* address, const char* serial,
                                      std::uint16_t discoveryPort) {
    ServerOptions options;
    options.bindAddress = address;
    options.laserPort = 0;
    options.controlPortEnabled = false;
    options.discovery = true;
    options.discoveryPort = discoveryPort;
    options.laser.serial = serial;
    auto server = std::make_unique<TcpServer>(options);
    const StartResult started = server->start();
    EXPECT_TRUE(started.ok) << started.error;
    return started.ok ? std::move(server) : nullptr;
}

std::string control(TcpServer& server, const std::string& line) {
    auto reply = server.control(line);
    // Waits up to five seconds, so a stuck server makes the comparison fail with "timeout" instead
    // of hanging the test.
    return reply.wait_for(std::chrono::seconds(5)) == std::future_status::ready ? reply.get()
                                                                                : "timeout";
}

TEST(DiscoveryResponder, EverySimulatorOnTheHostAnswersOneBroadcastFromItsOwnAddress) {
    // A free port of our own keeps other simulators on this host out of the exchange.
    auto first = startLaser("127.0.0.2", "111111", 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->discoveryPort(), 0);
    auto second = startLaser("127.0.0.3", "222222", first->discoveryPort());
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->discoveryPort(), first->discoveryPort());

    // Bound to 127.0.0.1, the broadcast stays on lo.
    test::TestUdp pc("127.0.0.1", 0, true);
    ASSERT_TRUE(pc.ok());
    ASSERT_TRUE(pc.sendTo("255.255.255.255", first->discoveryPort(), {0x1B, 0}));
    // The short datagram and the 1600-byte one must both be ignored, leaving only the valid
    // request answered.
    ASSERT_TRUE(pc.sendTo("255.255.255.255", first->discoveryPort(), Bytes(1600, 0x1B)));
    ASSERT_TRUE(pc.sendTo("255.255.255.255", first->discoveryPort(), discoveryRequest()));
    std::map<std::string, std::string> serialByAddress;
    for (int i = 0; i < 2; ++i) {
        const auto reply = pc.receive(5000);
        ASSERT_TRUE(reply.has_value()) << "reply " << i;
        ASSERT_EQ(reply->bytes.size(), 71U);
        EXPECT_EQ(reply->fromPort, first->discoveryPort());
        // Reply bytes 2 to 7 hold the replying laser's serial.
        serialByAddress[reply->from] =
            std::string(reply->bytes.begin() + 2, reply->bytes.begin() + 8);
    }
    EXPECT_EQ(serialByAddress, (std::map<std::string, std::string>{{"127.0.0.2", "111111"},
                                                                   {"127.0.0.3", "222222"}}));
    EXPECT_FALSE(pc.receive(200).has_value())
        << "one reply each, none to the short or long datagram";

    // The IP request reaches both; only the laser it names takes it over.
    ASSERT_TRUE(pc.sendTo("255.255.255.255", first->discoveryPort(),
                          ipRequest(0, {10, 1, 2, 3, 255, 0, 0, 0, 10, 1, 0, 1}, "222222")));
    const auto applied = pc.receive(5000);
    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(applied->from, "127.0.0.3");
    EXPECT_EQ(applied->bytes[1], 6);
    EXPECT_EQ(control(*second, "network")
                  .rfind("ok mode=static ip=10.1.2.3 mask=255.0.0.0 "
                         "gateway=10.1.0.1 mac=0A-5D-E3-1A-2B-3C",
                         0),
              0U)
        << control(*second, "network");
    EXPECT_EQ(control(*first, "network").find("ip=10.1.2.3"), std::string::npos);
    // First laser: answered the one discovery request, ignored the short, long and other-serial
    // datagrams. Second laser: answered the discovery and its own IP request, ignored the short
    // and long datagrams, and applied one.
    EXPECT_EQ(control(*first, "discovery count"), "ok answered=1 ignored=3 applied=0");
    EXPECT_EQ(control(*second, "discovery count"), "ok answered=2 ignored=2 applied=1");
    second->stop();
    first->stop();
}

} // namespace
} // namespace q7sim
