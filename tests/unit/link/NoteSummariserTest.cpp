/*
 * Feeds a note summariser scripted timelines and compares what reaches its output callback.
 * Distinct lines go out at once, and repeats of a line are held, then go out later as one counted
 * line for each held line. A clock tick on its own can release held repeats once the window has
 * passed.
 */
#include "link/NoteSummariser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace flc::link {
namespace {

TEST(NoteSummariserTest, RepeatsAreCountedAndSummarised) {
    struct Step {
        core::Millis at;
        const char* line; ///< nullptr: only time passes
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> expected;
    };
    // The times mark the window's edges. In the held case the repeat at 100 is still held at tick
    // 10099 and goes out at 10100, a full 10000 after it arrived. In the cycle case the three
    // summaries go out at 11000, one window after the first repeats at 1000.
    const Case cases[] = {
        {"distinct lines pass at once", {{0, "a"}, {1, "b"}, {2, "c"}}, {"a", "b", "c"}},
        {"a run of one line ends with the next different line",
         {{0, "a"}, {1, "a"}, {2, "a"}, {3, "a"}, {4, "b"}},
         {"a", "a (repeated 3 times)", "b"}},
        {"a cycle of lines is summarised line by line after the window",
         {{0, "a"},
          {0, "b"},
          {0, "c"},
          {1000, "a"},
          {1000, "b"},
          {1000, "c"},
          {2000, "a"},
          {2000, "b"},
          {2000, "c"},
          {10999, nullptr},
          {11000, nullptr}},
         {"a", "b", "c", "a (repeated 2 times)", "b (repeated 2 times)", "c (repeated 2 times)"}},
        {"held repeats go out once the window has passed",
         {{0, "a"}, {100, "a"}, {10099, nullptr}, {10100, nullptr}},
         {"a", "a (repeated once)"}},
        {"a storm that goes on is summarised once per window",
         {{0, "a"}, {5000, "a"}, {9000, "a"}, {15000, "a"}, {20000, nullptr}},
         {"a", "a (repeated 2 times)"}},
        {"a line not seen for a window goes out again",
         {{0, "a"}, {10000, "a"}, {10001, "a"}},
         {"a", "a"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> out;
        // Each case gets a fresh summariser with a 10000 window, so held repeats cannot carry over
        // into the next case.
        NoteSummariser notes([&](std::string_view line) { out.emplace_back(line); }, 10000);
        for (const auto& s : c.steps) {
            if (s.line != nullptr) {
                notes.add(s.line, s.at);
            } else {
                notes.tick(s.at);
            }
        }
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

} // namespace
} // namespace flc::link
