#include "core/Text.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace flc::core {

namespace {
/// The "C" locale for the calling thread while it lives: Qt sets the process locale from the
/// environment, and a comma-decimal one would turn "45.6" into "45,6" and read "45.6" as 45.
class CLocaleScope {
public:
    CLocaleScope() : previous_(uselocale(cLocale())) {}
    ~CLocaleScope() { uselocale(previous_); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    static locale_t cLocale() {
        // Made once and never freed; newlocale failing (no memory) leaves the thread's locale.
        static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
        return c;
    }
    locale_t previous_;
};
} // namespace

std::string format(const char* fmt, ...) {
    const CLocaleScope c;
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    // Nearly every text fits the stack buffer, so one formatting pass is the usual cost.
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    std::string out;
    if (n > 0 && static_cast<std::size_t>(n) < sizeof small) {
        out.assign(small, static_cast<std::size_t>(n));
    } else if (n > 0) {
        out.resize(static_cast<std::size_t>(n));
        std::vsnprintf(out.data(), out.size() + 1, fmt, args);
    }
    va_end(args);
    return out;
}

std::optional<std::int32_t> scanInt(std::string_view text, std::size_t maxChars) {
    const CLocaleScope c;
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

TypedNumber parseTyped(std::string_view text, std::int64_t min, std::int64_t max, int base) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    const std::string digits(text.substr(first, last - first + 1));
    const CLocaleScope c;
    const char* begin = digits.c_str();
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(begin, &end, base);
    if (end == begin || *end != '\0') {
        return {};
    }
    if (errno == ERANGE || v < min || v > max) {
        return {NumberStatus::OutOfRange, 0};
    }
    return {NumberStatus::Ok, v};
}

std::optional<double> scanReal(std::string_view text, std::size_t maxChars) {
    const CLocaleScope c;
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
