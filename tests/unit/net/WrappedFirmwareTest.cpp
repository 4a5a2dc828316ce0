/*
 * Tests firmware file validation and extraction by building wrapped files byte by byte: a 24-byte
 * header starting 'V','R','K' with a laser type byte, a little-endian payload length at offset 20,
 * the payload, then a 32-bit sum of all earlier bytes taken as signed chars. FileFixture puts each
 * built file in a per-process temporary folder so WrappedFirmware::read loads it from disk. The
 * test then compares check(), message(), payload() and extract() with the expected results. The
 * cases also show that one buffer is reused across reads, with bytesRead deciding how much of it
 * counts.
 */
#include "net/WrappedFirmware.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace flc::net {
namespace {

namespace fs = std::filesystem;
using Check = WrappedFirmware::Check;
using Bytes = std::vector<std::uint8_t>;

// Writes v little-endian into b[at] to b[at+3]; it indexes rather than appends, so b must already
// be at least at+4 long.
void putU32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

/// A wrapped file around `payload`; `signedSum` false computes the checksum from unsigned
/// bytes, as a faulty wrapping tool would.
Bytes wrap(const Bytes& payload, bool signedSum = true) {
    // Of the 24 header bytes, the cases below rely on the letters at 0 to 2, laser type 2 at
    // offset 3 and the payload length at offset 20.
    Bytes b(24, 0);
    b[0] = 'V';
    b[1] = 'R';
    b[2] = 'K';
    b[3] = 2;
    b[7] = 0xF0; // not interpreted
    putU32(b, 20, static_cast<std::uint32_t>(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    // The sum covers header and payload but not itself; for wrap({0x80}) the header gives 246 plus
    // the 0xF0 byte, so signed bytes give 246-16-128 = 102 and unsigned give 246+240+128 = 614.
    std::int32_t sum = 0;
    for (const std::uint8_t x : b) {
        sum += signedSum ? static_cast<std::int8_t>(x) : x;
    }
    // Grow first, then write into the last four bytes, so a wrapped file is always payload size
    // plus 28 (a 100-byte payload gives 128).
    b.resize(b.size() + 4);
    putU32(b, b.size() - 4, static_cast<std::uint32_t>(sum));
    return b;
}

Bytes payloadOf(std::size_t n) {
    Bytes p(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Values run down from 0xFF and repeat every 251 bytes, so the first 128 of each 251 are
        // 0x80 or more and signed and unsigned sums differ.
        p[i] = static_cast<std::uint8_t>(0xFF - i % 251);
    }
    return p;
}

struct FileFixture {
    // The process id in the name keeps concurrent test runs apart; the whole folder goes with the
    // fixture.
    fs::path dir = fs::temp_directory_path() / ("flc-wrapped-" + std::to_string(::getpid()));
    FileFixture() { fs::create_directories(dir); }
    ~FileFixture() { fs::remove_all(dir); }
    std::string write(const std::string& name, const Bytes& b) const {
        const fs::path p = dir / name;
        // ofstream truncates an existing file, so reusing a name replaces the previous bytes
        // entirely.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        return p.string();
    }
    static Bytes read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST(WrappedFirmware, ChecksInOrderWithTheirMessages) {
    struct Case {
        const char* name;
        std::function<Bytes()> file;
        Check check;
        std::string message;
    };
    // changed(at, v) returns a maker of a valid 100-byte-payload file with one byte set to v, so
    // each such case breaks exactly one field.
    const auto changed = [](std::size_t at, std::uint8_t v) {
        return [at, v] {
            Bytes b = wrap(payloadOf(100));
            b[at] = v;
            return b;
        };
    };
    const Case cases[] = {
        {"valid", [] { return wrap(payloadOf(100)); }, Check::Passed,
         "Wrapped File passed validation"},
        {"empty payload", [] { return wrap({}); }, Check::Passed, "Wrapped File passed validation"},
        {"no V", changed(0, 'v'), Check::NoV, "No V in header"},
        {"no R", changed(1, 'X'), Check::NoR, "No R in header"},
        {"L for K", changed(2, 'L'), Check::NoK, "No K in header"},
        {"laser type 3",
         [] {
             Bytes b = wrap(payloadOf(10));
             b[3] = 3;
             return b;
         },
         Check::WrongLaserType, "This file is not for this laser type"},
        {"payload 0x80, checksum of unsigned bytes", [] { return wrap({0x80}, false); },
         Check::ChecksumFailed, "File checksum failed"},
        {"payload 0x80, checksum of signed bytes", [] { return wrap({0x80}); }, Check::Passed,
         "Wrapped File passed validation"},
        {"payload byte changed", changed(30, 0x00), Check::ChecksumFailed, "File checksum failed"},
        {"checksum cut off",
         [] {
             // A 100-byte payload wraps to 128 bytes; dropping the last checksum byte leaves 127,
             // the count the message names.
             Bytes b = wrap(payloadOf(100));
             b.pop_back();
             return b;
         },
         Check::Truncated, "Payload length 100 does not fit in the 127 bytes read"},
        {"length beyond the file",
         [] {
             Bytes b = wrap(payloadOf(100));
             // The full 32-bit length is printed unsigned and still judged too long for the 128
             // bytes read.
             putU32(b, 20, 0xFFFFFFFF);
             return b;
         },
         Check::Truncated, "Payload length 4294967295 does not fit in the 128 bytes read"},
        {"header only",
         [] {
             Bytes b = wrap({});
             // A valid header with zero length still needs its 4 checksum bytes: 24 read against
             // 28 needed.
             b.resize(24);
             return b;
         },
         Check::Truncated, "Payload length 0 does not fit in the 24 bytes read"},
    };
    FileFixture files;
    for (const Case& c : cases) {
        WrappedFirmware w;
        const Bytes b = c.file();
        // Each case gets a new WrappedFirmware, so no buffer contents carry over from the previous
        // case's file.
        ASSERT_EQ(w.read(files.write("f.vrkbin", b)).status, WrappedFirmware::ReadStatus::Read);
        EXPECT_EQ(w.bytesRead(), b.size()) << c.name;
        EXPECT_EQ(w.check(), c.check) << c.name;
        EXPECT_EQ(w.message(w.check()), c.message) << c.name;
        // Checking the bytes in memory must give the same result as reading them back from disk.
        EXPECT_EQ(WrappedFirmware::check(b, b.size()), c.check) << c.name;
    }
}

TEST(WrappedFirmware, FilesOfTheBufferSizeOrMoreAreRefused) {
    FileFixture files;
    WrappedFirmware w;
    // The payload is sized so header and checksum (28) plus 499'971 make 499'999, one byte under
    // kBufferSize.
    const Bytes largest = wrap(payloadOf(WrappedFirmware::kBufferSize - 1 - 28));
    ASSERT_EQ(largest.size(), 499'999U);
    ASSERT_EQ(w.read(files.write("largest.vrkbin", largest)).status,
              WrappedFirmware::ReadStatus::Read);
    EXPECT_EQ(w.check(), Check::Passed);
    EXPECT_EQ(w.payload().size(), 499'971U);

    Bytes tooBig = largest;
    // One more byte reaches kBufferSize, which read refuses outright.
    tooBig.push_back(0);
    EXPECT_EQ(w.read(files.write("big.vrkbin", tooBig)).status,
              WrappedFirmware::ReadStatus::TooBig);
    EXPECT_EQ(w.bytesRead(), 0U) << "a refused file is not validated later";
    // Unlike a fresh object, this buffer still holds the earlier file's header, so with nothing
    // counted the result is Truncated rather than NoV.
    EXPECT_EQ(w.check(), Check::Truncated);
}

TEST(WrappedFirmware, TheBufferStartsZeroAndKeepsWhatAShorterFileDidNotOverwrite) {
    WrappedFirmware fresh;
    // A fresh buffer is all zero, so the first letter check fails.
    EXPECT_EQ(fresh.check(), Check::NoV);
    EXPECT_EQ(fresh.message(fresh.check()), "No V in header");

    FileFixture files;
    WrappedFirmware w;
    ASSERT_EQ(w.read(files.write("a.vrkbin", wrap(payloadOf(600)))).status,
              WrappedFirmware::ReadStatus::Read);
    // "VR" alone: the old K and type still stand behind it, but nothing beyond two bytes counts.
    ASSERT_EQ(w.read(files.write("b.vrkbin", {'V', 'R'})).status,
              WrappedFirmware::ReadStatus::Read);
    EXPECT_EQ(w.bytesRead(), 2U);
    EXPECT_EQ(w.check(), Check::Truncated);
    // A failed check leaves no payload to hand out.
    EXPECT_TRUE(w.payload().empty());
}

TEST(WrappedFirmware, UnreadableFilesSayWhy) {
    FileFixture files;
    WrappedFirmware w;
    const auto missing = w.read((files.dir / "missing.vrkbin").string());
    EXPECT_EQ(missing.status, WrappedFirmware::ReadStatus::CannotOpen);
    // The reason is the system's error text for the failed open.
    EXPECT_EQ(missing.reason, "No such file or directory");
    const auto folder = w.read(files.dir.string());
    // A directory gets past the open step and fails when read.
    EXPECT_EQ(folder.status, WrappedFirmware::ReadStatus::CannotRead);
    EXPECT_EQ(folder.reason, "Is a directory");
    EXPECT_EQ(w.bytesRead(), 0U);
}

TEST(WrappedFirmware, ExtractsThePayloadByteForByte) {
    FileFixture files;
    WrappedFirmware w;
    const Bytes payload = payloadOf(1000);
    const std::string path = files.write("unit.vrkbin", wrap(payload));
    ASSERT_EQ(w.read(path).status, WrappedFirmware::ReadStatus::Read);
    files.write("unit.vrkbin$$", Bytes(5000, 0x11)); // an old binary is replaced, not extended
    EXPECT_TRUE(w.extract(path + "$$").ok());
    // The output holds only the payload, header and checksum stripped, and none of the 5000 old
    // bytes remain.
    EXPECT_EQ(FileFixture::read(path + "$$"), payload);

    const auto failed = w.extract((files.dir / "no-folder" / "unit.vrkbin$$").string());
    EXPECT_FALSE(failed.ok());
    // writeError names the full target path followed by the system's error text.
    EXPECT_EQ(failed.writeError, "Cannot create " + (files.dir / "no-folder").string() +
                                     "/unit.vrkbin$$: No such file or directory");

    WrappedFirmware bad;
    // Three bytes with L at offset 2 fail as NoK rather than Truncated, and extract reports that
    // check instead of writing.
    ASSERT_EQ(bad.read(files.write("bad.vrkbin", {'V', 'R', 'L'})).status,
              WrappedFirmware::ReadStatus::Read);
    EXPECT_EQ(bad.extract((files.dir / "bad.vrkbin$$").string()).check, Check::NoK);
    EXPECT_FALSE(fs::exists(files.dir / "bad.vrkbin$$")) << "nothing written for a failed file";
}

} // namespace
} // namespace flc::net
