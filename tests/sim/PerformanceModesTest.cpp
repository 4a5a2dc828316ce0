/*
 * Checks PerformanceModes on its own and behind LaserModel: reading, setting and adjusting the PSE
 * bias, switching XPR, and the answer frames for both. Each table walks rows through one object,
 * so every row's expected result and held value depend on the rows above it. The last test sends
 * whole requests through the laser model and checks the answer payloads, the XPR bit in the
 * GetPower mode byte, and the delay attached to an adjust answer.
 */
#include "PerformanceModes.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

namespace q7sim {
namespace {

using flc::link::Command;
using test::Bytes;
using test::payloadOf;

TEST(PerformanceModes, PseBiasResultsAndTheBiasHeld) {
    struct Case {
        std::uint8_t action;
        std::uint16_t bias;
        bool fitted;
        std::uint8_t result;
        std::uint16_t held; ///< bias in the answer and kept afterwards
    };
    // One object through the table: each row starts from what the rows before left.
    const Case cases[] = {
        {1, 0, true, 0, 50},    // read: the factory bias
        {0, 150, true, 3, 150}, // set
        {0, 201, true, 2, 150}, // too big: kept
        {0, 200, true, 3, 200}, // the largest allowed
        {2, 0, true, 0, 45},    // adjust to set-point 500: 35 + 500 / 50
        {3, 7, true, 1, 45},    // unknown action
        {0, 100, false, 6, 45}, // PSE not fitted: nothing changes
    };
    // A single PerformanceModes for all rows: reordering or removing a row changes what later rows
    // start from.
    PerformanceModes modes;
    for (const Case& c : cases) {
        // The set-point 500 is passed on every row, but only the adjust action (2) uses it.
        const Bytes answer = modes.pseBias(c.action, c.bias, c.fitted, 500);
        ASSERT_EQ(answer.size(), 3U);
        EXPECT_EQ(answer[0], c.result) << "action " << int{c.action} << " bias " << c.bias;
        // The bias comes back low byte first; for example, 150 arrives as answer[1] = 150 and
        // answer[2] = 0.
        EXPECT_EQ(answer[1] | answer[2] << 8, c.held) << "action " << int{c.action};
        // bias() must match the answer, so a refused set (201) or an unfitted PSE leaves both at
        // the old value.
        EXPECT_EQ(modes.bias(), c.held);
    }
}

TEST(PerformanceModes, XprNeedsTheOptionAndNoPlc) {
    struct Case {
        std::uint8_t enable;
        bool plc;
        bool fitted;
        std::uint8_t result;
        bool on;
    };
    // Rows in order: enable 1 switches on (result 1); enable 2 gives result 4 with XPR still on;
    // PLC present gives 2; option not fitted gives 3; each leaves the state unchanged. Enable 0
    // with no PLC and the option fitted switches off with result 0.
    const Case cases[] = {
        {1, false, true, 1, true},  {2, false, true, 4, true},  {0, true, true, 2, true},
        {0, false, false, 3, true}, {0, false, true, 0, false},
    };
    PerformanceModes modes;
    for (const Case& c : cases) {
        EXPECT_EQ(modes.setXpr(c.enable, c.plc, c.fitted), Bytes{c.result})
            << int{c.enable} << " plc " << c.plc << " fitted " << c.fitted;
        EXPECT_EQ(modes.xpr(), c.on);
    }
    // reset() clears XPR even though the last row already left it off, so the check also covers
    // the initial state.
    modes.reset();
    EXPECT_FALSE(modes.xpr());
}

TEST(PerformanceModes, TheLaserRoutesBothCommandsAndReportsTheModes) {
    LaserModel m;
    // SetHspMode with 1 is answered like the setXpr row with enable 1: result 1, and XPR is left
    // on for the GetPower check.
    EXPECT_EQ(payloadOf(m, Command::SetHspMode, {1}), Bytes{1});
    EXPECT_EQ(payloadOf(m, Command::GetPower).at(0) & 0x20, 0x20) << "XPR active in the mode byte";
    EXPECT_EQ(payloadOf(m, Command::PseBias, {0, 120, 0}), (Bytes{3, 120, 0}));
    // Sent through receive() directly, so the scheduled response, and not just its payload, can be
    // checked.
    const auto adjust = m.receive(test::request(Command::PseBias, {2, 0, 0}), 0);
    ASSERT_EQ(adjust.size(), 1U);
    EXPECT_EQ(adjust[0].delayMs, PerformanceModes::kAdjustMs) << "adjusting takes its time";
}

} // namespace
} // namespace q7sim
