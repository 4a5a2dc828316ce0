#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace flc::core {

// Every helper here works in the "C" locale whatever the process locale: numbers are written
// and read with a "." decimal mark.

/// printf-style formatting into a std::string (texts must match the C formats exactly).
[[nodiscard]] std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

/// Reads an integer the way "%i" does: optional sign, "0x" hexadecimal, leading-zero octal,
/// decimal otherwise; leading white space skipped; only the first maxChars characters are
/// looked at. Empty when no digit could be read.
[[nodiscard]] std::optional<std::int32_t> scanInt(std::string_view text, std::size_t maxChars);

/// Reads a real number the way "%f" does from the first maxChars characters.
[[nodiscard]] std::optional<double> scanReal(std::string_view text, std::size_t maxChars);

/// A number typed by the user, read strictly: the whole text (spaces around it aside) must be
/// one integer in [min, max]. Base 0 reads "0x" hexadecimal and leading-zero octal as "%i" does.
enum class NumberStatus { Ok, NotANumber, OutOfRange };
struct TypedNumber {
    NumberStatus status = NumberStatus::NotANumber;
    std::int64_t value = 0;
};
[[nodiscard]] TypedNumber parseTyped(std::string_view text, std::int64_t min, std::int64_t max,
                                     int base = 0);

} // namespace flc::core
