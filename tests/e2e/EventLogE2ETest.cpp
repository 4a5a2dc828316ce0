// The laser's event log (thousands of records) downloaded from the simulator through the real
// engine and TCP transport, with operator traffic mixed in, and cleared from the engineering
// window.
#include "TcpFixture.h"

#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <set>
#include <string>

namespace flc {
namespace {

using test::TcpE2E;

/// Runs the event loop until `done` holds. QTest::qWaitFor sleeps 10 ms between its turns of
/// the loop, which would pace a download at one entry per turn; here the loop waits for the
/// socket, as the program's does.
bool runUntil(const std::function<bool()>& done, int ms) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    check.start(5);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

TEST_F(TcpE2E, DownloadsTheWholeLogShowingEveryReasonAndClearsIt) {
    ASSERT_TRUE(pollsFlowFrom(0));
    ASSERT_TRUE(waitFor([&] { return ctx->laser.version.firmwareVersion > 50; }));
    auto& log = ctx->eventLog;
    auto& window = ctx->windows.log;
    log.startDownload();
    log.windowShown();
    // Another window's request in the middle must not stall the download.
    ctx->configSettings.getSetting(4);
    ASSERT_TRUE(runUntil([&] { return log.downloadDone; }, 120000)) << log.cursor;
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

/// Requests of one command the simulator has answered, from the "codes=" list of its stats.
long long answered(const std::string& stats, link::Command c) {
    const std::string key = std::to_string(link::code(c)) + ":";
    std::size_t at = stats.find("codes=");
    while (at != std::string::npos) {
        ++at; // past '=' or ','
        if (stats.compare(at, key.size(), key) == 0) {
            return std::stoll(stats.substr(at + key.size()));
        }
        at = stats.find(',', at);
    }
    return 0;
}

TEST_F(TcpE2E, DownloadsEveryEntryOfALogOf5000Records) {
    ASSERT_EQ(control("log size 5000"), "ok");
    ASSERT_TRUE(pollsFlowFrom(0));
    ASSERT_TRUE(waitFor([&] { return ctx->laser.version.firmwareVersion > 50; }));
    auto& log = ctx->eventLog;
    const long long before = answered(control("stats"), link::Command::GetLogEntry);
    log.startDownload();
    ASSERT_TRUE(runUntil([&] { return log.downloadDone; }, 120000)) << log.cursor;

    constexpr std::uint32_t kEntries = 5000;
    EXPECT_EQ(log.entryCount, kEntries);
    EXPECT_EQ(ctx->windows.log.caption, "Log Display - No Entries = 5000");
    EXPECT_EQ(ctx->windows.log["LogStringGrid"].rowCount, static_cast<int>(kEntries) + 1);
    EXPECT_EQ(answered(control("stats"), link::Command::GetLogEntry) - before, kEntries);
    EXPECT_EQ(log.recordsRead(), kEntries);
    std::set<std::string> reasons;
    for (std::uint32_t row = 1; row <= kEntries; ++row) {
        const auto& r = log.rows()[row];
        ASSERT_EQ(r[0], std::to_string(row));
        ASSERT_FALSE(r[1].empty()) << "row " << row << " has its record";
        reasons.insert(r[3]);
    }
    EXPECT_EQ(reasons.size(), 22U) << "the 21 reason names and Bad Reason";
    // The log ends with the four recent faults; the last is the fibre's.
    EXPECT_EQ(log.entry(kEntries).reason, 15);
    log.rowSelected(static_cast<int>(kEntries));
    EXPECT_EQ(ctx->windows.log["LogDetailsGroupBox"].text, "Log Entry 5000 Sensor Status");
    EXPECT_TRUE(pollsFlowFrom(valid())) << "the poll cycle goes on after the download";
}

} // namespace
} // namespace flc
