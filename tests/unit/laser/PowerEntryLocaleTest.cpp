// The set-point entry as users in other locales and languages meet it.
#include "LaserFixture.h"
#include "state/MessageTable.h"
#include "support/CommaLocale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace flc::laser {
namespace {

using link::Command;

// Under a locale whose decimal separator is a comma, typed points still parse and the edits and
// panels still print points: 0.5 W of 500 is one tenth of a percent, sent as 0x0001 and shown as
// 0.1 %.
TEST(PowerEntryUnderCommaLocale, TypedPointNumbersAreSentAndShownWithAPoint) {
    const test::CommaLocale comma;
    // If the comma locale cannot be set, the test fails with the kMissing text instead of silently
    // running under the default locale.
    ASSERT_TRUE(comma.active()) << test::CommaLocale::kMissing;
    struct Case {
        PowerUnit unit;
        const char* typed;
        std::vector<std::uint8_t> payload;
        const char* percentEdit;
        const char* wattsEdit;
    };
    const Case cases[] = {
        {PowerUnit::Percent, "45.6", {0xC8, 0x01}, "45.6", "228.0"},
        {PowerUnit::Watts, "0.5", {0x01, 0x00}, "0.1", "0.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        test::LaserFixture f;
        f.link.firstResponseSeen = true;
        f.op.version.ratedPower = 500;
        f.op.power.selectUnit(c.unit);
        f.op.setPowerEditText(c.unit, c.typed);
        EXPECT_EQ(f.op.setPowerClicked(), PowerEntry::Sent);
        EXPECT_TRUE(f.errors.empty());
        const auto sent = f.nextSent();
        EXPECT_EQ(sent.code, link::code(Command::SetPower));
        EXPECT_EQ(sent.payload, c.payload);
        EXPECT_EQ(f.main["SetPowerEdit"].text, c.percentEdit);
        EXPECT_EQ(f.main["SetPowerWattsEdit"].text, c.wattsEdit);
    }

    test::LaserFixture f;
    f.op.version.ratedPower = 500;
    f.op.startUp();
    EXPECT_EQ(f.main["StoredPowerPanel1"].text, "20.0%");
    // The readback 0x01C8 = 456 formats with a point as well, as 45.6 % and 228.0 W of 500.
    f.respond(Command::GetPower, {0x00, 0xC8, 0x01});
    EXPECT_EQ(f.main["SetPowerPanel"].text, "45.6%");
    EXPECT_EQ(f.main["SetPowerWattsPanel"].text, "228.0W");
}

// The refusal text follows the CurrentLanguage setting at the moment of the click; each case uses
// a fresh fixture, so exactly one error is recorded.
TEST(PowerEntryRefusal, ShownInTheUserLanguage) {
    struct Case {
        int language;
        PowerUnit unit;
        const char* typed;
        const char* error;
    };
    constexpr auto P = PowerUnit::Percent;
    constexpr auto W = PowerUnit::Watts;
    const Case cases[] = {
        {state::kEnglish, P, "abc", "Power not set: the entry is not a number!"},
        {state::kEnglish, P, "-5", "Power not set: the entry is negative!"},
        {state::kEnglish, W, "250", "Power not set: the laser's rated power is not known yet!"},
        {state::kChinese, P, "abc", "未设置功率：输入的不是数字！"},
        {state::kChinese, P, "-5", "未设置功率：输入为负数！"},
        {state::kChinese, W, "250", "未设置功率：尚不知道激光器的额定功率！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.language << " " << c.typed);
        test::LaserFixture f;
        f.settings.setI32(state::SettingsBlock::CurrentLanguage, c.language);
        f.op.power.selectUnit(c.unit);
        f.op.setPowerEditText(c.unit, c.typed);
        f.op.setPowerClicked();
        EXPECT_EQ(f.errors, std::vector<std::string>{c.error});
    }
}

} // namespace
} // namespace flc::laser
