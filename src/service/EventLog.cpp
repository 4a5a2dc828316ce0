/*
 * Downloads the laser's event log one entry at a time and shows it either as a table with a
 * details box or as lines of text. startDownload requests entry 1. Each GetLogEntry answer stores
 * and shows that entry, then requests the next until the answer's entry count, capped at
 * kLastEntry, is reached. tick re-requests a lost entry or stops the download when the link is
 * down, and cancelDownload stops it on demand. rows_ holds the table text with the header in row
 * 0, and slots_ holds each entry for the details box.
 */
#include "service/EventLog.h"

#include "core/Text.h"

#include <algorithm>

namespace flc::service {

namespace {
const EventLog::Row kHeader{"Entry", "On Time", "Emit Time", "Reason", "State", "Info"};
constexpr std::size_t kCellLimit = 100;
// This is compared with the link's last sent code to tell whether a GetLogEntry request is still
// in flight.
constexpr std::uint8_t kGetLogEntry = link::code(link::Command::GetLogEntry);
} // namespace

EventLog::EventLog(state::Windows& windows, link::PollCycle& poll, const link::LinkState& link,
                   const std::uint32_t& firmwareVersion)
    : windows_(windows), window_(windows.log), poll_(poll), link_(link),
      firmware_(firmwareVersion) {
    rows_[0] = kHeader;
}

void EventLog::registerDecoders(link::CommandEngine& engine) {
    engine.setDecoder(link::Command::GetLogEntry,
                      [this](std::span<const std::uint8_t> p) { decodeGetLogEntry(p); });
    engine.setDecoder(link::Command::ClearLog,
                      [this](std::span<const std::uint8_t> p) { decodeClearLog(p); });
}

void EventLog::create() {
    window_.caption = "Unit Log Display";
    window_["LogStringGrid"].rowCount = 1;
    window_["CancelDownloadButton"].enabled = false;
    showDetails();
}

void EventLog::startDownload() {
    downloadActive = true;
    window_.show();
    // Entries are numbered from 1, because row 0 of the table is the header.
    cursor = 1;
    recordsRead_ = 0;
    window_["LogMemo"].items.clear();
    downloading_ = true;
    windowShown();
    request(cursor);
    // Rows left from an earlier download keep their number, but every other cell reads "0" until
    // its entry arrives again. Row 0, the header, is skipped.
    const std::size_t previous = std::min<std::size_t>(entryCount, rows_.size() - 1);
    for (std::size_t row = 1; row <= previous; ++row) {
        // assign(1, '0'), not = "0": GCC 12 warns falsely (-Wrestrict) at -O3
        std::for_each(rows_[row].begin() + 1, rows_[row].end(),
                      [](std::string& cell) { cell.assign(1, '0'); });
    }
    window_["LogStringGrid"].rowCount = 1;
    ++revision_;
    window_.caption = "Log Display";
    showProgress();
}

void EventLog::cancelDownload() {
    if (downloading_) {
        stop("Download cancelled");
    }
}

void EventLog::stop(std::string_view why) {
    downloading_ = false;
    poll_.cancelStep(link::Command::GetLogEntry);
    window_["CancelDownloadButton"].enabled = false;
    // The message names the entry the cursor had reached, for example "Link lost at entry 12 of
    // 200".
    window_["LogProgressBar"].text =
        core::format("%.*s at entry %u of %u", static_cast<int>(why.size()), why.data(), cursor,
                     unsigned{entryCount});
}

void EventLog::tick() {
    if (!downloading_) {
        return;
    }
    if (link_.noComms) {
        stop("Link lost");
    } else if (!poll_.stepPending(link::Command::GetLogEntry) &&
               link_.lastSentCode != kGetLogEntry) {
        // The entry's request was lost with a time-out: ask again.
        request(cursor);
    }
}

void EventLog::request(std::uint32_t entry) {
    // The entry number goes low byte first in two bytes, so entry 300 sends 0x2C, 0x01.
    const std::uint8_t params[] = {static_cast<std::uint8_t>(entry),
                                   static_cast<std::uint8_t>(entry >> 8)};
    // The download's reads yield to the user's requests.
    poll_.requestStep(link::Command::GetLogEntry, params);
}

void EventLog::windowShown(int screenWidth, int screenHeight) {
    for (const char* name : {"LogStringGrid", "LogMemo"}) {
        window_[name].left = 10;
        window_[name].top = 10;
    }
    window_["LogMemo"].width = 725;
    const bool table = tableView();
    window_["LogMemo"].visible = !table;
    for (const char* name : {"LogStringGrid", "LogDetailsGroupBox", "CopyToExcelButton"}) {
        window_[name].visible = table;
    }
    if (table) {
        window_.width = 750;
        window_.height = 425;
        rows_[0] = kHeader;
        downloadDone = false;
    } else {
        window_["LogMemo"].height = window_.height - 70;
    }
    // A window placed more than 30 pixels past the right or bottom screen edge is re-centred. A
    // screen size of zero or less skips the check.
    if (screenWidth > 0 && window_.left > screenWidth - 30) {
        window_.left = (screenWidth - window_.width) / 2;
    }
    if (screenHeight > 0 && window_.top > screenHeight - 30) {
        window_.top = (screenHeight - window_.height) / 2;
    }
}

void EventLog::decodeGetLogEntry(std::span<const std::uint8_t> payload) {
    const auto answer = LogRecordDecoder::decode(payload);
    if (!answer) {
        return;
    }
    entryCount = answer->count;
    const bool wasDownloading = downloading_;
    // more is decided from the cursor before it advances. Example with 3 entries: the answers for
    // 1 and 2 request 2 and 3, and the answer for 3 finds 3 > 3 false and ends the download.
    const std::uint32_t last = std::min<std::uint32_t>(entryCount, kLastEntry);
    const bool more = downloading_ && last > cursor;
    // Only answers with a valid status that arrive during a download count as read.
    if (wasDownloading && answer->status == LogStatus::Valid) {
        ++recordsRead_;
    }
    if (tableView()) {
        if (cursor <= kLastEntry) {
            // slots_ grows to take the entry at the cursor, so details can later be shown for any
            // row that was read.
            if (slots_.size() <= cursor) {
                slots_.resize(std::size_t{cursor} + 1);
            }
            slots_[cursor] = answer->entry;
            showRow(*answer);
        }
        if (more) {
            downloadDone = false;
        } else if (downloadActive && !downloadDone) {
            downloadDone = true;
            if (selectedRow == 0) {
                selectedRow = 1;
            }
            showDetails();
        }
    } else if (downloadActive) {
        // Only a download asks for entries, so a line without one has no place to go.
        window_["LogMemo"].items.push_back(LogRecordDecoder::textLine(*answer, cursor));
    }
    if (more) {
        ++cursor;
        request(cursor);
    } else if (wasDownloading) {
        downloading_ = false;
        window_["CancelDownloadButton"].enabled = false;
    }
    // After a cancel or link loss the progress keeps saying why the download stopped.
    if (wasDownloading) {
        showProgress();
    }
}

void EventLog::showRow(const LogAnswer& a) {
    const std::uint32_t last = std::min<std::uint32_t>(a.count, kLastEntry);
    // These tables only grow. Rows from a longer earlier log stay in rows_, but the grid's row
    // count hides them.
    if (rows_.size() < last + 1) {
        rows_.resize(last + 1);
        slots_.resize(std::max<std::size_t>(slots_.size(), last + 1));
    }
    window_["LogStringGrid"].rowCount = static_cast<int>(last + 1);
    window_.caption = core::format("Log Display - No Entries = %i", int{a.count});
    if (cursor > last) {
        return;
    }
    ++revision_;
    Row& row = rows_[cursor];
    row[0] = std::to_string(cursor);
    // An entry without a valid status shows only its number. Its other cells keep what they held,
    // which is "0" after startDownload.
    if (a.status == LogStatus::Valid) {
        const LogEntry& e = a.entry;
        row[1] = LogRecordDecoder::hms(e.onTime);
        row[2] = LogRecordDecoder::hms(e.emitTime);
        row[3] = LogRecordDecoder::reasonText(e.reason);
        row[4] = LogRecordDecoder::stateText(e.state);
        row[5] = LogRecordDecoder::infoText(e);
    }
}

void EventLog::rowSelected(int row) {
    // The header row, a repeated selection and rows with no stored entry are ignored.
    if (row <= 0 || static_cast<std::uint32_t>(row) == selectedRow ||
        static_cast<std::size_t>(row) >= slots_.size()) {
        return;
    }
    selectedRow = static_cast<std::uint32_t>(row);
    showDetails();
}

void EventLog::showDetails() {
    auto& box = window_["LogDetailsGroupBox"];
    if (selectedRow == 0 || entryCount == 0 || selectedRow >= slots_.size()) {
        box.text = "????";
        for (const auto name : kSignalShapes) {
            window_[name].fill = state::kWhite;
        }
        return;
    }
    box.text = core::format("Log Entry %u Sensor Status", selectedRow);
    const std::uint32_t bits = slots_[selectedRow].signalBits;
    for (unsigned bit = 0; bit < kSignalShapes.size(); ++bit) {
        const bool set = (bits >> bit & 1U) != 0;
        // Bit kInvertedSignal shows green when clear; every other bit shows green when set.
        window_[kSignalShapes[bit]].fill =
            set != (bit == kInvertedSignal) ? state::kGreen : state::kGrey;
    }
}

void EventLog::showProgress() {
    auto& bar = window_["LogProgressBar"];
    // The total is at least 1 so that an empty log cannot divide by zero. Example: cursor 51 with
    // 200 entries gives 50 × 100 / 200 = 25 percent.
    const std::uint32_t total =
        std::max<std::uint32_t>(std::min<std::uint32_t>(entryCount, kLastEntry), 1);
    if (downloading_) {
        const std::uint32_t received = cursor - 1;
        bar.selection = static_cast<int>(std::min<std::uint32_t>(received * 100 / total, 100));
        bar.text = core::format("Reading entry %u of %u", cursor, unsigned{entryCount});
        window_["CancelDownloadButton"].enabled = true;
    } else if (downloadActive) {
        bar.selection = 100;
        bar.text = core::format("%u entries read", std::min<std::uint32_t>(cursor, entryCount));
    }
}

void EventLog::closeClicked() {
    window_.hide();
}

std::string EventLog::clipboardText(const std::string& versionString) const {
    std::string text = "Serial Number:" + versionString + "\r\n";
    // The header row and as many rows as the grid shows are copied, never more than rows_ holds.
    const auto shown = static_cast<std::size_t>(
        std::clamp(window_.find("LogStringGrid")->rowCount, 1, static_cast<int>(rows_.size())));
    for (std::size_t r = 0; r < shown; ++r) {
        for (const auto& cell : rows_[r]) {
            // Each cell is cut to 100 characters and followed by a tab, the last cell included.
            // Each row ends with CRLF.
            text.append(cell, 0, kCellLimit);
            text += '\t';
        }
        text += "\r\n";
    }
    return text;
}

void EventLog::copyClicked(const std::string& versionString) {
    if (clipboard != nullptr) {
        // A clipboard that cannot take the text keeps what it had; nothing else to do.
        static_cast<void>(clipboard->setText(clipboardText(versionString)));
    }
}

void EventLog::clearLogClicked() {
    windows_.engineering["I2CandSetStatusPanel"].text = "------";
    poll_.request(link::Command::ClearLog);
}

void EventLog::decodeClearLog(std::span<const std::uint8_t> payload) {
    if (payload.empty()) {
        return;
    }
    static constexpr std::string_view kTexts[] = {"Log Cleared OK", "Access Level Insufficient",
                                                  "Internal Error"};
    windows_.engineering["I2CandSetStatusPanel"].text =
        std::string(payload[0] < std::size(kTexts) ? kTexts[payload[0]] : "Unknown Response");
}

} // namespace flc::service
