/*
 * Decides which controls and windows the current login level and the laser's reported facts allow.
 * The constructor looks each control up once and keeps references to them. refresh then recomputes
 * their enabled and visible flags from the level, the poll inputs and the link state. Level 0
 * allows neither the supervisor nor the engineering window, level 1 allows the supervisor window,
 * and level 2 or higher allows both. Losing the link closes both windows.
 */
#include "service/AccessLevels.h"

namespace flc::service {

// The level is held by const reference, so each refresh reads the current login level without
// being passed it.
AccessLevels::AccessLevels(state::Windows& windows, const link::LinkState& link,
                           const link::PollInputs& inputs, const int& level)
    : windows_(windows), link_(link), inputs_(inputs), level_(level),
      calibrate_(windows.supervisor["CalibrateButton"]),
      bdoLabel_(windows.engineering["BDOVoltageLabel"]),
      bdoValue_(windows.engineering["BDOVoltageValue"]),
      fans_{&windows.engineering["FanSpeedLabel"], &windows.engineering["FanSpeedValue"],
            &windows.engineering["FanPWMLabel"], &windows.engineering["FanPWMValue"]},
      setMac_(windows.engineering["SetMacAddressButton"]),
      enetShape_(windows.comms["EnetStatusShape"]),
      flashEthernet_(windows.supervisor["FlashEthernetButton"]),
      portType_(windows.comms["PortTypeRadioGroup"]),
      supervisorButton_(windows.q7Main["SupervisorButton"]),
      engineeringButton_(windows.q7Main["EngineeringButton"]) {}

void AccessLevels::refresh() {
    const int level = level_;
    const link::PollInputs& in = inputs_;
    if (in.variantRS || in.variantMsq) {
        // The calibrate button is only ever disabled here, never re-enabled, for the RS and Msq
        // variants.
        calibrate_.enabled = false;
    }
    const int v = in.firmwareVersion;
    // BDO voltage shows from firmware 59; firmware 58 hides it.
    bdoLabel_.visible = v >= 59;
    bdoValue_.visible = v >= 59;
    // The fan readouts need firmware 60 or newer and an air-cooled laser.
    const bool fans = v >= 60 && !in.waterCooled;
    for (state::ControlState* c : fans_) {
        c->visible = fans;
    }
    // Set MAC needs level 2 or higher and a MAC that was read but found unprogrammed.
    setMac_.enabled = level >= 2 && in.macAddressRead && !in.macAddressAssigned;
    const bool enetGreen = enetShape_.fill == state::kGreen;
    // Flash Ethernet needs level 1 or higher, a read and programmed MAC, port type selection 1 and
    // a green Ethernet status shape.
    flashEthernet_.enabled = level != 0 && in.macAddressAssigned && in.macAddressRead &&
                             portType_.selection == 1 && enetGreen;
    if (level == 0 || link_.noComms) {
        supervisorButton_.enabled = false;
        windows_.supervisor.hide();
    } else {
        supervisorButton_.enabled = true;
    }
    if (level < 2 || link_.noComms) {
        engineeringButton_.enabled = false;
        windows_.engineering.hide();
    } else {
        engineeringButton_.enabled = true;
    }
}

} // namespace flc::service
