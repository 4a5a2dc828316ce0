/*
 * Checks the wire layout that buildRequest produces and how checkResponse classifies received
 * bytes. The layout is a 0x1B start byte, a length byte from kCommandTable, the code, the payload,
 * the stop byte and then a checksum over everything before it.
 */
#include "link/Frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace flc::link {
namespace {

// For GetStatus the length is 1, covering only the code, so no payload bytes are sent.
TEST(FrameTest, GetStatusRequestBytes) {
    RequestBuffer req;
    req.code = code(Command::GetStatus);
    const auto frame = buildRequest(req);
    const std::vector<std::uint8_t> expected{0x1B, 0x01, 0x01, 0x0D, 0x2A};
    EXPECT_EQ(std::vector<std::uint8_t>(frame.view().begin(), frame.view().end()), expected);
}

// The length byte counts the code plus the payload. The payload therefore fills bytes 3 to len +
// 1, the stop byte sits at len + 2 and the checksum at len + 3. Code 0 is skipped.
TEST(FrameTest, EveryRequestHasTableLengthStopAndChecksum) {
    for (std::uint8_t c = 1; c < kCommandCount; ++c) {
        RequestBuffer req;
        req.code = c;
        req.payload.fill(0x0D); // stop-byte values inside the payload must not matter
        const auto frame = buildRequest(req);
        const std::size_t len = kCommandTable[c].requestLength;
        ASSERT_EQ(frame.size, len + 4) << "code " << int(c);
        EXPECT_EQ(frame.bytes[1], len);
        EXPECT_EQ(frame.bytes[2], c);
        EXPECT_EQ(frame.bytes[len + 2], kStopByte);
        EXPECT_EQ(frame.bytes[len + 3], checksum({frame.bytes.data(), len + 3}));
    }
}

// 105 bytes is 4 framing bytes plus a length of 101, that is the code and 100 payload bytes.
TEST(FrameTest, SetModelSendsOnlyTheFirstHundredPayloadBytes) {
    RequestBuffer req;
    req.code = code(Command::SetModel);
    for (std::size_t i = 0; i < req.payload.size(); ++i) {
        req.payload[i] = static_cast<std::uint8_t>(i + 1);
    }
    const auto frame = buildRequest(req);
    ASSERT_EQ(frame.size, 105U);
    // payload[99] holds 99 + 1, which is 100.
    EXPECT_EQ(frame.bytes[3 + 99], 100); // last payload byte sent
    EXPECT_EQ(frame.bytes[3 + 100], kStopByte);
}

struct CheckCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    FrameCheck expected;
};

// The payload carries 0x0D, so the stop byte must be found by its position and not by its value.
std::vector<std::uint8_t> validStatusResponse() {
    return buildFrame(1, 3, std::vector<std::uint8_t>{0x10, 0x0D});
}

TEST(FrameTest, CheckResponseCases) {
    // The checksum is recomputed, so the only fault is the length byte. The result is still Valid
    // because the length comes from the table.
    auto wrongLengthByte = validStatusResponse();
    wrongLengthByte[1] = 0x77;
    wrongLengthByte.back() = checksum({wrongLengthByte.data(), wrongLengthByte.size() - 1});
    auto badSum = validStatusResponse();
    badSum.back() ^= 0xFF;
    auto noStop = validStatusResponse();
    // In this 7-byte frame (start, length, code, 0x10, 0x0D, stop, checksum), index 5 is the stop
    // byte.
    noStop[5] = 0x00;
    const std::vector<CheckCase> cases{
        {"valid with 0x0D inside the payload", validStatusResponse(), FrameCheck::Valid},
        {"length byte disagreeing with the table", wrongLengthByte, FrameCheck::Valid},
        {"bad checksum", badSum, FrameCheck::ChecksumError},
        {"no stop byte", noStop, FrameCheck::NoStopByte},
        {"truncated", {0x1B, 0x03, 0x01, 0x10}, FrameCheck::Incomplete},
        {"no start byte", {0x00, 0x1B}, FrameCheck::NoStartByte},
        {"error report is six bytes", buildFrame(0, 2, std::vector<std::uint8_t>{4}),
         FrameCheck::Valid},
        // A code outside the table is judged after four bytes and fails on the stop byte.
        {"code above the table", {0x1B, 0x05, 0x40, 0x00}, FrameCheck::NoStopByte},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checkResponse(c.bytes), c.expected) << c.name;
    }
}

} // namespace
} // namespace flc::link
