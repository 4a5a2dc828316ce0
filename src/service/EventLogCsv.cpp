/*
 * Renders the downloaded event log as CSV: csvField quotes single values, and eventLogCsv writes
 * the table rows or, for text-view firmware, the log window's memo lines under a "Line" header.
 */
#include "service/EventLogCsv.h"

#include <algorithm>

namespace flc::service {

std::string csvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(text);
    }
    std::string out = "\"";
    for (const char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

std::string eventLogCsv(const EventLog& log, const state::WindowState& logWindow) {
    std::string csv;
    if (!log.tableView()) {
        csv = "Line\n";
        if (const state::ControlState* memo = logWindow.find("LogMemo")) {
            for (const auto& line : memo->items) {
                csv += csvField(line) + "\n";
            }
        }
        return csv;
    }
    const auto& rows = log.rows();
    // Row 0 is the header, so rows up to the laser's count are written, capped by the entry limit
    // and the rows held: a count of 10 with 4 rows held stops at row 3.
    const std::size_t last =
        std::min<std::size_t>({log.entryCount, EventLog::kLastEntry, rows.size() - 1});
    for (std::size_t r = 0; r <= last; ++r) {
        for (std::size_t c = 0; c < EventLog::kColumns; ++c) {
            if (c > 0) {
                csv += ',';
            }
            csv += csvField(rows[r][c]);
        }
        csv += '\n';
    }
    return csv;
}

} // namespace flc::service
