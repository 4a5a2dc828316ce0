/*
 * Checks RequestFramer, which turns the bytes a client sends into requests or error reports. Each
 * table case is fed once all at once and once a byte at a time, and both must give the same
 * summary, so framing cannot depend on how the bytes are split. Frames are built with buildFrame,
 * and small helpers spoil a frame's checksum or length byte to make bad input.
 */
#include "link/RequestFramer.h"

#include "link/CommandTable.h"
#include "link/Frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using flc::link::ClientRequest;
using flc::link::RequestFramer;
using Bytes = std::vector<std::uint8_t>;

// A valid request frame whose length byte is the one the command table gives for this code.
Bytes request(std::uint8_t code, Bytes payload = {}) {
    return flc::link::buildFrame(code, flc::link::requestLength(code), payload);
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

/// A summary of what came out: "r9" for a request of code 9, "e4" for ErrorReport 4.
std::string summary(const std::vector<ClientRequest>& out) {
    // Summaries are space-separated, so "e1 r1" is one error report with code 1 followed by a
    // request with code 1.
    std::string s;
    for (const ClientRequest& r : out) {
        s += (s.empty() ? "" : " ") + std::string(r.isError ? "e" : "r") +
             std::to_string(r.isError ? r.error : r.code);
    }
    return s;
}

struct Case {
    const char* name;
    Bytes bytes;
    const char* expected;
};

class Framing : public ::testing::TestWithParam<Case> {};

TEST_P(Framing, AllAtOnceAndByteByByte) {
    RequestFramer whole;
    EXPECT_EQ(summary(whole.feed(GetParam().bytes)), GetParam().expected);
    RequestFramer split;
    std::vector<ClientRequest> out;
    for (const std::uint8_t b : GetParam().bytes) {
        // Feeds one byte per call and collects requests across calls, since a request comes out
        // only on the call that completes it.
        auto more = split.feed({&b, 1});
        out.insert(out.end(), more.begin(), more.end());
        // Never more than the longest request is held.
        EXPECT_LE(split.buffered(), 101U + flc::link::kFrameOverhead);
    }
    EXPECT_EQ(summary(out), GetParam().expected);
}

Bytes withChecksum(Bytes frame, int delta) {
    frame.back() = static_cast<std::uint8_t>(frame.back() + delta);
    return frame;
}

// Rewrites the length byte and then recomputes the last byte as the checksum over the rest. The
// frame therefore fails on its length, not on its checksum.
Bytes withLengthByte(Bytes frame, std::uint8_t length) {
    frame[1] = length;
    frame.back() = flc::link::checksum(std::span(frame).first(frame.size() - 1));
    return frame;
}

// The expected error codes follow the cases: 1 for a bad checksum, 4 for a length byte that
// disagrees with the code, 0 for an unknown code or the ErrorReport code itself, and 3 for a
// missing stop byte. Garbage before a frame is skipped with no report, and an incomplete frame
// yields nothing yet.
INSTANTIATE_TEST_SUITE_P(
    Table, Framing,
    ::testing::Values(
        Case{"status", request(1), "r1"}, Case{"login", request(9, {'1', '3', '5', '7'}), "r9"},
        Case{"two_in_a_row", join({request(1), request(24, {14, 0xA0, 0x0F, 0, 0})}), "r1 r24"},
        Case{"garbage_first", join({Bytes{0x00, 0x55, 0x0D}, request(4)}), "r4"},
        Case{"bad_checksum", join({withChecksum(request(23, {14}), 1), request(1)}), "e1 r1"},
        Case{"length_byte_disagrees", withLengthByte(request(1), 2), "e4"},
        Case{"unknown_code", join({Bytes{0x1B, 0x01, 0x40}, request(1)}), "e0 r1"},
        Case{"error_report_code", join({Bytes{0x1B, 0x01, 0x00}, request(1)}), "e0 r1"},
        // The stop byte is missing: only the start byte is given up, and the frame that
        // follows inside the bad one's bytes is found.
        Case{"no_stop_resync", join({Bytes{0x1B, 0x01, 0x01, 0x00}, request(1)}), "e3 r1"},
        Case{"incomplete_waits", Bytes{0x1B, 0x05, 0x09, '1', '3'}, ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Framing, PayloadIsTheBytesAfterTheCode) {
    RequestFramer f;
    const auto out = f.feed(request(24, {14, 0xA0, 0x0F, 0, 0}));
    ASSERT_EQ(out.size(), 1U);
    // The payload excludes the code byte and the frame's framing bytes.
    EXPECT_EQ(out[0].payload, (Bytes{14, 0xA0, 0x0F, 0, 0}));
}

TEST(Framing, ErrorReportFrameIsWhatTheLaserSends) {
    // An ErrorReport frame with error 4 must pass the same response check as a laser's answer,
    // with code 0 at index 2 and the error at index 3.
    const Bytes frame = flc::link::errorReportFrame(4);
    EXPECT_EQ(flc::link::checkResponse(frame), flc::link::FrameCheck::Valid);
    EXPECT_EQ(frame[2], 0);
    EXPECT_EQ(frame[3], 4);
}

} // namespace
