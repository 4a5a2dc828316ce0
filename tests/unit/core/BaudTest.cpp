/*
 * Checks the two-way mapping between the seven selectable baud-rate indexes and their speeds, that
 * out-of-range indexes and unlisted speeds give no value, and the comma-separated list text.
 */
#include "core/Baud.h"

#include <gtest/gtest.h>

namespace flc::core {
namespace {

TEST(Baud, IndexAndSpeedMapBothWaysAndUnknownsAreEmpty) {
    const std::int32_t speeds[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
    for (std::int32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(baudOfIndex(i), speeds[i]) << i;
        EXPECT_EQ(indexOfBaud(speeds[i]), i) << speeds[i];
    }
    for (const std::int32_t index : {-1, 7, 8, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(baudOfIndex(index), std::nullopt) << index;
    }
    for (const std::int32_t baud : {0, -2400, 1200, 9601, 230400, 6}) {
        EXPECT_EQ(indexOfBaud(baud), std::nullopt) << baud;
    }
    EXPECT_EQ(baudList(), "2400, 4800, 9600, 19200, 38400, 57600, 115200");
}

} // namespace
} // namespace flc::core
