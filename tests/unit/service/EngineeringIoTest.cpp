#include "service/EngineeringIo.h"

#include <gtest/gtest.h>

#include <vector>

namespace flc::service {
namespace {

struct Fixture {
    state::Windows windows;
    laser::LaserStatus status;
    laser::VersionInfo version;
    EngineeringIo io{windows, status, version};
};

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
    f.io.decodeAnalogueChannel(std::vector<std::uint8_t>{6, 1, 0x2D, 0x01});
    EXPECT_EQ(f.status.opticalModuleTemperatureText, "30.1\u00B0C");
    f.io.decodeAnalogueChannel(std::vector<std::uint8_t>{14, 1, 0x2D, 0x01});
    f.io.decodeAnalogueChannel(std::vector<std::uint8_t>{3, 1});
    EXPECT_TRUE(f.status.esmTemperatureText.empty())
        << "short payloads and channel 14 change nothing";
}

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

} // namespace
} // namespace flc::service
