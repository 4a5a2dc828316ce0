#include "core/Json.h"

#include <cstddef>
#include <cstdint>

namespace flc::core {

namespace {
/// The length of the well-formed UTF-8 sequence at the start of `s`, 0 when there is none.
std::size_t utf8Length(std::string_view s) {
    const auto at = [&s](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t lead = at(0);
    std::size_t n = 0;
    // The second byte's range narrows for some leads: no overlong forms, no surrogates,
    // nothing above U+10FFFF.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        // For example, E0 80 80 is rejected because 0x80 is below 0xA0, while E2 82 AC passes.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The size check runs before byte 1 is read, so a sequence cut off at the end of the text
    // returns 0 instead of reading past it.
    if (s.size() < n || at(1) < low || at(1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < n; ++k) {
        if ((at(k) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return n;
}
} // namespace

std::string jsonString(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if (const std::size_t n = utf8Length(text.substr(i)); n > 0) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            // Only the one bad byte is replaced and skipped, so in C3 41 the 41 is then read as an
            // ordinary 'A'.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    out += '"';
    return out;
}

} // namespace flc::core
