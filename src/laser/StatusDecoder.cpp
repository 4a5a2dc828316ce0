/*
 * Decodes the GetStatus, mode-byte and GetOptions answers into LaserStatus, then shows them in the
 * main, system information and performance windows. decodeStatus also reads fields it does not
 * set: externalSetpoint, which decodeModeByte writes, and digitalIo. Its source and
 * control-enabling decisions therefore use the latest mode byte decoded before the status answer.
 * decodeOptions copies option flags into PollInputs, and applyToggleRule reads the variant and
 * firmware fields of PollInputs, so both answers feed the shared poll inputs.
 */
#include "laser/StatusDecoder.h"

#include "state/MessageTable.h"

#include <utility>

namespace flc::laser {

namespace {
constexpr state::Rgb kDarkGreen{0, 128, 0};
// accessLevel_ at or above this sees which slow-modulation threshold is in use.
constexpr int kServiceEngineer = 2;

// Bit n of byte, counted from the least significant bit.
bool bit(std::uint8_t byte, int n) {
    return ((byte >> n) & 1U) != 0;
}

// The power-entry controls, all disabled together whenever the set-point comes from outside the
// GUI.
constexpr const char* kPowerControls[] = {
    "SetPowerEdit",       "SetPowerWattsEdit",  "SetPowerButton",     "ZeroPowerButton",
    "PowerStoreButton1",  "PowerStoreButton2",  "PowerStoreButton3",  "PowerStoreButton4",
    "PowerRecallButton1", "PowerRecallButton2", "PowerRecallButton3", "PowerRecallButton4"};
} // namespace

StatusDecoder::StatusDecoder(state::Windows& windows, state::SettingsBlock& settings,
                             LaserStatus& status, link::PollInputs& inputs, const int& accessLevel)
    : windows_(windows), settings_(settings), status_(status), inputs_(inputs),
      accessLevel_(accessLevel) {}

std::string StatusDecoder::message(int index) const {
    return state::lookupMessage(index, settings_);
}

void StatusDecoder::decodeStatus(std::span<const std::uint8_t> payload) {
    if (payload.size() < 2) {
        return;
    }
    const std::uint8_t s = payload[0];
    const std::uint8_t c = payload[1];
    auto& main = windows_.q7Main;

    // Status byte bits 0..2 mirror the emission, enabled and alarm outputs; bit 3 is the pilot
    // laser.
    status_.emissionOutput = bit(s, 0);
    status_.enabledOutput = bit(s, 1);
    status_.alarmOutput = bit(s, 2);

    status_.pilotLaserOn = bit(s, 3);
    main["TargetLaserShape"].fill = status_.pilotLaserOn ? state::kRed : state::kGrey;
    main["TargetLaserToggleButton"].text =
        message(status_.pilotLaserOn ? state::msg::Disable : state::msg::Enable);

    // The high nibble is the state: 0..4 get their own black banner text, 5..15 show the alarm
    // text in red; status byte 0x13 gives state 1, Idle.
    status_.laserState = static_cast<std::uint8_t>(s >> 4);
    static constexpr int kBanner[] = {state::msg::StateEmitting, state::msg::StateIdle,
                                      state::msg::StateSafetyDelay, state::msg::StateKeyOff,
                                      state::msg::StateCycleKey};
    auto& banner = main["GetStatusPanel"];
    if (status_.laserState < std::size(kBanner)) {
        banner.text = message(kBanner[status_.laserState]);
        banner.fontColour = state::kBlack;
    } else {
        banner.text = message(state::msg::StateAlarm);
        banner.fontColour = state::kRed;
    }
    main["EmittingImage"].visible =
        status_.laserState == static_cast<std::uint8_t>(LaserState::Emitting);

    status_.modulationInput = bit(c, 0);
    status_.modGateInput = bit(c, 1);
    status_.closedLoop = bit(c, 2);
    status_.plcPortControl = bit(c, 3);
    status_.keySwitchClosed = bit(c, 6);

    const bool plc = status_.plcPortControl;
    windows_.systemInfo["DigitalIOPortStatusLabel"].text =
        message(plc ? state::msg::PortInUse : state::msg::PortNotInUse);
    main["ControlSourceLabel"].text = message(plc ? state::msg::FromPlcPort : state::msg::FromGui);
    // Under PLC port control none of the mode toggles may be used.
    applyToggleRule(!plc);

    // Runs after the control byte is decoded, because several lamps read the fields just written.
    paintDigitalIndicators();

    main["LoopTypePanel"].text =
        message(status_.closedLoop ? state::msg::ClosedLoop : state::msg::OpenLoop);
    // The stored flag is inverted relative to closedLoop: 0 for closed loop, 1 for open loop.
    settings_.setU8(state::SettingsBlock::FeedbackModeFlag, status_.closedLoop ? 0 : 1);

    // External when the last mode byte reported an external set-point or the PLC port has control.
    const bool external = status_.externalSetpoint || plc;
    main["SourcePanel"].text = message(external ? state::msg::FromPlcPort : state::msg::FromGui);
    settings_.setU8(state::SettingsBlock::SetpointSourceFlag, external ? 0 : 1);
    for (const char* name : kPowerControls) {
        main[name].enabled = !external;
    }

    // The pilot toggle is disabled only by PLC control, independently of the set-point source.
    main["TargetLaserToggleButton"].enabled = !plc;
}

void StatusDecoder::applyToggleRule(bool programControlAllowed) {
    auto& main = windows_.q7Main;
    auto& control = main["ToggleControlModeButton"];
    auto& feedback = main["ToggleFeedbackModeButton"];
    auto& source = main["ToggleSetpointSourceButton"];
    // A closed key switch or PLC control disables all three toggles.
    if (status_.keySwitchClosed || !programControlAllowed) {
        control.enabled = false;
        feedback.enabled = false;
        source.enabled = false;
        return;
    }
    // Feedback mode can be toggled only when the laser is neither the RS nor the Msq variant.
    feedback.enabled = !inputs_.variantRS && !inputs_.variantMsq;
    source.enabled = true;
    // For the RS variant, control mode can be toggled only from firmware 62 on.
    control.enabled = inputs_.firmwareVersion >= 62 || !inputs_.variantRS;
}

void StatusDecoder::paintDigitalIndicators() {
    const auto& io = status_.digitalIo;
    // Name and lit state for each lamp; ModGate, PulsePower and the status outputs are inverted so
    // a lamp is lit when the input or output is active.
    const std::pair<const char*, bool> lit[] = {
        {"ModulationStatus", status_.modulationInput},
        {"ModGateStatus", !status_.modGateInput},
        {"UseInterfaceStatus", io.useInterfaceInput},
        {"OpenLoopStatus", io.openLoopInput},
        {"PulsePowerStatus", !io.cwSlowModInput},
        {"XPRStatus", io.xprInput},
        {"AlarmReset1Status", io.alarmReset1Input},
        {"AlarmReset2Status", io.alarmReset2Input},
        {"TargetLaserStatus", io.pilotLaserInput},
        // Active-low outputs.
        {"Status1Status", !io.status1Output},
        {"Status2Status", !io.status2Output},
        {"Status3Status", !io.status3Output},
        {"Status4Status", !io.status4Output},
        {"WarningStatus", io.warningOutput},
        {"SpareStatus", io.spareOutput},
        {"AlarmStatus", status_.alarmOutput},
        {"EmissionStatus", status_.emissionOutput},
        {"EnabledStatus", status_.enabledOutput},
        {"TargetLaserOnStatus", status_.pilotLaserOn},
    };
    // The table and the lamp cache must stay the same length, 19.
    static_assert(std::size(lit) == std::tuple_size_v<decltype(lamps_)>);
    for (std::size_t i = 0; i < std::size(lit); ++i) {
        // Found by name once: every status answer writes them all.
        if (lamps_[i] == nullptr) {
            // After the first lookup the pointer is kept, so later answers skip the lookup by
            // name.
            lamps_[i] = &windows_.systemInfo[lit[i].first];
        }
        lamps_[i]->fill = lit[i].second ? state::kGreen : state::kGrey;
    }
}

void StatusDecoder::decodeModeByte(std::uint8_t mode) {
    auto& main = windows_.q7Main;
    // Mode byte bits: 1 average power, 2 external set-point, 3 100 us slow-modulation threshold, 5
    // XPR active, 6 PSE active.
    status_.externalSetpoint = bit(mode, 2);
    status_.averagePowerMode = bit(mode, 1);
    // ControlModeFlag is 1 for average power mode, 0 otherwise.
    settings_.setU8(state::SettingsBlock::ControlModeFlag, status_.averagePowerMode ? 1 : 0);
    if (status_.averagePowerMode) {
        main["PulseMeasurePanel"].text = message(state::msg::FastModulation);
        main["MeasuredPulsePowerTitle"].text = message(state::msg::AverageOutputPower);
    } else {
        // Engineers see which slow-modulation threshold the laser uses; these texts stay English.
        main["PulseMeasurePanel"].text =
            accessLevel_ >= kServiceEngineer
                ? (bit(mode, 3) ? "CW/Slow Mod - 100us" : "CW/Slow Mod - 150us")
                : message(state::msg::CwSlowModulation);
        main["MeasuredPulsePowerTitle"].text = message(state::msg::OutputAmplitude);
    }
    // The threshold bit is kept whatever the mode and access level.
    status_.slowModThreshold100us = bit(mode, 3);
    status_.xprActive = bit(mode, 5);
    status_.pseActive = bit(mode, 6);
    windows_.performance["XPRStatusShape"].fill = status_.xprActive ? kDarkGreen : state::kRed;
    windows_.performance["PSEStatusShape"].fill = status_.pseActive ? kDarkGreen : state::kRed;
}

void StatusDecoder::decodeOptions(std::span<const std::uint8_t> payload) {
    // A nonzero result byte or a short answer leaves the options as they were.
    if (payload.size() < 3 || payload[0] != 0) {
        return;
    }
    auto& o = status_.options;
    o.xprOption = bit(payload[1], 0);
    o.pseOption = bit(payload[1], 1);
    o.canOption = bit(payload[1], 2);
    o.ipmOption = bit(payload[1], 3);
    o.enetOption = bit(payload[2], 0);
    // Only XPR, PSE and Ethernet go to PollInputs; CAN and IPM stay in LaserStatus.
    inputs_.xprOption = o.xprOption;
    inputs_.pseOption = o.pseOption;
    inputs_.enetOption = o.enetOption;
}

} // namespace flc::laser
