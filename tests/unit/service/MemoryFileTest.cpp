/*
 * Checks the binary memory settings file. encode lays out a fixed 456-byte image, decode checks
 * size, terminator and checksum and reports a status, and save and load move the image to and from
 * disk. The encode and decode tests work on byte vectors in memory; the on-disk tests use a fresh
 * temporary directory per test.
 */
#include "service/MemoryFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace flc::service {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Fills every value with a distinct number, some negative, and puts the two 32-bit extremes at the
// end so the checksum overflows.
MemoryImage sample() {
    MemoryImage image;
    for (std::size_t i = 0; i < image.values.size(); ++i) {
        image.values[i] = static_cast<std::int32_t>(i * 1000) - 30000;
    }
    image.values[99] = -2147483647 - 1; // the sum wraps
    image.values[98] = 2147483647;
    image.version = "Q7-500W SM 1070nm";
    return image;
}

// Reads four bytes, low byte first, as an unsigned 32-bit number.
std::uint32_t u32At(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

TEST(MemoryFile, LayoutIsLittleEndianValuesVersionAndWrappingSum) {
    MemoryImage image;
    image.values[0] = 1;
    image.values[1] = 2;
    image.values[2] = 3;
    image.values[3] = -1;
    image.version = "AB";
    // Layout: the 32-bit values low byte first at 0 to 399, the version text with a zero
    // terminator in the 52 bytes from 400, and at 452 the sum of the values alone. Here that sum
    // is 1 + 2 + 3 + (-1) = 5, with nothing added for "AB".
    const Bytes b = MemoryFile::encode(image);
    ASSERT_EQ(b.size(), 456U);
    EXPECT_EQ(u32At(b, 0), 1U);
    EXPECT_EQ(u32At(b, 8), 3U);
    EXPECT_EQ(u32At(b, 12), 0xFFFFFFFFU);
    EXPECT_EQ(b[400], 'A');
    EXPECT_EQ(b[401], 'B');
    EXPECT_EQ(b[402], 0);
    EXPECT_EQ(u32At(b, 452), 5U); // 1 + 2 + 3 - 1, wrapped

    image.values[3] = 0;
    EXPECT_EQ(u32At(MemoryFile::encode(image), 452), 6U);
}

TEST(MemoryFile, RoundTripKeepsAllHundredValuesAndCutsALongVersion) {
    const MemoryImage image = sample();
    const auto decoded = MemoryFile::decode(MemoryFile::encode(image));
    ASSERT_EQ(decoded.status, MemoryFile::Status::Ok);
    EXPECT_EQ(decoded.image, image);

    MemoryImage longVersion = image;
    longVersion.version = std::string(80, 'x');
    const auto cut = MemoryFile::decode(MemoryFile::encode(longVersion));
    ASSERT_EQ(cut.status, MemoryFile::Status::Ok);
    // A longer version is cut to 51 characters, so its terminator still fits in the 52-byte field.
    EXPECT_EQ(cut.image.version, std::string(51, 'x'));
}

TEST(MemoryFile, RejectsShortLongCorruptAndForeignBytes) {
    const Bytes good = MemoryFile::encode(sample());
    const auto with = [&](auto change) {
        Bytes b = good;
        change(b);
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        MemoryFile::Status status;
    };
    // Size is judged before content, so an empty vector is TooShort. A version field with no
    // terminator makes the file Foreign, while bytes after a terminator are ignored.
    const Case cases[] = {
        {"empty", {}, MemoryFile::Status::TooShort},
        {"one byte short", Bytes(good.begin(), good.end() - 1), MemoryFile::Status::TooShort},
        {"one byte long", with([](Bytes& b) { b.push_back(0); }), MemoryFile::Status::TooLong},
        {"value changed", with([](Bytes& b) { b[17] ^= 0x40; }), MemoryFile::Status::BadChecksum},
        {"checksum changed", with([](Bytes& b) { b[455] ^= 1; }), MemoryFile::Status::BadChecksum},
        {"version without terminator",
         with([](Bytes& b) { std::fill(b.begin() + 400, b.begin() + 452, std::uint8_t{'A'}); }),
         MemoryFile::Status::Foreign},
        {"text after the terminator is ignored", with([](Bytes& b) { b[451] = 'Z'; }),
         MemoryFile::Status::Ok},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MemoryFile::decode(c.bytes).status, c.status) << c.name;
    }
}

struct MemoryFileOnDisk : ::testing::Test {
    // The random seed and the test name make the directory unique per run and per test; TearDown
    // removes it.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("flc_memfile_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void write(const std::filesystem::path& p, const Bytes& b) {
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
};

TEST_F(MemoryFileOnDisk, SaveReplacesTheFileWholeAndLeavesNoTemporary) {
    const auto path = dir / "limits.bin";
    write(path, Bytes(1000, 0xAA));
    // Saving over a larger file must leave exactly the new 456 bytes and no "limits.bin.tmp"
    // beside it.
    ASSERT_EQ(MemoryFile::save(path.string(), sample()), MemoryFile::Status::Ok);
    EXPECT_EQ(std::filesystem::file_size(path), 456U);
    EXPECT_FALSE(std::filesystem::exists(dir / "limits.bin.tmp"));
    const auto loaded = MemoryFile::load(path.string());
    ASSERT_EQ(loaded.status, MemoryFile::Status::Ok);
    EXPECT_EQ(loaded.image, sample());
}

TEST_F(MemoryFileOnDisk, FailuresAreReportedAndKeepTheOldFile) {
    EXPECT_EQ(MemoryFile::load((dir / "missing.bin").string()).status,
              MemoryFile::Status::OpenFailed);
    // A save into directories that do not exist fails when opening, before anything is written.
    EXPECT_EQ(MemoryFile::save((dir / "no" / "such" / "x.bin").string(), sample()),
              MemoryFile::Status::OpenFailed);

    // A directory in the way of the rename: the save fails and its temporary is removed.
    std::filesystem::create_directories(dir / "taken.bin" / "inside");
    EXPECT_EQ(MemoryFile::save((dir / "taken.bin").string(), sample()),
              MemoryFile::Status::WriteFailed);
    EXPECT_FALSE(std::filesystem::exists(dir / "taken.bin.tmp"));

    const auto big = dir / "big.bin";
    write(big, Bytes(5000, 0));
    // A file longer than the image is refused as TooLong.
    EXPECT_EQ(MemoryFile::load(big.string()).status, MemoryFile::Status::TooLong);
}

} // namespace
} // namespace flc::service
