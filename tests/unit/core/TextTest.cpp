/*
 * Checks two things about format, scanReal and scanInt. format must grow past its fixed buffer
 * without losing characters. All three must use a point as the decimal separator while the
 * thread's C locale uses a comma, and must restore that locale afterwards.
 */
#include "core/Text.h"

#include "support/CommaLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>

namespace flc::core {
namespace {

TEST(Text, FormatKeepsEveryCharacterAroundItsStackBufferSize) {
    // The lengths straddle 255 and 256, so output just under, at and just over the buffer size
    // named in the test is compared in full, as well as output far beyond it.
    for (const std::size_t length : {0U, 1U, 254U, 255U, 256U, 257U, 5000U}) {
        const std::string filler(length, 'x');
        EXPECT_EQ(format("<%s|%i>", filler.c_str(), 42), "<" + filler + "|42>") << length;
    }
    EXPECT_EQ(format("%s", ""), "");
}

TEST(Text, NumbersUseAPointUnderACommaLocale) {
    const test::CommaLocale comma;
    ASSERT_TRUE(comma.active()) << test::CommaLocale::kMissing;

    EXPECT_EQ(format("%3.1f", 45.6), "45.6");
    EXPECT_EQ(format("%3.1f%%", 0.5), "0.5%");
    EXPECT_EQ(format("%0.3fv|%3.2fms|%.15g", 1.25, 0.5, 2.5), "1.250v|0.50ms|2.5");
    EXPECT_EQ(format("%i|%02X|%s", -7, 0xAB, "x"), "-7|AB|x");

    struct Case {
        const char* text;
        std::size_t maxChars;
        std::optional<double> value;
    };
    // maxChars caps how much text is read, so "12.345" with 4 sees only "12.3". Text with no
    // leading number, such as ",5" or "", yields no value.
    const Case cases[] = {
        {"45.6", 5, 45.6},   {"0.5", 5, 0.5},         {" -1.25e1", 8, -12.5},
        {"45,6", 5, 45.0}, // a comma ends the number whatever the locale
        {"12.345", 4, 12.3}, {",5", 5, std::nullopt}, {"", 5, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(scanReal(c.text, c.maxChars), c.value);
    }
    // The base follows the prefix, so "0x1F" is hexadecimal 31, and the leading zero makes "-017"
    // octal, -15.
    EXPECT_EQ(scanInt("0x1F", 4), 31);
    EXPECT_EQ(scanInt("-017", 4), -15);

    // The helpers switch locale for their own thread only, and put back the caller's.
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
}

} // namespace
} // namespace flc::core
