/*
 * Builds the event log's lines and file names. `stamp` formats day and time, and `line` joins a
 * stamp, category and text ending in CR LF. The flag, state and temperature helpers all build on
 * `line`. Temperature readings pass through `fileText`, which turns two-byte UTF-8 characters
 * U+00A0 to U+00FF into single bytes.
 */
#include "logging/LogLines.h"

#include "core/Text.h"
#include "laser/VersionInfo.h"

namespace flc::logging::lines {

std::string stamp(const LocalTime& t) {
    return core::format("%02i %02i:%02i:%02i", t.day, t.hour, t.minute, t.second);
}

std::string line(std::string_view stamp, std::string_view category, std::string_view text) {
    std::string out;
    // The 7 extra bytes are " = " (3), ", " (2) and CR LF (2).
    out.reserve(stamp.size() + category.size() + text.size() + 7);
    out.append(stamp).append(" = ").append(category).append(", ").append(text).append("\r\n");
    return out;
}

std::string fileText(std::string_view shown) {
    std::string out;
    out.reserve(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto lead = static_cast<unsigned char>(shown[i]);
        // At the last byte `next` is 0, so a trailing lone C2 or C3 byte is copied as it is.
        const auto next = i + 1 < shown.size() ? static_cast<unsigned char>(shown[i + 1]) : 0U;
        // C2 A0..C2 BF and C3 80..C3 BF encode U+00A0..U+00FF, the same numbers as the bytes.
        if ((lead == 0xC2 && next >= 0xA0 && next <= 0xBF) ||
            (lead == 0xC3 && next >= 0x80 && next <= 0xBF)) {
            // The low two bits of the lead and the low six bits of the next byte rebuild the code
            // point. For example, C2 B0 gives (0x02<<6)|0x30 = 0xB0, and C3 A9 gives 0xC0|0x29 =
            // 0xE9.
            out.push_back(static_cast<char>(((lead & 0x03U) << 6) | (next & 0x3FU)));
            ++i;
        } else {
            out.push_back(shown[i]);
        }
    }
    return out;
}

std::string temperatureLine(std::string_view stamp, std::string_view name,
                            std::string_view shownReading) {
    std::string text(name);
    text.push_back(' ');
    // The cut happens after conversion, so the 9 counts file bytes and a degree sign counts as
    // one.
    text.append(fileText(shownReading).substr(0, 9));
    return line(stamp, "Temperature", text);
}

std::string flagLine(std::string_view stamp, std::size_t flag, bool on) {
    std::string text = on ? "ON " : "OFF ";
    text.append(kFlagNames[flag]);
    // Flags below `kAlarmKindCount` are alarms and the rest are warnings. "OFF " is four
    // characters and "ON " is three, so the name follows a single space either way.
    return line(stamp, flag < laser::kAlarmKindCount ? "Alarm" : "Warning", text);
}

std::string stateLine(std::string_view stamp, int loggedState) {
    // Any state outside 0 to 5, negative or above 5, is written as ALARM.
    const int s = loggedState < 0 ? 5 : (loggedState > 5 ? 5 : loggedState);
    return line(stamp, "State", kStateNames[static_cast<std::size_t>(s)]);
}

std::string fileName(std::string_view modelString, int year, int month) {
    // The model text is cut to 24 bytes before replacement. Each refused byte is replaced in
    // place, so the length does not change before the `toUtf8` conversion.
    std::string model(modelString.substr(0, 24));
    for (char& c : model) {
        const auto u = static_cast<unsigned char>(c);
        // Refused on the laser's own platform or here; control characters confuse people.
        if (u < 0x20 || u == 0x7F ||
            std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) {
            c = '_';
        }
    }
    return laser::VersionDecoder::toUtf8(model) + core::format(" %i-%02i.txt", year, month);
}

} // namespace flc::logging::lines
