/*
 * Checks how status, mode-byte and option answers from the laser become laser state, banner text
 * and colours, enabled controls and settings flags. Each test builds a LaserFixture and feeds it a
 * framed answer through respond, or calls a decoder directly. It then reads the result from the
 * fixture's windows, settings block and op.status. Where one answer depends on an earlier one,
 * such as the external set-point taken from the mode byte, the earlier decoder is called first on
 * the same fixture. The last test sends empty and too-short payloads to every decoder and checks
 * that windows, settings and errors stay exactly as they were.
 */
#include "LaserFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <span>
#include <vector>

namespace flc::laser {
namespace {

using link::Command;

// Buttons that change control, feedback and set-point source; the first test expects all three to
// share one enabled state in each of its rows.
constexpr const char* kChangeButtons[] = {"ToggleControlModeButton", "ToggleFeedbackModeButton",
                                          "ToggleSetpointSourceButton"};
// Every power entry, store and recall control; each must follow the powerEnabled column together.
constexpr const char* kPowerControls[] = {
    "SetPowerEdit",       "SetPowerWattsEdit",  "SetPowerButton",     "ZeroPowerButton",
    "PowerStoreButton1",  "PowerStoreButton2",  "PowerStoreButton3",  "PowerStoreButton4",
    "PowerRecallButton1", "PowerRecallButton2", "PowerRecallButton3", "PowerRecallButton4"};

// One row of the table-driven status test: the three input bytes, then what the banner, emitting
// image, control groups, source labels and port label must show after decoding.
struct StatusCase {
    const char* name;
    std::uint8_t statusByte;
    std::uint8_t controlByte;
    std::uint8_t lastModeByte;
    const char* banner;
    state::Rgb bannerColour;
    bool emittingImage;
    bool powerEnabled;
    bool changeEnabled;
    bool pilotToggleEnabled;
    const char* source;
    const char* controlSource;
    const char* portLabel;
};

TEST(StatusDecoder, BannerSourcesAndEnablingFollowStatusAndControlBytes) {
    // The status byte's upper nibble is the laser state (0x50 is state 5, 0xF0 state 15). Control
    // byte 0x08 gives PLC port control, which disables power, change and pilot controls and marks
    // the port in use. Control byte 0x40 (key switch) disables only the change buttons. A mode
    // byte of 0x04 sets the external set-point, which disables the power controls and moves
    // SourcePanel to the PLC port while ControlSourceLabel stays on the GUI.
    const StatusCase cases[] = {
        {"emitting with pilot", 0x08, 0x00, 0x00, "EMITTING", state::kBlack, true, true, true, true,
         "From GUI", "From GUI", "Port Status: Not in Use"},
        {"state 5 is an alarm", 0x50, 0x00, 0x00, "ALARM", state::kRed, false, true, true, true,
         "From GUI", "From GUI", "Port Status: Not in Use"},
        {"state 15 is an alarm", 0xF0, 0x00, 0x00, "ALARM", state::kRed, false, true, true, true,
         "From GUI", "From GUI", "Port Status: Not in Use"},
        {"cycle key", 0x40, 0x00, 0x00, "CYCLE KEY", state::kBlack, false, true, true, true,
         "From GUI", "From GUI", "Port Status: Not in Use"},
        {"PLC port control", 0x10, 0x08, 0x00, "IDLE", state::kBlack, false, false, false, false,
         "From PLC Port", "From PLC Port", "Port Status: In Use"},
        {"key switch on", 0x10, 0x40, 0x00, "IDLE", state::kBlack, false, true, false, true,
         "From GUI", "From GUI", "Port Status: Not in Use"},
        {"external set-point only", 0x30, 0x00, 0x04, "KEY OFF", state::kBlack, false, false, true,
         true, "From PLC Port", "From GUI", "Port Status: Not in Use"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per row, so no row inherits state from the previous one.
        test::LaserFixture f;
        // The mode byte is decoded first so that the external set-point it records is already
        // present when the status answer is applied.
        f.op.statusDecoder.decodeModeByte(c.lastModeByte);
        f.respond(Command::GetStatus, {c.statusByte, c.controlByte});

        EXPECT_EQ(f.main["GetStatusPanel"].text, c.banner);
        EXPECT_EQ(f.main["GetStatusPanel"].fontColour, c.bannerColour);
        EXPECT_EQ(f.main["EmittingImage"].visible, c.emittingImage);
        for (const char* name : kPowerControls) {
            EXPECT_EQ(f.main[name].enabled, c.powerEnabled) << name;
        }
        for (const char* name : kChangeButtons) {
            EXPECT_EQ(f.main[name].enabled, c.changeEnabled) << name;
        }
        EXPECT_EQ(f.main["TargetLaserToggleButton"].enabled, c.pilotToggleEnabled);
        EXPECT_EQ(f.main["SourcePanel"].text, c.source);
        EXPECT_EQ(f.main["ControlSourceLabel"].text, c.controlSource);
        EXPECT_EQ(f.windows.systemInfo["DigitalIOPortStatusLabel"].text, c.portLabel);
        // The set-point source flag follows the same rule that enables the power controls: 1 when
        // they are enabled, 0 when they are not.
        EXPECT_EQ(f.settings.u8(state::SettingsBlock::SetpointSourceFlag), c.powerEnabled ? 1 : 0);
    }
}

// 0x18 and 0x10 both carry state 1 and differ only in bit 3, which turns pilotLaserOn on. The lit
// indicator is red and the button offers the opposite action, Disable; the unlit grey one offers
// Enable.
TEST(StatusDecoder, PilotIndicatorAndToggleCaptionOfferTheOppositeState) {
    test::LaserFixture f;
    f.respond(Command::GetStatus, {0x18, 0x00});
    EXPECT_TRUE(f.op.status.pilotLaserOn);
    EXPECT_EQ(f.main["TargetLaserShape"].fill, state::kRed);
    EXPECT_EQ(f.main["TargetLaserToggleButton"].text, "Disable");

    f.respond(Command::GetStatus, {0x10, 0x00});
    EXPECT_FALSE(f.op.status.pilotLaserOn);
    EXPECT_EQ(f.main["TargetLaserShape"].fill, state::kGrey);
    EXPECT_EQ(f.main["TargetLaserToggleButton"].text, "Enable");
}

// Status byte 0x27 gives state 2 (SAFETY DELAY) with its three lowest bits set as the three
// outputs. Control byte 0x47 sets the modulation, gate, closed-loop and key-switch bits and leaves
// 0x08, the PLC bit, clear.
TEST(StatusDecoder, StatusAndControlBitsAndFeedbackFlag) {
    test::LaserFixture f;
    f.respond(Command::GetStatus, {0x27, 0x47});
    const auto& s = f.op.status;
    EXPECT_EQ(s.laserState, 2);
    EXPECT_TRUE(s.emissionOutput);
    EXPECT_TRUE(s.enabledOutput);
    EXPECT_TRUE(s.alarmOutput);
    EXPECT_TRUE(s.modulationInput);
    EXPECT_TRUE(s.modGateInput);
    EXPECT_TRUE(s.closedLoop);
    EXPECT_FALSE(s.plcPortControl);
    EXPECT_TRUE(s.keySwitchClosed);
    EXPECT_EQ(f.main["GetStatusPanel"].text, "SAFETY DELAY");
    EXPECT_EQ(f.main["LoopTypePanel"].text, "Closed Loop");
    // The feedback flag is the inverse of closedLoop: 0 for closed loop here, 1 for open loop
    // below.
    EXPECT_EQ(f.settings.u8(state::SettingsBlock::FeedbackModeFlag), 0);

    // Bits 4, 5 and 7 of the control byte carry nothing.
    f.respond(Command::GetStatus, {0x10, 0xB0});
    // With only those bits set, all three control-derived flags fall back to false and the loop
    // panel shows Open Loop.
    EXPECT_FALSE(s.closedLoop);
    EXPECT_FALSE(s.keySwitchClosed);
    EXPECT_FALSE(s.plcPortControl);
    EXPECT_EQ(f.main["LoopTypePanel"].text, "Open Loop");
    EXPECT_EQ(f.settings.u8(state::SettingsBlock::FeedbackModeFlag), 1);
}

// With the default variant and no firmware version, both buttons are enabled. An RS unit disables
// the feedback button and needs firmware 62 or later for the control button; an Msq unit disables
// only feedback. The set-point source button stays enabled in all four rows.
TEST(StatusDecoder, ChangeButtonsFollowVariantAndFirmware) {
    struct Case {
        bool rs;
        bool msq;
        int firmware;
        bool feedback;
        bool control;
    };
    const Case cases[] = {
        {false, false, 0, true, true},
        {true, false, 61, false, false},
        {true, false, 62, false, true},
        {false, true, 50, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rs << c.msq << " fw " << c.firmware);
        test::LaserFixture f;
        f.inputs.variantRS = c.rs;
        f.inputs.variantMsq = c.msq;
        f.inputs.firmwareVersion = c.firmware;
        f.respond(Command::GetStatus, {0x10, 0x00});
        EXPECT_EQ(f.main["ToggleFeedbackModeButton"].enabled, c.feedback);
        EXPECT_EQ(f.main["ToggleControlModeButton"].enabled, c.control);
        EXPECT_TRUE(f.main["ToggleSetpointSourceButton"].enabled);
    }
}

// The digital inputs and outputs are set directly on status.digitalIo before the answer. The
// GetStatus answer then repaints the system-info lamps from those stored values and from its own
// status byte. Outputs light when false and inputs when true, so status1Output true is grey and an
// untouched status2Output is green.
TEST(StatusDecoder, DigitalIndicatorsUseTheLastDigitalIoAndActiveLowOutputs) {
    test::LaserFixture f;
    auto& io = f.op.status.digitalIo;
    io.status1Output = true; // active low: unlit
    io.cwSlowModInput = true;
    io.xprInput = true;
    f.respond(Command::GetStatus, {0x01, 0x00});
    auto& info = f.windows.systemInfo;
    EXPECT_EQ(info["Status1Status"].fill, state::kGrey);
    EXPECT_EQ(info["Status2Status"].fill, state::kGreen);
    EXPECT_EQ(info["PulsePowerStatus"].fill, state::kGrey);
    EXPECT_EQ(info["XPRStatus"].fill, state::kGreen);
    EXPECT_EQ(info["ModGateStatus"].fill, state::kGreen); // modulation gate bit clear
    EXPECT_EQ(info["ModulationStatus"].fill, state::kGrey);
    EXPECT_EQ(info["EmissionStatus"].fill, state::kGreen);
    EXPECT_EQ(info["WarningStatus"].fill, state::kGrey);
}

// Mode byte 0x02, alone or with 0x08, selects fast modulation and average-power mode. Otherwise
// the pulse text depends on access level: levels 2 and 3 get a timing suffix chosen by 0x08 (100us
// when set, 150us when clear), while levels 0 and 1 get a plain label. The title is checked only
// for language 0.
TEST(StatusDecoder, ModeByteTextsByAccessLevelAndLanguage) {
    struct Case {
        std::uint8_t mode;
        int level;
        int language;
        const char* pulseMeasure;
        const char* title;
        bool averagePower;
    };
    const Case cases[] = {
        {0x02, 0, 0, "Fast Modulation", "Average Output Power", true},
        {0x0A, 3, 0, "Fast Modulation", "Average Output Power", true},
        {0x08, 2, 0, "CW/Slow Mod - 100us", "Output Amplitude", false},
        {0x00, 3, 0, "CW/Slow Mod - 150us", "Output Amplitude", false},
        {0x08, 0, 0, "CW / Slow Modulation", "Output Amplitude", false},
        {0x08, 1, 0, "CW / Slow Modulation", "Output Amplitude", false},
        {0x08, 2, 1, "CW/Slow Mod - 100us", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " level " << c.level);
        test::LaserFixture f;
        f.accessLevel = c.level;
        f.settings.setI32(state::SettingsBlock::CurrentLanguage, c.language);
        // The control mode flag is preset to the opposite of the expected value, so the check
        // below proves the decoder rewrote it.
        f.settings.setU8(state::SettingsBlock::ControlModeFlag, c.averagePower ? 0 : 1);
        f.op.statusDecoder.decodeModeByte(c.mode);
        EXPECT_EQ(f.main["PulseMeasurePanel"].text, c.pulseMeasure);
        if (c.title != nullptr) {
            EXPECT_EQ(f.main["MeasuredPulsePowerTitle"].text, c.title);
        }
        EXPECT_EQ(f.op.status.averagePowerMode, c.averagePower);
        EXPECT_EQ(f.settings.u8(state::SettingsBlock::ControlModeFlag), c.averagePower ? 1 : 0);
    }
}

// 0x24 combines 0x04 (external set-point) with 0x20, which marks XPR active. 0x40 alone turns the
// PSE shape on and clears the external set-point. Active shapes use a dark green written out as
// {0, 128, 0}, inactive ones red.
TEST(StatusDecoder, ModeByteOptionsAndExternalSetpoint) {
    test::LaserFixture f;
    f.op.statusDecoder.decodeModeByte(0x24);
    EXPECT_TRUE(f.op.status.externalSetpoint);
    EXPECT_TRUE(f.op.status.xprActive);
    EXPECT_FALSE(f.op.status.pseActive);
    EXPECT_EQ(f.windows.performance["XPRStatusShape"].fill, (state::Rgb{0, 128, 0}));
    EXPECT_EQ(f.windows.performance["PSEStatusShape"].fill, state::kRed);

    f.op.statusDecoder.decodeModeByte(0x40);
    EXPECT_FALSE(f.op.status.externalSetpoint);
    EXPECT_EQ(f.windows.performance["XPRStatusShape"].fill, state::kRed);
    EXPECT_EQ(f.windows.performance["PSEStatusShape"].fill, (state::Rgb{0, 128, 0}));
}

// The first byte of an options answer is a result code: 0 applies the option bits in the next two
// bytes, while 1 leaves every flag as the earlier answer set it. The third answer shows that a
// successful answer also clears flags, leaving only the PSE option for 0x02.
TEST(StatusDecoder, OptionsAreTakenOnlyFromASuccessfulAnswer) {
    test::LaserFixture f;
    f.respond(Command::GetOptions, {0, 0x0F, 0x01});
    EXPECT_TRUE(f.inputs.xprOption);
    EXPECT_TRUE(f.inputs.pseOption);
    EXPECT_TRUE(f.inputs.enetOption);
    EXPECT_TRUE(f.op.status.options.canOption);
    EXPECT_TRUE(f.op.status.options.ipmOption);

    f.respond(Command::GetOptions, {1, 0x00, 0x00});
    EXPECT_TRUE(f.inputs.xprOption);
    EXPECT_TRUE(f.inputs.enetOption);

    f.respond(Command::GetOptions, {0, 0x02, 0x00});
    EXPECT_FALSE(f.inputs.xprOption);
    EXPECT_TRUE(f.inputs.pseOption);
    EXPECT_FALSE(f.inputs.enetOption);
}

// Decoders may be handed anything; a payload too short for them changes nothing at all.
TEST(LaserDecoders, ShortPayloadsChangeNothing) {
    test::LaserFixture f;
    // Real status and alarm answers come first, so the snapshots hold non-default values and any
    // write by a decoder below shows up as a difference.
    f.respond(Command::GetStatus, {0x08, 0x00});
    f.respond(Command::GetAlarms, {0x85, 0x03, 0x00, 0x00});
    // Copies every window's control map by value, so the comparison at the end sees any change
    // made in between.
    auto snapshot = [&f] {
        std::vector<std::map<std::string, state::ControlState, std::less<>>> all;
        for (const auto& w : f.windows.all()) {
            all.push_back(w.controls);
        }
        return all;
    };
    const auto before = snapshot();
    const auto settingsBefore =
        std::vector<std::uint8_t>(f.settings.bytes().begin(), f.settings.bytes().end());
    const std::uint8_t one[] = {0x01};
    const std::uint8_t three[] = {0x02, 0xF4, 0x01};
    auto& op = f.op;
    // Zero- and one-byte payloads go to each data decoder. A three-byte payload is also tried on
    // the alarm, pulse generator and version decoders, and an empty span on the acknowledgement
    // decoders.
    for (const std::span<const std::uint8_t> p :
         {std::span<const std::uint8_t>{}, std::span<const std::uint8_t>(one)}) {
        op.statusDecoder.decodeStatus(p);
        op.statusDecoder.decodeOptions(p);
        op.alarms.decodeAlarms(p);
        op.power.decodeGetPower(p);
        op.power.decodeCalibrate(p);
        op.modes.decodeSetControlModes(p);
        op.modes.decodeMaintenance(p);
        op.modes.decodePulseGenerator(p);
        op.versionDecoder.decodeVersion(p);
    }
    op.alarms.decodeAlarms(three);
    op.modes.decodePulseGenerator(three);
    op.versionDecoder.decodeVersion(three);
    op.alarms.decodeClearAlarms({});
    op.alarms.decodeClearFibreAlarm({});
    op.power.decodeSetPower({});
    op.modes.decodeTogglePilotLaser({});
    op.versionDecoder.decodeSetModel({});
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(std::vector<std::uint8_t>(f.settings.bytes().begin(), f.settings.bytes().end()),
              settingsBefore);
    EXPECT_TRUE(f.errors.empty());
    // The alarm count from the earlier GetAlarms answer survives the short alarm payloads.
    EXPECT_EQ(f.op.status.alarmCount, 4);
}

} // namespace
} // namespace flc::laser
