/*
 * Tests the diagnostic bundle from archive bytes up to the job that drives it. members() parses a
 * ustar archive independently of TarWriter, checking the magic, the header checksum and the two
 * closing zero blocks. BundleTest writes real archives into a temporary directory per process and
 * reads them back. BundleJobFixture runs DiagnosticBundleJob over an EventLog whose GetLogEntry
 * requests are answered by hand, and it swaps the job's write callback for one that records what
 * would be written.
 */
#include "service/DiagnosticBundle.h"
#include "service/DiagnosticBundleJob.h"
#include "service/EventLogCsv.h"
#include "service/TarWriter.h"

#include "ServiceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace flc::service {
namespace {

namespace fs = std::filesystem;

/// The members of a ustar archive, read the way tar reads them (checksum included).
std::map<std::string, std::string> members(const std::vector<std::uint8_t>& tar) {
    // Walks the 512-byte headers until it meets an all-zero block. The checksum counts the eight
    // checksum bytes (148 to 155) as spaces and is compared with the octal number stored at 148.
    // The name runs to the first NUL within 100 bytes, and the size is 11 octal digits at 124.
    // Data is padded to whole blocks: a size of 1000 takes (1000+511)/512*512 = 1024 bytes, so the
    // next header is 1536 bytes on.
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
    // The loop breaks with at on the first zero block, so exactly two blocks, 1024 bytes, must
    // remain.
    EXPECT_EQ(tar.size() - at, 1024U) << "two zero blocks close the archive";
    return out;
}

// The members cover no data blocks (empty), one exactly full block with no padding, and binary
// data with NULs and a trailing 0xFF. The long path is 120 'n' plus "/tail", 125 characters. Only
// its last 100 are kept: 95 'n' and "/tail".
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
    // Headers, padded data and closing blocks are all whole blocks, so the total is a multiple of
    // 512.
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
    // The directory name carries the process id. Removing it first means a leftover from an
    // earlier run cannot leak into this one.
    void SetUp() override {
        dir = fs::temp_directory_path() / ("flc-bundle-test-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Reads the whole archive as bytes and hands it to members(), so every bundle test also checks
    // checksums and closing blocks.
    std::map<std::string, std::string> read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        return members(bytes);
    }
    fs::path dir;
};

TEST_F(BundleTest, HoldsEveryInputAndSaysWhatWasLeftOut) {
    // A 2320-byte settings file is not a whole number of blocks, so padding is exercised on a file
    // copied from disk.
    std::ofstream(dir / "Q7Settings.ini", std::ios::binary) << std::string(2320, '\x01');
    std::ofstream(dir / "Laser_2026_12.txt") << "12:00 IDLE\n";
    BundleInputs in;
    in.settingsFile = dir / "Q7Settings.ini";
    in.identity = "Model: Q7\n";
    in.versions = "Program: flc 5.0\n";
    in.trace = "0.000 TX GetStatus 1B 01 01 0D 29\n";
    in.eventLogCsv = "Entry,On Time\n1,2\n";
    // Each event is written as its own line with a trailing newline, as checked below.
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
    // The settings and logger files keep their names, the logger file under logger/, and the text
    // inputs get fixed names. That makes seven inputs plus contents.txt.
    EXPECT_EQ(m.size(), 8U) << "seven inputs and contents.txt";
    EXPECT_EQ(m[f + "contents.txt"].find("left out"), std::string::npos);

    // Nothing from the laser and no settings file: still an archive, with the reasons.
    BundleInputs bare;
    // A settings file in a directory that does not exist, with only versions set: the archive
    // holds versions.txt and contents.txt. contents.txt lists each missing input with its name
    // padded to a column and a reason. For the settings file only the prefix is checked.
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
    // A directory at the temporary's path makes creating it fail, so write reports CannotWrite
    // with a reason and leaves old.tar still reading "previous".
    fs::create_directories(dir / "old.tar.tmp"); // the temporary cannot be created
    const auto result = DiagnosticBundle::write((dir / "old.tar").string(), BundleInputs{}, 0);
    EXPECT_EQ(result.status, BundleResult::Status::CannotWrite);
    EXPECT_FALSE(result.detail.empty());
    std::ifstream in(dir / "old.tar");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "previous");
}

// A field is quoted when it holds a comma, a double quote, LF or CR, and embedded quotes are
// doubled. Plain and empty fields pass unchanged.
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

TEST_F(BundleTest, AnEventLogLeftOutSaysWhy) {
    BundleInputs in;
    // The left-out text given by the caller becomes the reason on the event-log.csv line of
    // contents.txt.
    in.eventLogLeftOut = "Download cancelled at entry 2 of 500";
    ASSERT_EQ(DiagnosticBundle::write((dir / "b.tar").string(), in, 0).status,
              BundleResult::Status::Written);
    EXPECT_NE(read(dir / "b.tar")[std::string(DiagnosticBundle::kFolder) + "contents.txt"].find(
                  "event-log.csv              left out: Download cancelled at entry 2 of 500"),
              std::string::npos);
}

/// The System Info window's bundle over an engine whose laser answers by hand.
struct BundleJobFixture : test::ServiceFixture {
    // The firmware version handed to the event log; the log is built with a reference to this
    // member.
    std::uint32_t firmware = 60;
    EventLog log{windows, poll, link, firmware};
    DiagnosticBundleJob job{windows, log, link};
    struct Written {
        std::string path;
        std::string csv;
        std::string leftOut;
    };
    // Every call the job makes to its write callback, in order; no file is created.
    std::vector<Written> written;
    // How many frames in hooks.written answerEntry has already checked, so each call can insist on
    // a new request.
    std::size_t seen = 0;

    BundleJobFixture() {
        // Starts with a link, so a job start downloads the log rather than writing at once.
        link.noComms = false;
        log.registerDecoders(engine);
        log.create();
        job.write = [this](const std::string& path, const std::string& csv,
                           const std::string& leftOut) {
            written.push_back({path, csv, leftOut});
        };
    }

    /// Answers the log entry request on the wire with entry `n` of `count`.
    void answerEntry(std::uint16_t n, std::uint16_t count) {
        // The first request waits in the slot for the poll cycle; later ones follow answers.
        if (hooks.written.size() == seen) {
            // Step 0 of the poll cycle releases the waiting request onto the wire.
            poll.step(0);
        }
        ASSERT_GT(hooks.written.size(), seen);
        seen = hooks.written.size();
        const auto& sent = hooks.written.back();
        // Byte 2 of the frame is the command code, and bytes 3 and 4 are the requested entry
        // number, low byte first.
        ASSERT_EQ(sent[2], link::code(link::Command::GetLogEntry));
        ASSERT_EQ(sent[3] | sent[4] << 8, n);
        // The answer is 16 bytes of entry data, then the entry count low byte first, then the type
        // byte.
        std::vector<std::uint8_t> p(16, 0);
        p[0] = static_cast<std::uint8_t>(n); // emission time: tells the rows apart
        p.push_back(static_cast<std::uint8_t>(count));
        p.push_back(static_cast<std::uint8_t>(count >> 8));
        p.push_back(0); // a record
        respond(link::Command::GetLogEntry, p);
    }

    std::string& button() { return windows.systemInfo["DiagnosticBundleButton"].text; }
    std::string& panel() { return windows.systemInfo["DiagnosticBundlePanel"].text; }
};

// start() sets the job running, starts the log download and turns the button into Cancel. After
// entry 1 of 3 and a tick, the panel shows the entry being read next. The bundle is written only
// on the tick after entry 3, with eventLogCsv's text: a header and three rows, four newlines. The
// button then returns, and a further tick writes nothing.
TEST(DiagnosticBundleJob, DownloadsTheWholeEventLogFirstAndThenWrites) {
    BundleJobFixture f;
    f.job.start("/tmp/b.tar");
    EXPECT_TRUE(f.job.running());
    EXPECT_TRUE(f.log.downloading());
    EXPECT_EQ(f.button(), "Cancel");
    f.answerEntry(1, 3);
    f.job.tick();
    EXPECT_EQ(f.panel(), "Event log for the bundle: Reading entry 2 of 3");
    f.answerEntry(2, 3);
    f.answerEntry(3, 3);
    EXPECT_TRUE(f.written.empty()) << "written on the tick after the last answer";
    f.job.tick();
    ASSERT_EQ(f.written.size(), 1U);
    EXPECT_EQ(f.written[0].path, "/tmp/b.tar");
    EXPECT_EQ(f.written[0].csv, eventLogCsv(f.log, f.windows.log));
    EXPECT_EQ(std::count(f.written[0].csv.begin(), f.written[0].csv.end(), '\n'), 4)
        << "the header and three entries:\n"
        << f.written[0].csv;
    EXPECT_TRUE(f.written[0].leftOut.empty());
    EXPECT_FALSE(f.job.running());
    EXPECT_EQ(f.button(), "Diagnostic Bundle...");
    f.job.tick();
    EXPECT_EQ(f.written.size(), 1U) << "one bundle per start";
}

// Each case stops the download after entry 1 of 500: the job's Cancel, the log window's Cancel, or
// loss of the link seen by log.tick. The next job tick still writes the bundle, with no CSV and a
// reason naming entry 2, the one being waited for.
TEST(DiagnosticBundleJob, AStoppedDownloadLeavesTheLogOutAndSaysWhy) {
    const struct {
        const char* name;
        std::function<void(BundleJobFixture&)> stop;
        const char* leftOut;
    } cases[] = {
        {"the bundle button", [](BundleJobFixture& f) { f.job.cancelClicked(); },
         "Download cancelled at entry 2 of 500"},
        {"the log window's Cancel", [](BundleJobFixture& f) { f.log.cancelDownload(); },
         "Download cancelled at entry 2 of 500"},
        {"the link",
         [](BundleJobFixture& f) {
             f.link.noComms = true;
             f.log.tick();
         },
         "Link lost at entry 2 of 500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BundleJobFixture f;
        f.job.start("b.tar");
        f.answerEntry(1, 500);
        c.stop(f);
        f.job.tick();
        ASSERT_EQ(f.written.size(), 1U);
        EXPECT_TRUE(f.written[0].csv.empty());
        EXPECT_EQ(f.written[0].leftOut, c.leftOut);
        EXPECT_FALSE(f.job.running());
        EXPECT_EQ(f.button(), "Diagnostic Bundle...");
    }
}

// With no link, start() writes at once with "no link to the laser" and sends nothing. With a link,
// a second start while running sends no frame and keeps the first path. Cancel and tick then write
// first.tar.
TEST(DiagnosticBundleJob, WithoutALaserWritesAtOnceAndAskedAgainWhileRunningDoesNothing) {
    BundleJobFixture f;
    f.link.noComms = true;
    f.job.start("b.tar");
    ASSERT_EQ(f.written.size(), 1U);
    EXPECT_EQ(f.written[0].leftOut, "no link to the laser");
    EXPECT_FALSE(f.log.downloading());
    EXPECT_TRUE(f.hooks.written.empty()) << "nothing asked of a laser that is not there";

    f.link.noComms = false;
    f.job.start("first.tar");
    const std::size_t sent = f.hooks.written.size();
    f.job.start("second.tar");
    f.job.cancelClicked();
    f.job.tick();
    ASSERT_EQ(f.written.size(), 2U);
    EXPECT_EQ(f.written[1].path, "first.tar");
    EXPECT_EQ(f.hooks.written.size(), sent) << "the second start sent nothing";
}

// A download the log window already started is used as it is. The job adds entry 2 of 2 and writes
// a header and two rows, with nothing left out.
TEST(DiagnosticBundleJob, ADownloadAlreadyRunningServesTheBundle) {
    BundleJobFixture f;
    f.log.startDownload();
    f.answerEntry(1, 2);
    f.job.start("b.tar");
    f.answerEntry(2, 2);
    f.job.tick();
    ASSERT_EQ(f.written.size(), 1U);
    EXPECT_TRUE(f.written[0].leftOut.empty());
    EXPECT_EQ(std::count(f.written[0].csv.begin(), f.written[0].csv.end(), '\n'), 3);
}

} // namespace
} // namespace flc::service
