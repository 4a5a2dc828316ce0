#pragma once

#include "service/EventLog.h"

#include <string>
#include <string_view>

namespace flc::service {

/// One CSV field: quoted when it holds a comma, a quote or a line break (quotes doubled).
[[nodiscard]] std::string csvField(std::string_view text);

/// The downloaded event log as CSV with a header row, one record per line ("\n" line ends):
/// the table's columns, or a single "Line" column for firmware that logs text lines.
[[nodiscard]] std::string eventLogCsv(const EventLog& log, const state::WindowState& logWindow);

} // namespace flc::service
