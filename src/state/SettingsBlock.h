#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace flc::state {

/// The program's persisted settings: a raw little-endian 2320-byte record. Bytes the program
/// does not use are kept as read and written back unchanged.
class SettingsBlock {
public:
    static constexpr std::size_t kSize = 2320;
    static constexpr const char* kFileName = "Q7Settings.ini";

    // Field offsets.
    static constexpr std::size_t BaudIndex = 0;
    static constexpr std::size_t SerialPortNumber = 4;
    static constexpr std::size_t EngGetSettingIndex = 8;
    static constexpr std::size_t EngSetSettingIndex = 12;
    static constexpr std::size_t PowerSetpoint = 26;
    static constexpr std::size_t MemoryLoadFileName = 40;
    static constexpr std::size_t MemorySaveFileName = 340;
    static constexpr std::size_t ReservedPresets = 640;
    static constexpr std::size_t PseBias = 650;
    static constexpr std::size_t OperatorWindowPos = 652;
    static constexpr std::size_t PerformanceWindowPos = 660;
    static constexpr std::size_t AccessLevelWindowPos = 668;
    static constexpr std::size_t SystemInfoWindowPos = 676;
    static constexpr std::size_t SupervisorWindowPos = 684;
    static constexpr std::size_t EngineeringWindowPos = 692;
    static constexpr std::size_t CommsWindowPos = 700;
    static constexpr std::size_t TouchScreenMode = 708;
    static constexpr std::size_t FeedbackModeFlag = 709;
    static constexpr std::size_t ControlModeFlag = 710;
    static constexpr std::size_t SetpointSourceFlag = 711;
    static constexpr std::size_t PauseFlag = 712;
    static constexpr std::size_t SupervisorMaintenanceIndex = 716;
    static constexpr std::size_t EngI2cGetIndex = 732;
    static constexpr std::size_t EngI2cSetIndex = 736;
    static constexpr std::size_t UsbBoxPortNumber = 740;
    static constexpr std::size_t UsbIoWindowPos = 744;
    static constexpr std::size_t UsbDebugWindowPos = 752;
    static constexpr std::size_t UsbBoxOutputBits = 760;
    static constexpr std::size_t UsbPulsePeriod = 764;
    static constexpr std::size_t UsbPulseWidth = 768;
    static constexpr std::size_t UsbPulseCount = 772;
    static constexpr std::size_t EngSetAlarmIndex = 776;
    static constexpr std::size_t SupervisorGetSettingIndex = 780;
    static constexpr std::size_t SupervisorSetSettingIndex = 784;
    static constexpr std::size_t SupervisorSafetyDelay = 788;
    static constexpr std::size_t SupervisorStaticIp = 792;
    static constexpr std::size_t SupervisorStaticMask = 808;
    static constexpr std::size_t PortType = 828;
    static constexpr std::size_t LaserIpAddress = 836;
    static constexpr std::size_t MaintEepromRead = 840;
    static constexpr std::size_t MaintUartBaud = 844;
    static constexpr std::size_t MaintCanOpenId = 848;
    static constexpr std::size_t LoggingEnabled = 856;
    static constexpr std::size_t LoggingFolder = 857;
    static constexpr std::size_t MaintSetCalibration = 1160;
    static constexpr std::size_t SupervisorRalTimeout = 1164;
    static constexpr std::size_t PowerPresets = 1166;
    static constexpr std::size_t PulseWidths = 1188;
    static constexpr std::size_t PulsePeriods = 1228;
    static constexpr std::size_t PulseCounts = 1268;
    static constexpr std::size_t PulseSlot = 1308;
    static constexpr std::size_t SupervisorStaticGateway = 1312;
    static constexpr std::size_t SupervisorEthernetMode = 1328;
    static constexpr std::size_t UseFixedLaserIp = 1332;
    static constexpr std::size_t DiscoveryRequest = 1336;
    static constexpr std::size_t SelectedLaser = 1364;
    static constexpr std::size_t RemoteIpDhcp = 1431;
    static constexpr std::size_t RemoteIpOctets = 1432;
    static constexpr std::size_t RemoteIpSerial = 1444;
    static constexpr std::size_t FixedLaserIp = 1448;
    static constexpr std::size_t DiscoveryWindowPos = 1452;
    static constexpr std::size_t NetworkCardName = 1472;
    static constexpr std::size_t FlashMacBytes = 1772;
    static constexpr std::size_t GetSettingBytes = 1776;
    static constexpr std::size_t FirmwareFilePath = 1780;
    static constexpr std::size_t HelpViewerGeometry = 2280;
    static constexpr std::size_t ConfiguredPortPresent = 2296;
    static constexpr std::size_t LogAllStates = 2297;
    static constexpr std::size_t LogStates = 2298;
    static constexpr std::size_t LogTemperatures = 2299;
    static constexpr std::size_t LogTemperatureInterval = 2300;
    static constexpr std::size_t SupervisorRalSetup = 2304;
    static constexpr std::size_t SupervisorSolenoid = 2308;
    static constexpr std::size_t SupervisorOpfAlarm = 2312;
    static constexpr std::size_t CurrentLanguage = 2316;

    static constexpr int kPresetCount = 5;
    static constexpr std::uint16_t kMaxPreset = 1000;

    enum class LoadResult { Loaded, DefaultsApplied, Corrupt };
    enum class SaveResult {
        Saved,
        CannotWrite,
        /// Refused: the block was never loaded or defaulted, so writing it would replace a
        /// good file with zeros.
        NotLoaded
    };
    /// The file system steps of a save, in the order they run.
    enum class SaveStep {
        CreateTemp,
        WriteTemp,
        SyncTemp,
        CloseTemp,
        Rename,
        SyncFolder,
        OpenInPlace,
        WriteInPlace,
        SyncInPlace,
        CloseInPlace
    };

    [[nodiscard]] std::int32_t i32(std::size_t offset) const;
    [[nodiscard]] std::uint32_t u32(std::size_t offset) const;
    [[nodiscard]] std::uint16_t u16(std::size_t offset) const;
    [[nodiscard]] std::uint8_t u8(std::size_t offset) const;
    void setI32(std::size_t offset, std::int32_t v);
    void setU32(std::size_t offset, std::uint32_t v);
    void setU16(std::size_t offset, std::uint16_t v);
    void setU8(std::size_t offset, std::uint8_t v);
    /// Zero-terminated text in a fixed area; reading stops at the area's end.
    [[nodiscard]] std::string text(std::size_t offset, std::size_t area) const;
    void setText(std::size_t offset, std::size_t area, std::string_view v);

    [[nodiscard]] std::span<const std::uint8_t, kSize> bytes() const { return bytes_; }

    /// Sets the default fields; the block then counts as holding content worth saving.
    void applyDefaults();
    /// True when the validity rules reject the block (baud index or a preset out of range).
    [[nodiscard]] bool isCorrupt() const;

    /// Fills the block from raw file contents: up to kSize bytes; a short file fills only its
    /// own length. Returns Corrupt (defaults applied to the listed fields) or Loaded.
    LoadResult loadBytes(std::span<const std::uint8_t> data);

    /// Loads "Q7Settings.ini" from dir; a missing file gives defaults silently. Remembers dir
    /// so save() writes where the file was read from.
    LoadResult load(const std::filesystem::path& dir);
    /// Writes a temporary file, flushes it to the disk, renames it over the old file and
    /// flushes the folder, so neither a crash nor a power cut leaves a truncated or empty file.
    /// When the folder refuses the temporary file but the file itself is writable, the file is
    /// overwritten in place instead. Refuses (NotLoaded) a block that holds no loaded or
    /// defaulted content.
    [[nodiscard]] SaveResult save();
    /// What the last save did or why it failed, for a human ("" after a plain save).
    [[nodiscard]] const std::string& saveDetail() const { return saveDetail_; }
    [[nodiscard]] bool holdsContent() const { return holdsContent_; }
    [[nodiscard]] const std::filesystem::path& directory() const { return dir_; }

    /// Test seam: called before each file system step of a save; a non-zero errno value makes
    /// that step fail as if the system had returned it.
    std::function<int(SaveStep)> injectFault;

private:
    std::array<std::uint8_t, kSize> bytes_{};
    std::filesystem::path dir_;
    bool holdsContent_ = false;
    std::string saveDetail_;
};

} // namespace flc::state
