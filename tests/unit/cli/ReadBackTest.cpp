#include "cli/ReadBack.h"
#include "cli/Options.h"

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
        if (c.index != 0) {
            held[c.index] = c.held;
        }
        EXPECT_EQ(readBackDifferences(wanted, held, c.refused, 3), c.differ) << c.what;
    }
}

TEST(Options, JobOptionsBelongToTheirJobAndLinksParse) {
    std::string error;
    Options o = Options::parse({"--ethernet", "10.0.0.2:4000", "status", "--json"}, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(o.link.kind, LinkChoice::Kind::Ethernet);
    EXPECT_EQ(o.link.address, "10.0.0.2");
    EXPECT_EQ(o.link.port, 4000);
    EXPECT_TRUE(o.json);

    o = Options::parse({"setting", "set", "4", "-10", "--serial", "/dev/ttyUSB0"}, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(o.args, (std::vector<std::string>{"set", "4", "-10"})) << "a negative value";
    EXPECT_EQ(o.link.device, "/dev/ttyUSB0");
    EXPECT_EQ(o.link.baud, 115200);

    const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
        {{"--ethernet", "10.0.0.2:0", "status"}, "the port after ':'"},
        {{"--timeout", "0", "status"}, "--timeout needs"},
        {{"status", "--count", "3"}, "--count needs --watch"},
        {{"backup", "--yes", "f"}, "--yes and --dry-run belong to the restore job"},
        {{"status", "--csv", "f"}, "--csv belongs to the log job"},
        {{"status", "--trace"}, "--trace needs a value"},
    };
    for (const auto& [args, says] : bad) {
        error.clear();
        (void)Options::parse(args, error);
        EXPECT_NE(error.find(says), std::string::npos) << says << ": " << error;
    }
    for (const auto& [text, level] : std::vector<std::pair<const char*, int>>{
             {"Operator", 0}, {"SUPERVISOR", 1}, {"service", 2}, {"3", 3}}) {
        EXPECT_EQ(parseLevel(text), level) << text;
    }
    EXPECT_FALSE(parseLevel("4"));
}

} // namespace
} // namespace flc::cli
