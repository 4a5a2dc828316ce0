/*
 * Checks how FaultInjector reshapes one response frame before it goes out. shape() turns a frame
 * and a send time into timed segments plus a close flag, and each setter (drop, corrupt, stray,
 * split, delay, pad, close) changes that result. Counted faults are used up one per shape() call,
 * so calls on the same injector depend on what came before.
 */
#include "FaultInjector.h"

#include <gtest/gtest.h>

#include <numeric>

namespace q7sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Fixed seven-byte frame used as the response in every test. Only its bytes matter, for
// comparison.
const Bytes kFrame{0x1B, 0x03, 0x01, 0x12, 0x47, 0x0D, 0x85};

// Concatenates the segments in order, so a test can check the bytes that arrive whatever the
// split. A dropped response has no segments and gives an empty vector.
Bytes joined(const Shaped& s) {
    Bytes out;
    for (const Segment& seg : s.segments) {
        out.insert(out.end(), seg.bytes.begin(), seg.bytes.end());
    }
    return out;
}

TEST(FaultInjector, WithoutFaultsTheFrameGoesOutWholeAndAtOnce) {
    FaultInjector f;
    // With no delay configured, the segment is due at the given time of 100 and the third argument
    // of 0 adds nothing.
    const Shaped s = f.shape(kFrame, 100, 0);
    ASSERT_EQ(s.segments.size(), 1U);
    EXPECT_EQ(s.segments[0].dueMs, 100);
    EXPECT_EQ(s.segments[0].bytes, kFrame);
    EXPECT_FALSE(s.closeConnection);
}

TEST(FaultInjector, CountedFaultsApplyToTheNextResponsesOnly) {
    struct Case {
        const char* name;
        // Pointer to the setter under test, so one loop body covers each counted fault.
        void (FaultInjector::*set)(std::uint32_t);
        Bytes firstTwo; ///< expected output for each of the first two responses
    };
    // Differs from kFrame only in its final byte, 0x85 becoming 0x86.
    const Bytes corrupt{0x1B, 0x03, 0x01, 0x12, 0x47, 0x0D, 0x86};
    const Bytes stray{FaultInjector::kStrayByte, 0x1B, 0x03, 0x01, 0x12, 0x47, 0x0D, 0x85};
    const Case cases[] = {
        {"drop", &FaultInjector::dropNext, {}},
        {"corrupt", &FaultInjector::corruptNext, corrupt},
        {"stray", &FaultInjector::strayNext, stray},
    };
    for (const Case& c : cases) {
        // Fresh injector per case, so no count is left over from the previous fault kind.
        FaultInjector f;
        (f.*c.set)(2);
        EXPECT_EQ(joined(f.shape(kFrame, 0)), c.firstTwo) << c.name;
        EXPECT_EQ(joined(f.shape(kFrame, 0)), c.firstTwo) << c.name;
        EXPECT_EQ(joined(f.shape(kFrame, 0)), kFrame) << c.name << ": third is clean";
    }
}

TEST(FaultInjector, DropEveryNthAndCountDrops) {
    FaultInjector f;
    f.dropEvery(3);
    std::vector<bool> sent;
    for (int i = 0; i < 7; ++i) {
        // An empty segment list means the response was dropped.
        sent.push_back(!f.shape(kFrame, 0).segments.empty());
    }
    // Every third response is dropped: the 3rd and 6th of seven, so dropped() reports 2.
    EXPECT_EQ(sent, (std::vector<bool>{true, true, false, true, true, false, true}));
    EXPECT_EQ(f.dropped(), 2U);
}

TEST(FaultInjector, SplitDelayAndPadShapeTheTiming) {
    FaultInjector f;
    f.split(3);
    f.delay(200);
    f.pad(2);
    // First segment due at 1000 + delay 200 + 50 = 1250. The 7 frame bytes plus 2 pad bytes make
    // 9, spread over three segments.
    const Shaped s = f.shape(kFrame, 1000, 50);
    ASSERT_EQ(s.segments.size(), 3U);
    Bytes padded = kFrame;
    padded.insert(padded.end(), 2, FaultInjector::kPadByte);
    EXPECT_EQ(joined(s), padded);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(s.segments[i].dueMs,
                  1250 + static_cast<std::int64_t>(i) * FaultInjector::kSplitGapMs);
        EXPECT_GE(s.segments[i].bytes.size(), 2U);
    }

    FaultInjector many;
    many.split(300);
    // Asking for 300 pieces still yields 7 segments, since no segment is shorter than one byte.
    EXPECT_EQ(many.shape(kFrame, 0).segments.size(), kFrame.size()) << "at most one per byte";
}

TEST(FaultInjector, CloseNextAndClear) {
    FaultInjector f;
    f.closeAfterNextRequest(true);
    EXPECT_TRUE(f.shape(kFrame, 0).closeConnection);
    EXPECT_FALSE(f.shape(kFrame, 0).closeConnection) << "only once";

    f.dropEvery(1);
    f.split(4);
    f.delay(10);
    f.clear();
    // After clear() every fault is gone, and describe() reports " none", leading space included.
    EXPECT_EQ(f.describe(), " none");
    const Shaped s = f.shape(kFrame, 5);
    ASSERT_EQ(s.segments.size(), 1U);
    EXPECT_EQ(s.segments[0].dueMs, 5);
}

TEST(FaultInjector, GarbageHasTheRequestedLengthAndVaries) {
    FaultInjector f;
    const Bytes g = f.garbage(64);
    EXPECT_EQ(g.size(), 64U);
    // Two calls give different bytes, so garbage() is not a fixed pattern.
    EXPECT_NE(g, f.garbage(64));
}

} // namespace
} // namespace q7sim
