#include "state/SettingsBlock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace flc::state {
namespace {

namespace fs = std::filesystem;
using S = SettingsBlock;

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("flc-settings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    void writeFile(const std::vector<std::uint8_t>& bytes) const {
        std::ofstream out(dir / S::kFileName, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    [[nodiscard]] std::vector<std::uint8_t> readFile() const {
        std::ifstream in(dir / S::kFileName, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    /// A valid block: random bytes with the validated fields forced in range.
    static std::vector<std::uint8_t> randomValidBlock(unsigned seed) {
        std::mt19937 rng(seed);
        std::vector<std::uint8_t> bytes(S::kSize);
        for (auto& b : bytes) {
            b = static_cast<std::uint8_t>(rng());
        }
        bytes[S::BaudIndex] = 3;
        bytes[S::BaudIndex + 1] = bytes[S::BaudIndex + 2] = bytes[S::BaudIndex + 3] = 0;
        for (std::size_t i = 0; i < 5; ++i) {
            bytes[S::PowerPresets + 2 * i] = static_cast<std::uint8_t>(rng() % 200);
            bytes[S::PowerPresets + 2 * i + 1] = static_cast<std::uint8_t>(rng() % 3);
        }
        return bytes;
    }

    fs::path dir;
};

TEST_F(SettingsFileTest, RoundTripKeepsEveryByte) {
    for (unsigned seed : {1U, 2U, 3U}) {
        const auto original = randomValidBlock(seed);
        writeFile(original);
        S block;
        ASSERT_EQ(block.load(dir), S::LoadResult::Loaded);
        ASSERT_EQ(block.save(), S::SaveResult::Saved);
        EXPECT_EQ(readFile(), original) << "seed " << seed;
        EXPECT_FALSE(fs::exists(dir / "Q7Settings.ini.tmp"));
    }
}

TEST_F(SettingsFileTest, MissingFileGivesDefaultsSilently) {
    S block;
    EXPECT_EQ(block.load(dir), S::LoadResult::DefaultsApplied);
    EXPECT_EQ(block.u16(S::PowerSetpoint), 500);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(block.u16(S::PowerPresets + 2 * i), 200 + 100 * i);
        EXPECT_EQ(block.u16(S::ReservedPresets + 2 * i), 200 + 100 * i);
    }
    EXPECT_EQ(block.i32(S::OperatorWindowPos), 0);
    EXPECT_EQ(block.i32(S::PortType), 0);
}

TEST_F(SettingsFileTest, ValidationRules) {
    struct Case {
        const char* name;
        std::size_t offset;
        std::uint32_t value;
        int width;
        bool corrupt;
    };
    const Case cases[] = {
        {"baud index 6", S::BaudIndex, 6, 4, false},
        {"baud index 7", S::BaudIndex, 7, 4, true},
        {"negative baud index passes", S::BaudIndex, 0xFFFFFFFF, 4, false},
        {"preset 1000", S::PowerPresets + 8, 1000, 2, false},
        {"preset 1001", S::PowerPresets + 8, 1001, 2, true},
        {"fifth preset without button", S::PowerPresets + 8, 60000, 2, true},
    };
    for (const auto& c : cases) {
        auto bytes = randomValidBlock(7);
        for (int i = 0; i < c.width; ++i) {
            bytes[c.offset + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(c.value >> (8 * i));
        }
        bytes[S::PortType] = 1;
        bytes[S::PortType + 1] = bytes[S::PortType + 2] = bytes[S::PortType + 3] = 0;
        bytes[S::LaserIpAddress] = 127;
        bytes[S::LaserIpAddress + 1] = bytes[S::LaserIpAddress + 2] = 0;
        bytes[S::LaserIpAddress + 3] = 1;
        writeFile(bytes);
        S block;
        const auto result = block.load(dir);
        EXPECT_EQ(result, c.corrupt ? S::LoadResult::Corrupt : S::LoadResult::Loaded) << c.name;
        if (c.corrupt) {
            EXPECT_EQ(block.i32(S::BaudIndex), 0) << c.name;
            EXPECT_EQ(block.u16(S::PowerPresets + 8), 600) << c.name;
            EXPECT_EQ(block.i32(S::PortType), 1) << "other fields are kept: " << c.name;
            EXPECT_EQ(block.u32(S::LaserIpAddress), 0x0100007FU) << c.name;
        }
    }
}

TEST_F(SettingsFileTest, ShortAndLongFiles) {
    // A short file fills only its own length; the rest keeps what the block held.
    S block;
    block.setI32(S::CurrentLanguage, 1);
    writeFile({2, 0, 0, 0, 9, 0, 0, 0});
    EXPECT_EQ(block.load(dir), S::LoadResult::Loaded);
    EXPECT_EQ(block.i32(S::BaudIndex), 2);
    EXPECT_EQ(block.i32(S::SerialPortNumber), 9);
    EXPECT_EQ(block.i32(S::CurrentLanguage), 1);

    auto longFile = randomValidBlock(11);
    longFile.resize(S::kSize + 500, 0xEE);
    writeFile(longFile);
    S other;
    EXPECT_EQ(other.load(dir), S::LoadResult::Loaded);
    ASSERT_EQ(other.save(), S::SaveResult::Saved);
    const auto saved = readFile();
    EXPECT_EQ(saved.size(), S::kSize) << "the extra bytes are dropped";
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), longFile.begin()));

    writeFile({});
    S empty;
    EXPECT_EQ(empty.load(dir), S::LoadResult::Loaded) << "an empty file is an all-zero block";
}

TEST_F(SettingsFileTest, UnwritableDirectoryReportsAndLeavesTheOldFile) {
    const auto original = randomValidBlock(5);
    writeFile(original);
    S block;
    ASSERT_EQ(block.load(dir), S::LoadResult::Loaded);
    block.setI32(S::PortType, 2);
    // Occupy the temporary name with a directory so the write cannot start.
    fs::create_directories(dir / "Q7Settings.ini.tmp");
    EXPECT_EQ(block.save(), S::SaveResult::CannotWrite);
    EXPECT_EQ(readFile(), original);
}

TEST(SettingsBlockTest, TextFieldsStayInsideTheirArea) {
    S block;
    block.setText(S::LoggingFolder, 303, std::string(400, 'x'));
    EXPECT_EQ(block.text(S::LoggingFolder, 303).size(), 302U);
    EXPECT_EQ(block.u8(S::LoggingFolder + 303), 0) << "the byte after the area is untouched";
    // A field offset beyond the block is refused rather than written past the end.
    block.setI32(S::kSize - 2, 0x7FFFFFFF);
    EXPECT_EQ(block.i32(S::kSize - 2), 0);
}

} // namespace
} // namespace flc::state
