/*
 * Tests the settings block's file handling in a fresh folder per test. It covers loading from the
 * fixed file name and the validation that puts bad fields back to defaults. It also covers saving
 * through a temporary file and a rename, with an in-place fallback, and the result and detail text
 * of each outcome. A fault hook lets each save step report an errno, so the failure branches run
 * without a real disk fault; one case uses /dev/full for a real one. Save is refused until the
 * block has been loaded or given defaults.
 */
#include "state/SettingsBlock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <vector>

namespace flc::state {
namespace {

namespace fs = std::filesystem;
using S = SettingsBlock;

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the run's random seed and the test name, so tests and runs do not
        // collide.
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
        // The baud index is a 32-bit little-endian field forced to 3. Each preset's low byte stays
        // below 200 and its high byte below 3, so the largest is 2*256+199 = 711, inside the 1000
        // limit ValidationRules checks.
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
        // Loading and then saving must write back exactly the bytes read, so fields the block does
        // not interpret pass through unchanged.
        ASSERT_EQ(block.load(dir), S::LoadResult::Loaded);
        ASSERT_EQ(block.save(), S::SaveResult::Saved);
        EXPECT_EQ(readFile(), original) << "seed " << seed;
        EXPECT_FALSE(fs::exists(dir / "Q7Settings.ini.tmp"));
    }
}

TEST_F(SettingsFileTest, MissingFileGivesDefaultsSilently) {
    S block;
    EXPECT_EQ(block.load(dir), S::LoadResult::DefaultsApplied);
    // Defaults are a set-point of 500 and presets of 200, 300 up to 600 in both preset tables.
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
    // Baud index 6 is the largest accepted and 7 is corrupt; 0xFFFFFFFF reads as -1 when signed
    // and passes. The fifth preset is accepted up to 1000, and 60000 is corrupt.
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
            // Any corruption resets both checked fields, the baud index to 0 and the fifth preset
            // to its default of 600, whichever one failed.
            EXPECT_EQ(block.i32(S::BaudIndex), 0) << c.name;
            EXPECT_EQ(block.u16(S::PowerPresets + 8), 600) << c.name;
            EXPECT_EQ(block.i32(S::PortType), 1) << "other fields are kept: " << c.name;
            // The address bytes 127, 0, 0, 1 read little-endian as 0x0100007F.
            EXPECT_EQ(block.u32(S::LaserIpAddress), 0x0100007FU) << c.name;
        }
    }
}

TEST_F(SettingsFileTest, ShortAndLongFiles) {
    // A short file fills only its own length; the rest keeps what the block held.
    S block;
    block.setI32(S::CurrentLanguage, 1);
    // Eight bytes cover the first two 32-bit fields, baud index 2 and serial port 9; the language
    // set before the load survives.
    writeFile({2, 0, 0, 0, 9, 0, 0, 0});
    EXPECT_EQ(block.load(dir), S::LoadResult::Loaded);
    EXPECT_EQ(block.i32(S::BaudIndex), 2);
    EXPECT_EQ(block.i32(S::SerialPortNumber), 9);
    EXPECT_EQ(block.i32(S::CurrentLanguage), 1);

    auto longFile = randomValidBlock(11);
    // 500 extra bytes of 0xEE follow a valid block; the save writes only kSize bytes, matching the
    // file's first kSize.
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
    // The save reports CannotWrite, and the settings file keeps its old bytes.
    EXPECT_EQ(block.save(), S::SaveResult::CannotWrite);
    EXPECT_EQ(readFile(), original);
}

TEST_F(SettingsFileTest, OnlyLoadedOrDefaultedContentIsSaved) {
    // A block saved before it was loaded would replace a good file with zeros (and, with no
    // folder remembered, write into the working directory: run from the test folder).
    struct Case {
        const char* name;
        std::function<void(S&)> fill;
        S::SaveResult result;
    };
    const std::vector<std::uint8_t> good = randomValidBlock(9);
    const Case cases[] = {
        {"never loaded", [](S& b) { b.setI32(S::BaudIndex, 2); }, S::SaveResult::NotLoaded},
        {"defaults applied", [](S& b) { b.applyDefaults(); }, S::SaveResult::Saved},
        {"loaded from bytes", [&](S& b) { (void)b.loadBytes(good); }, S::SaveResult::Saved},
    };
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    for (const auto& c : cases) {
        const auto original = randomValidBlock(3);
        writeFile(original);
        S block;
        // NotLoaded leaves the file alone and gives a reason in saveDetail; applyDefaults or
        // loadBytes makes the block savable, so the file changes.
        c.fill(block);
        EXPECT_EQ(block.save(), c.result) << c.name;
        if (c.result == S::SaveResult::NotLoaded) {
            EXPECT_EQ(readFile(), original) << c.name;
            EXPECT_FALSE(block.saveDetail().empty()) << c.name;
        } else {
            EXPECT_NE(readFile(), original) << c.name;
        }
    }
    fs::current_path(before);
}

TEST_F(SettingsFileTest, SaveFlushesTheFileBeforeTheRenameAndTheFolderAfter) {
    writeFile(randomValidBlock(4));
    S block;
    ASSERT_EQ(block.load(dir), S::LoadResult::Loaded);
    std::vector<S::SaveStep> steps;
    // The hook sees each step in order, and returning 0 lets it go ahead. The temporary file is
    // synced before it is closed and renamed, and the folder is synced after the rename.
    block.injectFault = [&](S::SaveStep step) {
        steps.push_back(step);
        return 0;
    };
    ASSERT_EQ(block.save(), S::SaveResult::Saved);
    using St = S::SaveStep;
    EXPECT_EQ(steps, (std::vector<St>{St::CreateTemp, St::WriteTemp, St::SyncTemp, St::CloseTemp,
                                      St::Rename, St::SyncFolder}));
}

TEST_F(SettingsFileTest, FailedStepsKeepTheOldFileAndReport) {
    using St = S::SaveStep;
    struct Case {
        const char* name;
        std::vector<std::pair<St, int>> faults;
        S::SaveResult result;
        bool newContent;
        const char* detail;
    };
    // EACCES or EPERM on creating the temporary file fall back to writing the settings file in
    // place; other create errors fail the save. A folder sync failure after the rename still
    // counts as Saved. A failed in-place sync reports CannotWrite even though the new bytes are
    // already in the file.
    const Case cases[] = {
        {"disk full while writing",
         {{St::WriteTemp, ENOSPC}},
         S::SaveResult::CannotWrite,
         false,
         "No space left on device"},
        {"flush to disk fails",
         {{St::SyncTemp, EIO}},
         S::SaveResult::CannotWrite,
         false,
         "flushing the temporary file"},
        {"close reports a lost write",
         {{St::CloseTemp, EIO}},
         S::SaveResult::CannotWrite,
         false,
         "closing"},
        {"rename refused", {{St::Rename, EBUSY}}, S::SaveResult::CannotWrite, false, "replacing"},
        {"temporary file refused for another reason",
         {{St::CreateTemp, ENOSPC}},
         S::SaveResult::CannotWrite,
         false,
         "creating"},
        {"folder flush refused after the rename",
         {{St::SyncFolder, EINVAL}},
         S::SaveResult::Saved,
         true,
         "flushing the folder"},
        {"folder not writable, file is",
         {{St::CreateTemp, EACCES}},
         S::SaveResult::Saved,
         true,
         "in place"},
        {"folder read-only by policy, file is",
         {{St::CreateTemp, EPERM}},
         S::SaveResult::Saved,
         true,
         "in place"},
        {"neither folder nor file writable",
         {{St::CreateTemp, EACCES}, {St::OpenInPlace, EACCES}},
         S::SaveResult::CannotWrite,
         false,
         "opening the file"},
        {"in-place write fails: the old file is not truncated first",
         {{St::CreateTemp, EACCES}, {St::WriteInPlace, ENOSPC}},
         S::SaveResult::CannotWrite,
         false,
         "overwriting the file"},
        {"in-place flush fails",
         {{St::CreateTemp, EACCES}, {St::SyncInPlace, EIO}},
         S::SaveResult::CannotWrite,
         true,
         "flushing the file"},
    };
    for (const auto& c : cases) {
        const auto original = randomValidBlock(5);
        writeFile(original);
        S block;
        ASSERT_EQ(block.load(dir), S::LoadResult::Loaded);
        block.setI32(S::PortType, 2);
        // Returns the errno listed for this step, else 0, so one case can combine several faults.
        block.injectFault = [&](St step) {
            for (const auto& [at, error] : c.faults) {
                if (at == step) {
                    return error;
                }
            }
            return 0;
        };
        EXPECT_EQ(block.save(), c.result) << c.name;
        const auto now = readFile();
        // Every outcome leaves a full-size file, since the in-place path does not truncate before
        // writing.
        ASSERT_EQ(now.size(), S::kSize) << c.name;
        EXPECT_EQ(now == original, !c.newContent) << c.name;
        if (c.newContent) {
            EXPECT_EQ(now[S::PortType], 2) << c.name;
        }
        // saveDetail names the failing step, or says that the save was made in place.
        EXPECT_NE(block.saveDetail().find(c.detail), std::string::npos)
            << c.name << ": " << block.saveDetail();
        EXPECT_FALSE(fs::exists(dir / "Q7Settings.ini.tmp")) << c.name;
    }
}

TEST_F(SettingsFileTest, RealWriteErrorKeepsTheOldFile) {
    const auto original = randomValidBlock(6);
    writeFile(original);
    S block;
    ASSERT_EQ(block.load(dir), S::LoadResult::Loaded);
    block.setI32(S::PortType, 1);
    // The temporary file lands on a device that is always full.
    fs::create_symlink("/dev/full", dir / "Q7Settings.ini.tmp");
    EXPECT_EQ(block.save(), S::SaveResult::CannotWrite);
    EXPECT_NE(block.saveDetail().find("No space left on device"), std::string::npos)
        << block.saveDetail();
    ASSERT_FALSE(fs::is_symlink(dir / S::kFileName)) << "renamed over the settings file";
    EXPECT_EQ(readFile(), original);
    // The failed save removes the link it wrote through.
    EXPECT_FALSE(fs::is_symlink(dir / "Q7Settings.ini.tmp"));
}

TEST(SettingsBlockTest, TextFieldsStayInsideTheirArea) {
    S block;
    // A 303-byte area keeps at most 302 characters, one fewer than its size, so the 400-character
    // text is cut.
    block.setText(S::LoggingFolder, 303, std::string(400, 'x'));
    EXPECT_EQ(block.text(S::LoggingFolder, 303).size(), 302U);
    EXPECT_EQ(block.u8(S::LoggingFolder + 303), 0) << "the byte after the area is untouched";
    // A field offset beyond the block is refused rather than written past the end.
    block.setI32(S::kSize - 2, 0x7FFFFFFF);
    EXPECT_EQ(block.i32(S::kSize - 2), 0);
}

} // namespace
} // namespace flc::state
