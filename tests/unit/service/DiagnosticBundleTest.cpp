#include "service/DiagnosticBundle.h"
#include "service/EventLogCsv.h"
#include "service/TarWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace flc::service {
namespace {

namespace fs = std::filesystem;

/// The members of a ustar archive, read the way tar reads them (checksum included).
std::map<std::string, std::string> members(const std::vector<std::uint8_t>& tar) {
    std::map<std::string, std::string> out;
    std::size_t at = 0;
    while (at + 512 <= tar.size()) {
        const std::uint8_t* h = tar.data() + at;
        if (std::all_of(h, h + 512, [](std::uint8_t b) { return b == 0; })) {
            break;
        }
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 257), 5), "ustar");
        unsigned sum = 0;
        for (std::size_t i = 0; i < 512; ++i) {
            sum += (i >= 148 && i < 156) ? ' ' : h[i];
        }
        EXPECT_EQ(std::stoul(std::string(reinterpret_cast<const char*>(h + 148), 6), nullptr, 8),
                  sum);
        const std::string name(reinterpret_cast<const char*>(h),
                               strnlen(reinterpret_cast<const char*>(h), 100));
        const std::size_t size =
            std::stoul(std::string(reinterpret_cast<const char*>(h + 124), 11), nullptr, 8);
        out[name] = std::string(reinterpret_cast<const char*>(h + 512), size);
        at += 512 + (size + 511) / 512 * 512;
    }
    EXPECT_EQ(tar.size() - at, 1024U) << "two zero blocks close the archive";
    return out;
}

TEST(TarWriter, MembersKeepTheirBytesAcrossBlockBoundaries) {
    TarWriter tar(1700000000);
    const std::string exact(512, 'x');
    std::string binary(1000, '\0');
    binary[999] = '\xFF';
    tar.add("a/empty.txt", std::string_view{});
    tar.add("a/exact.txt", exact);
    tar.add("a/binary.bin", binary);
    tar.add(std::string(120, 'n') + "/tail", "long name");
    const auto bytes = tar.finish();
    EXPECT_EQ(bytes.size() % 512, 0U);
    const auto m = members(bytes);
    ASSERT_EQ(m.size(), 4U);
    EXPECT_EQ(m.at("a/empty.txt"), "");
    EXPECT_EQ(m.at("a/exact.txt"), exact);
    EXPECT_EQ(m.at("a/binary.bin"), binary);
    EXPECT_EQ(m.at(std::string(95, 'n') + "/tail"), "long name") << "the end of a long name stays";
}

class BundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / "flc-bundle-test";
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::map<std::string, std::string> read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        return members(bytes);
    }
    fs::path dir;
};

TEST_F(BundleTest, HoldsEveryInputAndSaysWhatWasLeftOut) {
    std::ofstream(dir / "Q7Settings.ini", std::ios::binary) << std::string(2320, '\x01');
    std::ofstream(dir / "Laser_2026_12.txt") << "12:00 IDLE\n";
    BundleInputs in;
    in.settingsFile = dir / "Q7Settings.ini";
    in.identity = "Model: Q7\n";
    in.versions = "Program: flc 5.0\n";
    in.trace = "0.000 TX GetStatus 1B 01 01 0D 29\n";
    in.eventLogCsv = "Entry,On Time\n1,2\n";
    in.linkEvents = {"link: Ethernet to 10.0.0.2", "laser: state IDLE"};
    in.loggerFile = dir / "Laser_2026_12.txt";
    const auto result = DiagnosticBundle::write((dir / "b.tar").string(), in, 1700000000);
    ASSERT_EQ(result.status, BundleResult::Status::Written) << result.detail;
    auto m = read(dir / "b.tar");
    const std::string f = DiagnosticBundle::kFolder;
    EXPECT_EQ(m[f + "Q7Settings.ini"], std::string(2320, '\x01'));
    EXPECT_EQ(m[f + "identity.txt"], in.identity);
    EXPECT_EQ(m[f + "versions.txt"], in.versions);
    EXPECT_EQ(m[f + "trace.txt"], in.trace);
    EXPECT_EQ(m[f + "event-log.csv"], in.eventLogCsv);
    EXPECT_EQ(m[f + "link-events.txt"], "link: Ethernet to 10.0.0.2\nlaser: state IDLE\n");
    EXPECT_EQ(m[f + "logger/Laser_2026_12.txt"], "12:00 IDLE\n");
    EXPECT_EQ(m.size(), 8U) << "seven inputs and contents.txt";
    EXPECT_EQ(m[f + "contents.txt"].find("left out"), std::string::npos);

    // Nothing from the laser and no settings file: still an archive, with the reasons.
    BundleInputs bare;
    bare.settingsFile = dir / "missing" / "Q7Settings.ini";
    bare.versions = "Program: flc 5.0\n";
    ASSERT_EQ(DiagnosticBundle::write((dir / "bare.tar").string(), bare, 0).status,
              BundleResult::Status::Written);
    m = read(dir / "bare.tar");
    EXPECT_EQ(m.size(), 2U);
    const std::string& contents = m[f + "contents.txt"];
    for (const char* line :
         {"Q7Settings.ini             left out: ",
          "identity.txt               left out: the laser did not answer",
          "event-log.csv              left out: the event log was not downloaded",
          "logger/                    left out: the event logger has no file open"}) {
        EXPECT_NE(contents.find(line), std::string::npos) << line << " in\n" << contents;
    }
}

TEST_F(BundleTest, AFailedWriteLeavesTheOldFileAndSaysWhy) {
    std::ofstream(dir / "old.tar") << "previous";
    fs::create_directories(dir / "old.tar.tmp"); // the temporary cannot be created
    const auto result = DiagnosticBundle::write((dir / "old.tar").string(), BundleInputs{}, 0);
    EXPECT_EQ(result.status, BundleResult::Status::CannotWrite);
    EXPECT_FALSE(result.detail.empty());
    std::ifstream in(dir / "old.tar");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "previous");
}

TEST(EventLogCsv, FieldsAreQuotedOnlyWhenTheyMustBe) {
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(csvField(in), out) << in;
    }
}

} // namespace
} // namespace flc::service
