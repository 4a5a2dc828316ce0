/*
 * Rebuilds the recorded flags and state from an existing log file. `feed` splits the bytes into
 * lines at LF and keeps any partial line across calls. `finish` closes a last line that has no LF.
 * `apply` parses each line, and later lines overwrite earlier ones, so each flag and the state end
 * at their last logged value.
 */
#include "logging/LogReadBack.h"

#include "logging/LogLines.h"

namespace flc::logging {

void LogReadBack::feed(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
        if (b == '\n') {
            endLine();
        } else if (line_.size() < kLineBuffer) {
            line_.push_back(static_cast<char>(b));
        } else {
            overlong_ = true;
        }
    }
}

void LogReadBack::finish() {
    if (!line_.empty() || overlong_) {
        endLine();
    }
}

void LogReadBack::endLine() {
    if (!overlong_) {
        std::string_view l = line_;
        // Removes the CR of a CR LF ending.
        if (!l.empty() && l.back() == '\r') {
            l.remove_suffix(1);
        }
        apply(l, recorded_);
    }
    line_.clear();
    overlong_ = false;
}

void LogReadBack::apply(std::string_view line, Recorded& recorded) {
    // Skips the stamp and " = " by fixed length (14). Any shorter line is ignored.
    if (line.size() < lines::kPrefixLength) {
        return;
    }
    const std::string_view rest = line.substr(lines::kPrefixLength);
    const auto comma = rest.find(',');
    if (comma == std::string_view::npos) {
        return;
    }
    const std::string_view category = rest.substr(0, comma);
    // Assumes ", " follows the category. For "Alarm, ON BDO Open", the category is "Alarm" and the
    // text is "ON BDO Open".
    const std::string_view text = comma + 2 <= rest.size() ? rest.substr(comma + 2) : "";
    if (category == "Alarm" || category == "Warning") {
        const auto space = text.find(' ');
        if (space == std::string_view::npos) {
            return;
        }
        const std::string_view onOff = text.substr(0, space);
        const std::string_view name = text.substr(space + 1);
        const bool alarm = category == "Alarm";
        for (std::size_t i = 0; i < lines::kFlagNames.size(); ++i) {
            // Some names occur as both an alarm and a warning, such as "ESM Temperature" at 0 and
            // 16, so the category selects the index range. Any word other than "OFF" counts as on.
            if ((i < laser::kAlarmKindCount) == alarm && lines::kFlagNames[i] == name) {
                recorded.flags[i] = onOff != "OFF";
                return;
            }
        }
    } else if (category == "State") {
        for (std::size_t s = 0; s < lines::kStateNames.size(); ++s) {
            // A name that matches no state or flag leaves `recorded` unchanged.
            if (lines::kStateNames[s] == text) {
                recorded.state = static_cast<int>(s);
                return;
            }
        }
    }
}

} // namespace flc::logging
