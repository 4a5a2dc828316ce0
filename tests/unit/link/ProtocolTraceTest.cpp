#include "link/ProtocolTrace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace flc::link {
namespace {

TEST(ProtocolTrace, LinesCarryTimeDirectionNameAndBytesAndReadBack) {
    const TraceRecord request{12034, FrameDirection::Request, {0x1B, 0x01, 0x01, 0x0D, 0x29}};
    const TraceRecord response{
        12035, FrameDirection::Response, {0x1B, 0x03, 0x01, 0x13, 0x40, 0x0D, 0x8F}};
    const TraceRecord unknown{7, FrameDirection::Response, {0x1B, 0x00, 0x63, 0x0D}};
    EXPECT_EQ(formatTraceLine(request), "12.034 TX GetStatus 1B 01 01 0D 29");
    EXPECT_EQ(formatTraceLine(response), "12.035 RX GetStatus 1B 03 01 13 40 0D 8F");
    EXPECT_EQ(formatTraceLine(unknown), "0.007 RX Unknown 1B 00 63 0D");
    for (const auto& r : {request, response, unknown}) {
        EXPECT_EQ(parseTraceLine(formatTraceLine(r)), r) << formatTraceLine(r);
    }
    EXPECT_EQ(parseTraceLine("1.500 RX GetAlarms 1B 05 04 00 00 00 00 0D 2C\r")->bytes.size(), 9U);
}

TEST(ProtocolTrace, LinesOutsideTheFormatAreNotRecords) {
    for (const char* line :
         {"", "# comment", "   ", "12 TX GetStatus 1B", "12.03 TX GetStatus 1B",
          "12.034 XX GetStatus 1B", "12.034 TX GetStatus", "12.034 TX GetStatus 1B 1", "12.034 TX",
          "12.034 TX GetStatus 1B 0G", "-1.000 TX GetStatus 1B", "12.034 TX GetStatus 1B 100",
          "x.034 TX GetStatus 1B"}) {
        EXPECT_FALSE(parseTraceLine(line)) << '"' << line << '"';
    }
}

TEST(ProtocolTrace, WriterStartsTheTimeLineAtTheFirstFrameAndReaderNamesBadLines) {
    const auto path = std::filesystem::temp_directory_path() / "flc-trace-test.txt";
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
    EXPECT_EQ(file.records[0].time, 0);
    EXPECT_EQ(file.records[1].time, 1250);
    EXPECT_EQ(file.records[1].direction, FrameDirection::Response);
    EXPECT_EQ(file.badLines, std::vector<std::size_t>{4}) << "header, two records, garbage";
    std::filesystem::remove(path);

    TraceWriter cannot;
    EXPECT_FALSE(cannot.open("/nonexistent-folder/trace.txt"));
    EXPECT_FALSE(cannot.error().empty());
    EXPECT_FALSE(readTrace("/nonexistent-folder/trace.txt").opened);
}

TEST(ProtocolTrace, RecorderKeepsTheLastFramesForABundle) {
    TraceRecorder recorder;
    for (std::size_t i = 0; i <= TraceRecorder::kKeptFrames; ++i) {
        const std::uint8_t frame[] = {0x1B, 0x01, static_cast<std::uint8_t>(i % 34), 0x0D, 0x00};
        recorder.record(FrameDirection::Request, frame, static_cast<core::Millis>(1000 + i));
    }
    EXPECT_EQ(recorder.keptFrames(), TraceRecorder::kKeptFrames);
    const std::string text = recorder.recentText();
    const std::size_t first = text.find('\n') + 1;
    EXPECT_EQ(text.substr(first, text.find('\n', first) - first),
              "0.000 TX GetStatus 1B 01 01 0D 00")
        << "the oldest frame went; the time line starts at the first kept one";
    EXPECT_FALSE(recorder.file().isOpen());
}

} // namespace
} // namespace flc::link
