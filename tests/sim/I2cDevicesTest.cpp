/*
 * Tests the simulated I2C bus on its own and through the laser's link. Devices are chosen by
 * number: the optical and processor memories, and digital potentiometers whose wipers can be moved
 * and then fixed so they survive a restart. Writes need an access level, reads report a status and
 * a value, and LaserModel exposes the bus through its I2C read and write commands. A further test
 * covers the baud-rate positions of the Maintenance command.
 */
#include "I2cDevices.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

namespace q7sim {
namespace {

using flc::link::Command;
using test::payloadOf;

TEST(I2cDevicesTest, ReadsAndWritesByDeviceAddressAndLevel) {
    struct Case {
        const char* what;
        std::uint8_t device;
        std::uint16_t address;
        std::uint8_t level;
        std::uint8_t writeStatus;
        std::uint8_t readStatus; ///< read back after the write
        std::uint8_t readValue;
    };
    // Device 0 holds 128 bytes (addresses 0 to 127), and device 1 accepts the full 16-bit address
    // range. An access level below 2 is refused, and memory that has not been written reads back
    // 0xFF. A potentiometer accepts writes but cannot be read.
    const Case cases[] = {
        {"optical memory", 0, 16, 2, I2cDevices::kOk, I2cDevices::kOk, 0x5A},
        {"optical memory, last byte", 0, 127, 2, I2cDevices::kOk, I2cDevices::kOk, 0x5A},
        {"optical memory past its end", 0, 128, 2, I2cDevices::kBusError, I2cDevices::kBusError, 0},
        {"optical identity", 0, 0, 3, I2cDevices::kValidationFailed, I2cDevices::kOk, 'O'},
        {"processor memory", 1, 65535, 2, I2cDevices::kOk, I2cDevices::kOk, 0x5A},
        {"below Service Engineer", 1, 10, 1, I2cDevices::kAccessLevel, I2cDevices::kOk, 0xFF},
        {"potentiometer: written, never read", 2, 0, 2, I2cDevices::kOk, I2cDevices::kInvalidDevice,
         0},
        {"no such device", 10, 0, 3, I2cDevices::kInvalidDevice, I2cDevices::kInvalidDevice, 0},
    };
    for (const auto& c : cases) {
        // A new bus for each case, so no write leaks into the next case. The 'O' expected at
        // optical address 0 matches the first character of this identity string, and a write there
        // is refused.
        I2cDevices bus("OSM-Q7 240123");
        EXPECT_EQ(bus.write(c.device, c.address, 0x5A, c.level), c.writeStatus) << c.what;
        const I2cDevices::Read r = bus.read(c.device, c.address);
        EXPECT_EQ(r.status, c.readStatus) << c.what;
        EXPECT_EQ(r.value, c.readValue) << c.what;
    }
}

TEST(I2cDevicesTest, AdjustMovesTheWiperAndFixKeepsItOverARestart) {
    I2cDevices bus("id");
    using Pot = I2cDevices::Pot;
    // Adjusting moves only the seed wiper. The others stay at kMidScale until written.
    EXPECT_EQ(bus.write(I2cDevices::SeedPhotodiodeAdjust, 0, 200, 2), I2cDevices::kOk);
    EXPECT_EQ(bus.wiper(Pot::SeedPhotodiode), 200);
    EXPECT_EQ(bus.wiper(Pot::OutputPhotodiode), I2cDevices::kMidScale);
    // An unfixed wiper goes back to mid scale on restart.
    bus.restart();
    EXPECT_EQ(bus.wiper(Pot::SeedPhotodiode), I2cDevices::kMidScale) << "not fixed: lost";
    EXPECT_EQ(bus.write(I2cDevices::CalibrationAdjust, 0, 90, 2), I2cDevices::kOk);
    // Fixing stores the current wiper of 90. The later adjustment to 10 is not stored, so the
    // restart brings back 90.
    EXPECT_EQ(bus.write(I2cDevices::CalibrationFix, 0, 0, 2), I2cDevices::kOk);
    EXPECT_EQ(bus.write(I2cDevices::CalibrationAdjust, 0, 10, 2), I2cDevices::kOk);
    bus.restart();
    EXPECT_EQ(bus.wiper(Pot::Calibration), 90);
    EXPECT_EQ(bus.stored(Pot::Calibration), 90);
}

TEST(I2cDevicesTest, TheLaserAnswersOverItsLink) {
    LaserModel laser;
    laser.setAccessLevel(2);
    // The write payload is device, little-endian address 0x1234, then value. The reply {0} means
    // success.
    EXPECT_EQ(payloadOf(laser, Command::I2cWrite, {1, 0x34, 0x12, 77}), (test::Bytes{0}));
    EXPECT_EQ(payloadOf(laser, Command::I2cRead, {1, 0x34, 0x12}),
              (test::Bytes{1, 0x34, 77, 0, 0, 0}));
    // Device 0 has no address 200, and the fourth reply byte carries the bus error.
    EXPECT_EQ(payloadOf(laser, Command::I2cRead, {0, 200, 0})[3], I2cDevices::kBusError);

    // The output photodiode's gain shows in its raw count.
    const auto count = [&laser] {
        const test::Bytes p = payloadOf(laser, Command::GetFactoryAdc);
        // Raw count from the first two payload bytes, little-endian. It is 0 if the reply is
        // shorter.
        return p.size() < 2 ? 0 : p[0] | p[1] << 8;
    };
    const int before = count();
    // Device 2 at full scale (255) raises the output photodiode's count above its mid-scale value.
    EXPECT_EQ(payloadOf(laser, Command::I2cWrite, {2, 0, 0, 255}), (test::Bytes{0}));
    EXPECT_GT(count(), before);
}

TEST(I2cDevicesTest, BaudRateListStartsWithAutomatic) {
    LaserModel laser;
    laser.setAccessLevel(2);
    // Positions of the supervisor's list: 0 "Auto", 1 "2400" ... 7 "115200".
    EXPECT_EQ(payloadOf(laser, Command::Maintenance, {3, 7}), (test::Bytes{3, 0, 0}));
    EXPECT_EQ(payloadOf(laser, Command::Maintenance, {3, 0}), (test::Bytes{3, 0, 0}));
    // Position 8 is one past the list, so the last byte turns from 0 to 1.
    EXPECT_EQ(payloadOf(laser, Command::Maintenance, {3, 8}), (test::Bytes{3, 0, 1}));
}

} // namespace
} // namespace q7sim
