#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace flc::state {
class SettingsBlock;
}

namespace flc::state {

/// Languages of the user interface; any other value is shown in English.
inline constexpr int kEnglish = 0;
inline constexpr int kChinese = 1;

inline constexpr int kMessageCount = 180;

/// Text of message `index` in `language` (UTF-8). Empty for an index outside the table and for
/// the reserved entries 144 to 147.
[[nodiscard]] std::string_view lookupMessage(int index, int language);
/// Message `index` in the language held by the settings block.
[[nodiscard]] std::string lookupMessage(int index, const state::SettingsBlock& settings);

/// One of the six integer formats (see uiFormat) filled with `value`; empty for an unknown kind.
[[nodiscard]] std::string formatUiMessage(int kind, std::int32_t value, int language);

/// One of the two PSE formats (see pseFormat) filled with `value`; empty for an unknown kind.
[[nodiscard]] std::string formatPseMessage(int kind, double value, int language);

/// Text of added message `index` (see addedMsg) in `language`; empty for an unknown index.
[[nodiscard]] std::string_view lookupAddedMessage(int index, int language);
/// Added message `index` in the language held by the settings block.
[[nodiscard]] std::string lookupAddedMessage(int index, const state::SettingsBlock& settings);

namespace uiFormat {
inline constexpr int WarningsCount = 0;    ///< "Warnings (%i):"
inline constexpr int AlarmsCount = 1;      ///< "Alarms (%i):"
inline constexpr int CompletedSetting = 2; ///< "Completed - Setting is %i"
inline constexpr int ValueIs = 3;          ///< "Value is %i"
inline constexpr int PacketsOk = 4;        ///< "No OK = %i"
inline constexpr int PacketsFailed = 5;    ///< "No Failed = %i"
} // namespace uiFormat

namespace pseFormat {
inline constexpr int LevelRead = 0;   ///< "PSE level read as %2.1f"
inline constexpr int ManuallySet = 1; ///< "PSE manually set to %2.1f"
} // namespace pseFormat

/// Messages of this program beyond the numbered table, with their own indexes.
namespace addedMsg {
// The refusals of a typed power set-point: "Power not set: the entry is not a number!", "...
// is negative!" and "... the laser's rated power is not known yet!".
inline constexpr int PowerNotANumber = 0;
inline constexpr int PowerNegative = 1;
inline constexpr int PowerRatedUnknown = 2;
/// The Ethernet address is 0.0.0.0: "No laser IP set: use Find".
inline constexpr int NoLaserAddress = 3;
// The engineering window's "Set Setting" with a value that is not a number: "Setting not sent:
// the value is not a number!".
inline constexpr int SettingNotANumber = 4;
// A typed address, value or setting that is no number: "Not sent: the entry is not a number!".
inline constexpr int EntryNotANumber = 5;
/// A typed value the field cannot hold: "Not sent: the value is out of range!".
inline constexpr int EntryOutOfRange = 6;
inline constexpr int kCount = 7;
} // namespace addedMsg

/// Message indexes, named after their English text. 144 to 147 are reserved and unnamed.
namespace msg {
inline constexpr int FromGui = 0;
inline constexpr int FromPlcPort = 1;
inline constexpr int FastModulation = 2;
inline constexpr int CwSlowModulation = 3;
inline constexpr int OpenLoop = 4;
inline constexpr int ClosedLoop = 5;
inline constexpr int AverageOutputPower = 6;
inline constexpr int OutputAmplitude = 7;
inline constexpr int NoComms = 8;
inline constexpr int StateEmitting = 9;
inline constexpr int StateIdle = 10;
inline constexpr int StateSafetyDelay = 11;
inline constexpr int StateKeyOff = 12;
inline constexpr int StateCycleKey = 13;
inline constexpr int StateAlarm = 14;
inline constexpr int NonePresent = 15;
inline constexpr int PsuFailure = 16;
inline constexpr int EsmSnapSwitch = 17;
inline constexpr int OsmSnapSwitch = 18;
inline constexpr int OutputPowerFail = 19;
inline constexpr int EsmTemperatureOverLimit = 20;
inline constexpr int PsuTemperatureOverLimit = 21;
inline constexpr int AmbientTemperatureBelowLimit = 22;
inline constexpr int OpticalModuleTemperatureOverLimit = 23;
inline constexpr int BackReflectionTemperatureOverLimit = 24;
inline constexpr int BdoTemperatureOverLimit = 25;
inline constexpr int CoolantTemperatureBelowLimit = 26;
inline constexpr int AlarmOccursAt = 27;
inline constexpr int EsmTemperatureIs = 28;
inline constexpr int PsuTemperatureIs = 29;
inline constexpr int AmbientTemperatureIs = 30;
inline constexpr int OpticalModuleTemperatureIs = 31;
inline constexpr int BackReflectionTemperatureIs = 32;
inline constexpr int BdoTemperatureIs = 33;
inline constexpr int CalibrationRequired = 34;
inline constexpr int WaterNearDewPoint = 35;
inline constexpr int BdoShortCircuit = 36;
inline constexpr int BdoOpenCircuit = 37;
inline constexpr int TemperatureSensorFault = 38;
inline constexpr int InternalError = 39;
inline constexpr int MemoryChecksumError = 40;
inline constexpr int GroundFault = 41;
inline constexpr int WaterFailure = 42;
inline constexpr int FanFailure = 43;
inline constexpr int CalibrationFailed = 44;
inline constexpr int HelpInternalTemperatureAlarm = 45;
inline constexpr int HelpCheckChiller = 46;
inline constexpr int HelpCheckFans = 47;
inline constexpr int HelpClearWhenCooled = 48;
inline constexpr int HelpAmbientTemperatureAlarm = 49;
inline constexpr int HelpBdoShortCircuit = 50;
inline constexpr int HelpRedLaserVisible = 51;
inline constexpr int HelpBdoOpen = 52;
inline constexpr int HelpBdoClearAttempt = 53;
inline constexpr int HelpContactIfNotCleared = 54;
inline constexpr int HelpBdoOverTemperature = 55;
inline constexpr int HelpContactIfRecurs = 56;
inline constexpr int HelpPowerSupplyVoltageLow = 57;
inline constexpr int HelpSnapSwitch = 58;
inline constexpr int HelpOutputPowerFail = 59;
inline constexpr int HelpOutputPowerFailPilot = 60;
inline constexpr int HelpOutputPowerFailModulation = 61;
inline constexpr int HelpInternalError = 62;
inline constexpr int HelpInternalErrorPersists = 63;
inline constexpr int HelpMemoryError = 64;
inline constexpr int HelpGroundFault = 65;
inline constexpr int HelpHumidityAlarm = 66;
inline constexpr int HelpInternalTemperatureWarning = 67;
inline constexpr int HelpLowAmbientTemperature = 68;
inline constexpr int HelpWaterFlowFailure = 69;
inline constexpr int HelpFanFailure = 70;
inline constexpr int HelpCalibrationFailure = 71;
inline constexpr int HelpTemperatureSensorError = 72;
inline constexpr int HelpCalibrationRequired = 73;
inline constexpr int HelpBdoTemperatureApproaching = 74;
inline constexpr int HelpHumidityWarning = 75;
inline constexpr int AlarmsNotCleared = 76;
inline constexpr int InsufficientAccessToClearAlarms = 77;
inline constexpr int UnknownResponse = 78;
inline constexpr int AlarmCleared = 79;
inline constexpr int InsufficientAccessLevel = 80;
inline constexpr int PlcPortInUse = 81;
inline constexpr int KeySwitchOff = 82;
inline constexpr int InterlockOpen = 83;
inline constexpr int ModulationNotPresent = 84;
inline constexpr int OutputFibreFailed = 85;
inline constexpr int SignalFibreFailed = 86;
inline constexpr int NoAlarmToClear = 87;
inline constexpr int NoSignalFromFibres = 88;
inline constexpr int ModulationNotCw = 89;
inline constexpr int SpoolsMismatched = 90;
inline constexpr int XprDisabled = 91;
inline constexpr int XprEnabled = 92;
inline constexpr int XprNotEnabled = 93;
inline constexpr int ActionNotRecognised = 94;
inline constexpr int PseLevelTooBig = 95;
inline constexpr int PseModeNotEnabled = 96;
inline constexpr int PasscodeAccepted = 97;
inline constexpr int BadPasscode = 98;
inline constexpr int CommandDisabledWait = 99;
inline constexpr int Operator = 100;
inline constexpr int Supervisor = 101;
inline constexpr int ServiceEngineer = 102;
inline constexpr int Manufacturer = 103;
inline constexpr int UnknownLevel = 104;
inline constexpr int Water = 105;
inline constexpr int Air = 106;
inline constexpr int GainAndOffset = 107;
inline constexpr int Photodiode = 108;
inline constexpr int Disable = 109;
inline constexpr int Enable = 110;
inline constexpr int DataReadOk = 111;
inline constexpr int ParameterOutOfRange = 112;
inline constexpr int FeatureNotEnabled = 113;
inline constexpr int ParameterNotRead = 114;
inline constexpr int UnknownInterface = 115;
inline constexpr int Enabled = 116;
inline constexpr int Disabled = 117;
inline constexpr int SettingModifiedOk = 118;
inline constexpr int ValueTooLarge = 119;
inline constexpr int ValueTooSmall = 120;
inline constexpr int ParameterNotWritten = 121;
inline constexpr int UseSerialPort = 122;
inline constexpr int AlarmsTitle = 123;
inline constexpr int WarningsTitle = 124;
inline constexpr int NotInEmitMode = 125;
inline constexpr int FailedModulationRemoved = 126;
inline constexpr int FailedTimeOut = 127;
inline constexpr int FailedInternalComms = 128;
inline constexpr int FailedHighAdjustmentStop = 129;
inline constexpr int FailedLowAdjustmentStop = 130;
inline constexpr int OutputFailure = 131;
inline constexpr int CommandNotSupported = 132;
inline constexpr int UnitDraining = 133;
inline constexpr int UnitAirCooled = 134;
inline constexpr int AlarmDisabled = 135;
inline constexpr int MemoryReadOk = 136;
inline constexpr int MemoryNotRead = 137;
inline constexpr int RateSetOk = 138;
inline constexpr int BaudRateNotValid = 139;
inline constexpr int WriteError = 140;
inline constexpr int ValueWritten = 141;
inline constexpr int PortInUse = 142;
inline constexpr int PortNotInUse = 143;
inline constexpr int NoComPorts = 148;
inline constexpr int ComPortNotAvailable = 149;
inline constexpr int ChecksumError = 150;
inline constexpr int NoStartByte = 151;
inline constexpr int NoStopByte = 152;
inline constexpr int IncorrectDataBytes = 153;
inline constexpr int OverrunError = 154;
inline constexpr int ParityError = 155;
inline constexpr int FramingError = 156;
inline constexpr int BufferOverflow = 157;
inline constexpr int UnspecifiedFramingError = 158;
inline constexpr int CommandTimeout = 159;
inline constexpr int CommsIdle = 160;
inline constexpr int CommandSent = 161;
inline constexpr int ResponseReceived = 162;
inline constexpr int ReceiveError = 163;
inline constexpr int CannotOpenIni = 164;
inline constexpr int IniCorrupt = 165;
inline constexpr int CannotWriteIni = 166;
inline constexpr int PowerAboveMaximum = 167;
inline constexpr int PowerBelowMinimum = 168;
inline constexpr int UnknownPowerError = 169;
inline constexpr int PilotNotOperable = 170;
inline constexpr int SetWatts = 171;
inline constexpr int SetPercent = 172;
inline constexpr int ClearFibreAlarmsInSupervisor = 173;
inline constexpr int HelpSerialSwitchOn = 174;
inline constexpr int HelpSerialStartOrder = 175;
inline constexpr int HelpFixedBaudRate = 176;
inline constexpr int HelpEnterIpAddress = 177;
inline constexpr int HelpFindCommand = 178;
inline constexpr int HelpEthernetManual = 179;
} // namespace msg

} // namespace flc::state

// Why a serial port is not open, for the communications window.
namespace flc::state {

namespace portProblem {
inline constexpr int NoSuchDevice = 0;      ///< "COM %i: no such device."
inline constexpr int Busy = 1;              ///< "COM %i is in use by another program."
inline constexpr int NoAccess = 2;          ///< "COM %i: permission denied. ..." (dialout)
inline constexpr int LineSettings = 3;      ///< "COM %i refused the line settings."
inline constexpr int OpenTimedOut = 4;      ///< "COM %i did not open in time."
inline constexpr int ConfiguredMissing = 5; ///< "COM %i is not present. Nothing opened."
inline constexpr int NoneChosen = 6;        ///< "No COM port chosen: pick one in the list."
inline constexpr int Failed = 7;            ///< "COM %i could not be opened."
} // namespace portProblem

/// A portProblem text for COM `port` in `language`; empty for an unknown kind.
[[nodiscard]] std::string formatPortProblem(int kind, std::int32_t port, int language);

} // namespace flc::state
