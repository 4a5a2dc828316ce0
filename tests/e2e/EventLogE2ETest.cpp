// The laser's event log (thousands of records) downloaded from the simulator through the real
// engine and TCP transport, with operator traffic mixed in, and cleared from the engineering
// window.
#include "TcpFixture.h"

#include <set>
#include <string>

namespace flc {
namespace {

using test::TcpE2E;

TEST_F(TcpE2E, DownloadsTheWholeLogShowingEveryReasonAndClearsIt) {
    ASSERT_TRUE(pollsFlowFrom(0));
    ASSERT_TRUE(waitFor([&] { return ctx->laser.version.firmwareVersion > 50; }));
    auto& log = ctx->eventLog;
    auto& window = ctx->windows.log;
    log.startDownload();
    log.windowShown();
    // Another window's request in the middle must not stall the download.
    ctx->configSettings.getSetting(4);
    ASSERT_TRUE(waitFor([&] { return log.downloadDone; }, 120000)) << log.cursor;
    EXPECT_FALSE(log.downloading());

    const int entries = log.entryCount;
    EXPECT_EQ(entries, 2004) << "the simulator's synthetic past and four recent faults";
    EXPECT_EQ(window.caption, "Log Display - No Entries = " + std::to_string(entries));
    EXPECT_EQ(window["LogStringGrid"].rowCount, entries + 1);
    std::set<std::string> reasons;
    std::set<std::string> infos;
    for (int row = 1; row <= entries; ++row) {
        const auto& r = log.rows()[static_cast<std::size_t>(row)];
        ASSERT_EQ(r[0], std::to_string(row));
        reasons.insert(r[3]);
        infos.insert(r[5]);
    }
    EXPECT_EQ(reasons.size(), 22U) << "the 21 reason names and Bad Reason";
    for (const char* info : {"24.1 V", "Water temp 12.3 c ", "Unknown = 3", "FAN 8",
                             "Hardware Detcted", "FRAM Value", "Unknown"}) {
        EXPECT_EQ(infos.count(info), 1U) << info;
    }
    EXPECT_EQ(window["LogDetailsGroupBox"].text, "Log Entry 1 Sensor Status");

    ASSERT_EQ(control("access 2").substr(0, 2), "ok");
    log.clearLogClicked();
    auto& panel = ctx->windows.engineering["I2CandSetStatusPanel"];
    ASSERT_TRUE(waitFor([&] { return panel.text == "Log Cleared OK"; })) << panel.text;
    log.startDownload();
    ASSERT_TRUE(waitFor([&] { return log.downloadDone; }));
    EXPECT_EQ(window.caption, "Log Display - No Entries = 0");
    EXPECT_EQ(window["LogStringGrid"].rowCount, 1);
}

} // namespace
} // namespace flc
