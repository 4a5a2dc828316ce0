/*
 * Tests the command engine that frames requests, checks incoming bytes, dispatches valid responses
 * and recovers from time-outs, all driven through an EngineFixture. The engine writes through
 * hooks that record every code sent, and the poll object's step sends the next request. The link
 * state holds counters, deadlines and flags that each test reads back alongside the comms window.
 * A typical test sends a command, feeds a framed response with answer or receive at a given
 * millisecond, then checks the counters, the panels and whether the next request went out. Pause,
 * send-single and counter reset are covered for how they gate the request stream and the traffic
 * grids.
 */
#include "support/EngineFixture.h"

#include "link/CommandTable.h"

#include <gtest/gtest.h>

namespace flc::link {
namespace {

using test::EngineFixture;

// The expected wait is a transfer time, rounded down, plus a per-command allowance: 20000 ms for
// Calibrate, 1000 ms for the others here. Serial uses the baud index, and an index past the table
// counts as 2400 baud. The USB box ignores the index.
TEST(CommandEngineTest, DeadlineFollowsPortTypeAndBaudRate) {
    EngineFixture f;
    struct Case {
        std::int32_t portType;
        std::int32_t baudIndex;
        Command command;
        core::Millis expected;
    };
    const Case cases[] = {
        {kPortSerial, 2, Command::GetStatus, 29 + 1000},  // (1+3+10)*20000/9600
        {kPortSerial, 6, Command::GetStatus, 2 + 1000},   // 115200 baud
        {kPortSerial, 7, Command::GetStatus, 116 + 1000}, // out-of-range index counts as 2400
        {kPortUsbBox, 0, Command::GetStatus, 7 + 1000},   // the box always runs at 38400
        {kPortEthernet, 6, Command::GetVersion, 1025 + 1000},
        {kPortEthernet, 0, Command::Calibrate, 116 + 20000},
    };
    for (const auto& c : cases) {
        // Port type and baud index are read at send time, so setting them just before each send is
        // enough.
        f.settings.setI32(state::SettingsBlock::PortType, c.portType);
        f.settings.setI32(state::SettingsBlock::BaudIndex, c.baudIndex);
        const core::Millis at = 5000 + f.later();
        f.engine.send(c.command, at);
        EXPECT_EQ(f.link.responseDeadline, at + c.expected)
            << "port " << c.portType << " baud " << c.baudIndex;
    }
}

// The extra allowance for PseBias depends on its first parameter byte: 2 gets 20000 ms, 1 gets the
// usual 1000.
TEST(CommandEngineTest, PseBiasLongAdjustmentGetsTwentySeconds) {
    EngineFixture f;
    const std::uint8_t params[] = {2, 0, 0};
    f.engine.send(code(Command::PseBias), params, 0);
    EXPECT_EQ(f.link.extraTimeoutMs, 20000);
    const std::uint8_t shortParams[] = {1, 0, 0};
    f.engine.send(code(Command::PseBias), shortParams, f.later());
    EXPECT_EQ(f.link.extraTimeoutMs, 1000);
}

TEST(CommandEngineTest, ValidResponseIsDispatchedCountedAndPollContinues) {
    EngineFixture f;
    std::vector<std::uint8_t> seen;
    f.engine.setDecoder(Command::GetStatus,
                        [&](std::span<const std::uint8_t> p) { seen.assign(p.begin(), p.end()); });
    // The first poll step sends GetStatus, recorded as code 1.
    f.poll.step(0);
    ASSERT_EQ(f.hooks.codes(), (std::vector<int>{1}));
    f.answer(10, {0x10, 0x0D}); // a stop-byte value inside the payload

    // The payload reaches the decoder intact: the 0x0D inside it is not taken as the end of the
    // frame.
    EXPECT_EQ(seen, (std::vector<std::uint8_t>{0x10, 0x0D}));
    EXPECT_EQ(f.link.validResponses, 1U);
    EXPECT_FALSE(f.link.noComms);
    EXPECT_TRUE(f.link.firstResponseSeen);
    EXPECT_EQ(f.hooks.statusResponses, 1);
    // The OK and failed counters are shown on the comms window as soon as a valid response is
    // counted.
    EXPECT_EQ(f.windows.comms["NoPacketsLabel"].text, "No OK = 1");
    EXPECT_TRUE(f.windows.comms["NoPacketsLabel"].visible);
    EXPECT_EQ(f.windows.comms["NoFailedPacketsLabel"].text, "No Failed = 0");
    EXPECT_EQ(f.hooks.codes(), (std::vector<int>{1, 2})); // GetDigitalIo went out at once
    EXPECT_EQ(f.windows.comms["RxErrPanel"].text, " ") << "cleared by the next transmission";
    EXPECT_EQ(f.windows.comms["CommandNoPanel"].text, "Command 0x02");
}

TEST(CommandEngineTest, FramingErrors) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* panel;
        CommsStatus status;
    };
    // Flipping bits in the last byte, the checksum, spoils only the sum. Clearing byte 5 removes
    // the stop byte that follows the two payload bytes.
    auto badSum = EngineFixture::response(1, {0x10, 0x40});
    badSum.back() ^= 0x55;
    auto noStop = EngineFixture::response(1, {0x10, 0x40});
    noStop[5] = 0x00;
    // A bad checksum ends the wait with ReceiveError, while a missing start or stop byte leaves
    // the engine still waiting in CommandSent.
    const Case cases[] = {
        {"checksum", badSum, "Checksum Error", CommsStatus::ReceiveError},
        {"stop byte", noStop, "No Stop Byte", CommsStatus::CommandSent},
        {"start byte", {0x55}, "No Start Byte", CommsStatus::CommandSent},
        // Unknown codes have no table length: judged after four bytes.
        {"code above the table, no stop",
         {0x1B, 0x02, 0x40, 0x00},
         "No Stop Byte",
         CommsStatus::CommandSent},
    };
    for (const auto& c : cases) {
        EngineFixture f;
        f.engine.send(Command::GetStatus, 0);
        f.engine.receive(c.bytes, 1);
        EXPECT_EQ(f.windows.comms["RxErrPanel"].text, c.panel) << c.name;
        EXPECT_EQ(f.link.commsStatus, c.status) << c.name;
        // No row reaches ResponseReceived, so each one expects zero valid responses.
        EXPECT_EQ(f.link.validResponses, c.status == CommsStatus::ResponseReceived ? 1U : 0U)
            << c.name;
    }
}

TEST(CommandEngineTest, StrayLeadingByteReportedOnceThenNextResponseParses) {
    EngineFixture f;
    f.engine.send(Command::GetStatus, 0);
    auto frame = EngineFixture::response(1, {0x10, 0x40});
    std::vector<std::uint8_t> stray{0x00};
    stray.insert(stray.end(), frame.begin(), frame.end());
    f.engine.receive(stray, 1);
    // The stray byte is reported and dropped; the frame behind it then starts at position 0.
    EXPECT_EQ(f.link.validResponses, 1U);

    // With two stray bytes, only the first is dropped, so receiveCount keeps all but one byte. A
    // new send then lets a clean frame validate.
    EngineFixture g;
    g.engine.send(Command::GetStatus, 0);
    const std::vector<std::uint8_t> twoStray{0x00, 0x01, 0x1B, 0x03, 0x01, 0x10, 0x40, 0x0D};
    g.engine.receive(twoStray, 1);
    // The second stray byte is not reported again; the misaligned frame never validates.
    EXPECT_EQ(g.windows.comms["RxErrPanel"].text, "No Start Byte");
    EXPECT_EQ(g.link.validResponses, 0U);
    EXPECT_EQ(g.engine.receiveCount(), twoStray.size() - 1);
    const core::Millis at = g.later();
    g.engine.send(Command::GetStatus, at);
    g.engine.receive(EngineFixture::response(1, {0x10, 0x40}), at + 1);
    EXPECT_EQ(g.link.validResponses, 1U);
}

TEST(CommandEngineTest, ResponseSplitAcrossReadsIsJoined) {
    EngineFixture f;
    f.engine.send(Command::GetVersion, 0);
    const auto frame = EngineFixture::response(12);
    // The frame is fed in seven-byte pieces, the last one shorter, each through a separate receive
    // call.
    for (std::size_t i = 0; i < frame.size(); i += 7) {
        f.engine.receive(std::span(frame).subspan(i, std::min<std::size_t>(7, frame.size() - i)),
                         1);
    }
    EXPECT_EQ(f.link.validResponses, 1U);
}

TEST(CommandEngineTest, FloodOfBytesStaysInsideTheReceiveBuffer) {
    EngineFixture f;
    f.engine.send(Command::GetNetworkInfo, 0);
    // A start byte followed by a long run that never completes a valid frame.
    std::vector<std::uint8_t> flood(5000, 0x1F);
    flood[0] = 0x1B;
    flood[2] = 31; // 250-byte response: the stop test is made at 252
    f.engine.receive(flood, 1);
    // However many bytes arrive, the count held stays below kReceiveBufferSize.
    EXPECT_LT(f.engine.receiveCount(), CommandEngine::kReceiveBufferSize);
    EXPECT_EQ(f.link.validResponses, 0U);
}

// An error report is a code 0 frame with one byte; codes without a text, such as 11 and 255, show
// None Present. It counts as a valid response and clears noComms, but it does not mark a first
// response.
TEST(CommandEngineTest, ErrorReportTexts) {
    struct Case {
        std::uint8_t code;
        const char* text;
    };
    const Case cases[] = {{0, "Command not supported"},
                          {4, "Incorrect Data Bytes"},
                          {10, "Command Timeout"},
                          {11, "None Present"},
                          {255, "None Present"}};
    for (const auto& c : cases) {
        EngineFixture f;
        f.engine.applyPause(true, 0); // running, the next command would clear the panel
        f.engine.send(Command::GetStatus, 0);
        f.engine.receive(EngineFixture::response(0, {c.code}), 1);
        EXPECT_EQ(f.windows.comms["RxErrPanel"].text, c.text) << int(c.code);
        EXPECT_EQ(f.link.validResponses, 1U);
        EXPECT_FALSE(f.link.firstResponseSeen) << "an error report is not a first answer";
        EXPECT_FALSE(f.link.noComms);
    }
}

// A check exactly at the deadline does nothing. One millisecond later, each port type sets noComms
// and clears firstResponseSeen and the poll count. Serial then reports Command Timeout and runs
// its recovery. Ethernet and the USB box resend GetStatus at once, the box also through its own
// recovery. initialReadPending is set again except for the USB box.
TEST(CommandEngineTest, TimeoutRecoveryByPortType) {
    for (const std::int32_t type : {kPortSerial, kPortEthernet, kPortUsbBox}) {
        EngineFixture f;
        f.settings.setI32(state::SettingsBlock::PortType, type);
        f.poll.step(0);
        f.answer(1, {0x10, 0x40});
        // Cleared here so the check below proves the time-out sets it again.
        f.link.initialReadPending = false;
        const auto deadline = f.link.responseDeadline;
        f.engine.checkTimeout(deadline); // not yet: must be later than the deadline
        EXPECT_EQ(f.link.commsStatus, CommsStatus::CommandSent);
        f.engine.checkTimeout(deadline + 1);

        EXPECT_EQ(f.link.commsStatus,
                  type == kPortSerial ? CommsStatus::CommandTimeout : CommsStatus::CommandSent)
            << "Ethernet and USB Box resend GetStatus at once";
        EXPECT_EQ(f.windows.comms["RxErrPanel"].text,
                  type == kPortSerial ? "Command Timeout" : " ");
        EXPECT_TRUE(f.link.noComms);
        EXPECT_FALSE(f.link.firstResponseSeen);
        EXPECT_EQ(f.link.statusPollCount, 0);
        EXPECT_EQ(f.hooks.serialRecoveries, type == kPortSerial ? 1 : 0);
        EXPECT_EQ(f.hooks.usbRecoveries, type == kPortUsbBox ? 1 : 0);
        EXPECT_EQ(f.link.initialReadPending, type != kPortUsbBox);
        if (type != kPortUsbBox) {
            EXPECT_EQ(f.windows.q7Main["GetStatusPanel"].text, "NO COMMS");
            EXPECT_EQ(f.windows.q7Main["GetStatusPanel"].fontColour, state::kRed);
        }
        if (type != kPortSerial) {
            EXPECT_EQ(f.link.lastSentCode, code(Command::GetStatus));
        }
    }
}

// Neither a paused engine nor a closed link (hooks.open false) produces a time-out, however far
// past the deadline the check runs.
TEST(CommandEngineTest, NoTimeoutWhilePausedOrLinkClosed) {
    EngineFixture f;
    f.engine.send(Command::GetStatus, 0);
    f.engine.applyPause(true, 0);
    f.engine.checkTimeout(100000);
    EXPECT_NE(f.link.commsStatus, CommsStatus::CommandTimeout);
    f.engine.applyPause(false, 0);
    f.hooks.open = false;
    f.engine.checkTimeout(200000);
    EXPECT_NE(f.link.commsStatus, CommsStatus::CommandTimeout);
}

// Pause stops auto-polling, enables the Next button and stores PauseFlag 1. While paused, the Tx
// and Rx grids list each byte in hex in row 1 under its 1-based position in row 0: five bytes for
// the request here, seven for the response.
TEST(CommandEngineTest, PauseShowsTrafficAndSendSingleSendsOneCommand) {
    EngineFixture f;
    f.windows.comms["StopSpeedButton"].enabled = true;
    f.engine.applyPause(true, 0);
    EXPECT_FALSE(f.link.autoPoll);
    EXPECT_TRUE(f.windows.comms["NextSpeedButton"].enabled);
    EXPECT_EQ(f.settings.u8(state::SettingsBlock::PauseFlag), 1);

    f.engine.sendSingle(0);
    ASSERT_EQ(f.hooks.written.size(), 1U);
    auto& tx = f.windows.comms["TxStringGrid"];
    EXPECT_EQ(tx.rowCount, 5);
    EXPECT_EQ(tx.cells[0][4], "5");
    EXPECT_EQ(tx.cells[1][4], "0x2A ");

    f.answer(1, {0x10, 0x40});
    auto& rx = f.windows.comms["RxStringGrid"];
    EXPECT_EQ(rx.rowCount, 7);
    EXPECT_EQ(rx.cells[1][0], "0x1B ");
    EXPECT_EQ(rx.cells[0][6], "7");
    EXPECT_EQ(f.hooks.written.size(), 1U) << "paused: the response sends nothing";

    // Bytes after a complete response are appended and the response is dispatched again.
    const std::uint8_t extra = 0x00;
    f.engine.receive(std::span(&extra, 1), 2);
    EXPECT_EQ(f.link.validResponses, 2U);

    // After release, the new request leaves the Tx grid empty.
    f.engine.applyPause(false, 3);
    EXPECT_EQ(f.hooks.written.size(), 2U) << "releasing Pause runs a poll step";
    EXPECT_EQ(f.windows.comms["TxStringGrid"].rowCount, 0);
}

// The reset takes effect only when the next response arrives. By then three requests have been
// sent, and that response leaves both counters and validResponses at zero rather than counting
// itself.
TEST(CommandEngineTest, ResetZeroesBothCountersAtTheNextResponse) {
    EngineFixture f;
    f.poll.step(0);
    f.answer(1, {0x10, 0x40});
    f.engine.send(Command::GetStatus, f.later()); // GetDigitalIo left unanswered: one failed
    f.engine.requestCounterReset();
    EXPECT_EQ(f.link.requestsSent, 3U);
    f.answer(3, {0x10, 0x40});
    EXPECT_EQ(f.windows.comms["NoPacketsLabel"].text, "No OK = 0");
    EXPECT_EQ(f.windows.comms["NoFailedPacketsLabel"].text, "No Failed = 0");
    EXPECT_EQ(f.link.validResponses, 0U);
}

// sendSingle writes only when the engine is paused and nothing is owed; a request past its
// deadline no longer counts as owed. While the engine is running it never sends.
TEST(CommandEngineTest, SendSingleStepsOnlyAPausedStreamWithNothingOutstanding) {
    enum class Before { Nothing, Outstanding, PastDeadline, Answered };
    struct Case {
        const char* name;
        bool paused;
        Before before;
        bool sends;
    };
    const Case cases[] = {
        {"running, request outstanding", false, Before::Outstanding, false},
        {"running, last request past its deadline", false, Before::PastDeadline, false},
        {"paused, nothing sent yet", true, Before::Nothing, true},
        {"paused, last request answered", true, Before::Answered, true},
        {"paused, request outstanding", true, Before::Outstanding, false},
        {"paused, request past its deadline", true, Before::PastDeadline, true},
    };
    for (const auto& c : cases) {
        EngineFixture f;
        f.settings.setI32(state::SettingsBlock::PortType, kPortSerial);
        f.link.autoPoll = !c.paused;
        core::Millis press = 1;
        // Each case except Nothing starts with a GetStatus on the wire. Answered then receives its
        // reply, and PastDeadline presses one millisecond after the deadline.
        if (c.before != Before::Nothing) {
            f.engine.send(Command::GetStatus, 0);
        }
        if (c.before == Before::Answered) {
            f.answer(1, {0x10, 0x40});
            press = 2;
        } else if (c.before == Before::PastDeadline) {
            press = f.link.responseDeadline + 1;
        }
        const auto sent = f.hooks.written.size();
        f.engine.sendSingle(press);
        EXPECT_EQ(f.hooks.written.size(), sent + (c.sends ? 1U : 0U)) << c.name;
    }
}

// Releasing Pause while the single-step request is unanswered sends nothing. That request's answer
// restarts polling, and each later answer sends the next request.
TEST(CommandEngineTest, ReleasingPauseLeavesAnOutstandingRequestToItsAnswer) {
    EngineFixture f;
    f.settings.setI32(state::SettingsBlock::PortType, kPortSerial);
    f.engine.applyPause(true, 0);
    f.engine.sendSingle(0);
    ASSERT_EQ(f.hooks.written.size(), 1U);
    f.engine.applyPause(false, 1);
    EXPECT_EQ(f.hooks.written.size(), 1U) << "a second request would stay in flight for good";
    f.answer(2, {0x10, 0x40});
    EXPECT_EQ(f.hooks.written.size(), 2U) << "the answer resumes the stream";
    f.answer(3);
    EXPECT_EQ(f.hooks.written.size(), 3U);
}

// Only the GetPasscodes answer moves the poll state from 21 to 9; answers to Login,
// SetControlModes and GetStatus leave it at 21.
TEST(CommandEngineTest, OnlyAGetPasscodesAnswerMovesThePollToLogin) {
    struct Case {
        Command answered;
        std::uint8_t pollState;
    };
    const Case cases[] = {
        {Command::GetPasscodes, 9},
        {Command::Login, 21},
        {Command::SetControlModes, 21},
        {Command::GetStatus, 21},
    };
    for (const auto& c : cases) {
        EngineFixture f;
        f.engine.applyPause(true, 0); // no poll step after the answer
        f.link.pollState = 21;
        f.engine.send(c.answered, 0);
        f.answer(1);
        EXPECT_EQ(f.link.validResponses, 1U);
        EXPECT_EQ(f.link.pollState, c.pollState) << "answer to " << int(code(c.answered));
    }
}

// The Pause button must be both down and enabled. In every other combination both grids stay at
// zero rows, with a single space in the first byte cell.
TEST(CommandEngineTest, TrafficGridsAreFilledOnlyWhilePauseIsDownAndEnabled) {
    struct Case {
        bool down;
        bool enabled;
        bool shown;
    };
    const Case cases[] = {
        {true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
    for (const auto& c : cases) {
        EngineFixture f;
        f.link.autoPoll = false;
        auto& pause = f.windows.comms["StopSpeedButton"];
        pause.down = c.down;
        pause.enabled = c.enabled;
        f.engine.send(Command::GetStatus, 0);
        const auto& tx = f.windows.comms["TxStringGrid"];
        EXPECT_EQ(tx.rowCount, c.shown ? 5 : 0) << "down " << c.down << " enabled " << c.enabled;
        EXPECT_EQ(tx.cells[1][0], c.shown ? "0x1B " : " ");
        f.answer(1, {0x10, 0x40});
        const auto& rx = f.windows.comms["RxStringGrid"];
        EXPECT_EQ(rx.rowCount, c.shown ? 7 : 0) << "down " << c.down << " enabled " << c.enabled;
        // Guards the indexing below, which would otherwise read past an empty row.
        ASSERT_FALSE(rx.cells[1].empty());
        EXPECT_EQ(rx.cells[1][0], c.shown ? "0x1B " : " ");
    }
}

// A frame with a bad checksum is discarded without swallowing the good frame behind it, whether
// both arrive in one read or in two. Only the good payload, ending 0x41, reaches the decoder.
TEST(CommandEngineTest, GoodFrameAfterABadChecksumParses) {
    auto bad = EngineFixture::response(1, {0x10, 0x40});
    bad.back() ^= 0x55;
    const auto good = EngineFixture::response(1, {0x10, 0x41});
    for (const bool oneRead : {true, false}) {
        EngineFixture f;
        f.link.autoPoll = false;
        std::vector<std::uint8_t> seen;
        f.engine.setDecoder(Command::GetStatus, [&](std::span<const std::uint8_t> p) {
            seen.assign(p.begin(), p.end());
        });
        f.engine.send(Command::GetStatus, 0);
        if (oneRead) {
            std::vector<std::uint8_t> both = bad;
            both.insert(both.end(), good.begin(), good.end());
            f.engine.receive(both, 1);
        } else {
            f.engine.receive(bad, 1);
            EXPECT_EQ(f.link.commsStatus, CommsStatus::ReceiveError);
            f.engine.receive(good, 2);
        }
        EXPECT_EQ(f.link.validResponses, 1U) << "one read " << oneRead;
        EXPECT_EQ(f.link.commsStatus, CommsStatus::ResponseReceived) << "one read " << oneRead;
        EXPECT_EQ(seen, (std::vector<std::uint8_t>{0x10, 0x41})) << "one read " << oneRead;
    }
}

// Which valid frame ends the request on the wire (and so lets the cycle send the next): its
// own answer, an error report, or a frame of any other code, since the laser answered; but not
// the late answer of a request abandoned by a time-out, which would leave the recovery's request
// and the next one both on the wire.
TEST(CommandEngineTest, WhichFramesEndTheRequestOnTheWire) {
    struct Case {
        const char* name;
        bool timeOutFirst;      // GetDigitalIo times out; the recovery sends GetStatus
        std::uint8_t frameCode; // the frame that then arrives
        core::Millis after;     // ms after the request on the wire went out
        bool ends;
    };
    const Case cases[] = {
        {"its own answer", false, 2, 5, true},
        {"an error report", false, 0, 5, true},
        {"a frame of another code", false, 4, 5, true},
        {"the recovery's own answer", true, 1, 5, true},
        {"the late answer of the timed-out request", true, 2, 5, false},
        {"an error report after a time-out", true, 0, 5, true},
        {"another code after a time-out", true, 4, 5, true},
        {"the timed-out request's code long after", true, 2, 5000, true},
    };
    for (const auto& c : cases) {
        EngineFixture f;
        // With firstResponseSeen set and poll state 2, the first poll step sends GetDigitalIo as
        // code 2.
        f.link.firstResponseSeen = true;
        f.link.pollState = 2;
        f.poll.step(0); // GetDigitalIo
        core::Millis sentAt = 0;
        if (c.timeOutFirst) {
            // The time-out check runs one millisecond past the deadline, and that moment becomes
            // the send time of the recovery's GetStatus.
            sentAt = f.link.responseDeadline + 1;
            f.engine.checkTimeout(sentAt);
            ASSERT_EQ(f.hooks.codes().back(), 1) << c.name;
        }
        const std::size_t before = f.hooks.written.size();
        f.link.responseDeadline = sentAt + 100000; // the request on the wire is still owed
        // The frame arrives c.after ms past sentAt. At 5 ms a code 2 frame counts as the late
        // answer to the timed-out GetDigitalIo; at 5000 ms it no longer does.
        f.engine.receive(EngineFixture::response(c.frameCode, {0x01}), sentAt + c.after);
        // The cycle moving on shows up as a further write after the frame arrives.
        EXPECT_EQ(f.hooks.written.size() > before, c.ends) << c.name;
        EXPECT_EQ(f.link.validResponses, 1U) << c.name << ": every valid frame is dispatched";
    }
}

} // namespace
} // namespace flc::link
