#pragma once

#include "core/Clock.h"
#include "link/CommandEngine.h"

#include <cstdint>
#include <deque>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace flc::link {

/// One line of a protocol trace: "<seconds.millis> <TX|RX> <code name> <frame bytes in hex>",
/// e.g. "12.034 TX GetStatus 1B 01 01 0D 2A". Lines starting with '#' are comments. The time is
/// monotonic, counted from the start of the trace.
struct TraceRecord {
    core::Millis time = 0;
    FrameDirection direction = FrameDirection::Request;
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const TraceRecord&, const TraceRecord&) = default;
};

inline constexpr std::string_view kTraceHeader =
    "# flc protocol trace: seconds since start, TX request / RX response, command, frame bytes";

/// The byte that stands in a trace for every byte of a passcode.
inline constexpr std::uint8_t kPasscodeMask = 'X';

/// The frame as a trace keeps it: the passcode of a `Login` request (not the poll's "****" or
/// the revert's "####"), the master passcode of a `GetPasscodes` request and the three level
/// passcodes of its answer replaced by kPasscodeMask, byte for byte, and the checksum made good
/// again, so that the trace still shows the login and still replays. Other frames unchanged.
[[nodiscard]] std::vector<std::uint8_t> maskPasscodes(FrameDirection direction,
                                                      std::span<const std::uint8_t> frame);

/// The command name a frame carries in its third byte; "Unknown" when it has none.
[[nodiscard]] std::string_view traceCodeName(std::span<const std::uint8_t> frame);
[[nodiscard]] std::string formatTraceLine(const TraceRecord& record);
/// Empty for comments, blank lines and lines that do not follow the format.
[[nodiscard]] std::optional<TraceRecord> parseTraceLine(std::string_view line);

struct TraceFile {
    std::vector<TraceRecord> records;
    /// 1-based numbers of lines that were neither comments nor records.
    std::vector<std::size_t> badLines;
    bool opened = false;
};
[[nodiscard]] TraceFile readTrace(const std::string& path);

/// Appends trace lines to a file, one flushed line per frame, so that the trace of a session
/// that ended badly is complete up to its last exchange.
class TraceWriter {
public:
    /// Truncates the file and writes the header; false (with the reason in error()) when the
    /// file cannot be written.
    [[nodiscard]] bool open(const std::string& path);
    [[nodiscard]] bool isOpen() const { return out_.is_open(); }
    /// The first frame recorded sets the origin of the time line. Passcodes are masked.
    void record(FrameDirection direction, std::span<const std::uint8_t> frame, core::Millis now);
    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] const std::string& error() const { return error_; }

private:
    std::ofstream out_;
    std::string path_;
    std::string error_;
    std::optional<core::Millis> origin_;
};

/// The frames of a session, passcodes masked: to a trace file while one is open, and the most
/// recent ones in memory, so that a diagnostic bundle has the last exchanges without any file.
class TraceRecorder {
public:
    /// Enough for a whole event log download and the exchanges before it.
    static constexpr std::size_t kKeptFrames = 10000;

    [[nodiscard]] bool openFile(const std::string& path) { return writer_.open(path); }
    [[nodiscard]] const TraceWriter& file() const { return writer_; }
    void record(FrameDirection direction, std::span<const std::uint8_t> frame, core::Millis now);
    /// The kept frames as a trace, timed from the first of them.
    [[nodiscard]] std::string recentText() const;
    [[nodiscard]] std::size_t keptFrames() const { return recent_.size(); }

private:
    TraceWriter writer_;
    std::deque<TraceRecord> recent_;
};

} // namespace flc::link
