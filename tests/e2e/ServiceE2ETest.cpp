// The engineering and supervisor windows' commands through the real engine and TCP transport to
// the simulator, answered and shown.
#include "TcpFixture.h"

#include <string>

namespace flc {
namespace {

using test::TcpE2E;

TEST_F(TcpE2E, CalibrationMaintenanceAndTheEngineeringReadings) {
    ASSERT_TRUE(pollsFlowFrom(0));
    ASSERT_EQ(control("access 2").substr(0, 2), "ok");
    ASSERT_EQ(control("emission on").substr(0, 2), "ok");
    auto& sup = ctx->windows.supervisor;
    auto& eng = ctx->windows.engineering;

    // The digital inputs are polled: the key switch lights its indicator and goes out with it.
    ASSERT_TRUE(waitFor([&] { return eng["GetIOInByte0Bit0Shape"].fill == state::kGreen; }));
    ASSERT_TRUE(waitFor([&] { return ctx->laser.status.laserState == 0; })) << "emitting";
    ctx->supervisor.calibrateClicked();
    EXPECT_EQ(sup["CalibratePanel"].text, "------");
    ASSERT_TRUE(waitFor([&] { return sup["CalibratePanel"].text != "------"; }));
    const std::string calibrated = sup["CalibratePanel"].text;
    ASSERT_EQ(calibrated.rfind("Completed - Setting is ", 0), 0U) << calibrated;

    // The value the calibration settled on reads back through the maintenance operation.
    ctx->supervisor.maintenanceListChanged(7);
    ctx->supervisor.maintenanceClicked();
    ASSERT_TRUE(waitFor([&] { return sup["MaintenanceStatusPanel"].text != "-----"; }));
    EXPECT_EQ(sup["MaintenanceStatusPanel"].text,
              "Value is " + calibrated.substr(std::string("Completed - Setting is ").size()));

    auto& window = ctx->engineeringWindow;
    window.i2c.setListChanged(1);
    window.editText("I2CSetAddressEdit", "4660"); // 0x1234
    window.editText("I2CSetValueEdit", "77");
    window.i2c.setClicked();
    ASSERT_TRUE(waitFor([&] { return eng["I2CandSetStatusPanel"].text == "Written OK"; }));
    window.i2c.getListChanged(1);
    window.editText("I2CGetAddressEdit", "4660");
    window.i2c.getClicked();
    ASSERT_TRUE(waitFor([&] { return eng["I2CandSetStatusPanel"].text != "------"; }));
    EXPECT_EQ(eng["I2CandSetStatusPanel"].text, "Dev=1 Add=52 Read=77");

    window.getAdcLevelsClicked();
    ASSERT_TRUE(waitFor([&] { return eng["SeedPhotodiodeValue"].text != "--"; }));
    EXPECT_EQ(eng["SeedPhotodiodeValue"].text, "1850") << "the seed is on while emitting";
    EXPECT_NE(ctx->laser.status.esmTemperatureText.find("\u00B0C"), std::string::npos)
        << "the analogue channels are polled too";

    ASSERT_EQ(control("key off").substr(0, 2), "ok");
    ASSERT_TRUE(waitFor([&] { return eng["GetIOInByte0Bit0Shape"].fill == state::kGrey; }));
    EXPECT_TRUE(pollsFlowFrom(valid()));
}

} // namespace
} // namespace flc
