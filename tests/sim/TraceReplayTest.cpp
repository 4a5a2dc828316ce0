/*
 * Checks TraceReplay, which reads a text trace of timed TX and RX lines with hex frame bytes and
 * answers requests from it. Recorded answers are given out in trace order for identical request
 * bytes, wrapping to the start after the last one. A request with new bytes falls back to an
 * answer recorded for its code, and a code never traced gives no answer at all. An RX line is
 * paired with the latest TX of its own code, or with the request just before it when it is an
 * error report. parse and load return an empty string on success and an error text otherwise.
 */
#include "TraceReplay.h"

#include <gtest/gtest.h>

namespace q7sim {
namespace {

std::vector<std::uint8_t> bytes(std::initializer_list<int> list) {
    std::vector<std::uint8_t> v;
    for (const int b : list) {
        v.push_back(static_cast<std::uint8_t>(b));
    }
    return v;
}

TEST(TraceReplay, AnswersInRecordedOrderThenByBytesThenByCode) {
    TraceReplay replay;
    // The trace holds five TX lines; the GetAlarms request has no RX, and one line ends in "\r\n",
    // which must still parse.
    ASSERT_EQ(replay.parse("# header\n"
                           "0.000 TX GetSetting 1B 02 17 0E 0D 51\n"
                           "0.001 RX GetSetting 1B 07 17 0E B8 0B 00 00 00 0D 00\n"
                           "0.002 TX GetStatus 1B 01 01 0D 29\n"
                           "0.003 RX GetStatus 1B 03 01 13 40 0D 8F\n"
                           "0.004 TX GetStatus 1B 01 01 0D 29\n"
                           "0.005 RX GetStatus 1B 03 01 33 40 0D AF\n"
                           "0.006 TX GetAlarms 1B 01 04 0D 2C\n"
                           "1.006 TX GetStatus 1B 01 01 0D 29\r\n"
                           "1.007 RX GetStatus 1B 03 01 13 40 0D 8F\n"),
              "");
    // Exchanges count requests: five TX lines, whether or not they were answered.
    EXPECT_EQ(replay.exchanges(), 5U);
    const auto status = bytes({0x1B, 0x01, 0x01, 0x0D, 0x29});
    // First GetStatus bytes get the first recorded answer, the next call the second; the GetAlarms
    // call between them does not affect this order.
    EXPECT_EQ(replay.answer(status), bytes({0x1B, 0x03, 0x01, 0x13, 0x40, 0x0D, 0x8F}));
    EXPECT_EQ(replay.answer(status), bytes({0x1B, 0x03, 0x01, 0x33, 0x40, 0x0D, 0xAF}))
        << "the second recorded answer for the second request";
    // An empty vector (not nullopt) marks a request that was recorded without an answer.
    EXPECT_EQ(replay.answer(bytes({0x1B, 0x01, 0x04, 0x0D, 0x2C})), std::vector<std::uint8_t>{})
        << "recorded unanswered: the replay stays silent too";
    EXPECT_EQ(replay.answer(status), bytes({0x1B, 0x03, 0x01, 0x13, 0x40, 0x0D, 0x8F}));
    // The third recorded status answer was used by the call above; the next call wraps to the
    // first, which has the same bytes.
    EXPECT_EQ(replay.answer(status), bytes({0x1B, 0x03, 0x01, 0x13, 0x40, 0x0D, 0x8F}))
        << "past the end it starts again from the beginning";
    // Another setting index: no such bytes, so the recorded answer to the same command.
    EXPECT_EQ(replay.answer(bytes({0x1B, 0x02, 0x17, 0x0F, 0x0D, 0x52}))->size(), 11U);
    // Code 0x0C never appears in the trace, so there is no answer at all, not even an empty one.
    EXPECT_FALSE(replay.answer(bytes({0x1B, 0x01, 0x0C, 0x0D, 0x34}))) << "never recorded";
}

TEST(TraceReplay, AnAnswerBelongsToTheRequestOfItsCode) {
    // The program traced a request its transport then dropped, between a request and its
    // answer: the answer still goes with its own request.
    TraceReplay replay;
    ASSERT_EQ(replay.parse("0.015 TX GetModeData 1B 01 16 0D 3F\n"
                           "0.016 TX GetStatus 1B 01 01 0D 2A\n"
                           "0.016 RX GetModeData 1B 07 16 88 13 00 00 00 00 0D E0\n"
                           "0.017 TX GetHumidity 1B 02 21 05 0D 50\n"
                           "0.018 RX ErrorReport 1B 02 00 04 0D 2D\n"),
              "");
    // The GetStatus line between this request and its answer does not take the answer, because the
    // RX code is GetModeData.
    EXPECT_EQ(replay.answer(bytes({0x1B, 0x01, 0x16, 0x0D, 0x3F}))->size(), 11U);
    // The error report's code is 0, so it is paired with the request just before it, GetHumidity.
    EXPECT_EQ(replay.answer(bytes({0x1B, 0x02, 0x21, 0x05, 0x0D, 0x50})),
              bytes({0x1B, 0x02, 0x00, 0x04, 0x0D, 0x2D}))
        << "an error report answers the request before it";
    // GetStatus was recorded but no answer of its own code followed, so it stays silent.
    EXPECT_EQ(replay.answer(bytes({0x1B, 0x01, 0x01, 0x0D, 0x2A})), std::vector<std::uint8_t>{});
}

TEST(TraceReplay, RejectsWhatIsNotATrace) {
    TraceReplay replay;
    // A trace with no exchanges is rejected.
    EXPECT_NE(replay.parse("# only a header\n"), "");
    // A token that is not hex makes parse fail, and the message names the line.
    EXPECT_NE(replay.parse("0.000 TX GetStatus 1B 01 01 0D ZZ\n").find("line 1"),
              std::string::npos);
    // A TX line without bytes is rejected.
    EXPECT_NE(replay.parse("0.000 TX GetStatus\n"), "");
    EXPECT_NE(replay.load("/nonexistent/trace"), "");
}

} // namespace
} // namespace q7sim
