#include "core/Json.h"

#include <gtest/gtest.h>

#include <string>

namespace flc::core {
namespace {

/// Every byte a JSON parser could choke on, and UTF-8 that is only nearly right.
TEST(Json, StringsAreValidJsonWhateverTheBytes) {
    // One copy appears per rejected byte, so the five-byte overlong case expects five copies and
    // the two-byte truncated case expects two.
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "IDLE", R"("IDLE")"},
        {"empty", "", R"("")"},
        {"quote and backslash", R"(say "hi" C:\laser)", R"("say \"hi\" C:\\laser")"},
        {"controls", std::string("\0\x01\t\n\r\x1f", 6),
         R"("\u0000\u0001\u0009\u000a\u000d\u001f")"},
        {"delete and slash pass", "\x7f/", "\"\x7f/\""},
        {"two-byte UTF-8",
         "35.0\xC2\xB0"
         "C",
         "\"35.0\xC2\xB0"
         "C\""},
        {"three- and four-byte UTF-8", "\xE2\x82\xAC\xF0\x9F\x94\xA5",
         "\"\xE2\x82\xAC\xF0\x9F\x94\xA5\""},
        {"Latin-1 degree sign",
         "\xB0"
         "C",
         "\"" + fffd + "C\""},
        {"cut short at the end", "\xE2\x82", "\"" + fffd + fffd + "\""},
        {"cut short before ASCII",
         "\xC2"
         "A",
         "\"" + fffd + "A\""},
        {"never a lead byte", "\xF8\x80\xFF", "\"" + fffd + fffd + fffd + "\""},
        {"overlong", "\xC0\xAF\xE0\x80\xAF", "\"" + fffd + fffd + fffd + fffd + fffd + "\""},
        {"surrogate", "\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},
        {"highest code point", "\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},
        {"escape after a bad byte", "\xE2\"", "\"" + fffd + "\\\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonString(c.in), c.out) << c.name;
    }
}

} // namespace
} // namespace flc::core
