/*
 * Tests EngineeringIo's decoders by calling them directly with payload vectors and checking the
 * window controls and laser status fields they fill. Analogue channels become temperature, percent
 * or voltage texts. Mode data updates watts and running pulse and power minima and maxima until
 * clearMinMax. Digital I/O lights one indicator per set bit and mirrors chosen bits into
 * LaserStatus::digitalIo, and factory ADC words become raw counts and volts. pulseText is checked
 * alone across its unit bands.
 */
#include "service/EngineeringIo.h"

#include <gtest/gtest.h>

#include <vector>

namespace flc::service {
namespace {

// io is declared last so that the three members it is built from are constructed first, since
// members are initialised in declaration order.
struct Fixture {
    state::Windows windows;
    laser::LaserStatus status;
    laser::VersionInfo version;
    EngineeringIo io{windows, status, version};
};

// A payload is the channel, a scale code and a 16-bit value, low byte first. 0x012D = 301 with
// code 1 reads 30.1°C, and 0x03E8 = 1000 with code 2 reads 10.0°C. 0xFFFF reads "OR". Code 3 gives
// 1234 as 1.234v, and code 9 is scaled like code 1.
TEST(EngineeringIoTest, AnalogueChannels) {
    struct Case {
        std::vector<std::uint8_t> payload;
        const char* window;
        const char* control;
        const char* text;
    };
    const Case cases[] = {
        {{3, 1, 0x2D, 0x01}, "Q7SystemInfoForm", "ESMTemperaturePanel", "30.1\u00B0C"},
        {{13, 2, 0xE8, 0x03}, "Q7SystemInfoForm", "WaterTemperaturePanel", "10.0\u00B0C"},
        {{4, 1, 0xFF, 0xFF}, "Q7SystemInfoForm", "PSUTemperaturePanel", "OR"},
        {{0, 1, 0xE8, 0x03}, "Q7EngineeringForm", "ExtSetpointValue", "128.9%"},
        {{2, 3, 0xD2, 0x04}, "Q7EngineeringForm", "PumpSetpointValue", "1.234v"},
        {{8, 9, 24, 0}, "Q7EngineeringForm", "PSUVoltageValue", "24.0v"}, // unknown code: 1
    };
    for (const auto& c : cases) {
        Fixture f;
        f.io.decodeAnalogueChannel(c.payload);
        EXPECT_EQ((*f.windows.byName(c.window))[c.control].text, c.text) << c.control;
    }
    Fixture f;
    // Channel 6 also sets the optical module temperature text in LaserStatus.
    f.io.decodeAnalogueChannel(std::vector<std::uint8_t>{6, 1, 0x2D, 0x01});
    EXPECT_EQ(f.status.opticalModuleTemperatureText, "30.1\u00B0C");
    f.io.decodeAnalogueChannel(std::vector<std::uint8_t>{14, 1, 0x2D, 0x01});
    f.io.decodeAnalogueChannel(std::vector<std::uint8_t>{3, 1});
    EXPECT_TRUE(f.status.esmTemperatureText.empty())
        << "short payloads and channel 14 change nothing";
}

// The count is in tenths of a microsecond: below 10000 it reads in us with one decimal. Each band
// shifts the decimals as the value grows, ms with three, then two, then one, and s from 10000000.
// 99999 is 9999.9 us, rounded up to "10.000ms" within the three-decimal band.
TEST(EngineeringIoTest, PulseTextBands) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {9999, "999.9us"},     {10000, "1.000ms"},     {99999, "10.000ms"}, // rounds up
        {100000, "10.00ms"},   {1000000, "100.0ms"},   {10000000, "1.000s"},
        {100000000, "10.00s"}, {1000000000, "100.0s"},
    };
    for (const auto& [p, text] : cases) {
        EXPECT_EQ(EngineeringIo::pulseText(p), text) << p;
    }
}

// The pulse is the first four bytes in tenths of a microsecond, and the power is the last two in
// tenths of a percent. Watts are ratedPower times that percent: 500 × 50.0 % = 250.0 W. The second
// reading lowers the pulse minimum to 5.0us and raises the power maximum to 100.0 %. After
// clearMinMax the next reading starts new extremes.
TEST(EngineeringIoTest, ModeDataFillsMinMaxAndWatts) {
    Fixture f;
    f.version.ratedPower = 500;
    f.io.decodeModeData(std::vector<std::uint8_t>{100, 0, 0, 0, 0xF4, 0x01}); // 10 us, 50 %
    EXPECT_EQ(f.windows.q7Main["WattsPanel"].text, "250.0 W");
    EXPECT_EQ(f.windows.engineering["PowerMaxLabel"].text, "50.0 %");
    f.io.decodeModeData(std::vector<std::uint8_t>{50, 0, 0, 0, 0xE8, 0x03});
    EXPECT_EQ(f.windows.engineering["PulseMinLabel"].text, "5.0us");
    EXPECT_EQ(f.windows.engineering["PulseMaxLabel"].text, "10.0us");
    EXPECT_EQ(f.windows.engineering["PowerMaxLabel"].text, "100.0 %");
    EXPECT_EQ(f.windows.engineering["PowerMinLabel"].text, "50.0 %");
    f.io.clearMinMax();
    f.io.decodeModeData(std::vector<std::uint8_t>{70, 0, 0, 0, 0x2C, 0x01});
    EXPECT_EQ(f.windows.engineering["PulseMaxLabel"].text, "7.0us");
    EXPECT_EQ(f.windows.engineering["PowerMinLabel"].text, "30.0 %");
    EXPECT_EQ(f.status.measuredAveragePower, 300);
}

TEST(EngineeringIoTest, DigitalIoLightsOneIndicatorPerBit) {
    // One set bit at a time, in each of the eight bytes: exactly its indicator turns green.
    for (std::size_t byte = 0; byte < 8; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            Fixture f;
            // create() sets every indicator grey first, so counting green controls afterwards sees
            // only what decoding lit.
            f.io.create();
            std::vector<std::uint8_t> payload(8, 0);
            payload[byte] = static_cast<std::uint8_t>(1U << bit);
            f.io.decodeDigitalIo(payload);
            int green = 0;
            for (const auto& [name, control] : f.windows.engineering.controls) {
                green += control.fill == state::kGreen ? 1 : 0;
            }
            // Bytes 0 to 3 are inputs and 4 to 7 outputs, each numbered 0 to 3 within its group.
            const auto& lit =
                EngineeringIo::indicatorName(byte >= 4, static_cast<int>(byte % 4), bit);
            EXPECT_EQ(f.windows.engineering[lit].fill, state::kGreen) << lit;
            EXPECT_EQ(green, 1) << lit;
        }
    }
    EXPECT_EQ(EngineeringIo::indicatorName(false, 2, 7), "GetIOInByte2Bit7Shape");
    EXPECT_EQ(EngineeringIo::indicatorName(true, 3, 0), "GetIOOutByte3Bit0Shape");

    Fixture f;
    f.io.decodeDigitalIo(std::vector<std::uint8_t>(8, 0xFF));
    // Seven bytes are ignored, so the outputs lit by the earlier eight 0xFF bytes stay green until
    // the all-zero answer turns them grey.
    f.io.decodeDigitalIo(std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(f.windows.engineering["GetIOOutByte3Bit7Shape"].fill, state::kGreen)
        << "a short answer changes nothing";
    f.io.decodeDigitalIo(std::vector<std::uint8_t>(8, 0));
    EXPECT_EQ(f.windows.engineering["GetIOOutByte3Bit7Shape"].fill, state::kGrey);
}

// Each listed bit sets one DigitalIoMirror field, and the count checks that no other listed field
// is set alongside it.
TEST(EngineeringIoTest, DigitalIoMirror) {
    using Field = bool laser::DigitalIoMirror::*;
    struct Case {
        std::size_t byte; // 0-3 inputs, 4-7 outputs
        int bit;
        Field field;
    };
    const Case cases[] = {
        {0, 4, &laser::DigitalIoMirror::useInterfaceInput},
        {0, 3, &laser::DigitalIoMirror::openLoopInput},
        {0, 6, &laser::DigitalIoMirror::cwSlowModInput},
        {0, 7, &laser::DigitalIoMirror::alarmReset1Input},
        {0, 2, &laser::DigitalIoMirror::pilotLaserInput},
        {1, 0, &laser::DigitalIoMirror::alarmReset2Input},
        {2, 7, &laser::DigitalIoMirror::xprInput},
        {5, 1, &laser::DigitalIoMirror::status1Output},
        {5, 2, &laser::DigitalIoMirror::status2Output},
        {5, 3, &laser::DigitalIoMirror::status3Output},
        {5, 4, &laser::DigitalIoMirror::status4Output},
        {6, 0, &laser::DigitalIoMirror::warningOutput},
        {6, 1, &laser::DigitalIoMirror::spareOutput},
    };
    for (const auto& c : cases) {
        Fixture f;
        std::vector<std::uint8_t> payload(8, 0);
        payload[c.byte] = static_cast<std::uint8_t>(1U << c.bit);
        f.io.decodeDigitalIo(payload);
        const laser::DigitalIoMirror& io = f.status.digitalIo;
        EXPECT_TRUE(io.*c.field) << c.byte << "." << c.bit;
        int set = 0;
        for (const auto& other : cases) {
            set += io.*other.field ? 1 : 0;
        }
        EXPECT_EQ(set, 1) << "only the mirror of byte " << c.byte << " bit " << c.bit;
    }
}

TEST(EngineeringIoTest, RawAdcLevels) {
    Fixture f;
    // Before any reading, create() shows "--" in value and min/max labels and greys the
    // indicators.
    f.io.create();
    EXPECT_EQ(f.windows.engineering["OutputPhotodiodeValue"].text, "--");
    EXPECT_EQ(f.windows.engineering["PulseMaxLabel"].text, "--");
    EXPECT_EQ(f.windows.engineering["GetIOInByte0Bit0Shape"].fill, state::kGrey);
    // 1234, 65535, 2048 counts of 4096 at 10 V, 1500 mV.
    f.io.decodeFactoryAdc(
        std::vector<std::uint8_t>{0xD2, 0x04, 0xFF, 0xFF, 0x00, 0x08, 0xDC, 0x05, 0, 0, 0, 0, 0});
    EXPECT_EQ(f.windows.engineering["OutputPhotodiodeValue"].text, "1234");
    EXPECT_EQ(f.windows.engineering["SeedPhotodiodeValue"].text, "65535");
    EXPECT_EQ(f.windows.engineering["ExtReqPowerValue"].text, "5.000000 v");
    EXPECT_EQ(f.windows.engineering["PumpSetpointADCValue"].text, "1.500 v");
}

} // namespace
} // namespace flc::service
