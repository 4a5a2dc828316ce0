/*
 * Feeds byte streams to LaserModel and checks how it cuts them into requests, answers valid ones
 * and turns bad ones into error-report frames. answersTo, errorReport and concat build the exact
 * byte streams expected, so a case can compare the model's whole output at once. The cases cover
 * well-formed frames arriving in any chunking, bad checksums, a missing stop byte, a length byte
 * that disagrees with the table, unknown codes, a stalled partial request, a connection reset, and
 * random noise. Each case except the noise run uses a new model, so no parser state carries over
 * between cases.
 */
#include "LaserModel.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace q7sim {
namespace {

using flc::link::Command;
using test::Bytes;
using test::request;

/// Concatenates the frames the laser sends for a stream of received chunks.
Bytes answersTo(LaserModel& model, const std::vector<Bytes>& chunks, std::int64_t nowMs = 0) {
    // Frames from all chunks are joined in arrival order; any delay on a response is ignored, and
    // every chunk is given the same nowMs.
    Bytes out;
    for (const Bytes& chunk : chunks) {
        for (const auto& r : model.receive(chunk, nowMs)) {
            out.insert(out.end(), r.frame.begin(), r.frame.end());
        }
    }
    return out;
}

Bytes errorReport(LinkError e) {
    const std::array<std::uint8_t, 1> payload{static_cast<std::uint8_t>(e)};
    // Code 0 with length byte 2, since the length counts the code plus the one error byte; the
    // whole frame is six bytes.
    return flc::link::buildFrame(0, 2, payload);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

TEST(RequestFraming, GetStatusExampleFrameIsAnswered) {
    LaserModel model;
    // Start, length 1, code 1, stop, and a last byte equal to the sum of the others: 0x1B + 0x01 +
    // 0x01 + 0x0D = 0x2A.
    const Bytes answer = answersTo(model, {{0x1B, 0x01, 0x01, 0x0D, 0x2A}});
    // Seven bytes: length byte 3 (code plus two payload bytes) plus start, length, stop and
    // checksum.
    ASSERT_EQ(answer.size(), 7U);
    EXPECT_EQ(flc::link::checkResponse(answer), flc::link::FrameCheck::Valid);
    EXPECT_EQ(answer[1], 3);
    EXPECT_EQ(answer[2], 1);
}

TEST(RequestFraming, StreamsAreCutIntoRequestsByTheTableLength) {
    const Bytes status = request(Command::GetStatus);
    const Bytes setting = request(Command::GetSetting, {14});
    // Payload bytes equal to the start and stop bytes must not end or restart the frame.
    const Bytes power = request(Command::SetPower, {0x0D, 0x1B});
    Bytes badChecksum = request(Command::GetAlarms);
    // Inverting every bit leaves the structure intact, so only the checksum is wrong.
    badChecksum.back() ^= 0xFF;
    Bytes badStop = request(Command::GetStatus);
    // Index 3 is where the stop byte sits in a GetStatus request, which has no payload.
    badStop[3] = 0x00;
    Bytes wrongLength = request(Command::GetClock);
    wrongLength[1] = 7;
    // The checksum is recomputed after the length change, so the length byte is the only thing
    // wrong.
    wrongLength.back() = flc::link::checksum({wrongLength.data(), wrongLength.size() - 1});

    // The expected answers come from a separate model, so the cases compare against real answers
    // rather than hand-written bytes.
    LaserModel reference;
    const Bytes statusAnswer = answersTo(reference, {status});
    const Bytes settingAnswer = answersTo(reference, {setting});

    struct Case {
        const char* name;
        std::vector<Bytes> chunks;
        Bytes expected;
    };
    std::vector<Case> cases{
        {"two requests in one chunk",
         {concat({status, setting})},
         concat({statusAnswer, settingAnswer})},
        {"split into single bytes", {}, statusAnswer},
        {"garbage before a request", {{0x00, 0x42, 0x0D, 0xFF}, status}, statusAnswer},
        {"bad checksum",
         {badChecksum, status},
         concat({errorReport(LinkError::Checksum), statusAnswer})},
        {"missing stop byte resyncs on the next start byte",
         {concat({badStop, status})},
         concat({errorReport(LinkError::NoStopByte), statusAnswer})},
        {"length byte disagreeing with the table",
         {wrongLength},
         errorReport(LinkError::IncorrectDataBytes)},
        {"unknown code",
         {{0x1B, 0x01, 40, 0x0D, 0x51}, status},
         concat({errorReport(LinkError::NotSupported), statusAnswer})},
        {"code 0 request",
         {{0x1B, 0x00, 0x0D, 0x28}, status},
         concat({errorReport(LinkError::NotSupported), statusAnswer})},
    };
    // Fills case 1 ("split into single bytes") by position; moving that entry in the vector breaks
    // this loop.
    for (const std::uint8_t b : status) {
        cases[1].chunks.push_back({b});
    }
    for (const Case& c : cases) {
        // A fresh model per case: a partial frame or resync state left by one case cannot affect
        // the next.
        LaserModel model;
        EXPECT_EQ(answersTo(model, c.chunks), c.expected) << c.name;
    }

    LaserModel model;
    // A frame needs at least four bytes, so six bytes can only be one frame. Taking the 0x0D or
    // 0x1B payload bytes as a stop or start byte would cut or restart it.
    EXPECT_EQ(answersTo(model, {power}).size(), 6U) << "set power with 0x0D, 0x1B payload";
}

TEST(RequestFraming, StalledInputIsReportedAfterTheInterByteTimeout) {
    const std::int64_t timeout = RequestParser::kDefaultInterByteTimeoutMs;
    {
        LaserModel model;
        // A start byte, length 3 and a code, but the rest never arrives: nothing is answered yet.
        EXPECT_TRUE(model.receive(Bytes{0x1B, 0x03, 0x17}, 1000).empty());
        // The timeout counts from the last byte at 1000: one millisecond before it, nothing is
        // reported.
        EXPECT_TRUE(model.tick(1000 + timeout - 1).empty());
        const auto late = model.tick(1000 + timeout);
        ASSERT_EQ(late.size(), 1U);
        EXPECT_EQ(late[0].frame, errorReport(LinkError::CommandTimeout));
        // Further ticks long after the deadline report nothing more.
        EXPECT_TRUE(model.tick(1000 + 3 * timeout).empty()) << "reported once";
        // After the timeout report the parser is back to waiting for a start byte, so a whole
        // request is answered normally.
        EXPECT_EQ(answersTo(model, {request(Command::GetStatus)}, 5000).size(), 7U);
    }
    {
        LaserModel model;
        // Bytes with no start byte are held rather than reported at once; they are reported as
        // NoStartByte after the same timeout.
        EXPECT_TRUE(model.receive(Bytes{0x00, 0x42}, 1000).empty());
        const auto late = model.tick(1000 + timeout);
        ASSERT_EQ(late.size(), 1U);
        EXPECT_EQ(late[0].frame, errorReport(LinkError::NoStartByte));
    }
}

TEST(RequestFraming, NewConnectionForgetsAPartialRequest) {
    LaserModel model;
    const Bytes status = request(Command::GetStatus);
    // The first three bytes (start, length, code) stay pending as a partial request.
    EXPECT_TRUE(model.receive(Bytes{status.begin(), status.begin() + 3}, 0).empty());
    // The reset drops those pending bytes, so the full request at 20 parses on its own and gets
    // the usual seven-byte answer.
    model.connectionReset(10);
    EXPECT_EQ(answersTo(model, {status}, 20).size(), 7U);
}

TEST(RequestFraming, RandomLineNoiseOnlyEverProducesValidFrames) {
    // Noise mixed with real requests of every code: whatever arrives, each answer is a whole,
    // valid frame and the laser keeps answering.
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> chunk(1, 40);
    LaserModel model;
    std::int64_t now = 0;
    std::size_t answers = 0;
    for (int round = 0; round < 400; ++round) {
        Bytes stream;
        if (round % 2 == 0) {
            // Even rounds carry a real request and cycle codes 1 to 33 (round / 2 % 33 gives
            // 0..32). Odd rounds are noise only.
            const auto code = static_cast<std::uint8_t>(1 + round / 2 % 33);
            stream = request(code, {static_cast<std::uint8_t>(byte(random)), 0, 0, 0, 0});
        }
        // chunk gives 1..40, so % 12 inserts 0 to 11 noise bytes.
        const int noise = chunk(random) % 12;
        for (int i = 0; i < noise; ++i) {
            // Insert positions run from 0 to size inclusive, so noise may come before, inside or
            // after the request.
            stream.insert(stream.begin() + static_cast<long>(random() % (stream.size() + 1)),
                          static_cast<std::uint8_t>(byte(random)));
        }
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t n =
                std::min<std::size_t>(static_cast<std::size_t>(chunk(random)), stream.size() - at);
            for (const auto& r : model.receive(Bytes(stream.begin() + static_cast<long>(at),
                                                     stream.begin() + static_cast<long>(at + n)),
                                               now)) {
                ASSERT_EQ(flc::link::checkResponse(r.frame), flc::link::FrameCheck::Valid);
                ++answers;
            }
            at += n;
        }
        now += 1000; // lets stalled fragments time out between rounds
        for (const auto& r : model.tick(now)) {
            ASSERT_EQ(flc::link::checkResponse(r.frame), flc::link::FrameCheck::Valid);
        }
    }
    // The fixed seed makes the run repeatable; with 200 real requests, more than 100 answers shows
    // that the noise did not swallow most of them.
    EXPECT_GT(answers, 100U);
    EXPECT_EQ(answersTo(model, {request(Command::GetStatus)}, now + 1000).size(), 7U);
}

} // namespace
} // namespace q7sim
