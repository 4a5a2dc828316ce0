/*
 * Exercises the discovery packet functions without sockets. The request builders write into the
 * DiscoveryRequest record of a SettingsBlock, and assembleRequest turns that record into wire
 * bytes, so what one build leaves behind shows in the next request. parseReply judges a datagram
 * and copies up to 71 bytes of it. listedOrder picks and orders the valid replies for listLine to
 * format. storeSelectedLaser writes a chosen reply into the SelectedLaser record, which
 * selectedLaserAddress reads back.
 */
#include "net/DiscoveryPackets.h"
#include "DiscoveryFakes.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <vector>

namespace flc::net::discovery {
namespace {

using state::SettingsBlock;
using test::ip;
using test::reply;
using Bytes = std::vector<std::uint8_t>;

// Appends the low byte of the unsigned sum of all bytes; the first case sums 0x1B+1+2+3+4 = 37 and
// appends 0x25.
Bytes withChecksum(Bytes b) {
    b.push_back(static_cast<std::uint8_t>(std::accumulate(b.begin(), b.end(), 0U)));
    return b;
}

// Fields: DHCP flag, address, mask, gateway, serial; the serial goes out as decimal digits.
const IpConfig kStatic{false, {192, 168, 1, 50}, {255, 255, 255, 0}, {192, 168, 1, 1}, 123456};
// A four-digit serial leaves the last two serial bytes zero.
const IpConfig kDhcpShortSerial{true, {10, 0, 0, 9}, {255, 0, 0, 0}, {10, 0, 0, 1}, 1234};

TEST(DiscoveryRequest, EachCodeWritesOnlyItsFieldsAndTheChecksum) {
    struct Case {
        const char* name;
        std::function<void(SettingsBlock&)> build;
        Bytes expected; // without the checksum
    };
    // Expected wire bytes: 0x1B, code (0 discover, 6 configure), DHCP flag, address 3-6, mask
    // 7-10, gateway 11-14, serial 15-20, zero at 21. A discovery writes only its code and its
    // identifier at 15-18, so the fourth case keeps '5','6' from the earlier serial.
    const Case cases[] = {
        {"discovery on a fresh record",
         [](SettingsBlock& s) {
             buildDiscoverRequest(s, {1, 2, 3, 4});
         },
         {0x1B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0}},
        {"static configuration, six-digit serial",
         [](SettingsBlock& s) { buildIpConfigRequest(s, kStatic); },
         {0x1B, 6,   0, 192, 168, 1,   50,  255, 255, 255, 0,
          192,  168, 1, 1,   '1', '2', '3', '4', '5', '6', 0}},
        {"DHCP, four-digit serial: two zero bytes",
         [](SettingsBlock& s) { buildIpConfigRequest(s, kDhcpShortSerial); },
         {0x1B, 6, 1, 10, 0, 0, 9, 255, 0, 0, 0, 10, 0, 0, 1, '1', '2', '3', '4', 0, 0, 0}},
        {"discovery after a configuration keeps its other bytes",
         [](SettingsBlock& s) {
             buildIpConfigRequest(s, kStatic);
             buildDiscoverRequest(s, {9, 8, 7, 6});
         },
         {0x1B, 0, 0, 192, 168, 1, 50, 255, 255, 255, 0, 192, 168, 1, 1, 9, 8, 7, 6, '5', '6', 0}},
        {"configuration after a discovery overwrites the identifier",
         [](SettingsBlock& s) {
             buildDiscoverRequest(s, {9, 8, 7, 6});
             buildIpConfigRequest(s, kDhcpShortSerial);
         },
         {0x1B, 6, 1, 10, 0, 0, 9, 255, 0, 0, 0, 10, 0, 0, 1, '1', '2', '3', '4', 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsBlock s;
        c.build(s);
        const Request r = assembleRequest(s);
        EXPECT_EQ(Bytes(r.begin(), r.end()), withChecksum(c.expected));
        // The record keeps byte 2 as a 32-bit value and the checksum last.
        EXPECT_EQ(s.i32(SettingsBlock::DiscoveryRequest + 4), c.expected[2]);
        // Record offset 27 holds the same checksum the wire carries at byte 22.
        EXPECT_EQ(s.u8(SettingsBlock::DiscoveryRequest + 27), r[22]);
    }
}

TEST(DiscoveryRequest, RecordPersistsBetweenRuns) {
    SettingsBlock first;
    buildIpConfigRequest(first, kStatic);
    SettingsBlock second;
    // Loading the raw bytes of a configured block stands for saving and reopening; the discovery
    // build then rewrites only its own fields, so byte 3 still carries the first address octet.
    ASSERT_EQ(second.loadBytes(first.bytes()), SettingsBlock::LoadResult::Loaded);
    buildDiscoverRequest(second, {0, 0, 0, 0});
    EXPECT_EQ(assembleRequest(second)[3], 192); // the static address came through the file
}

TEST(DiscoveryReply, ValidityAndKeptBytes) {
    const Bytes good = reply();
    Bytes badSum = good;
    badSum[70] ^= 0x01;
    Bytes noStart = good;
    noStart[0] = 0x1C;
    // Raising byte 0 by one raises the sum by one, so the matching checksum bump leaves only the
    // start-byte check to fail.
    noStart[70] = static_cast<std::uint8_t>(noStart[70] + 1); // checksum still right
    // Seventy bytes whose missing checksum would read as the zero the sum comes to.
    Bytes shortZeroSum(70, 0);
    shortZeroSum[0] = 0x1B;
    // 0x1B + 0xE5 = 0x100, whose low byte is zero, so padding to 71 with zeros would pass the
    // checksum; the reply must be rejected on length.
    shortZeroSum[1] = 0xE5;
    struct Case {
        const char* name;
        Bytes bytes;
        bool valid;
        std::size_t kept;
    };
    // kept is min(size, 71): a 300-byte datagram keeps 71, shorter ones keep their own size, and
    // invalid replies still keep their bytes.
    const Case cases[] = {
        {"good", good, true, 71},
        {"300 bytes, the first 71 a good reply", reply({}, 229), true, 71},
        {"bad checksum", badSum, false, 71},
        {"no start byte", noStart, false, 71},
        {"short datagram", shortZeroSum, false, 70},
        {"one byte", {0x1B}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FoundLaser f = parseReply(c.bytes, ip(10, 0, 0, 1));
        EXPECT_EQ(f.valid, c.valid);
        EXPECT_EQ(f.kept, c.kept);
        EXPECT_TRUE(std::equal(f.bytes.begin(), f.bytes.begin() + f.kept, c.bytes.begin()));
        // Bytes past kept stay zero, so nothing beyond a short datagram shows up in the copy.
        EXPECT_TRUE(std::all_of(f.bytes.begin() + f.kept, f.bytes.end(),
                                [](std::uint8_t b) { return b == 0; }));
    }
}

TEST(DiscoveryReply, FieldsOfAValidReply) {
    test::ReplyFields fields;
    fields.serial = "Q7A001";
    // Forty characters fill bytes 26-65 with no terminator and still come back whole.
    fields.type = std::string(40, 'T'); // no terminator inside the reply
    fields.replyByte = 0xFE;
    const FoundLaser f = parseReply(reply(fields), ip(192, 168, 0, 7));
    ASSERT_TRUE(f.valid);
    EXPECT_EQ(f.serial, "Q7A001");
    EXPECT_EQ(f.laserType, std::string(40, 'T'));
    // replyByte is read as signed: 0xFE gives -2.
    EXPECT_EQ(f.replyByte, -2);
    EXPECT_EQ(f.mac, fields.mac);
    EXPECT_EQ(f.identifier, fields.identifier);
    EXPECT_EQ(f.sender, ip(192, 168, 0, 7));
}

TEST(DiscoveryList, SortedByAddressWithArrivalOrderForEqualOnes) {
    test::ReplyFields a;
    a.serial = "AAAAAA";
    test::ReplyFields b;
    b.serial = "BBBBBB";
    test::ReplyFields c;
    c.serial = "CCCCCC";
    const std::vector<FoundLaser> found = {
        parseReply(reply(a), ip(192, 168, 1, 20)), parseReply(reply(b), ip(10, 0, 0, 5)),
        parseReply(Bytes{0x1B}, ip(1, 1, 1, 1)), parseReply(reply(c), ip(192, 168, 1, 3)),
        parseReply(reply(b), ip(192, 168, 1, 3))};
    EXPECT_EQ(listedOrder(found), (std::vector<std::size_t>{1, 3, 4, 0}));
    EXPECT_EQ(listLine(1, found[1]), "001  BBBBBB   010.000.000.005   0A-5D-E3-01-02-03   Q7 200W");
    EXPECT_EQ(listLine(12, found[0]),
              "012  AAAAAA   192.168.001.020   0A-5D-E3-01-02-03   Q7 200W");
}

TEST(DiscoveryList, FullTableOfFewAddressesKeepsArrivalOrderWithinEachAddress) {
    std::vector<FoundLaser> found;
    for (unsigned i = 0; i < kMaxFound; ++i) {
        found.push_back(parseReply(reply(), ip(10, 0, 0, (i * 7) % 3)));
    }
    const std::vector<std::size_t> order = listedOrder(found);
    ASSERT_EQ(order.size(), kMaxFound);
    for (std::size_t k = 1; k < order.size(); ++k) {
        const Ipv4 before = found[order[k - 1]].sender;
        const Ipv4 now = found[order[k]].sender;
        EXPECT_TRUE(before < now || (before == now && order[k - 1] < order[k])) << k;
    }
}

TEST(SelectedLaserRecord, LayoutOfTheSixtySevenBytes) {
    SettingsBlock s;
    // A marker just past the 67-byte record shows the store writes nothing beyond it.
    s.setU8(SettingsBlock::SelectedLaser + 67, 0x5A); // the first byte after the record
    test::ReplyFields fields;
    fields.replyByte = 0x80;
    storeSelectedLaser(s, parseReply(reply(fields), ip(192, 168, 1, 3)));
    const auto at = [&](std::size_t i) { return s.u8(SettingsBlock::SelectedLaser + i); };
    // Sender octets are stored most significant first; bytes 4-7 hold replyByte sign-extended, so
    // 0x80 gives -128.
    EXPECT_EQ(Bytes({at(0), at(1), at(2), at(3)}), Bytes({192, 168, 1, 3}));
    EXPECT_EQ(s.i32(SettingsBlock::SelectedLaser + 4), -128);
    // Bytes 8-19 copy reply bytes 14-25, which reply fills with 0xA0 upward.
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(at(8 + i), 0xA0 + i);
    }
    EXPECT_EQ(s.text(SettingsBlock::SelectedLaser + 20, 6), "123456");
    EXPECT_EQ(s.text(SettingsBlock::SelectedLaser + 26, 41), "Q7 200W");
    // The type field is 41 bytes, so byte 66 ends even a 40-character type with a zero.
    EXPECT_EQ(at(66), 0);
    EXPECT_EQ(at(67), 0x5A);
    EXPECT_EQ(selectedLaserAddress(s), ip(192, 168, 1, 3));
}

} // namespace
} // namespace flc::net::discovery
