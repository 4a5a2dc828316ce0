/*
 * Checks EventLog's download of the event log, one entry per request through the fixture's poll
 * loop and link, and the table rows, progress bar, signal indicators, text lines, CSV and
 * clipboard text that result. EventLogFixture captures each frame written, builds answers with
 * record and hands out one request per look with takeSent, so a test can follow the request chain
 * entry by entry. Other tests cover cancel and link loss, a user's request that cuts in, the
 * 16-bit entry limit, older firmware, window placement and the clear-log command.
 */
#include "service/EventLog.h"
#include "ServiceFixture.h"
#include "service/EventLogCsv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace flc::service {
namespace {

using link::Command;

// Stands in for the system clipboard, keeping every text it is given and reporting success.
struct FakeClipboard : Clipboard {
    std::vector<std::string> texts;
    bool setText(const std::string& text) override {
        texts.push_back(text);
        return true;
    }
};

struct EventLogFixture : test::ServiceFixture {
    std::uint32_t firmware = 60;
    EventLog log{windows, poll, link, firmware};
    state::WindowState& win = windows.log;

    EventLogFixture() {
        // Clears noComms so the log starts with a live link; create and windowShown then build the
        // window before any download.
        link.noComms = false;
        log.registerDecoders(engine);
        log.create();
        log.windowShown();
    }

    // Builds a 19-byte answer: emit time and on time in four bytes each, reason and state in one
    // each, info in two, signal bits in four, the entry count in two and a status byte, every
    // field lowest byte first.
    static std::vector<std::uint8_t> record(const LogEntry& e, std::uint16_t count,
                                            std::uint8_t status = 0) {
        std::vector<std::uint8_t> p;
        const auto put = [&p](std::uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) {
                p.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
            }
        };
        put(e.emitTime, 4);
        put(e.onTime, 4);
        put(e.reason, 1);
        put(e.state, 1);
        put(e.info, 2);
        put(e.signalBits, 4);
        put(count, 2);
        put(status, 1);
        return p;
    }

    /// The frame sent since the last look: the one the engine sent after the last answer, or
    /// else the next poll step's.
    Sent takeSent() {
        // With no new frame since the last look, one poll step lets the next queued request go
        // out.
        if (hooks.written.size() == seen_) {
            poll.step(later());
        }
        if (hooks.written.size() == seen_) {
            return {};
        }
        seen_ = hooks.written.size();
        const auto& f = hooks.written.back();
        // Byte 2 of the written frame is the command code, and the payload runs from byte 3 up to
        // the last two bytes.
        return {f[2], std::vector<std::uint8_t>(f.begin() + 3, f.end() - 2)};
    }

    /// Expects the frame sent to ask for `entry`, and answers it.
    void expectRequestAndAnswer(std::uint32_t entry, const LogEntry& e, std::uint16_t count,
                                std::uint8_t status = 0) {
        const auto sent = takeSent();
        ASSERT_EQ(sent.code, link::code(Command::GetLogEntry));
        // The entry number goes out in two bytes, lowest first, so entry 300 would be {44, 1}.
        ASSERT_EQ(sent.payload, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(entry),
                                                           static_cast<std::uint8_t>(entry >> 8)}));
        respond(Command::GetLogEntry, record(e, count, status));
    }

    [[nodiscard]] std::vector<std::string> greenShapes() const {
        std::vector<std::string> out;
        // Lists, in kSignalShapes order, the shapes painted green, so a test can compare a whole
        // set at once.
        for (const auto name : EventLog::kSignalShapes) {
            if (win.find(name)->fill == state::kGreen) {
                out.emplace_back(name);
            }
        }
        return out;
    }

private:
    std::size_t seen_ = 0;
};

constexpr int kGetLogEntry = link::code(Command::GetLogEntry);

TEST(EventLogTest, DownloadsEveryEntryIntoTheTableAndShowsTheFirstEntrysSignals) {
    EventLogFixture f;
    f.log.startDownload();
    EXPECT_TRUE(f.win.visible);
    EXPECT_EQ(f.win.caption, "Log Display");
    // 90061 seconds is 25 h 1 min 1 s, shown as "25:01:01", and 3600 is "1:00:00"; the count of 3
    // sizes the table and the progress.
    f.expectRequestAndAnswer(1, {90061, 3600, 0, 1, 241, 1U << 7}, 3);
    // One of three entries read gives 33, a third of 100 rounded down.
    EXPECT_EQ(f.win["LogProgressBar"].selection, 33);
    EXPECT_EQ(f.win["LogProgressBar"].text, "Reading entry 2 of 3");
    EXPECT_TRUE(f.win["CancelDownloadButton"].enabled);
    // Status 2 on entry 2 leaves a row holding only its number.
    f.expectRequestAndAnswer(2, {}, 3, 2);
    f.expectRequestAndAnswer(3, {7, 8, 19, 9, 3, 0}, 3);
    EXPECT_NE(f.takeSent().code, kGetLogEntry) << "the download has ended";

    EXPECT_EQ(f.win.caption, "Log Display - No Entries = 3");
    // One header row plus three entry rows.
    EXPECT_EQ(f.win["LogStringGrid"].rowCount, 4);
    const auto& rows = f.log.rows();
    EXPECT_EQ(rows[0], (EventLog::Row{"Entry", "On Time", "Emit Time", "Reason", "State", "Info"}));
    EXPECT_EQ(rows[1], (EventLog::Row{"1", "1:00:00", "25:01:01", "24v Supply", "Idle", "24.1 V"}));
    EXPECT_EQ(rows[2][0], "2");
    EXPECT_EQ(rows[2][3], "") << "a bad request keeps only its number";
    EXPECT_EQ(rows[3], (EventLog::Row{"3", "0:00:08", "0:00:07", "Internal Error", "Unknown",
                                      "Unknown = 3"}));
    EXPECT_TRUE(f.log.downloadDone);
    EXPECT_EQ(f.win["LogProgressBar"].selection, 100);
    EXPECT_FALSE(f.win["CancelDownloadButton"].enabled);

    EXPECT_EQ(f.log.selectedRow, 1U);
    EXPECT_EQ(f.win["LogDetailsGroupBox"].text, "Log Entry 1 Sensor Status");
    EXPECT_TRUE(f.greenShapes().empty()) << "bit 7 set greys the pulse indicator";
    f.log.rowSelected(3);
    EXPECT_EQ(f.win["LogDetailsGroupBox"].text, "Log Entry 3 Sensor Status");
    // Entry 3 has no signal bits and only the pulse indicator is green, the reverse of entry 1,
    // whose bit 7 greyed it.
    EXPECT_EQ(f.greenShapes(), std::vector<std::string>{"PulseShape"});
    EXPECT_EQ(f.win["ModShape"].fill, state::kGrey);

    f.win["ModShape"].fill = state::kRed;
    f.log.rowSelected(3);
    EXPECT_EQ(f.win["ModShape"].fill, state::kRed) << "the selected row is not redrawn";
    // A negative row and the header row 0 are ignored, so row 3 stays selected.
    f.log.rowSelected(-1);
    f.log.rowSelected(0);
    EXPECT_EQ(f.log.selectedRow, 3U);
}

TEST(EventLogTest, SignalBitsLightTheirOwnIndicators) {
    EventLogFixture f;
    f.log.startDownload();
    // Bits 0, 19 and 31 light three shapes, while the set bit 7 keeps the pulse indicator out of
    // the green list.
    f.expectRequestAndAnswer(1, {0, 0, 1, 0, 0, (1U << 0) | (1U << 19) | (1U << 31) | (1U << 7)},
                             1);
    EXPECT_EQ(f.greenShapes(),
              (std::vector<std::string>{"ModShape", "ShapePumpMod", "Spare7Shape"}));
}

TEST(EventLogTest, AnEmptyLogShowsOnlyTheHeader) {
    EventLogFixture f;
    f.log.startDownload();
    f.expectRequestAndAnswer(1, {}, 0, 1);
    EXPECT_EQ(f.win["LogStringGrid"].rowCount, 1);
    EXPECT_EQ(f.win.caption, "Log Display - No Entries = 0");
    EXPECT_EQ(f.win["LogDetailsGroupBox"].text, "????");
    EXPECT_EQ(f.win["ModShape"].fill, state::kWhite);
    EXPECT_NE(f.takeSent().code, kGetLogEntry);
}

TEST(EventLogTest, CancelAndLinkLossStopTheChainAndANewDownloadStartsAfresh) {
    for (const bool linkLoss : {false, true}) {
        SCOPED_TRACE(linkLoss);
        EventLogFixture f;
        f.log.startDownload();
        // A count of 500 keeps the chain going after entry 1, so it can be stopped at entry 2.
        f.expectRequestAndAnswer(1, {1, 1, 1, 1, 1, 1}, 500);
        if (linkLoss) {
            f.link.noComms = true;
            // The link loss is noticed on tick, which stops the chain.
            f.log.tick();
        } else {
            f.log.cancelDownload();
        }
        EXPECT_FALSE(f.log.downloading());
        EXPECT_FALSE(f.win["CancelDownloadButton"].enabled);
        EXPECT_EQ(f.win["LogProgressBar"].text,
                  std::string(linkLoss ? "Link lost" : "Download cancelled") +
                      " at entry 2 of 500");
        // The request already on the wire is answered; its answer must not chain.
        ASSERT_EQ(f.takeSent().code, kGetLogEntry);
        f.respond(Command::GetLogEntry, EventLogFixture::record({}, 500));
        EXPECT_NE(f.takeSent().code, kGetLogEntry);
        EXPECT_EQ(f.win["LogProgressBar"].text.rfind(linkLoss ? "Link lost" : "Download", 0), 0U)
            << "the reason stays shown";
        // Restores the link and ticks to show that stopping left no request queued.
        f.link.noComms = false;
        f.log.tick();
        EXPECT_NE(f.takeSent().code, kGetLogEntry) << "no stuck request";
        EXPECT_NE(f.takeSent().code, kGetLogEntry);

        // A new download starts again from entry 1, not from where the last one stopped.
        f.log.startDownload();
        f.expectRequestAndAnswer(1, {}, 2);
        f.expectRequestAndAnswer(2, {}, 2);
        EXPECT_TRUE(f.log.downloadDone);
    }
}

// The download's reads yield to a user's request and resume after it and its next command.
TEST(EventLogTest, AUsersRequestGoesFirstAndTheDownloadResumes) {
    EventLogFixture f;
    f.log.startDownload();
    // The user's GetSetting goes out before the download's first request.
    f.poll.request(Command::GetSetting, std::vector<std::uint8_t>{4});
    EXPECT_EQ(f.takeSent().code, link::code(Command::GetSetting));
    f.log.tick();
    f.respond(Command::GetSetting, {4, 0, 0, 0, 0, 0});
    EXPECT_EQ(f.takeSent().code, link::code(Command::GetStatus)) << "the one-shot's next state";
    f.respond(Command::GetStatus, {});
    // Only after the GetStatus answer does the request for entry 1 appear.
    f.expectRequestAndAnswer(1, {}, 2);
    f.expectRequestAndAnswer(2, {}, 2);
    EXPECT_TRUE(f.log.downloadDone);
}

TEST(EventLogTest, TheDownloadEndsAtTheLastEntryA16BitNumberCanName) {
    EventLogFixture f;
    f.log.startDownload();
    ASSERT_EQ(f.takeSent().code, kGetLogEntry);
    // Moves the chain to kLastEntry so the next answer is stored as that entry; with 65535 as the
    // count, no further request may follow.
    f.log.cursor = EventLog::kLastEntry;
    f.respond(Command::GetLogEntry, EventLogFixture::record({}, 65535));
    EXPECT_EQ(f.win["LogStringGrid"].rowCount, static_cast<int>(EventLog::kLastEntry + 1));
    EXPECT_EQ(f.log.rows()[EventLog::kLastEntry][0], "65535");
    EXPECT_FALSE(f.log.downloading());
    EXPECT_NE(f.takeSent().code, kGetLogEntry);
}

TEST(EventLogTest, EveryEntryOfALongLogIsRequestedStoredAndShown) {
    // Counts on either side of 4000 and one well beyond it; entry 3000 answers with status 2, so
    // recordsRead is one less than the count.
    for (const std::uint16_t count : {3999, 4000, 5000}) {
        SCOPED_TRACE(count);
        EventLogFixture f;
        f.log.startDownload();
        for (std::uint32_t n = 1; n <= count; ++n) {
            // Entry 3000 is one the laser cannot give.
            ASSERT_NO_FATAL_FAILURE(
                f.expectRequestAndAnswer(n, {n, n * 2, 17, 0, 0, n}, count, n == 3000 ? 2 : 0));
        }
        EXPECT_NE(f.takeSent().code, kGetLogEntry) << "the download has ended";
        EXPECT_TRUE(f.log.downloadDone);
        EXPECT_EQ(f.log.recordsRead(), count - 1U);
        EXPECT_EQ(f.win["LogStringGrid"].rowCount, count + 1);
        // Entry n was sent with emit time n, on time 2n, reason 17 and state 0, which appear as
        // "Calibration" and "Emitting".
        EXPECT_EQ(f.log.rows()[count],
                  (EventLog::Row{std::to_string(count), LogRecordDecoder::hms(count * 2U),
                                 LogRecordDecoder::hms(count), "Calibration", "Emitting", "0"}));
        EXPECT_EQ(f.win["LogProgressBar"].text, std::to_string(count) + " entries read");
        f.log.rowSelected(count);
        EXPECT_EQ(f.win["LogDetailsGroupBox"].text,
                  "Log Entry " + std::to_string(count) + " Sensor Status");
        EXPECT_EQ(f.log.entry(count).signalBits, count);
        // The CSV has one line per entry plus the header, so count plus one newlines.
        const std::string csv = eventLogCsv(f.log, f.win);
        EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), count + 1);
    }
}

TEST(EventLogTest, OldFirmwareGetsTextLines) {
    EventLogFixture f;
    // Lowering the fixture's firmware and showing the window again switches it to the text memo.
    f.firmware = 50;
    f.log.windowShown();
    EXPECT_TRUE(f.win["LogMemo"].visible);
    EXPECT_FALSE(f.win["LogStringGrid"].visible);
    EXPECT_FALSE(f.win["CopyToExcelButton"].visible);
    f.log.startDownload();
    // Reason 19 appears as Type=0x13 beside info 16, and the second answer's status 1 ends the
    // memo with a "No Records" line.
    f.expectRequestAndAnswer(1, {90061, 3600, 19, 0, 16, 0}, 2);
    f.expectRequestAndAnswer(2, {}, 2, 1);
    EXPECT_NE(f.takeSent().code, kGetLogEntry);
    EXPECT_EQ(f.win["LogMemo"].items,
              (std::vector<std::string>{"   1) Emit=25:01:01 - On Time=1:00:00 - Internal Error - "
                                        "Power Relay - No Records=2  Type=0x13  Info=16",
                                        "No Records = 2"}));
}

TEST(EventLogTest, AWindowLeftOffScreenComesBackToTheMiddle) {
    EventLogFixture f;
    f.win.left = 1890;
    f.win.top = 1050;
    // On a 1920 by 1080 screen, left 1890 still shows 30 pixels and stays; at 1891 only 29 would
    // show, so the 750 by 425 window moves to 585, 327.
    f.log.windowShown(1920, 1080);
    EXPECT_EQ(f.win.left, 1890) << "30 pixels still show";
    EXPECT_EQ(f.win.top, 1050);
    f.win.left = 1891;
    f.win.top = 1051;
    f.log.windowShown(1920, 1080);
    EXPECT_EQ(f.win.left, (1920 - 750) / 2);
    EXPECT_EQ(f.win.top, (1080 - 425) / 2);
}

TEST(EventLogTest, CopiesTheTableAsTabSeparatedText) {
    EventLogFixture f;
    FakeClipboard clipboard;
    f.log.clipboard = &clipboard;
    f.log.startDownload();
    f.expectRequestAndAnswer(1, {60, 3661, 17, 0, 5, 0}, 1);
    // The serial number heads the text, every cell ends in a tab and every line in CR LF; emit
    // time 60 is "0:01:00" and on time 3661 is "1:01:01".
    f.log.copyClicked("Q7 300W");
    ASSERT_EQ(clipboard.texts.size(), 1U);
    EXPECT_EQ(clipboard.texts[0], "Serial Number:Q7 300W\r\n"
                                  "Entry\tOn Time\tEmit Time\tReason\tState\tInfo\t\r\n"
                                  "1\t1:01:01\t0:01:00\tCalibration\tEmitting\t5\t\r\n");
}

TEST(EventLogTest, ClearLogSendsAndShowsTheAnswer) {
    // Statuses 0 to 2 each have their own text, and 3 shows "Unknown Response".
    const std::pair<std::uint8_t, const char*> answers[] = {{0, "Log Cleared OK"},
                                                            {1, "Access Level Insufficient"},
                                                            {2, "Internal Error"},
                                                            {3, "Unknown Response"}};
    for (const auto& [status, text] : answers) {
        EventLogFixture f;
        // The clear-log answer appears on the engineering window's status panel, not in the log
        // window.
        auto& panel = f.windows.engineering["I2CandSetStatusPanel"];
        f.log.clearLogClicked();
        EXPECT_EQ(panel.text, "------");
        EXPECT_EQ(f.takeSent().code, link::code(Command::ClearLog));
        f.respond(Command::ClearLog, {status});
        EXPECT_EQ(panel.text, text);
    }
}

} // namespace
} // namespace flc::service
