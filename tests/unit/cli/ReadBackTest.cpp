/*
 * Tests readBackDifferences. It gives one sentence for each value that did not stick. A running
 * clock may have moved on by up to the elapsed amount passed as the last argument, 3: with 1000
 * written, 1003 passes and 1004 does not. Refused indexes, and indexes outside the compared group,
 * are left out.
 */
#include "cli/ReadBack.h"

#include <gtest/gtest.h>

namespace flc::cli {
namespace {

TEST(ReadBack, NamesEachValueThatDidNotStickAndLetsTheClocksRun) {
    std::array<std::int32_t, 100> wanted{};
    wanted[14] = 3000; // safety delay
    wanted[15] = 1000; // unit on time, a running clock
    wanted[16] = 500;  // unit emit time
    struct Case {
        const char* what;
        std::uint8_t index;
        std::int32_t held;
        std::set<std::uint8_t> refused;
        std::vector<std::string> differ;
    };
    const std::vector<Case> cases = {
        {"all held", 0, 0, {}, {}},
        {"a value changed", 14, 2999, {}, {"Safety Delay: wrote 3000, the laser holds 2999"}},
        {"refused values are reported apart", 14, 2999, {14}, {}},
        {"a clock that ran on", 15, 1003, {}, {}},
        {"a clock beyond the elapsed time",
         15,
         1004,
         {},
         {"Unit On Time: wrote 1000, the laser holds 1004"}},
        {"a clock that went back", 16, 499, {}, {"Unit Emit Time: wrote 500, the laser holds 499"}},
        {"a value outside the group is not compared", 50, 7, {}, {}},
    };
    for (const Case& c : cases) {
        auto held = wanted;
        // Index 0 marks the case where every value reads back as written.
        if (c.index != 0) {
            held[c.index] = c.held;
        }
        EXPECT_EQ(readBackDifferences(wanted, held, c.refused, 3), c.differ) << c.what;
    }
}

} // namespace
} // namespace flc::cli
