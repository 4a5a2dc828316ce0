/*
 * Tests Options::parse against the standard job registry. Each refused command line must leave an
 * error that contains its reason. A good command line must fill the link, the time-out, the login
 * level, the watch interval and count, and the JSON flag. parseLevel must map level names and
 * digits to numbers. Errors are matched as substrings, so a row may check only the distinctive
 * part of a message.
 */
#include "cli/Options.h"

#include "cli/Job.h"
#include "cli/StandardJobs.h"

#include <gtest/gtest.h>

namespace flc::cli {
namespace {

// Built once and shared by every test in the file.
const JobRegistry kJobs = standardJobs();

TEST(Options, EachRuleRefusesWhatItMustWithItsReason) {
    struct Row {
        std::vector<std::string> args;
        const char* error;
    };
    // The ranges in the rows: a time-out of 1 to 3600 s, a port of 1 to 65535 (0 and 65536 give
    // the same message), an interval from above 0.05 s up to below 3600.5 s with no unit, and a
    // positive count that needs --watch.
    const Row rows[] = {
        {{}, "no job given"},
        {{"frobnicate"}, "unknown job 'frobnicate'"},
        {{"status", "--frob"}, "unknown option '--frob'"},
        {{"--timeout"}, "--timeout needs a value"},
        {{"--timeout", "0", "status"}, "--timeout needs a number of seconds from 1 to 3600"},
        {{"--timeout", "3601", "status"}, "--timeout needs a number of seconds from 1 to 3600"},
        {{"--ethernet", "10.0.0.1:0", "status"}, "the port after ':' must be a number"},
        {{"--ethernet", "10.0.0.1:65536", "status"}, "the port after ':' must be a number"},
        {{"--baud", "fast", "status"}, "--baud needs a number"},
        {{"--login", "wizard", "status"}, "unknown access level 'wizard'"},
        {{"power", "--json", "10%"}, "--json belongs to the status and discover jobs"},
        {{"log", "--watch"}, "--watch, --interval and --count belong to the status job"},
        {{"status", "--count", "3"}, "--count needs --watch"},
        {{"status", "--watch", "--count", "0"}, "--count needs a positive number"},
        {{"status", "--interval", "2"}, "--interval needs --watch"},
        {{"status", "--watch", "--interval", "0.05"}, "--interval needs a number of seconds"},
        {{"status", "--watch", "--interval", "3600.5"}, "--interval needs a number of seconds"},
        {{"status", "--watch", "--interval", "1s"}, "--interval needs a number of seconds"},
        {{"power", "--interval", "1", "10%"}, "belong to the status job"},
        {{"status", "--card", "eth0"}, "--card belongs to the discover and flash jobs"},
        {{"backup", "--yes", "f.bin"}, "--yes and --dry-run belong to the restore job"},
        {{"backup", "--dry-run", "f.bin"}, "--yes and --dry-run belong to the restore job"},
        {{"status", "--csv", "f.csv"}, "--csv belongs to the log job"},
    };
    for (const Row& row : rows) {
        std::string error;
        (void)Options::parse(row.args, kJobs, error);
        EXPECT_NE(error.find(row.error), std::string::npos)
            << testing::PrintToString(row.args) << " gave '" << error << "'";
    }
}

TEST(Options, AGoodCommandLineCarriesItsValues) {
    std::string error;
    Options o =
        Options::parse({"--ethernet", "10.0.0.7:5000", "--timeout", "12", "--login", "Supervisor",
                        "status", "--watch", "--interval", "0.25", "--count", "4", "--json"},
                       kJobs, error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(o.link.kind, LinkChoice::Kind::Ethernet);
    EXPECT_EQ(o.link.address, "10.0.0.7");
    EXPECT_EQ(o.link.port, 5000);
    // Seconds become milliseconds: 12 gives 12000, and --interval 0.25 gives 250.
    EXPECT_EQ(o.timeoutMs, 12000);
    EXPECT_EQ(o.loginLevel, 1);
    EXPECT_EQ(o.intervalMs, 250);
    EXPECT_EQ(o.count, 4);
    EXPECT_TRUE(o.watch && o.json);

    // A negative number is a job's value, not an option.
    o = Options::parse({"power", "-5%"}, kJobs, error);
    ASSERT_EQ(error, "");
    // "-5%" after the job is a value for the job, though it starts with '-'.
    EXPECT_EQ(o.args, std::vector<std::string>{"-5%"});
}

TEST(Options, JobOptionsBelongToTheirJobAndLinksParse) {
    std::string error;
    Options o = Options::parse({"--ethernet", "10.0.0.2:4000", "status", "--json"}, kJobs, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(o.link.kind, LinkChoice::Kind::Ethernet);
    EXPECT_EQ(o.link.address, "10.0.0.2");
    EXPECT_EQ(o.link.port, 4000);
    EXPECT_TRUE(o.json);

    // Link options may follow the job's values. "-10" stays a value, and a serial device with no
    // --baud gets 115200.
    o = Options::parse({"setting", "set", "4", "-10", "--serial", "/dev/ttyUSB0"}, kJobs, error);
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
        (void)Options::parse(args, kJobs, error);
        EXPECT_NE(error.find(says), std::string::npos) << says << ": " << error;
    }
    // Names are matched without regard to case, and a digit is taken as the level itself; "4" is
    // out of range and refused.
    for (const auto& [text, level] : std::vector<std::pair<const char*, int>>{
             {"Operator", 0}, {"SUPERVISOR", 1}, {"service", 2}, {"3", 3}}) {
        EXPECT_EQ(parseLevel(text), level) << text;
    }
    EXPECT_FALSE(parseLevel("4"));
}

} // namespace
} // namespace flc::cli
