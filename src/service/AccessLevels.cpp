#include "service/AccessLevels.h"

namespace flc::service {

void AccessLevels::refresh() {
    const int level = level_;
    const link::PollInputs& in = inputs_;
    if (in.variantRS || in.variantMsq) {
        windows_.supervisor["CalibrateButton"].enabled = false;
    }
    auto& eng = windows_.engineering;
    const int v = in.firmwareVersion;
    eng["BDOVoltageLabel"].visible = v >= 59;
    eng["BDOVoltageValue"].visible = v >= 59;
    const bool fans = v >= 60 && !in.waterCooled;
    for (const char* name : {"FanSpeedLabel", "FanSpeedValue", "FanPWMLabel", "FanPWMValue"}) {
        eng[name].visible = fans;
    }
    eng["SetMacAddressButton"].enabled = level >= 2 && in.macAddressRead && !in.macAddressAssigned;
    const auto* enetShape = windows_.comms.find("EnetStatusShape");
    const bool enetGreen = enetShape != nullptr && enetShape->fill == state::kGreen;
    windows_.supervisor["FlashEthernetButton"].enabled =
        level != 0 && in.macAddressAssigned && in.macAddressRead &&
        windows_.comms["PortTypeRadioGroup"].selection == 1 && enetGreen;
    auto& main = windows_.q7Main;
    if (level == 0 || link_.noComms) {
        main["SupervisorButton"].enabled = false;
        windows_.supervisor.hide();
    } else {
        main["SupervisorButton"].enabled = true;
    }
    if (level < 2 || link_.noComms) {
        main["EngineeringButton"].enabled = false;
        windows_.engineering.hide();
    } else {
        main["EngineeringButton"].enabled = true;
    }
}

} // namespace flc::service
