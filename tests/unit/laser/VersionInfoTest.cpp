/*
 * Checks how a GetVersion answer is split into model text, product and serial numbers, firmware,
 * A/D version, rated power, variant and cooling, and how those values reach the fixture's inputs
 * and windows. VersionAnswer builds the 111-byte payload with each field at its fixed offset, so a
 * test changes one field and sends the answer through respond. The last tests cover the reverse
 * direction: SetModel turns the edit text into a 100-byte single-byte field, and its one-byte
 * result is shown as text.
 */
#include "laser/VersionInfo.h"

#include "LaserFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace flc::laser {
namespace {

using link::Command;
using Bytes = std::vector<std::uint8_t>;

// Field defaults for a GetVersion payload. payload() places the model text from byte 0, option
// bits ORed into byte 98, the variant at 99, a three-byte little-endian firmware at 100 and A/D
// version at 103, a two-byte rated power at 106 and the cooling letter at 109.
struct VersionAnswer {
    std::string model = "ABC123 456789";
    std::uint8_t option = 0;
    std::uint8_t variant = 0;
    std::uint32_t firmware = 66;
    std::uint32_t ad = 7;
    std::uint16_t rated = 500;
    std::uint8_t cooling = 'A';

    [[nodiscard]] Bytes payload() const {
        Bytes p(111, 0);
        // The model text may fill up to 100 bytes; shorter text leaves the rest zero.
        std::copy_n(model.begin(), std::min<std::size_t>(model.size(), 100), p.begin());
        // ORed rather than assigned, so an option of 0 leaves any model character already at byte
        // 98 intact.
        p[98] |= option;
        // Byte 99 is written only for a non-zero variant, so a 100-character model keeps its last
        // character when no variant is set.
        if (variant != 0) {
            p[99] = variant;
        }
        for (int i = 0; i < 3; ++i) {
            // Least significant byte first: firmware 66 gives 66, 0, 0, and 0x010203 gives 0x03,
            // 0x02, 0x01.
            p[static_cast<std::size_t>(100 + i)] = static_cast<std::uint8_t>(firmware >> (8 * i));
            p[static_cast<std::size_t>(103 + i)] = static_cast<std::uint8_t>(ad >> (8 * i));
        }
        // Also little-endian: 500 gives 0xF4 then 0x01.
        p[106] = static_cast<std::uint8_t>(rated & 0xFF);
        p[107] = static_cast<std::uint8_t>(rated >> 8);
        p[109] = cooling;
        return p;
    }
};

TEST(VersionInfo, ModelFieldSplitsIntoProductAndSerialNumber) {
    struct Case {
        std::string model;
        std::string product;
        std::string serial;
    };
    // The product runs up to the first space after the first character. The serial is that space
    // plus at most six following characters, so "4567890123 W" yields " 456789"; with no space the
    // serial is empty.
    const Case cases[] = {
        {"ABC123 456789", "ABC123", " 456789"},
        {"ABC123 4567890123 W", "ABC123", " 456789"},
        {" AB CD", " AB", " CD"}, // the first character is always part of the product
        {"NOSPACE", "NOSPACE", ""},
        {std::string(100, 'x'), std::string(100, 'x'), ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        test::LaserFixture f;
        VersionAnswer answer;
        answer.model = c.model;
        f.respond(Command::GetVersion, answer.payload());
        const auto& v = f.op.version;
        EXPECT_EQ(v.modelString, c.model);
        EXPECT_EQ(v.versionString, c.model);
        EXPECT_EQ(v.productNumber, c.product);
        EXPECT_EQ(v.serialNumber, c.serial);
        EXPECT_EQ(f.windows.systemInfo["ProductNumberPanel"].text, c.product);
        EXPECT_EQ(f.windows.systemInfo["SerialNumberPanel"].text, c.serial);
        EXPECT_EQ(f.windows.settings["MemoryVersionEdit"].text, c.model);
    }
}

// Firmware 65 or later together with option bit 0x04 reports the RIC fitted; option 0x03 lacks
// that bit. The humidity monitor, switched on beforehand, stays on only from firmware 66. The last
// row checks that all three firmware bytes are assembled and shown in decimal.
TEST(VersionInfo, FirmwareGatesHumidityAndRicOption) {
    struct Case {
        std::uint32_t firmware;
        std::uint8_t option;
        bool humidityKept;
        bool ric;
    };
    const Case cases[] = {
        {59, 0x04, false, false}, {64, 0x04, false, false}, {65, 0x04, false, true},
        {65, 0x03, false, false}, {66, 0x04, true, true},   {0x010203, 0x04, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firmware);
        test::LaserFixture f;
        f.inputs.humidityMonitorEnabled = true;
        VersionAnswer answer;
        answer.firmware = c.firmware;
        answer.option = c.option;
        f.respond(Command::GetVersion, answer.payload());
        EXPECT_EQ(f.op.version.firmwareVersion, c.firmware);
        EXPECT_EQ(f.inputs.firmwareVersion, static_cast<int>(c.firmware));
        EXPECT_EQ(f.windows.systemInfo["NXPVersionPanel"].text, std::to_string(c.firmware));
        EXPECT_EQ(f.inputs.humidityMonitorEnabled, c.humidityKept);
        EXPECT_EQ(f.op.version.ricFitted, c.ric);
    }
}

// 'R' and 'M' set the RS and Msq flags; 'H' and a zero byte both show HS. The rated power appears
// bare on the info window and with a W suffix as the main window's maximum.
TEST(VersionInfo, RatedPowerAdVersionAndVariant) {
    const std::pair<std::uint8_t, const char*> variants[] = {
        {'R', "RS"}, {'M', "Msq"}, {'H', "HS"}, {0, "HS"}};
    for (const auto& [letter, shown] : variants) {
        test::LaserFixture f;
        VersionAnswer answer;
        answer.variant = letter;
        answer.rated = 1000;
        answer.ad = 0x0A0B0C;
        f.respond(Command::GetVersion, answer.payload());
        EXPECT_EQ(f.windows.systemInfo["VariantPanel"].text, shown);
        EXPECT_EQ(f.inputs.variantRS, letter == 'R');
        EXPECT_EQ(f.inputs.variantMsq, letter == 'M');
        EXPECT_EQ(f.op.version.ratedPower, 1000);
        EXPECT_EQ(f.windows.systemInfo["RatedPowerPanel"].text, "1000");
        EXPECT_EQ(f.main["MaxPowerLabel"].text, "1000W");
        EXPECT_EQ(f.windows.systemInfo["ADVersionPanel"].text, std::to_string(0x0A0B0C));
    }
}

// The same answer object is resent with only the cooling byte changed, so each step starts from
// the state the previous one left. Water cooling hides the four fan readouts.
TEST(VersionInfo, CoolingLetter) {
    test::LaserFixture f;
    VersionAnswer answer;
    answer.cooling = 'W';
    f.respond(Command::GetVersion, answer.payload());
    EXPECT_TRUE(f.op.version.waterCooled);
    EXPECT_TRUE(f.inputs.waterCooled);
    EXPECT_EQ(f.windows.systemInfo["CoolingPanel"].text, "Water");
    for (const char* name : {"FanSpeedLabel", "FanSpeedValue", "FanPWMLabel", "FanPWMValue"}) {
        EXPECT_FALSE(f.windows.engineering[name].visible) << name;
    }

    answer.cooling = 'X'; // unknown letters change nothing
    f.respond(Command::GetVersion, answer.payload());
    EXPECT_TRUE(f.inputs.waterCooled);
    EXPECT_EQ(f.windows.systemInfo["CoolingPanel"].text, "Water");

    answer.cooling = 'A';
    f.respond(Command::GetVersion, answer.payload());
    EXPECT_FALSE(f.op.version.waterCooled);
    EXPECT_FALSE(f.inputs.waterCooled);
    EXPECT_EQ(f.windows.systemInfo["CoolingPanel"].text, "Air");
}

// Byte 0xE9 in the model field comes out as the two bytes C3 A9, so each payload byte is read as
// one Latin-1 character and shown as UTF-8. copyModelClicked carries that text into the set-model
// edit.
TEST(VersionInfo, SingleByteModelTextIsShownAsUtf8) {
    test::LaserFixture f;
    VersionAnswer answer;
    answer.model = "Q7\xE9 12";
    f.respond(Command::GetVersion, answer.payload());
    EXPECT_EQ(f.windows.settings["MemoryVersionEdit"].text, "Q7\xC3\xA9 12");
    f.op.copyModelClicked();
    EXPECT_EQ(f.windows.engineering["SetModelEdit"].text, "Q7\xC3\xA9 12");
}

// The edit text is converted back to one byte per character, cut at 100 bytes and zero-padded to
// exactly 100. é becomes 0xE9, and a character that does not fit one byte becomes '?'. The status
// line is reset to "----" as the command goes out.
TEST(VersionInfo, SetModelSendsAtMostAHundredSingleByteCharacters) {
    struct Case {
        std::string edit;
        std::string sent;
    };
    const Case cases[] = {
        {"Q7-500W", "Q7-500W"},
        {std::string(120, 'M'), std::string(100, 'M')},
        {"caf\xC3\xA9\xE2\x82\xAC", "caf\xE9?"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit);
        test::LaserFixture f;
        f.windows.engineering["SetModelEdit"].text = c.edit;
        f.op.setModelClicked();
        EXPECT_EQ(f.windows.engineering["I2CandSetStatusPanel"].text, "----");
        const auto sent = f.nextSent();
        EXPECT_EQ(sent.code, link::code(Command::SetModel));
        Bytes expected(100, 0);
        std::copy(c.sent.begin(), c.sent.end(), expected.begin());
        EXPECT_EQ(sent.payload, expected);
    }
}

// One fixture serves all rows, so each answer is checked against what the previous one left:
// result 7 leaves the text from result 6. The panel is then reset to show that result 200 also
// leaves it unchanged.
TEST(VersionInfo, SetModelAnswers) {
    test::LaserFixture f;
    const std::pair<std::uint8_t, const char*> cases[] = {
        {0, "Command Accepted"},
        {3, "Illegal Cooling Characters"},
        {4, "Illegal Cooling Characters"},
        {5, "Illegal Power Value"},
        {6, "Access Level Insufficient"},
        {7, "Access Level Insufficient"}, // unknown: the line keeps what it showed
    };
    for (const auto& [result, text] : cases) {
        f.respond(Command::SetModel, {result});
        EXPECT_EQ(f.windows.engineering["I2CandSetStatusPanel"].text, text) << int(result);
    }
    f.windows.engineering["I2CandSetStatusPanel"].text = "----";
    f.respond(Command::SetModel, {200});
    EXPECT_EQ(f.windows.engineering["I2CandSetStatusPanel"].text, "----");
}

} // namespace
} // namespace flc::laser
