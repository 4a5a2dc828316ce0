/*
 * Tests the simulated laser's boot loader. After a jump it waits for a magic packet, asks for
 * addresses by BOOTP, downloads a file by TFTP in 512-byte blocks, then dallies before running
 * normally with a new firmware version. The first tests drive BootLoader by hand through Loader:
 * each call passes a datagram and a time in milliseconds, and takeOutgoing collects what the
 * loader would send, so every timeout is tested by calling tick at chosen times. The last two
 * tests run a whole TcpServer in a fresh network namespace and play the PC's side over real
 * sockets, from the jump command on the laser link to the reconnection afterwards.
 */
#include "BootLoader.h"
#include "SimTestSupport.h"
#include "TcpServer.h"
#include "UdpTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>

namespace q7sim {
namespace {

using flc::link::Command;
using test::Bytes;

const Bytes kMac{0x0A, 0x5D, 0xE3, 0x1A, 0x2B, 0x3C}; // the model's default MAC setting
constexpr std::uint32_t kServer = 0x7F000001;         // 127.0.0.1
constexpr std::uint32_t kLaserIp = 0x7F000002;        // 127.0.0.2
// The server's TFTP data socket. Once a session has begun, only this endpoint is answered as the
// server.
const UdpEndpoint kDataSocket{kServer, 33001};

// Six 0xAA bytes followed by the MAC four times, 30 bytes in all. The tests below show the loader
// accepts only this length and preamble.
Bytes magicPacket(const Bytes& mac) {
    Bytes b(6, 0xAA);
    for (int i = 0; i < 4; ++i) {
        b.insert(b.end(), mac.begin(), mac.end());
    }
    return b;
}

// Byte i is (i*7+3) mod 256, so content and sum vary with size, and a block stored at the wrong
// place changes the sum.
Bytes fileOf(std::size_t size) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) {
        b[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return b;
}

// Adds the bytes into a 32-bit unsigned total, the form lastDownload().sum is compared against.
std::uint32_t sumOf(const Bytes& b) {
    return std::accumulate(b.begin(), b.end(), std::uint32_t{0});
}

// Writes the most significant byte first. For example, 0x7F000002 at offset 16 becomes 7F 00 00 02
// in bytes 16 to 19.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }
}

/// The server's answer to a BOOTP request: the request changed in place.
Bytes bootpReply(Bytes request, std::uint32_t yiaddr, std::uint32_t siaddr) {
    // Keeps the BOOTP layout: op 2 at byte 0, yiaddr at 16, siaddr at 20 and the boot file name at
    // 108. The transaction id at 4 and the hardware address at 28 stay from the request, which is
    // what the loader matches a reply by.
    request[0] = 2;
    put32(request, 16, yiaddr);
    put32(request, 20, siaddr);
    const std::string file = "firmware.bin";
    std::copy(file.begin(), file.end(), request.begin() + 108);
    request[108 + file.size()] = 0;
    return request;
}

Bytes dataPacket(std::uint16_t block, const Bytes& file) {
    // Blocks count from 1, and block k carries bytes from (k-1)*512, at most 512 of them. For a
    // 1024-byte file, block 3 starts at 1024 with n = 0, so it is a 4-byte packet; a block shorter
    // than 512 is the last one.
    const std::size_t from = (block - 1U) * 512U;
    const std::size_t n = std::min<std::size_t>(512, file.size() - from);
    Bytes b(4 + n, 0);
    // TFTP opcode 3, DATA, in bytes 0 and 1, followed by the big-endian block number in bytes 2
    // and 3.
    b[1] = 3;
    b[2] = static_cast<std::uint8_t>(block >> 8);
    b[3] = static_cast<std::uint8_t>(block);
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(from), n, b.begin() + 4);
    return b;
}

/// Bytes of a literal with embedded zero bytes, its terminating zero left out.
template <std::size_t N> Bytes literal(const char (&text)[N]) {
    // A std::string built from such a literal would stop at the first zero byte, so the byte range
    // is taken from the array size.
    return Bytes(text, text + N - 1);
}

Bytes ack(std::uint16_t block) {
    // TFTP opcode 4, ACK, followed by the big-endian block number.
    return {0, 4, static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block)};
}

/// The boot loader of a default laser, driven by hand.
struct Loader {
    LaserModel model;
    BootLoader boot{model, 1234};

    std::vector<BootDatagram> sent() { return boot.takeOutgoing(); }

    /// Jump and magic: returns the BOOTP request.
    Bytes wake(std::int64_t now) {
        // The jump must come first, because a magic packet before it is ignored.
        boot.jump(now);
        boot.magic(magicPacket(kMac), now);
        const auto out = sent();
        EXPECT_EQ(out.size(), 1U);
        return out.empty() ? Bytes{} : out[0].bytes;
    }

    /// Up to the read request, which is returned.
    Bytes toTftp(std::int64_t now) {
        // The reply is built from the loader's own request, so its transaction id and MAC match.
        boot.bootp(bootpReply(wake(now), kLaserIp, kServer), now);
        const auto out = sent();
        EXPECT_EQ(out.size(), 1U);
        return out.empty() ? Bytes{} : out[0].bytes;
    }
};

TEST(BootLoader, DownloadsTheFileAndRestartsWithANewVersion) {
    const struct {
        std::size_t size;
        std::uint16_t lastBlock;
    } cases[] = {{1000, 2}, {1024, 3}, {100, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Loader l;
        EXPECT_FALSE(l.boot.interfaceDown());
        l.boot.jump(0);
        EXPECT_EQ(l.boot.phase(), BootPhase::AwaitMagic);
        // The application's network interface is up before the jump, down while the loader runs,
        // and up again once the download is done.
        EXPECT_TRUE(l.boot.interfaceDown());
        l.boot.magic(magicPacket(kMac), 10);
        auto out = l.sent();
        ASSERT_EQ(out.size(), 1U);
        EXPECT_EQ(out[0].via, BootSocket::Bootp);
        // The BOOTP request goes to the broadcast address, port 67, and is 300 bytes: op 1,
        // hardware type 1, address length 6, the MAC at 28 and the name "stellaris" at 44.
        EXPECT_EQ(out[0].to, (UdpEndpoint{0xFFFFFFFF, 67}));
        const Bytes& request = out[0].bytes;
        ASSERT_EQ(request.size(), 300U);
        EXPECT_EQ(Bytes(request.begin(), request.begin() + 4), (Bytes{1, 1, 6, 0}));
        EXPECT_EQ(Bytes(request.begin() + 28, request.begin() + 34), kMac);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(request.data() + 44)), "stellaris");

        l.boot.bootp(bootpReply(request, kLaserIp, kServer), 20);
        out = l.sent();
        ASSERT_EQ(out.size(), 1U);
        EXPECT_EQ(out[0].via, BootSocket::Tftp);
        EXPECT_EQ(out[0].to, (UdpEndpoint{kServer, 69}));
        // The read request is opcode 1, then the file name from the reply, then the mode octet,
        // each ended by a zero byte. It goes to siaddr on port 69.
        EXPECT_EQ(out[0].bytes, literal("\0\1firmware.bin\0octet\0"));

        const Bytes file = fileOf(c.size);
        for (std::uint16_t block = 1; block <= c.lastBlock; ++block) {
            // Block k arrives at 30+k ms, so the last data arrives at 30+lastBlock. The dally time
            // below is counted from that moment.
            l.boot.tftp(dataPacket(block, file), kDataSocket, 30 + block);
            out = l.sent();
            ASSERT_EQ(out.size(), 1U) << "block " << block;
            EXPECT_EQ(out[0].to, kDataSocket);
            EXPECT_EQ(out[0].bytes, ack(block));
            if (block == 1 && c.lastBlock > 1) {
                // A repeat of a block already taken is acknowledged again, not stored twice.
                l.boot.tftp(dataPacket(1, file), kDataSocket, 31);
                out = l.sent();
                ASSERT_EQ(out.size(), 1U);
                EXPECT_EQ(out[0].bytes, ack(1));
            }
        }
        EXPECT_EQ(l.boot.phase(), BootPhase::Dally);
        EXPECT_FALSE(l.boot.interfaceDown()) << "the application runs again";
        ASSERT_TRUE(l.boot.hasDownload());
        EXPECT_EQ(l.boot.lastDownload().size, c.size);
        EXPECT_EQ(l.boot.lastDownload().sum, sumOf(file));
        // The version is read from the high byte down as patch, minor, major, then interface type,
        // so 0x02040100 is 1.4.2. With no VER= tag in the file, the patch counts up.
        EXPECT_EQ(l.model.setting(setting::kEthernetFirmware), 0x03040100) << "1.4.2 -> 1.4.3";

        // The server did not hear the last ACK: it repeats the block and hears it again.
        l.boot.tftp(dataPacket(c.lastBlock, file), kDataSocket, 2000);
        out = l.sent();
        ASSERT_EQ(out.size(), 1U);
        EXPECT_EQ(out[0].bytes, ack(c.lastBlock));
        // A tick exactly kDallyMs after the last data ends the dally. The repeat at 2000 ms did
        // not extend it.
        l.boot.tick(30 + c.lastBlock + BootLoader::kDallyMs);
        EXPECT_EQ(l.boot.phase(), BootPhase::Normal);
        EXPECT_TRUE(l.sent().empty());
        EXPECT_EQ(l.boot.lastDownload().size, c.size) << "the repeat changed nothing";
    }
}

TEST(BootLoader, TheNewVersionComesFromTheBinaryOrCountsUp) {
    const auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    // A VER= tag with two or three numbers that each fit a byte replaces major, minor and patch,
    // with a missing patch taken as 0, and keeps the low interface byte: VER=3.0.1 on 0x02040101
    // gives 0x01000301. Any other tag, or none, counts the patch up with carries: 0xFF040100
    // becomes 0x00050100, and 0xFFFFFF00 wraps to zero.
    const struct {
        const char* name;
        Bytes binary;
        std::uint32_t current;
        std::uint32_t expected;
    } cases[] = {
        {"no tag: patch up", text("firmware"), 0x02040100, 0x03040100},
        {"patch carries", {}, 0xFF040100, 0x00050100},
        {"all carry", {}, 0xFFFFFF00, 0x00000000},
        {"major.minor", text("xxVER=2.1 yy"), 0x02040100, 0x00010200},
        {"major.minor.patch", text("VER=1.5.7"), 0x02040100, 0x07050100},
        {"interface type kept", text("VER=3.0.1"), 0x02040101, 0x01000301},
        {"too large a number", text("VER=300.1"), 0x02040100, 0x03040100},
        {"one number only", text("VER=7"), 0x02040100, 0x03040100},
        {"tag at the very end", text("abcVER="), 0x02040100, 0x03040100},
        {"version cut at the end", text("VER=2."), 0x02040100, 0x03040100},
    };
    for (const auto& c : cases) {
        const Bytes binary = c.binary; // exact size: an overread is caught by the sanitizer
        EXPECT_EQ(BootLoader::nextFirmware(binary, c.current), c.expected) << c.name;
    }
}

TEST(BootLoader, GivesUpAndKeepsTheOldFirmwareWhenTheServerGoesQuiet) {
    {
        Loader l;
        l.boot.jump(0);
        // AwaitMagic lasts until kMagicWaitMs after the jump. One millisecond before that it is
        // still waiting; at that time it returns to Normal.
        l.boot.tick(BootLoader::kMagicWaitMs - 1);
        EXPECT_EQ(l.boot.phase(), BootPhase::AwaitMagic);
        l.boot.tick(BootLoader::kMagicWaitMs);
        EXPECT_EQ(l.boot.phase(), BootPhase::Normal);
        EXPECT_NE(l.boot.stateText().find("last=no magic packet within 30 s"), std::string::npos)
            << l.boot.stateText();
    }
    {
        Loader l;
        const Bytes first = l.wake(0);
        ASSERT_EQ(first.size(), 300U);
        // The same BOOTP request is repeated every 1000 ms, and none goes out a millisecond early.
        // After kTries requests, the tick at kTries*1000 sends nothing and gives up.
        for (int i = 1; i < BootLoader::kTries; ++i) {
            l.boot.tick(i * 1000 - 1);
            EXPECT_TRUE(l.sent().empty());
            l.boot.tick(i * 1000);
            const auto again = l.sent();
            ASSERT_EQ(again.size(), 1U) << "request " << i + 1;
            EXPECT_EQ(again[0].bytes, first) << "same transaction id";
        }
        l.boot.tick(BootLoader::kTries * 1000);
        EXPECT_TRUE(l.sent().empty());
        EXPECT_EQ(l.boot.phase(), BootPhase::Normal);
        EXPECT_NE(l.boot.stateText().find("no BOOTP reply to 5 requests"), std::string::npos);
    }
    {
        Loader l;
        const Bytes rrq = l.toTftp(0);
        const Bytes file = fileOf(2000);
        l.boot.tftp(dataPacket(1, file), kDataSocket, 100);
        ASSERT_EQ(l.sent().size(), 1U);
        // After block 1 at 100 ms, its ACK is repeated every 1000 ms from that time. The failure
        // leaves the firmware setting unchanged, and stateText reports the bytes received.
        for (int i = 1; i < BootLoader::kTries; ++i) {
            l.boot.tick(100 + i * 1000);
            const auto again = l.sent();
            ASSERT_EQ(again.size(), 1U);
            EXPECT_EQ(again[0].bytes, ack(1));
            EXPECT_EQ(again[0].to, kDataSocket);
        }
        l.boot.tick(100 + BootLoader::kTries * 1000);
        EXPECT_EQ(l.boot.phase(), BootPhase::Normal);
        EXPECT_FALSE(l.boot.hasDownload());
        EXPECT_EQ(l.model.setting(setting::kEthernetFirmware), 0x02040100);
        EXPECT_NE(l.boot.stateText().find("TFTP time-out after 5 tries (512 bytes received)"),
                  std::string::npos)
            << l.boot.stateText();
    }
    {
        Loader l; // no data at all: the read request is what gets repeated
        const Bytes rrq = l.toTftp(0);
        // With no data yet there is no data socket, so the read request is repeated to port 69.
        l.boot.tick(1000);
        const auto again = l.sent();
        ASSERT_EQ(again.size(), 1U);
        EXPECT_EQ(again[0].bytes, rrq);
        EXPECT_EQ(again[0].to, (UdpEndpoint{kServer, 69}));
    }
}

TEST(BootLoader, IgnoresWhatIsNotMeantForIt) {
    Loader l;
    l.boot.magic(magicPacket(kMac), 0);
    EXPECT_EQ(l.boot.phase(), BootPhase::Normal) << "no magic before the jump";
    l.boot.jump(0);
    // Differs from kMac only in the last byte.
    const Bytes wrongMac{0x0A, 0x5D, 0xE3, 0x1A, 0x2B, 0x3D};
    Bytes shortMagic = magicPacket(kMac);
    shortMagic.pop_back();
    Bytes longMagic = magicPacket(kMac);
    longMagic.push_back(0);
    Bytes badPreamble = magicPacket(kMac);
    badPreamble[5] = 0xAB;
    // Each of these, including an empty datagram, leaves the loader waiting and makes it send
    // nothing.
    for (const Bytes& m : {magicPacket(wrongMac), shortMagic, longMagic, badPreamble, Bytes{}}) {
        l.boot.magic(m, 1);
        EXPECT_EQ(l.boot.phase(), BootPhase::AwaitMagic);
    }
    EXPECT_TRUE(l.sent().empty());

    l.boot.magic(magicPacket(kMac), 2);
    const auto request = l.sent();
    ASSERT_EQ(request.size(), 1U);
    Bytes otherXid = bootpReply(request[0].bytes, kLaserIp, kServer);
    // Byte 7 lies in the transaction id, bytes 4 to 7, and byte 33 is the MAC's last byte at 28 to
    // 33. The 235-byte copy cuts into the file field, and the request itself has op 1; every one
    // of these is ignored.
    otherXid[7] ^= 1;
    Bytes otherMac = bootpReply(request[0].bytes, kLaserIp, kServer);
    otherMac[33] ^= 1;
    Bytes noServer = bootpReply(request[0].bytes, kLaserIp, 0);
    const Bytes good = bootpReply(request[0].bytes, kLaserIp, kServer);
    for (const Bytes& r : {otherXid, otherMac, noServer, Bytes(good.begin(), good.begin() + 235),
                           request[0].bytes}) {
        l.boot.bootp(r, 3);
        EXPECT_EQ(l.boot.phase(), BootPhase::Bootp);
    }
    EXPECT_TRUE(l.sent().empty());
    l.boot.bootp(Bytes(good.begin(), good.begin() + 236), 4); // no vendor area: still fine
    EXPECT_EQ(l.boot.phase(), BootPhase::Tftp);
    ASSERT_EQ(l.sent().size(), 1U);

    const Bytes file = fileOf(1500);
    l.boot.tftp(dataPacket(2, file), kDataSocket, 5); // the session starts with block 1
    // Three bytes, shorter than a DATA header.
    l.boot.tftp(Bytes{0, 3, 0}, kDataSocket, 5);
    // 517 bytes, one more than a full data packet of 4 + 512.
    Bytes oversized = dataPacket(1, fileOf(1500));
    oversized.push_back(0);
    l.boot.tftp(oversized, kDataSocket, 5);
    EXPECT_TRUE(l.sent().empty());
    l.boot.tftp(dataPacket(1, file), kDataSocket, 6);
    ASSERT_EQ(l.sent().size(), 1U);

    // A stranger gets an error and changes nothing.
    const UdpEndpoint stranger{0x7F000009, 4000};
    l.boot.tftp(dataPacket(2, file), stranger, 7);
    auto out = l.sent();
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0].to, stranger);
    // TFTP opcode 5, ERROR, with error code 5, the unknown transfer ID case. The session with
    // kDataSocket stays as it was.
    EXPECT_EQ(Bytes(out[0].bytes.begin(), out[0].bytes.begin() + 4), (Bytes{0, 5, 0, 5}));
    l.boot.tftp(literal("\0\5\0\5Unknown transfer ID\0"), stranger, 7);
    EXPECT_TRUE(l.sent().empty()) << "a stranger's error gets no error back";
    // The server's address on another port is still not the session's endpoint.
    const UdpEndpoint otherPort{kServer, 4000};
    l.boot.tftp(dataPacket(2, file), otherPort, 7);
    out = l.sent();
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0].to, otherPort);
    EXPECT_EQ(out[0].bytes[1], 5);

    // The server's error ends the download; its text cannot break the one-line reply.
    l.boot.tftp(literal("\0\5\0\1File\nnot found\0"), kDataSocket, 8);
    EXPECT_EQ(l.boot.phase(), BootPhase::Normal);
    EXPECT_FALSE(l.boot.hasDownload());
    // The newline in the server's text shows as '?', so stateText stays one line.
    EXPECT_NE(l.boot.stateText().find("TFTP error 1 'File?not found'"), std::string::npos)
        << l.boot.stateText();
}

TEST(BootLoader, TheServerMayRestartTheSessionOnANewPort) {
    Loader l;
    l.toTftp(0);
    const Bytes file = fileOf(700);
    l.boot.tftp(dataPacket(1, file), kDataSocket, 10);
    ASSERT_EQ(l.sent().size(), 1U);
    // Our read request was repeated and the server began afresh from another data socket.
    const UdpEndpoint fresh{kServer, 33002};
    // Block 1 from a new endpoint restarts the session there, and block 2 is then accepted from
    // it. The file, 512 + 188 bytes, is still complete with the right sum.
    l.boot.tftp(dataPacket(1, file), fresh, 20);
    auto out = l.sent();
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0].to, fresh);
    l.boot.tftp(dataPacket(2, file), fresh, 30);
    out = l.sent();
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0].bytes, ack(2));
    EXPECT_EQ(l.boot.lastDownload().size, 700U);
    EXPECT_EQ(l.boot.lastDownload().sum, sumOf(file));
}

TEST(BootLoader, FaultsLetTheServerShowItsRepeats) {
    Loader l;
    // Makes the loader drop the next two magic packets, so only the third one is answered.
    l.boot.ignoreMagic(2);
    l.boot.jump(0);
    l.boot.magic(magicPacket(kMac), 1);
    l.boot.magic(magicPacket(kMac), 2);
    EXPECT_TRUE(l.sent().empty());
    EXPECT_EQ(l.boot.phase(), BootPhase::AwaitMagic);
    l.boot.magic(magicPacket(kMac), 3);
    const auto request = l.sent();
    ASSERT_EQ(request.size(), 1U);

    l.boot.bootp(bootpReply(request[0].bytes, kLaserIp, kServer), 4);
    ASSERT_EQ(l.sent().size(), 1U);
    // Withholds the second ACK, so block 2 must be repeated before the download can go on.
    l.boot.dropAck(2);
    const Bytes file = fileOf(1200);
    l.boot.tftp(dataPacket(1, file), kDataSocket, 5);
    EXPECT_EQ(l.sent().size(), 1U);
    l.boot.tftp(dataPacket(2, file), kDataSocket, 6);
    EXPECT_TRUE(l.sent().empty()) << "the second ACK is dropped";
    // The repeat of block 2 at 500 ms is acknowledged. The 1200-byte file then ends with a
    // 176-byte block 3.
    l.boot.tftp(dataPacket(2, file), kDataSocket, 500); // the server's repeat
    auto out = l.sent();
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0].bytes, ack(2));
    l.boot.tftp(dataPacket(3, file), kDataSocket, 600);
    EXPECT_EQ(l.boot.lastDownload().size, 1200U);
}

TEST(BootLoader, RandomDatagramsInEveryPhaseNeverCrashIt) {
    // A fixed seed makes any failure repeatable.
    std::mt19937 random(1213);
    const Bytes file = fileOf(1300);
    // Damages a datagram in one of three ways: overwrites one byte, truncates it or pads it with
    // up to seven zero bytes, or replaces it with up to 799 random bytes.
    const auto noise = [&random](Bytes d) {
        switch (random() % 3) {
        case 0:
            if (!d.empty()) {
                d[random() % d.size()] = static_cast<std::uint8_t>(random());
            }
            break;
        case 1:
            d.resize(random() % (d.size() + 8));
            break;
        default:
            d.resize(random() % 800);
            std::generate(d.begin(), d.end(),
                          [&random] { return static_cast<std::uint8_t>(random()); });
            break;
        }
        return d;
    };
    // Each phase reached the ordinary way, then shaken (a lucky valid mutation may move it on).
    for (int phase = 0; phase < 4; ++phase) {
        SCOPED_TRACE(phase);
        Loader l;
        Bytes bootpRequest;
        l.boot.jump(0);
        if (phase >= 1) {
            l.boot.magic(magicPacket(kMac), 0);
            bootpRequest = l.sent().at(0).bytes;
        }
        if (phase >= 2) {
            l.boot.bootp(bootpReply(bootpRequest, kLaserIp, kServer), 0);
            l.boot.tftp(dataPacket(1, file), kDataSocket, 0);
        }
        if (phase == 3) {
            l.boot.tftp(dataPacket(2, file), kDataSocket, 0);
            l.boot.tftp(dataPacket(3, file), kDataSocket, 0);
            ASSERT_EQ(l.boot.phase(), BootPhase::Dally);
        }
        (void)l.sent();
        for (int i = 0; i < 3000; ++i) {
            const Bytes magic = noise(magicPacket(kMac));
            const Bytes reply = noise(
                bootpRequest.empty() ? Bytes(300) : bootpReply(bootpRequest, kLaserIp, kServer));
            const Bytes data = noise(dataPacket(2, file));
            // Half the data comes from another port on the server's address, which goes through
            // the stranger path.
            const UdpEndpoint from = random() % 2 == 0 ? kDataSocket : UdpEndpoint{kServer, 40000};
            l.boot.magic(magic, 1);
            l.boot.bootp(reply, 1);
            l.boot.tftp(data, from, 1);
            for (const BootDatagram& d : l.sent()) {
                // In every phase, nothing sent is larger than a 300-byte BOOTP packet, and nothing
                // goes anywhere but the BOOTP broadcast or the server's address.
                EXPECT_LE(d.bytes.size(), 300U);
                EXPECT_TRUE((d.to == UdpEndpoint{0xFFFFFFFF, 67}) || d.to.address == kServer)
                    << d.to.address;
            }
        }
    }
}

// ---- over real sockets, against a small BOOTP/TFTP server of the test's own -------------

int connectTo(const char* address, std::uint16_t port) {
    // Opens a TCP connection and returns -1 when it is refused, as it is while the loader runs.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = test::TestUdp::at(address, port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/// One request, its whole response frame (empty when the link closed first).
Bytes talk(int fd, const Bytes& frame) {
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE.
    if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) {
        return {};
    }
    // frame[2] is the request's code. The reply's size is that code's response length plus the
    // frame overhead.
    const std::size_t want = flc::link::responseLength(frame[2]) + flc::link::kFrameOverhead;
    Bytes out;
    while (out.size() < want) {
        pollfd p{fd, POLLIN, 0};
        std::uint8_t buf[512];
        if (poll(&p, 1, 5000) <= 0) {
            break;
        }
        // Reads no more than is still wanted, so bytes of a later frame are never taken. Each wait
        // for data lasts up to 5 s, and a timeout or a close returns whatever has arrived.
        const ssize_t n = recv(fd, buf, want - out.size(), 0);
        if (n <= 0) {
            break;
        }
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

bool peerCloses(int fd) {
    pollfd p{fd, POLLIN, 0};
    std::uint8_t b = 0;
    // True only for an orderly close: the socket becomes readable within 5 s and recv returns 0.
    return poll(&p, 1, 5000) == 1 && recv(fd, &b, 1, 0) == 0;
}

struct ServeResult {
    // Set only when the ACK of the last block came back.
    bool done = false;
    int magicPackets = 0;
    int blockRepeats = 0;
    int lateAcks = 0; ///< acknowledgements that came only after a quiet half second
};

/// The PC's side: magic packet, BOOTP reply, TFTP blocks of 512 bytes, a block repeated after
/// two quiet half seconds, the end on the acknowledgement of the last block.
ServeResult serve(const Bytes& file) {
    ServeResult r;
    test::TestUdp magic("127.0.0.1", 0, true);
    test::TestUdp bootpIn("0.0.0.0", 67, true);    // the request arrives as a broadcast
    test::TestUdp bootpOut("127.0.0.1", 67, true); // so the reply's broadcast stays on lo
    test::TestUdp tftp("127.0.0.1", 69);
    test::TestUdp data("127.0.0.1", 0);
    if (!magic.ok() || !bootpIn.ok() || !bootpOut.ok() || !tftp.ok() || !data.ok()) {
        return r;
    }
    std::string client;
    std::uint16_t clientPort = 0;
    std::uint16_t block = 0;
    bool bootpAnswered = false;
    // Counts half-second polls with nothing received in a row. The block in flight is resent on
    // the second quiet poll, so after about one second.
    int quiet = 0;
    const auto sendBlock = [&] {
        data.sendTo(client.c_str(), clientPort, dataPacket(block, file));
    };
    magic.sendTo("255.255.255.255", 9, magicPacket(kMac));
    ++r.magicPackets;
    // The whole exchange must finish within 15 s. Each poll waits at most half a second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd fds[3] = {{bootpIn.fd(), POLLIN, 0}, {tftp.fd(), POLLIN, 0}, {data.fd(), POLLIN, 0}};
        // On a quiet poll the magic packet is also resent until a BOOTP request has been answered,
        // which covers a loader that ignores the first few.
        if (poll(fds, 3, 500) == 0) {
            if (block != 0 && ++quiet > 1) {
                sendBlock();
                ++r.blockRepeats;
                quiet = 0;
            }
            if (!bootpAnswered) {
                magic.sendTo("255.255.255.255", 9, magicPacket(kMac));
                ++r.magicPackets;
            }
            continue;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            const auto d = bootpIn.receive(0);
            if (d && d->bytes.size() >= 300 && d->bytes[0] == 1) {
                Bytes reply = bootpReply(d->bytes, kLaserIp, kServer);
                // bootpReply keeps the request's length, and cutting it to 300 drops anything
                // beyond the standard size.
                reply.resize(300);
                bootpOut.sendTo("255.255.255.255", d->fromPort, reply);
                bootpAnswered = true;
            }
        }
        if ((fds[1].revents & POLLIN) != 0) {
            const auto d = tftp.receive(0);
            // Only the exact read request starts the transfer. Its source address and port become
            // where the blocks are sent.
            if (d && d->bytes == literal("\0\1firmware.bin\0octet\0")) {
                client = d->from;
                clientPort = d->fromPort;
                block = 1;
                quiet = 0;
                sendBlock();
            }
        }
        if ((fds[2].revents & POLLIN) != 0) {
            const auto d = data.receive(0);
            if (d && d->bytes == ack(block)) {
                // An ACK that arrives after at least one quiet poll counts as late.
                r.lateAcks += quiet > 0 ? 1 : 0;
                // A block shorter than 512 bytes was the last. For 1000 bytes, block 2 gives 1024
                // > 1000 and ends the transfer. For 1024 bytes, block 2 gives 1024, which is not
                // more, so the empty block 3 is sent and ends it.
                if (block * 512U > file.size()) {
                    r.done = true;
                    return r;
                }
                ++block;
                quiet = 0;
                sendBlock();
            }
        }
    }
    return r;
}

TEST(BootLoader, FlashesOverTheNetworkAndComesBackWithTheNewVersion) {
    // The tag at offset 600 lies within block 2 and makes the new version 2.1.0 rather than the
    // counted-up 1.4.3.
    const Bytes tagged = [] {
        Bytes b = fileOf(1024);
        const std::string tag = "VER=2.1.0";
        std::copy(tag.begin(), tag.end(), b.begin() + 600);
        return b;
    }();
    const struct {
        const char* name;
        Bytes file;
        const char* fault;
        const char* firmware;
        bool repeats;
        int magicPackets; ///< at least
    } cases[] = {
        {"1000 bytes", fileOf(1000), "boot none", "1.4.3", false, 1},
        {"1024 bytes, an ACK lost", tagged, "boot drop-ack 2", "2.1.0", true, 1},
        {"two magic packets missed", fileOf(10), "boot ignore-magic 2", "1.4.3", false, 3},
    };
    // inFreshNetwork returns false when it could not run the body, and the test is then skipped.
    const bool ran = test::inFreshNetwork([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // The laser port is given as 0 and read back with laserPort(). The control port and
            // discovery are off, so only the laser link and the loader use the network.
            ServerOptions options;
            options.bindAddress = "127.0.0.2";
            options.laserPort = 0;
            options.controlPortEnabled = false;
            options.discovery = false;
            TcpServer server(options);
            const StartResult started = server.start();
            ASSERT_TRUE(started.ok) << started.error;
            const auto control = [&server](const std::string& line) {
                auto f = server.control(line);
                return f.wait_for(std::chrono::seconds(5)) == std::future_status::ready ? f.get()
                                                                                        : "timeout";
            };
            // The case's fault is set through the control interface before the jump.
            ASSERT_EQ(control(c.fault), "ok");

            const int link = connectTo("127.0.0.2", server.laserPort());
            ASSERT_GE(link, 0);
            // The test requires the login reply to grant Supervisor, byte 3 equal to 1, before it
            // sends the jump.
            const Bytes login = talk(link, test::request(Command::Login, {'1', '3', '5', '7'}));
            ASSERT_EQ(login.size(), 7U);
            ASSERT_EQ(login[3], 1) << "Supervisor";
            // A SetSetting with payload {28, 0, 0, 0, 0} is the jump. It is acknowledged, code and
            // status 0, before the link drops.
            const Bytes jump = talk(link, test::request(Command::SetSetting, {28, 0, 0, 0, 0}));
            ASSERT_GE(jump.size(), 5U) << "the jump is acknowledged before the link drops";
            EXPECT_EQ(jump[2], flc::link::code(Command::SetSetting));
            EXPECT_EQ(jump[3], 0) << "accepted";
            // The laser link closes after the acknowledgement, and no new link is accepted while
            // the loader runs.
            EXPECT_TRUE(peerCloses(link));
            close(link);
            EXPECT_LT(connectTo("127.0.0.2", server.laserPort()), 0) << "no link while booting";

            const ServeResult served = serve(c.file);
            EXPECT_TRUE(served.done);
            EXPECT_GE(served.magicPackets, c.magicPackets);
            // A lost ACK is made good by the server's repeat or by the loader's own, whichever
            // comes first; without the fault neither is needed.
            EXPECT_EQ(served.blockRepeats + served.lateAcks > 0, c.repeats);
            // boot last reports the size and sum of the download and the version that was set.
            EXPECT_EQ(control("boot last"), "ok size=" + std::to_string(c.file.size()) +
                                                " sum=" + std::to_string(sumOf(c.file)) +
                                                " firmware=" + c.firmware);

            int again = -1;
            // Tries up to 250 times, 20 ms apart, about 5 s in all, for the application to listen
            // again after the dally.
            for (int i = 0; i < 250 && again < 0; ++i) {
                again = connectTo("127.0.0.2", server.laserPort());
                if (again < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
            ASSERT_GE(again, 0) << "the link comes back";
            // A full-size GetSetting reply shows that the link works again after the restart.
            const Bytes version = talk(again, test::request(Command::GetSetting, {29}));
            ASSERT_EQ(version.size(),
                      flc::link::responseLength(flc::link::code(Command::GetSetting)) +
                          flc::link::kFrameOverhead);
            EXPECT_EQ(control("network").find(std::string("firmware=") + c.firmware) !=
                          std::string::npos,
                      true)
                << control("network");
            close(again);
            server.stop();
        }
    });
    if (!ran) {
        GTEST_SKIP() << "needs root or a network namespace";
    }
}

TEST(BootLoader, TheLinkComesBackWhenTheLoaderCannotStartOrIsAborted) {
    const bool ran = test::inFreshNetwork([] {
        ServerOptions options;
        options.bindAddress = "127.0.0.2";
        options.laserPort = 0;
        options.controlPortEnabled = false;
        options.discovery = false;
        TcpServer server(options);
        ASSERT_TRUE(server.start().ok);
        const auto control = [&server](const std::string& line) {
            auto f = server.control(line);
            return f.wait_for(std::chrono::seconds(5)) == std::future_status::ready ? f.get()
                                                                                    : "timeout";
        };
        // True as soon as a TCP connect to the laser port succeeds, trying for about 5 s.
        const auto reconnects = [&server] {
            for (int i = 0; i < 250; ++i) {
                const int fd = connectTo("127.0.0.2", server.laserPort());
                if (fd >= 0) {
                    close(fd);
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            return false;
        };

        {
            // Port 9 held by someone else, without address reuse: the loader cannot listen.
            const int busy = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const sockaddr_in any = test::TestUdp::at("0.0.0.0", 9);
            ASSERT_EQ(bind(busy, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
            const int link = connectTo("127.0.0.2", server.laserPort());
            ASSERT_GE(link, 0);
            ASSERT_EQ(talk(link, test::request(Command::Login, {'1', '3', '5', '7'})).size(), 7U);
            // The jump is acknowledged, but the loader cannot start. The link must come back with
            // firmware 1.4.2 and the bind error recorded as the last outcome.
            ASSERT_GE(talk(link, test::request(Command::SetSetting, {28, 0, 0, 0, 0})).size(), 5U);
            close(link);
            EXPECT_TRUE(reconnects());
            EXPECT_EQ(control("boot state"),
                      "ok state=normal firmware=1.4.2 last=cannot bind UDP 0.0.0.0:9: Address "
                      "already in use");
            close(busy);
        }
        {
            // A loader started by hand and aborted while waiting for the magic packet leaves no
            // download and the firmware unchanged.
            EXPECT_EQ(control("boot start"), "ok");
            EXPECT_EQ(control("boot state").rfind("ok state=await-magic", 0), 0U);
            EXPECT_EQ(control("boot abort"), "ok");
            EXPECT_TRUE(reconnects());
            EXPECT_EQ(control("boot last"), "ok none");
            EXPECT_NE(control("network").find("firmware=1.4.2"), std::string::npos);
        }
        server.stop();
    });
    if (!ran) {
        GTEST_SKIP() << "needs root or a network namespace";
    }
}

} // namespace
} // namespace q7sim
