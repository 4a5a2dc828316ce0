#pragma once

#include <string>
#include <string_view>

namespace flc::core {

/// A JSON string literal, quotes included, that is valid whatever bytes it is given: '"' and
/// '\' are escaped, every control character below 0x20 is written as \u00XX, whole UTF-8
/// sequences pass unchanged, and each byte that does not start a whole, shortest-form UTF-8
/// sequence (a Latin-1 byte from a laser, a sequence cut short, an encoded surrogate) becomes
/// U+FFFD.
[[nodiscard]] std::string jsonString(std::string_view text);

} // namespace flc::core
