/*
 * Declares the control names each window may have as constexpr tables, and flattens one window's
 * table into a list of names. Each entry of kWindows pairs a window's instance name with a span
 * over one of the arrays here. A ControlName with a count stands for a numbered run, which
 * controlNames expands by appending one character per control. Windows given an empty span are
 * declared but yield no names. Lookup matches the window name exactly and is case-sensitive.
 * Control names are never checked against each other, so the same name in several windows is
 * listed once per window.
 */
#include "state/Controls.h"

namespace flc::state {

namespace {

// Names are the widgets' objectNames, spelt as the windows have always spelt them (including
// "VaildStatusShape", "UsbPolsePowerSpeedButton" and "PulsegenStatusPanel").

constexpr ControlName kQ7Main[] = {
    {"LangButton", 2},
    {"LaserConfigurationGroupBox"},
    {"SetpointSourceTitle"},
    {"SourcePanel"},
    {"ToggleSetpointSourceButton"},
    {"FeedbackModeTitle"},
    {"LoopTypePanel"},
    {"ToggleFeedbackModeButton"},
    {"ControlModeTitle"},
    {"PulseMeasurePanel"},
    {"ToggleControlModeButton"},
    {"ControlSourceTitle"},
    {"ControlSourceLabel"},
    {"LaserStateGroupBox"},
    {"GetStatusPanel"},
    {"EmittingImage"},
    {"TargetingLaserGroupBox"},
    {"TargetLaserToggleButton"},
    {"TargetLaserShape"},
    {"PowerGroupBox"},
    {"AdjustGroupBox"},
    {"SetPowerEdit"},
    {"SetPowerWattsEdit"},
    {"SetPowerButton"},
    {"ZeroPowerButton"},
    {"MaxPowerTitle"},
    {"MaxPowerLabel"},
    {"ReadbackGroupBox"},
    {"SetPowerPanel"},
    {"SetPowerWattsPanel"},
    {"PresetsGroupBox"},
    {"PowerStoreButton", 4},
    {"StoredPowerPanel", 4},
    {"PowerRecallButton", 4},
    {"MonitorGroupBox"},
    {"MeasuredPulsePowerTitle"},
    {"WattsPanel"},
    {"AlarmsGroupBox"},
    {"AlarmsTitle"},
    {"AlarmsPanel"},
    {"WarningsTitle"},
    {"WarningsPanel"},
    {"ClearAlarmsButton"},
    {"HelpButton"},
    {"PerformanceOptionsButton"},
    {"AccessLevelButton"},
    {"ViewLogsButton"},
    {"SystemInfoButton"},
    {"SupervisorButton"},
    {"EngineeringButton"},
    {"CommsButton"},
};

// Controls listed under the window instance MainForm. Three of the pulse generator names also
// appear in kUsbIo; since names are listed per window, each window lists its own copy.
constexpr ControlName kEngine[] = {
    {"IpmSelectComboBox"},     {"PulseGenWidthEdit"}, {"PulseGenPeriodEdit"},
    {"PulseGenNumPulsesEdit"}, {"PulseGenModePanel"}, {"PulsegenStatusPanel"},
};

// The comment lines only group the entries; the order of the entries is the order controlNames
// returns.
constexpr ControlName kUsbIo[] = {
    // Output buttons.
    {"UsbModulationSpeedButton"},
    {"UsbReset1SpeedButton"},
    {"UsbTargetLaserSpeedButton"},
    {"UsbOpenLoopSpeedButton"},
    {"UsbUseInterfaceSpeedButton"},
    {"UsbModDisableSpeedButton"},
    {"UsbReset2SpeedButton"},
    {"UsbPolsePowerSpeedButton"},
    {"UseHspSpeedButton"},
    {"MainsOnSpeedButton"},
    {"UsbKeySwitchSpeedButton"},
    // Input lamps.
    {"UsbWarningShape"},
    {"UsbStatus4Shape"},
    {"UsbStatus3Shape"},
    {"UsbStatus2Shape"},
    {"UsbStatus1Shape"},
    {"UsbTargetLaserShape"},
    {"UsbAlarmShape"},
    {"UsbEmissionShape"},
    {"UsbEnabledShape"},
    {"UsbTriggerShape"},
    {"UsbPilzShape"},
    {"UsbSpareShape"},
    // Power and pulse generator.
    {"UsbRequiredPowerTrackBar"},
    {"ActualPowerCGauge"},
    {"PulseEnableSpeedButton"},
    {"PulseGenPeriodEdit"},
    {"PulseGenWidthEdit"},
    {"PulseGenNumPulsesEdit"},
    {"UsbPulseUpdateSpeedButton"},
    {"VaildStatusShape"},
    {"PulseStartSpeedButton"},
    {"PulseStopSpeedButton"},
    {"UsbPulseTriggerSpeedButton"},
};

// This table expands to DisplayPanel, then Button0 to Button9, then ButtonA to ButtonZ, then the
// three single buttons: 40 names in all, digits before letters. The run {"Button", 26, 'A'}
// reaches 'Z' because 'A' + 25 is 'Z'.
constexpr ControlName kAlphaNumeric[] = {
    {"DisplayPanel"},    {"Button", 10, '0'}, {"Button", 26, 'A'},
    {"CapsSpeedButton"}, {"ClearButton"},     {"EnterButton"},
};

// Two single names, no runs.
constexpr ControlName kUsbDebug[] = {{"TerminalMemo"}, {"Button1"}};

// The digit keys are listed one by one because their digits are spelt out in the middle of each
// name, and a run can only append one character at the end.
constexpr ControlName kNumericKeypad[] = {
    {"NumericDisplayPanel"}, {"KeyZeroButton"},  {"KeyOneButton"},  {"KeyTwoButton"},
    {"KeyThreeButton"},      {"KeyFourButton"},  {"KeyFiveButton"}, {"KeySixButton"},
    {"KeySevenButton"},      {"KeyEightButton"}, {"KeyNineButton"}, {"KeyClearButton"},
    {"KeyEnterButton"},
};

// The blank lines only group the entries; all entries here are single names, so controlNames
// returns them exactly as listed.
constexpr ControlName kSystemInfo[] = {
    {"HardwareStatusGroupBox"},
    {"ProductNumberLabel"},
    {"ProductNumberPanel"},
    {"SerialNumberLabel"},
    {"SerialNumberPanel"},
    {"CoolingLabel"},
    {"CoolingPanel"},
    {"VariantLabel"},
    {"VariantPanel"},
    {"RatedPowerLabel"},
    {"RatedPowerPanel"},

    {"TemperatureSensorsGroupBox"},
    {"PSUTemperatureLabel"},
    {"PSUTemperaturePanel"},
    {"ESMTemperatureLabel"},
    {"ESMTemperaturePanel"},
    {"AmbientTemperatureLabel"},
    {"AmbientTemperaturePanel"},
    {"OSMTemperatureLabel"},
    {"OSMTemperaturePanel"},
    {"OSMOptTemperatureLabel"},
    {"OSMOptTemperaturePanel"},
    {"BDOTemperatureLabel"},
    {"BDOTemperaturePanel"},
    {"WaterTemperatureLabel"},
    {"WaterTemperaturePanel"},

    {"DigitalIOGroupBox"},
    {"DigitalIOPortStatusLabel"},
    {"IOInputsGroupBox"},
    {"ModulationLabel"},
    {"ModulationStatus"},
    {"ModGateLabel"},
    {"ModGateStatus"},
    {"UseInterfaceLabel"},
    {"UseInterfaceStatus"},
    {"OpenLoopLabel"},
    {"OpenLoopStatus"},
    {"PulsePowerLabel"},
    {"PulsePowerStatus"},
    {"XPRLabel"},
    {"XPRStatus"},
    {"AlarmReset1Label"},
    {"AlarmReset1Status"},
    {"AlarmReset2Label"},
    {"AlarmReset2Status"},
    {"TargetLaserLabel"},
    {"TargetLaserStatus"},
    {"IOOutputsGroupBox"},
    {"Status1Label"},
    {"Status1Status"},
    {"Status2Label"},
    {"Status2Status"},
    {"Status3Label"},
    {"Status3Status"},
    {"Status4Label"},
    {"Status4Status"},
    {"WarningLabel"},
    {"WarningStatus"},
    {"SpareLabel"},
    {"SpareStatus"},
    {"AlarmLabel"},
    {"AlarmStatus"},
    {"EmissionLabel"},
    {"EmissionStatus"},
    {"EnabledLabel"},
    {"EnabledStatus"},
    {"TargetLaserOnLabel"},
    {"TargetLaserOnStatus"},

    {"SoftwareInfoGroupBox"},
    {"NXPVersionPanel"},
    {"ADVersionPanel"},

    {"OnTimesGroupBox"},
    {"GetTimesTotalTitle"},
    {"GetTimesEmitTitle"},

    {"HumidityGroupBox"},
    {"ElectronicsModuleLabel"},
    {"OpticalModuleLabel"},
    {"RHLabel"},
    {"DewPointLabel"},
    {"OsmRhLabel"},
    {"OsmDewpointLabel"},
};

// {"SuperGetSettingValuePanel", 4} expands to SuperGetSettingValuePanel1 to
// SuperGetSettingValuePanel4, and the next entry is a separate single name. Nothing checks an
// expanded name against a single one, so keep run names distinct when adding entries.
constexpr ControlName kSupervisor[] = {
    {"ClearFibreAlarmGroupBox"},
    {"ClearFibreAlarmButton"},
    {"ClearFibreAlarmPanel"},
    {"CalibrateGroupBox"},
    {"CalibrateButton"},
    {"CalibratePanel"},
    {"MaintenanceGroupBox"},
    {"MaintenanceComboBox"},
    {"MaintenanceButton"},
    {"MaintenanceStatusPanel"},
    {"GetSettingGroupBox"},
    {"SuperGetSettingComboBox"},
    {"SupervisorGetSettingButton"},
    {"GetRalStateLabel"},
    {"GetRalEmitLabel"},
    {"GetRalIdleLabel"},
    {"GetRalDelayLabel"},
    {"GetRalOtherLabel"},
    {"GetRalAllowOnLabel"},
    {"GetRalAutoOnLabel"},
    {"GetRalAutoOffLabel"},
    {"SetSettingGroupBox"},
    {"SuperSetSettingComboBox"},
    {"SupervisorSetSettingButton"},
    // What a GetSetting or SetSetting answer shows here.
    {"SuperGetSettingStatusPanel"},
    {"SuperGetSettingValuePanel", 4},
    {"SuperGetSettingValuePanelLarge"},
    {"SuperSetSettingStatusPanel"},
    {"GetRalEmitAllowOnCheckBox"},
    {"GetRalIdleAllowOnCheckBox"},
    {"GetRalDelayAllowOnCheckBox"},
    {"GetRalOtherAllowOnCheckBox"},
    {"GetRalEmitAutoOnCheckBox"},
    {"GetRalIdleAutoOnCheckBox"},
    {"GetRalDelayAutoOnCheckBox"},
    {"GetRalOtherAutoOnCheckBox"},
    {"GetRalEmitAutoOffCheckBox"},
    {"GetRalIdleAutoOffCheckBox"},
    {"GetRalDelayAutoOffCheckBox"},
    {"GetRalOtherAutoOffCheckBox"},
    {"SetRalEmitAllowOnCheckBox"},
    {"SetRalIdleAllowOnCheckBox"},
    {"SetRalDelayAllowOnCheckBox"},
    {"SetRalOtherAllowOnCheckBox"},
    {"SetRalEmitAutoOnCheckBox"},
    {"SetRalIdleAutoOnCheckBox"},
    {"SetRalDelayAutoOnCheckBox"},
    {"SetRalOtherAutoOnCheckBox"},
    {"SetRalEmitAutoOffCheckBox"},
    {"SetRalIdleAutoOffCheckBox"},
    {"SetRalDelayAutoOffCheckBox"},
    {"SetRalOtherAutoOffCheckBox"},
    {"SetRalStateLabel"},
    {"SetRalEmitLabel"},
    {"SetRalIdleLabel"},
    {"SetRalDelayLabel"},
    {"SetRalOtherLabel"},
    {"SetRalAllowOnLabel"},
    {"SetRalAutoOnLabel"},
    {"SetRalAutoOffLabel"},
    {"DisplayLoggingButton"},
    {"FlashEthernetButton"},
    {"BacktoOperatorSpeedButton"},
    {"SupervisorFormCloseButton"},
};

// CloseButton appears here and in other windows' tables; each window lists it separately.
constexpr ControlName kAccessLevel[] = {
    {"CurrentAccessLabelText"}, {"AccessLevelPanel"},  {"PasswordGroupBox"},    {"SetAccessEdit"},
    {"SetAccessButton"},        {"AccessResultPanel"}, {"ResetPasswordButton"}, {"CloseButton"},
};

// {"PassCodeDisplaySpeedButton", 3} expands to PassCodeDisplaySpeedButton1 to
// PassCodeDisplaySpeedButton3. Names must keep the exact spelling and case they have here.
constexpr ControlName kMasterPasscodeDisplay[] = {
    {"PasscodeSupervisorLabel"},
    {"PasscodeSupervisorPanel"},
    {"PasscodeServiceLabel"},
    {"PasscodeServicePanel"},
    {"PasscodeManufactureLabel"},
    {"PasscodeVrkManufacturePanel"},
    {"PassCodeDisplaySpeedButton", 3},
    {"SetSupervisorButton"},
    {"SetServiceButton"},
    {"SetFactoryButton"},
    {"CloseButton"},
};

// All entries are single names, including the lower-case getSettingButton, which must stay as
// written.
constexpr ControlName kEngineering[] = {
    {"ExtSetpointValue"},
    {"IntSetpointValue"},
    {"PumpSetpointValue"},
    {"PSUVoltageValue"},
    {"BDOVoltageLabel"},
    {"BDOVoltageValue"},
    {"FanSpeedLabel"},
    {"FanSpeedValue"},
    {"FanPWMLabel"},
    {"FanPWMValue"},
    {"PulseMaxLabel"},
    {"PulseMinLabel"},
    {"PowerMaxLabel"},
    {"PowerMinLabel"},
    {"SetModelEdit"},
    {"I2CandSetStatusPanel"},
    {"SetMacAddressButton"},
    // "Set Parameters": the get and set setting rows.
    {"GetSettingComboBox"},
    {"getSettingButton"},
    {"GetSettingValuePanel"},
    {"GetSettingLabel"},
    {"SetSettingComboBox"},
    {"SetSettingEdit"},
    {"SetAlarmComboBox"},
    {"EngSetSettingLabel"},
    {"SetSettingButton"},
};

// A one-entry table still needs its own array, because each entry of kWindows holds a span over an
// array.
constexpr ControlName kSettings[] = {{"MemoryVersionEdit"}};

// {"CommsIpAddressEdit", 4} expands to CommsIpAddressEdit1 to CommsIpAddressEdit4 at that
// position, between EthernetRxShape and EthernetFindButton.
constexpr ControlName kComms[] = {
    {"CommSetupPanel"},       {"PortTypeRadioGroup"},
    {"SerialCommsGroupBox"},  {"OpenButton"},
    {"CloseButton"},          {"UsbBoxGroupBox"},
    {"UsbOpenButton"},        {"UsbCloseButton"},
    {"USBStatusShape"},       {"UsbIOSpeedButton"},
    {"UsbDebugSpeedButton"},  {"ComPortLabel"},
    {"PortNoComboBox"},       {"CommsSwitchLabel1"},
    {"BaudRateComboBox"},     {"EthernetGroupBox"},
    {"EnetStatusShape"},      {"TxLabel"},
    {"EthernetTxShape"},      {"RxLabel"},
    {"EthernetRxShape"},      {"CommsIpAddressEdit", 4},
    {"EthernetFindButton"},   {"CommsHelpButton"},
    {"TxStringGrid"},         {"RxStringGrid"},
    {"StopSpeedButton"},      {"NextSpeedButton"},
    {"CommandNoPanel"},       {"CommsStatusLabel"},
    {"CommsStatusPanel"},     {"CommsErrorLabel"},
    {"RxErrPanel"},           {"TouchScreenCheckBox"},
    {"PacketCountGroupBox"},  {"NoPacketsLabel"},
    {"NoFailedPacketsLabel"}, {"ResetPacketCountsButton"},
    {"CloseFormButton"},
};

// Single names only.
constexpr ControlName kPerformance[] = {
    {"XPRGroupBox"},        {"XPRStatusShape"},
    {"PSEGroupBox"},        {"PSEStatusShape"},
    {"BiasLevelSetButton"}, {"BiasLevelGetButton"},
    {"DisableHspButton"},   {"EnableHspButton"},
    {"ControlStatusPanel"}, {"PerformanceOptionsCloseButton"},
};

// Two single names.
constexpr ControlName kError[] = {{"ErrorText"}, {"ErrorFormCloseButton"}};

// Two single names; CloseButton is also listed by other windows.
constexpr ControlName kAlarmHelp[] = {{"HelpMemo"}, {"CloseButton"}};

// Windows whose controls arrive with later features declare none yet: they are listed so that
// every window is declared on purpose.
constexpr WindowControls kWindows[] = {
    {"Q7MainForm", kQ7Main},
    {"MainForm", kEngine},
    {"RemoteIpForm", {}},
    {"GridSelectForm", {}},
    {"LogForm", {}},
    {"UsbIoForm", kUsbIo},
    {"MacAddressForm", {}},
    {"FlashBootForm", {}},
    {"AlphaNumericForm", kAlphaNumeric},
    {"LoggerForm", {}},
    {"UsbDebugForm", kUsbDebug},
    {"HelpForm", {}},
    {"MessageBoxForm", {}},
    {"NumericKeypadForm", kNumericKeypad},
    {"Q7SystemInfoForm", kSystemInfo},
    {"Q7SupervisorForm", kSupervisor},
    {"Q7AccessLevelForm", kAccessLevel},
    {"Q7MasterPasscodeDisplayForm", kMasterPasscodeDisplay},
    {"Q7EngineeringForm", kEngineering},
    {"Q7SettingsForm", kSettings},
    {"Q7CommsForm", kComms},
    {"Q7PerformanceForm", kPerformance},
    {"Q7ErrorForm", kError},
    {"Q7AlarmHelpForm", kAlarmHelp},
};

} // namespace

// The span points into a static constexpr array, so it stays valid for the whole run, and the
// windows come in their declaration order.
std::span<const WindowControls> windowControls() {
    return kWindows;
}

// Returns a fresh vector on each call; a window name that is unknown, or declared with an empty
// span, gives an empty vector.
std::vector<std::string> controlNames(std::string_view window) {
    std::vector<std::string> names;
    // The loop scans every entry instead of stopping at the first match; each window is declared
    // once, so only one entry matches.
    for (const WindowControls& w : kWindows) {
        if (w.window != window) {
            continue;
        }
        for (const ControlName& c : w.controls) {
            // A count of 0 means the name stands alone. The run loop below then does not iterate,
            // so each entry takes exactly one of the two paths.
            if (c.count == 0) {
                names.emplace_back(c.name);
            }
            // Adds one name per step, with the suffix character counted up from first:
            // {"PowerStoreButton", 4} gives suffixes '1' to '4', and {"Button", 10, '0'} gives '0'
            // to '9'.
            for (int i = 0; i < c.count; ++i) {
                std::string name(c.name);
                // The sum of char and int is an int, so it is cast back to char before appending.
                name += static_cast<char>(c.first + i);
                names.push_back(std::move(name));
            }
        }
    }
    // The names come back in declaration order, with each run expanded in place.
    return names;
}

} // namespace flc::state
