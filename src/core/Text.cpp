#include "core/Text.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace flc::core {

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<std::size_t>(n));
        std::vsnprintf(out.data(), out.size() + 1, fmt, args);
    }
    va_end(args);
    return out;
}

std::optional<std::int32_t> scanInt(std::string_view text, std::size_t maxChars) {
    const std::string head(text.substr(0, maxChars));
    const char* begin = head.c_str();
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(begin, &end, 0);
    if (end == begin) {
        return std::nullopt;
    }
    // "%i" stores the low 32 bits of what it read.
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<unsigned long long>(v)));
}

std::optional<double> scanReal(std::string_view text, std::size_t maxChars) {
    const std::string head(text.substr(0, maxChars));
    const char* begin = head.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    if (end == begin) {
        return std::nullopt;
    }
    return v;
}

} // namespace flc::core
