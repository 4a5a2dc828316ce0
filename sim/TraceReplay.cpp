/*
 * Loads a text trace of request and response frames into an ordered list of exchanges, then
 * answers live requests from that list. parse() reads the text line by line and pairs each RX
 * frame with a TX frame that is still waiting for an answer. It also resets the replay position.
 * load() only reads a file and passes its text to parse(). answer() searches through find(), which
 * scans every exchange once, starting at cursor_ and wrapping around. It then moves cursor_ past
 * the exchange it used, so a repeated request walks forward through the recording.
 */
#include "TraceReplay.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>

namespace q7sim {

namespace {
// Splits off the next field delimited by spaces or tabs and leaves rest just after it. When only
// blanks remain, rest is emptied and an empty field is returned, which ends the caller's hex loop.
// Example: rest "  TX ab" yields "TX" and leaves " ab".
std::string_view nextField(std::string_view& rest) {
    const std::size_t start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    std::size_t end = rest.find_first_of(" \t");
    if (end == std::string_view::npos) {
        end = rest.size();
    }
    const std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end);
    return field;
}
} // namespace

std::string TraceReplay::parse(std::string_view text) {
    exchanges_.clear();
    cursor_ = 0;
    std::size_t number = 0;
    // Requests still waiting for their answer. The program may put a request in the trace that
    // its transport then dropped (a second request while one is outstanding), so an answer
    // belongs to the latest waiting request of its own code.
    std::vector<std::size_t> waiting;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // Drops the line and its newline. A last line with no newline consumes all remaining text,
        // which ends the loop.
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        // The counter is bumped before any skip, so error messages give the file's own line
        // number, with blank and comment lines included.
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        std::string_view rest = line;
        const std::string_view time = nextField(rest);
        // Skips blank lines and lines whose first field starts with '#'. The time value itself is
        // never checked.
        if (time.empty() || time.front() == '#') {
            continue;
        }
        const std::string_view direction = nextField(rest);
        const std::string_view name = nextField(rest);
        std::vector<std::uint8_t> bytes;
        for (std::string_view hex = nextField(rest); !hex.empty(); hex = nextField(rest)) {
            unsigned value = 0;
            const auto r = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
            // Each hex field must be exactly two hex digits. "7" and "1ab" fail on size, "g1"
            // fails in from_chars, and "1g" parses but stops short of the field's end.
            if (hex.size() != 2 || r.ec != std::errc{} || r.ptr != hex.data() + hex.size()) {
                return "line " + std::to_string(number) + ": '" + std::string(hex) +
                       "' is not a hex byte";
            }
            bytes.push_back(static_cast<std::uint8_t>(value));
        }
        // At least three bytes are required because byte 2 is compared below and in answer().
        if ((direction != "TX" && direction != "RX") || name.empty() || bytes.size() < 3) {
            return "line " + std::to_string(number) + ": not a trace line";
        }
        if (direction == "TX") {
            waiting.push_back(exchanges_.size());
            exchanges_.push_back({std::move(bytes), {}});
            continue;
        }
        // An error report answers whatever was asked last.
        const auto owner = std::find_if(waiting.rbegin(), waiting.rend(), [&](std::size_t i) {
            return bytes[2] == 0 || exchanges_[i].request[2] == bytes[2];
        });
        // A response without its request (the trace began mid-exchange) is dropped.
        if (owner != waiting.rend()) {
            exchanges_[*owner].response = std::move(bytes);
            // std::next(owner).base() is the forward iterator to the same element *owner refers
            // to, so exactly that waiting entry is removed.
            waiting.erase(std::next(owner).base());
        }
    }
    // TX frames left in waiting are kept as exchanges with an empty response. Only a trace with no
    // TX line at all fails.
    if (exchanges_.empty()) {
        return "the trace holds no request";
    }
    return {};
}

std::string TraceReplay::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return "cannot open " + path;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

std::optional<std::size_t>
TraceReplay::find(const std::function<bool(const Exchange&)>& match) const {
    for (std::size_t k = 0; k < exchanges_.size(); ++k) {
        // Tries each exchange once in recording order from cursor_. With 8 exchanges and cursor_
        // 6, the order is 6, 7, 0, 1 … 5. When cursor_ equals the size after the last exchange was
        // used, the modulo wraps it to 0.
        const std::size_t i = (cursor_ + k) % exchanges_.size();
        if (match(exchanges_[i])) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>>
TraceReplay::answer(std::span<const std::uint8_t> request) {
    // Requests shorter than three bytes are refused because the fallback below compares byte 2.
    if (exchanges_.empty() || request.size() < 3) {
        return std::nullopt;
    }
    auto found = find([&](const Exchange& e) {
        return e.request.size() == request.size() &&
               std::equal(request.begin(), request.end(), e.request.begin());
    });
    // When no recorded request matches byte for byte, the first exchange in the same scan order
    // whose byte 2 matches is used.
    if (!found) {
        found = find([&](const Exchange& e) { return e.request[2] == request[2]; });
    }
    if (!found) {
        return std::nullopt;
    }
    // The next search starts just after this exchange, so a request recorded twice gets its two
    // recorded answers in turn.
    cursor_ = *found + 1;
    // A request recorded without an answer yields an empty vector here, not nullopt.
    return exchanges_[*found].response;
}

} // namespace q7sim
