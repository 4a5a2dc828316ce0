/*
 * Exercises the poll cycle that picks the next command for the laser, through a fixture that
 * records each written frame and lets a test answer the last one. A step sends the command for the
 * current poll state, and each answer sends the next, so a whole cycle runs by answering in turn.
 * User requests, sequence steps, the firmware version and the options change which codes go out
 * and what payload they carry. Byte 3 of a written frame is its first payload byte.
 */
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace flc::link {
namespace {

using test::EngineFixture;

/// Runs the response-driven cycle: every command is answered with a well-formed response.
/// GetStatus answers report the laser idle; GetVersion answers are left to the inputs.
std::vector<int> runCycle(EngineFixture& f, int commands) {
    // The first step sends the opening GetStatus, and each answer triggers the next send. So the
    // loop's commands - 1 answers leave exactly commands codes written.
    f.poll.step(f.later());
    for (int i = 1; i < commands; ++i) {
        // Only a reply to GetStatus (code 1) carries the two status bytes; every other reply has
        // an empty payload.
        f.answer(i, f.link.lastSentCode == 1 ? std::vector<std::uint8_t>{0x10, 0x40}
                                             : std::vector<std::uint8_t>{});
    }
    return f.hooks.codes();
}

TEST(PollCycleTest, InitialReadsAfterConnectByFirmwareAndOptions) {
    struct Case {
        const char* name;
        int firmware;
        bool enet;
        bool humidity;
        std::vector<int> expected;
    };
    // In the first pass, 12 is followed by 21 for firmware 59, or by 30 and 31 from firmware 60,
    // with 23 after them when ENET is on. The later pass skips 12 and runs 11, 21, 22 (then 33
    // with humidity monitoring) before going back to 1.
    const Case cases[] = {
        {"firmware 59: GetClock ends the initial pass",
         59,
         false,
         false,
         {1, 2, 3, 4, 9, 11, 12, 21, 1, 2, 3, 4, 9, 11, 21, 22, 1}},
        {"firmware 60 without ENET",
         60,
         false,
         false,
         {1, 2, 3, 4, 9, 11, 12, 30, 31, 1, 2, 3, 4, 9, 11, 21, 22, 1}},
        {"firmware 66 with ENET reads setting 26",
         66,
         true,
         false,
         {1, 2, 3, 4, 9, 11, 12, 30, 31, 23, 1, 2, 3, 4, 9, 11, 21, 22, 1}},
        {"humidity monitoring adds GetHumidity",
         66,
         false,
         true,
         {1, 2, 3, 4, 9, 11, 12, 30, 31, 1, 2, 3, 4, 9, 11, 21, 22, 33, 1}},
    };
    for (const auto& c : cases) {
        EngineFixture f;
        f.inputs.firmwareVersion = c.firmware;
        f.inputs.enetOption = c.enet;
        f.inputs.humidityMonitorEnabled = c.humidity;
        // The expected list's length sets how many commands are sent, so each case stops on the
        // GetStatus that opens its third pass.
        EXPECT_EQ(runCycle(f, static_cast<int>(c.expected.size())), c.expected) << c.name;
        EXPECT_FALSE(f.link.initialReadPending) << c.name;
        if (c.enet) {
            EXPECT_EQ(f.hooks.written[9][3], 26) << "GetSetting index of the network setting";
        }
    }
}

TEST(PollCycleTest, OnlyGetStatusUntilTheLaserAnswersUnlessAOneShotIsPending) {
    EngineFixture g;
    // Until the first answer, each step sends GetStatus again and the status poll count restarts
    // at 1 instead of rising. A pending one-shot such as ClearAlarms (code 5) still goes out.
    g.poll.step(g.later());
    g.poll.step(g.later());
    g.poll.step(g.later());
    EXPECT_EQ(g.hooks.codes(), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(g.link.statusPollCount, 1);
    g.poll.request(Command::ClearAlarms);
    g.poll.step(g.later());
    EXPECT_EQ(g.hooks.codes().back(), 5);
}

// No user's request is dropped: requests for other commands wait their turn, a later request
// for the same command replaces the earlier one's parameters.
TEST(PollCycleTest, SetPowerIsReadBackAndEveryRequestGoesOutWithItsLatestParameters) {
    EngineFixture f;
    runCycle(f, 3); // status, digital I/O, analogue: the laser has answered
    const std::uint8_t first[] = {0x10, 0x00};
    const std::uint8_t second[] = {0xE8, 0x03};
    // Two SetPower requests and one SetControlModes wait together. The second SetPower replaces
    // the first one's bytes rather than queueing another send.
    f.poll.request(Command::SetPower, first);
    f.poll.request(Command::SetControlModes, second);
    f.poll.request(Command::SetPower, second);
    // Answering the third command sends SetPower (10) with the latest bytes, then GetPower (11)
    // reads it back. Only after that does SetControlModes (7) go out, with its own bytes.
    f.answer(10);
    f.answer(11);
    const auto codes = f.hooks.codes();
    ASSERT_GE(codes.size(), 5U);
    EXPECT_EQ(codes[3], 10);
    EXPECT_EQ(f.hooks.written[3][3], 0xE8);
    EXPECT_EQ(f.hooks.written[3][4], 0x03);
    EXPECT_EQ(codes[4], 11) << "GetPower follows SetPower";
    f.answer(12);
    const auto all = f.hooks.codes();
    ASSERT_EQ(all.size(), 6U);
    EXPECT_EQ(all[5], 7) << "the control modes wait, they are not dropped";
    EXPECT_EQ(f.hooks.written[5][3], 0xE8);
    EXPECT_EQ(std::count(all.begin(), all.end(), 10), 1);
}

// A sequence's steps (the stored-limits read, the log download) go out only when no user's
// request waits, with their own parameters even for the command the user also asked for.
TEST(PollCycleTest, SequenceStepsYieldToTheUsersRequests) {
    EngineFixture f;
    runCycle(f, 3);
    const std::uint8_t batchIndex[] = {5};
    const std::uint8_t userIndex[] = {14};
    const std::uint8_t level[] = {0x20, 0x01};
    f.poll.requestStep(Command::GetSetting, batchIndex);
    f.poll.request(Command::GetSetting, userIndex);
    f.poll.request(Command::SetPower, level);
    EXPECT_TRUE(f.poll.stepPending(Command::GetSetting));
    for (int i = 0; i < 4; ++i) {
        // Four answers send the user's GetSetting (23, index 14), then GetStatus as the fixed
        // state after 23, then SetPower and GetPower. The step still waits, because a user's
        // request was pending each time.
        f.answer(20 + i);
    }
    const auto codes = f.hooks.codes();
    ASSERT_EQ(codes.size(), 7U);
    EXPECT_EQ((std::vector<int>(codes.begin() + 3, codes.end())), (std::vector<int>{23, 1, 10, 11}))
        << "the user's GetSetting, its next state, the user's SetPower and its read-back";
    EXPECT_EQ(f.hooks.written[3][3], 14);
    EXPECT_TRUE(f.poll.stepPending(Command::GetSetting));
    // With no user's request left, the next answer sends the step with its own index 5, and
    // answerIsStep then reports 23 as a step's answer.
    f.answer(30);
    ASSERT_EQ(f.hooks.codes().back(), 23);
    EXPECT_EQ(f.hooks.written.back()[3], 5) << "the batch's own index";
    EXPECT_TRUE(f.poll.answerIsStep(23));
    EXPECT_FALSE(f.poll.stepPending(Command::GetSetting));
    f.poll.requestStep(Command::GetLogEntry, batchIndex);
    f.poll.cancelStep(Command::GetLogEntry);
    f.answer(31);
    EXPECT_NE(f.hooks.codes().back(), 19) << "a cancelled step never goes out";
}

TEST(PollCycleTest, AccessLevelWindowReplacesTheLoginPollButNotARequestedLogin) {
    EngineFixture f;
    f.inputs.accessLevelWindowVisible = true;
    // With the initial read already done, the codes are the plain cycle, with Login (9) left out
    // while the window is shown.
    f.link.initialReadPending = false;
    const auto codes = runCycle(f, 7);
    EXPECT_EQ(codes, (std::vector<int>{1, 2, 3, 4, 11, 21, 22}));

    f.poll.requestLogin("1234");
    f.answer(8);
    ASSERT_EQ(f.hooks.codes().back(), 9);
    const auto& login = f.hooks.written.back();
    EXPECT_EQ(std::string(login.begin() + 3, login.begin() + 7), "1234");
    // With the state forced back to Login and the window hidden, the cycle's own Login carries the
    // "****" filler instead of a passcode.
    f.link.pollState = 9;
    f.inputs.accessLevelWindowVisible = false;
    f.answer(9);
    const auto& poll = f.hooks.written.back();
    EXPECT_EQ(std::string(poll.begin() + 3, poll.begin() + 7), "****");
}

TEST(PollCycleTest, AnalogueChannelWrap) {
    struct Case {
        int firmware;
        bool water;
        bool humidity;
        std::vector<int> channels;
    };
    // The channel count depends on firmware and cooling. Firmware 59 wraps after 8. Firmware 62
    // wraps after 9 when water-cooled and after 11 otherwise. Firmware 66 adds channel 12
    // (skipping 10 and 11 when water-cooled), and adds 13 with humidity monitoring.
    const Case cases[] = {
        {59, false, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 0}},
        {62, true, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}},
        {62, false, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}},
        {66, true, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 0}},
        {66, true, true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 0}},
        {66, false, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0}},
    };
    for (const auto& c : cases) {
        EngineFixture f;
        f.inputs.firmwareVersion = c.firmware;
        f.inputs.waterCooled = c.water;
        f.inputs.humidityMonitorEnabled = c.humidity;
        // Marking the link answered lets a step send the forced state rather than GetStatus.
        // Forcing state 3 before every step makes each frame an analogue read.
        f.link.firstResponseSeen = true;
        std::vector<int> sent;
        for (std::size_t i = 0; i < c.channels.size(); ++i) {
            f.link.pollState = 3;
            f.poll.step(f.later());
            sent.push_back(f.hooks.written.back()[3]);
        }
        EXPECT_EQ(sent, c.channels) << "firmware " << c.firmware << " water " << c.water;
    }
}

TEST(PollCycleTest, HumiditySelectorSkipsTheMissingOpticalSensor) {
    for (const bool optical : {true, false}) {
        EngineFixture f;
        f.inputs.opticalHumidityPresent = optical;
        f.link.firstResponseSeen = true;
        std::vector<int> sent;
        for (int i = 0; i < 5; ++i) {
            f.link.pollState = 33;
            f.poll.step(f.later());
            sent.push_back(f.hooks.written.back()[3]);
        }
        // With the optical sensor present the selector steps 0, 2, 3, 5; without it, only 0 and 2
        // alternate.
        const std::vector<int> expected =
            optical ? std::vector<int>{0, 2, 3, 5, 0} : std::vector<int>{0, 2, 0, 2, 0};
        EXPECT_EQ(sent, expected);
    }
}

TEST(PollCycleTest, NothingIsSentWhileTheLinkIsClosed) {
    EngineFixture f;
    f.hooks.open = false;
    f.poll.request(Command::ClearAlarms);
    f.poll.step(f.later());
    EXPECT_TRUE(f.hooks.written.empty());
    EXPECT_EQ(f.link.pendingCommand, 5) << "the request waits for the link";
}

TEST(PollCycleTest, SetModelCopiesUpToTheFirstZeroIntoAZeroedBuffer) {
    EngineFixture f;
    f.link.firstResponseSeen = true;
    std::vector<std::uint8_t> long1(140, 'A');
    f.poll.requestSetModel(long1);
    const std::uint8_t shortText[] = {'Q', '7', 0, 'Z', 'Z'};
    f.poll.requestSetModel(shortText);
    f.poll.step(f.later());
    const auto& frame = f.hooks.written.back();
    // The 105 bytes are three header bytes, a 100-byte text field, then the terminator and
    // checksum. Every byte after 'Q','7' up to 102 is zero, so neither the bytes past the text's
    // zero nor the earlier request's 'A's get through.
    ASSERT_EQ(frame.size(), 105U);
    EXPECT_EQ(frame[3], 'Q');
    EXPECT_EQ(frame[4], '7');
    EXPECT_TRUE(std::all_of(frame.begin() + 5, frame.begin() + 103, [](auto b) { return b == 0; }));
}

TEST(PollCycleTest, EachOneShotIsFollowedByItsFixedState) {
    struct Case {
        std::uint8_t request;
        bool initialReadPending;
        std::uint8_t next;
    };
    // After one-shots 5 to 8 the state is 9, and after 9 and 10 it is 11. After 12 it is 30 during
    // the initial read and 21 otherwise. After 13 to 20 it is 21, and after 23 to 29 it is 1.
    const Case cases[] = {
        {5, false, 9},   {6, false, 9},   {7, false, 9},   {8, false, 9},   {9, false, 11},
        {10, false, 11}, {12, true, 30},  {12, false, 21}, {13, false, 21}, {14, false, 21},
        {15, false, 21}, {16, false, 21}, {17, false, 21}, {18, false, 21}, {19, false, 21},
        {20, false, 21}, {23, true, 1},   {24, false, 1},  {25, false, 1},  {26, false, 1},
        {27, false, 1},  {28, false, 1},  {29, false, 1},
    };
    for (const auto& c : cases) {
        EngineFixture f;
        f.link.firstResponseSeen = true;
        f.link.initialReadPending = c.initialReadPending;
        f.link.pollState = 2;
        f.poll.request(static_cast<Command>(c.request));
        f.poll.step(f.later());
        ASSERT_EQ(f.hooks.codes(), (std::vector<int>{c.request}));
        EXPECT_EQ(f.link.pollState, c.next) << "after one-shot " << int(c.request);
        EXPECT_EQ(f.link.pendingCommand, 0);
    }
}

TEST(PollCycleTest, StatusPollCountStopsAtFive) {
    struct Case {
        bool answered;
        std::int32_t before;
        std::int32_t after;
    };
    const Case cases[] = {
        {true, 0, 1}, {true, 4, 5}, {true, 5, 5}, {false, 4, 1}, // restarts until answered
    };
    for (const auto& c : cases) {
        EngineFixture f;
        f.link.firstResponseSeen = c.answered;
        f.link.statusPollCount = c.before;
        f.link.pollState = 1;
        f.poll.step(f.later());
        ASSERT_EQ(f.hooks.codes(), (std::vector<int>{1}));
        EXPECT_EQ(f.link.statusPollCount, c.after) << "from " << c.before;
    }
}

} // namespace
} // namespace flc::link
