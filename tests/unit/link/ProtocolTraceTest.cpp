/*
 * Checks the protocol trace format: one text line per frame, giving a time in seconds, TX or RX,
 * the command's name and the bytes in hex. It also covers the parser that reads such lines back,
 * the trace file writer and reader, and a recorder that keeps the latest frames in memory and can
 * also write a file. Passcodes in Login and GetPasscodes frames are masked before frames are kept
 * or written. Times are rebased on the first frame, and masked frames keep a valid checksum.
 */
#include "link/ProtocolTrace.h"

#include "link/Frame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace flc::link {
namespace {

TEST(ProtocolTrace, LinesCarryTimeDirectionNameAndBytesAndReadBack) {
    // Times are milliseconds shown as seconds with three decimals, so 12034 prints as 12.034 and 7
    // as 0.007. A code with no name prints as Unknown.
    const TraceRecord request{12034, FrameDirection::Request, {0x1B, 0x01, 0x01, 0x0D, 0x29}};
    const TraceRecord response{
        12035, FrameDirection::Response, {0x1B, 0x03, 0x01, 0x13, 0x40, 0x0D, 0x8F}};
    const TraceRecord unknown{7, FrameDirection::Response, {0x1B, 0x00, 0x63, 0x0D}};
    EXPECT_EQ(formatTraceLine(request), "12.034 TX GetStatus 1B 01 01 0D 29");
    EXPECT_EQ(formatTraceLine(response), "12.035 RX GetStatus 1B 03 01 13 40 0D 8F");
    EXPECT_EQ(formatTraceLine(unknown), "0.007 RX Unknown 1B 00 63 0D");
    // Every formatted line parses back to a record equal to the one it came from.
    for (const auto& r : {request, response, unknown}) {
        EXPECT_EQ(parseTraceLine(formatTraceLine(r)), r) << formatTraceLine(r);
    }
    // A trailing carriage return is tolerated, and all nine hex bytes are kept.
    EXPECT_EQ(parseTraceLine("1.500 RX GetAlarms 1B 05 04 00 00 00 00 0D 2C\r")->bytes.size(), 9U);
}

TEST(ProtocolTrace, LinesOutsideTheFormatAreNotRecords) {
    // These are rejected: blank or comment lines, and times that are negative, not numbers or
    // without exactly three decimals. So are directions other than TX or RX, a missing name or
    // byte list, and any byte that is not two hex digits.
    for (const char* line :
         {"", "# comment", "   ", "12 TX GetStatus 1B", "12.03 TX GetStatus 1B",
          "12.034 XX GetStatus 1B", "12.034 TX GetStatus", "12.034 TX GetStatus 1B 1", "12.034 TX",
          "12.034 TX GetStatus 1B 0G", "-1.000 TX GetStatus 1B", "12.034 TX GetStatus 1B 100",
          "x.034 TX GetStatus 1B"}) {
        EXPECT_FALSE(parseTraceLine(line)) << '"' << line << '"';
    }
}

TEST(ProtocolTrace, WriterStartsTheTimeLineAtTheFirstFrameAndReaderNamesBadLines) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("flc-trace-test-" + std::to_string(::getpid()) + ".txt");
    {
        TraceWriter writer;
        ASSERT_TRUE(writer.open(path.string()));
        const std::uint8_t frame[] = {0x1B, 0x01, 0x01, 0x0D, 0x29};
        writer.record(FrameDirection::Request, frame, 5000);
        writer.record(FrameDirection::Response, frame, 6250);
    }
    std::ofstream(path, std::ios::app) << "garbage\n";
    const TraceFile file = readTrace(path.string());
    ASSERT_TRUE(file.opened);
    ASSERT_EQ(file.records.size(), 2U);
    // The frames were recorded at 5000 and 6250 and read back at 0 and 1250, because the writer
    // rebases times on its first frame.
    EXPECT_EQ(file.records[0].time, 0);
    EXPECT_EQ(file.records[1].time, 1250);
    EXPECT_EQ(file.records[1].direction, FrameDirection::Response);
    EXPECT_EQ(file.badLines, std::vector<std::size_t>{4}) << "header, two records, garbage";
    std::filesystem::remove(path);

    TraceWriter cannot;
    // A path in a missing folder fails to open and leaves an error text. Reading that path reports
    // opened as false rather than an empty trace.
    EXPECT_FALSE(cannot.open("/nonexistent-folder/trace.txt"));
    EXPECT_FALSE(cannot.error().empty());
    EXPECT_FALSE(readTrace("/nonexistent-folder/trace.txt").opened);
}

TEST(ProtocolTrace, RecorderKeepsTheLastFramesForABundle) {
    TraceRecorder recorder;
    // One frame more than the recorder keeps is recorded, so frame 0 is dropped. The first kept
    // frame is frame 1: code 1 % 34 = 1 (GetStatus), recorded at 1001 and shown at 0.000.
    for (std::size_t i = 0; i <= TraceRecorder::kKeptFrames; ++i) {
        const std::uint8_t frame[] = {0x1B, 0x01, static_cast<std::uint8_t>(i % 34), 0x0D, 0x00};
        recorder.record(FrameDirection::Request, frame, static_cast<core::Millis>(1000 + i));
    }
    EXPECT_EQ(recorder.keptFrames(), TraceRecorder::kKeptFrames);
    const std::string text = recorder.recentText();
    // The first line of the text is skipped, and the check reads the second line.
    const std::size_t first = text.find('\n') + 1;
    EXPECT_EQ(text.substr(first, text.find('\n', first) - first),
              "0.000 TX GetStatus 1B 01 01 0D 00")
        << "the oldest frame went; the time line starts at the first kept one";
    // Keeping frames in memory needs no file, and none was opened here.
    EXPECT_FALSE(recorder.file().isOpen());
}

using Bytes = std::vector<std::uint8_t>;

Bytes frame(Command c, FrameDirection d, std::string_view payload) {
    // Uses the length the protocol gives the command in that direction, so masking sees frames as
    // the link would carry them.
    const auto code = static_cast<std::uint8_t>(c);
    const std::uint8_t length =
        d == FrameDirection::Request ? requestLength(code) : responseLength(code);
    return buildFrame(code, length,
                      {reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()});
}

bool checksumGood(const Bytes& f) {
    // True when the last byte equals the checksum of every byte before it; frames under two bytes
    // fail.
    return f.size() >= 2 && f.back() == checksum({f.data(), f.size() - 1});
}

TEST(ProtocolTrace, PasscodesAreMaskedByteForByteAndTheFrameStaysValid) {
    using D = FrameDirection;
    const std::string_view levels = "\x00"
                                    "135724689753";
    const struct {
        const char* name;
        Bytes frame;
        D direction;
        std::string payloadAfter; ///< empty: the frame is left as it was
    } cases[] = {
        {"login", frame(Command::Login, D::Request, "8642"), D::Request, "XXXX"},
        {"short passcode padded with zeros",
         frame(Command::Login, D::Request, std::string_view("13\0\0", 4)), D::Request, "XXXX"},
        {"poll filler", frame(Command::Login, D::Request, "****"), D::Request, ""},
        {"revert to operator", frame(Command::Login, D::Request, "####"), D::Request, ""},
        {"login answer", frame(Command::Login, D::Response, "\x01\x00"), D::Response, ""},
        {"master passcode", frame(Command::GetPasscodes, D::Request, "Q7MP"), D::Request, "XXXX"},
        {"level passcodes answered", frame(Command::GetPasscodes, D::Response, levels), D::Response,
         std::string(1, '\0') + std::string(12, 'X')},
        {"another command", frame(Command::GetStatus, D::Request, ""), D::Request, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes masked = maskPasscodes(c.direction, c.frame);
        ASSERT_EQ(masked.size(), c.frame.size());
        if (c.payloadAfter.empty()) {
            EXPECT_EQ(masked, c.frame);
            continue;
        }
        // The payload is everything between the three header bytes and the last two, which are the
        // terminator and the checksum.
        EXPECT_EQ(std::string(masked.begin() + 3, masked.end() - 2), c.payloadAfter);
        EXPECT_EQ(Bytes(masked.begin(), masked.begin() + 3),
                  Bytes(c.frame.begin(), c.frame.begin() + 3));
        EXPECT_EQ(masked[masked.size() - 2], 0x0D);
        EXPECT_TRUE(checksumGood(masked)) << "a replayed frame must pass the receiver's check";
        EXPECT_EQ(maskPasscodes(c.direction, masked), masked) << "masking twice changes nothing";
    }
}

TEST(ProtocolTrace, BrokenFramesAreMaskedAsFarAsTheyGoAndNeverPastTheirEnd) {
    const Bytes login = frame(Command::Login, FrameDirection::Request, "8642");
    const struct {
        const char* name;
        Bytes frame;
        Bytes after;
    } cases[] = {
        {"cut inside the passcode", Bytes(login.begin(), login.begin() + 5),
         Bytes{0x1B, 0x05, 0x09, 'X', 'X'}},
        {"cut before the checksum", Bytes(login.begin(), login.end() - 1),
         Bytes{0x1B, 0x05, 0x09, 'X', 'X', 'X', 'X', 0x0D}},
        {"code only", Bytes{0x1B, 0x05, 0x09}, Bytes{0x1B, 0x05, 0x09}},
        {"no start byte", Bytes{0x00, 0x05, 0x09, '8', '6', '4', '2', 0x0D, 0x00},
         Bytes{0x00, 0x05, 0x09, '8', '6', '4', '2', 0x0D, 0x00}},
        {"empty", Bytes{}, Bytes{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The mask works on a copy of exactly the frame's size: a write past it is caught by
        // the sanitizer.
        EXPECT_EQ(maskPasscodes(FrameDirection::Request, c.frame), c.after);
    }
}

TEST(ProtocolTrace, NoPasscodeReachesTheTraceFileOrTheKeptFrames) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("flc-trace-mask-test-" + std::to_string(::getpid()) + ".txt");
    const std::string_view levels = "\x00"
                                    "135724689753";
    {
        TraceRecorder recorder;
        ASSERT_TRUE(recorder.openFile(path.string()));
        // One recorder both keeps frames and writes the file, so the same masked frames are
        // checked in both outputs.
        recorder.record(FrameDirection::Request,
                        frame(Command::Login, FrameDirection::Request, "8642"), 10);
        recorder.record(FrameDirection::Response,
                        frame(Command::Login, FrameDirection::Response, "\x02\x00"), 11);
        recorder.record(FrameDirection::Request,
                        frame(Command::GetPasscodes, FrameDirection::Request, "Q7MP"), 20);
        recorder.record(FrameDirection::Response,
                        frame(Command::GetPasscodes, FrameDirection::Response, levels), 21);
        const std::string kept = recorder.recentText();
        std::ifstream in(path);
        std::stringstream file;
        file << in.rdbuf();
        for (const std::string& text : {kept, file.str()}) {
            // The passcodes as the trace writes bytes: "38 36 34 32" is 8642.
            for (const char* secret :
                 {"38 36 34 32", "51 37 4D 50", "31 33 35 37", "32 34 36 38", "39 37 35 33"}) {
                EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
            }
            // The masked login shows as four 58 bytes, the hex of 'X'.
            EXPECT_NE(text.find(" TX Login 1B 05 09 58 58 58 58 0D "), std::string::npos) << text;
        }
        // What a replay answers with is a frame the program accepts.
        const TraceFile trace = readTrace(path.string());
        // All four frames reach the file; masking drops none of them.
        ASSERT_EQ(trace.records.size(), 4U);
        EXPECT_EQ(checkResponse(trace.records[3].bytes), FrameCheck::Valid);
    }
    std::filesystem::remove(path);
}

} // namespace
} // namespace flc::link
