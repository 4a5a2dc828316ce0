/*
 * Turns the frames of a session into trace text and back: each frame is masked with maskPasscodes,
 * timed from an origin and written by formatTraceLine as one line of seconds, direction, command
 * name and hex bytes, which parseTraceLine reads back field by field for readTrace. TraceWriter
 * sets its origin at the first frame after open and flushes every line, while TraceRecorder masks
 * each frame once, passes it to the writer and also keeps a bounded in-memory tail with absolute
 * times that recentText rebases on the oldest kept frame.
 */
#include "link/ProtocolTrace.h"

#include "core/Text.h"
#include "link/Frame.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace flc::link {

namespace {
constexpr std::string_view kRequestTag = "TX";
constexpr std::string_view kResponseTag = "RX";

/// Splits off the next field separated by spaces; empty at the end of the line.
std::string_view nextField(std::string_view& rest) {
    // Runs of spaces count as one separator, and leading spaces are skipped, so "  12.034  TX"
    // yields "12.034" then "TX".
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    const std::size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end);
    return field;
}

std::optional<core::Millis> parseTime(std::string_view text) {
    const std::size_t dot = text.find('.');
    // Exactly three digits must follow the dot, which matches the %03lld that formatTraceLine
    // writes: "12.034" passes, "12.34" does not.
    if (dot == std::string_view::npos || text.size() - dot != 4) {
        return std::nullopt;
    }
    std::int64_t seconds = 0;
    std::int64_t millis = 0;
    const char* secondsEnd = text.data() + dot;
    const auto s = std::from_chars(text.data(), secondsEnd, seconds);
    const auto m = std::from_chars(secondsEnd + 1, text.data() + text.size(), millis);
    if (s.ec != std::errc{} || s.ptr != secondsEnd || m.ec != std::errc{} ||
        m.ptr != text.data() + text.size() || seconds < 0 || seconds > 1'000'000'000) {
        return std::nullopt;
    }
    // For example, "12.034" gives 12 * 1000 + 34 = 12034 ms.
    return seconds * 1000 + millis;
}
} // namespace

std::vector<std::uint8_t> maskPasscodes(FrameDirection direction,
                                        std::span<const std::uint8_t> frame) {
    std::vector<std::uint8_t> out(frame.begin(), frame.end());
    constexpr std::size_t kPayload = 3; // start, L, code
    // Frames too short to carry a code, or not opening with the start byte, are copied unchanged.
    if (out.size() <= kPayload || out[0] != 0x1B) {
        return out;
    }
    const std::uint8_t code = out[2];
    const bool request = direction == FrameDirection::Request;
    // Payload bytes [first, first + count) hold passcode characters.
    std::size_t first = 0;
    std::size_t count = 0;
    if (code == static_cast<std::uint8_t>(Command::Login) && request) {
        const auto isFiller = [&](std::uint8_t filler) {
            for (std::size_t i = kPayload; i < kPayload + 4; ++i) {
                if (i >= out.size() || out[i] != filler) {
                    return false;
                }
            }
            return true;
        };
        // The filler strings "****" and "####" are left readable. Only a real passcode is masked,
        // so the trace still shows which kind of login was sent.
        if (!isFiller('*') && !isFiller('#')) {
            first = kPayload;
            count = 4;
        }
    } else if (code == static_cast<std::uint8_t>(Command::GetPasscodes)) {
        first = request ? kPayload : kPayload + 1; // an answer begins with its result
        count = request ? 4 : 12;
    }
    if (count == 0) {
        return out;
    }
    // The length comes from the command table by code, not from the frame's own length byte.
    const std::size_t length = request ? requestLength(code) : responseLength(code);
    const std::size_t whole = length + 4; // start, L, code and payload, stop, checksum
    // Never past the frame's payload, whatever the frame claims: a short frame is masked
    // as far as it goes.
    const std::size_t payloadEnd = std::min(out.size(), kPayload + length - 1);
    for (std::size_t i = first; i < first + count && i < payloadEnd; ++i) {
        out[i] = kPasscodeMask;
    }
    // The checksum is recomputed only when the frame has exactly its full size and its stop byte
    // is in place. A truncated or malformed frame keeps its original checksum byte.
    if (out.size() == whole && out[whole - 2] == 0x0D) {
        out[whole - 1] = checksum(std::span<const std::uint8_t>(out.data(), whole - 1));
    }
    return out;
}

std::string_view traceCodeName(std::span<const std::uint8_t> frame) {
    if (frame.size() < 3 || frame[2] >= kCommandCount) {
        return "Unknown";
    }
    return kCommandTable[frame[2]].name;
}

std::string formatTraceLine(const TraceRecord& record) {
    const std::string_view name = traceCodeName(record.bytes);
    // Splitting the time into time / 1000 and time % 1000 mirrors parseTime, so 12034 ms is
    // written as "12.034".
    std::string line =
        core::format("%lld.%03lld %s %.*s", static_cast<long long>(record.time / 1000),
                     static_cast<long long>(record.time % 1000),
                     record.direction == FrameDirection::Request ? "TX" : "RX",
                     static_cast<int>(name.size()), name.data());
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const std::uint8_t b : record.bytes) {
        line += ' ';
        line += kHex[b >> 4];
        line += kHex[b & 0xF];
    }
    return line;
}

std::optional<TraceRecord> parseTraceLine(std::string_view line) {
    // A trailing CR is dropped, so a trace saved with CRLF line ends still parses.
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    std::string_view rest = line;
    const std::string_view timeText = nextField(rest);
    if (timeText.empty() || timeText.front() == '#') {
        return std::nullopt;
    }
    TraceRecord record;
    const auto time = parseTime(timeText);
    if (!time) {
        return std::nullopt;
    }
    record.time = *time;
    const std::string_view tag = nextField(rest);
    if (tag == kRequestTag) {
        record.direction = FrameDirection::Request;
    } else if (tag == kResponseTag) {
        record.direction = FrameDirection::Response;
    } else {
        return std::nullopt;
    }
    // The name field must be present, but its text is never checked against the bytes.
    if (nextField(rest).empty()) { // the code name is for readers; the bytes say it again
        return std::nullopt;
    }
    for (std::string_view hex = nextField(rest); !hex.empty(); hex = nextField(rest)) {
        unsigned value = 0;
        const auto r = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
        // Each byte must be exactly two hex digits; from_chars in base 16 takes upper and lower
        // case alike.
        if (hex.size() != 2 || r.ec != std::errc{} || r.ptr != hex.data() + hex.size()) {
            return std::nullopt;
        }
        record.bytes.push_back(static_cast<std::uint8_t>(value));
    }
    if (record.bytes.empty()) {
        return std::nullopt;
    }
    return record;
}

TraceFile readTrace(const std::string& path) {
    TraceFile file;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return file;
    }
    file.opened = true;
    std::string line;
    std::size_t number = 0;
    // number counts every line read, so the entries in badLines are 1-based file line numbers.
    while (std::getline(in, line)) {
        ++number;
        if (auto record = parseTraceLine(line)) {
            file.records.push_back(std::move(*record));
            continue;
        }
        const std::size_t start = line.find_first_not_of(" \r");
        // Lines that hold only spaces or CR, and comment lines, are not reported as bad.
        if (start != std::string::npos && line[start] != '#') {
            file.badLines.push_back(number);
        }
    }
    return file;
}

bool TraceWriter::open(const std::string& path) {
    path_ = path;
    // Resetting the origin makes a reopened file's times start again from its own first frame.
    origin_.reset();
    out_.close();
    out_.open(path, std::ios::binary | std::ios::trunc);
    if (!out_) {
        error_ = std::strerror(errno);
        return false;
    }
    out_ << kTraceHeader << '\n';
    out_.flush();
    return true;
}

void TraceWriter::record(FrameDirection direction, std::span<const std::uint8_t> frame,
                         core::Millis now) {
    if (!out_.is_open()) {
        return;
    }
    if (!origin_) {
        origin_ = now;
    }
    // Times in the file are relative to the origin, so the first frame after open is written at
    // 0.000.
    TraceRecord r{now - *origin_, direction, maskPasscodes(direction, frame)};
    out_ << formatTraceLine(r) << '\n';
    out_.flush();
}

void TraceRecorder::record(FrameDirection direction, std::span<const std::uint8_t> frame,
                           core::Millis now) {
    std::vector<std::uint8_t> masked = maskPasscodes(direction, frame);
    // The frame is already masked here, and masking it again in the writer leaves it unchanged.
    // When no file is open, the writer ignores the frame.
    writer_.record(direction, masked, now);
    recent_.push_back({now, direction, std::move(masked)});
    // Once the deque grows past kKeptFrames, the oldest frame is dropped, which caps the memory
    // used.
    if (recent_.size() > kKeptFrames) {
        recent_.pop_front();
    }
}

std::string TraceRecorder::recentText() const {
    std::string text(kTraceHeader);
    text += '\n';
    // The kept records store absolute times. Each copy below is shifted so that the oldest kept
    // frame reads 0.000.
    const core::Millis origin = recent_.empty() ? 0 : recent_.front().time;
    for (TraceRecord r : recent_) {
        r.time -= origin;
        text += formatTraceLine(r);
        text += '\n';
    }
    return text;
}

} // namespace flc::link
