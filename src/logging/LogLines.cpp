#include "logging/LogLines.h"

#include "core/Text.h"
#include "laser/VersionInfo.h"

namespace flc::logging::lines {

std::string stamp(const LocalTime& t) {
    return core::format("%02i %02i:%02i:%02i", t.day, t.hour, t.minute, t.second);
}

std::string line(std::string_view stamp, std::string_view category, std::string_view text) {
    std::string out;
    out.reserve(stamp.size() + category.size() + text.size() + 7);
    out.append(stamp).append(" = ").append(category).append(", ").append(text).append("\r\n");
    return out;
}

std::string flagLine(std::string_view stamp, std::size_t flag, bool on) {
    std::string text = on ? "ON " : "OFF ";
    text.append(kFlagNames[flag]);
    return line(stamp, flag < laser::kAlarmKindCount ? "Alarm" : "Warning", text);
}

std::string stateLine(std::string_view stamp, int loggedState) {
    const int s = loggedState < 0 ? 5 : (loggedState > 5 ? 5 : loggedState);
    return line(stamp, "State", kStateNames[static_cast<std::size_t>(s)]);
}

std::string fileName(std::string_view modelString, int year, int month) {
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
