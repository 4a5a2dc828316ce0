#pragma once

#include "laser/LaserStatus.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace flc::logging {

/// What a log file last recorded, rebuilt from its lines so that a reopened file continues
/// instead of repeating them.
struct Recorded {
    laser::AlarmFlags flags{};
    int state = 0; ///< 0..5
    friend bool operator==(const Recorded&, const Recorded&) = default;
};

/// Reads a log file's bytes line by line (a line ends at LF; a CR before it is dropped) and
/// applies each line to the recorded values. Lines longer than the line buffer are skipped
/// whole: no line the logger writes comes near it.
class LogReadBack {
public:
    static constexpr std::size_t kLineBuffer = 349;

    explicit LogReadBack(Recorded& recorded) : recorded_(recorded) {}

    void feed(std::span<const std::uint8_t> bytes);
    /// The last line when the file does not end in LF.
    void finish();

    /// Interprets one line without its end.
    static void apply(std::string_view line, Recorded& recorded);

private:
    void endLine();

    Recorded& recorded_;
    std::string line_;
    bool overlong_ = false;
};

} // namespace flc::logging
