#pragma once

#include "app/Keypads.h"
#include "app/UsbDebugTerminal.h"
#include "app/UsbIoPanel.h"
#include "core/Clock.h"
#include "laser/LaserOperation.h"
#include "link/CommandEngine.h"
#include "link/EthernetLink.h"
#include "link/EthernetManager.h"
#include "link/LinkState.h"
#include "link/PollCycle.h"
#include "link/SerialDevice.h"
#include "link/SerialPortOpener.h"
#include "link/UsbBox.h"
#include "service/EngineeringIo.h"
#include "state/SettingsBlock.h"
#include "state/Windows.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace flc::app {

/// Everything the program remembers while it runs, created once at start-up (tests create a
/// fresh one each). Runs on one thread; transports call in through their event entry points.
class AppContext final : public link::EngineHooks {
public:
    /// Engine timer states.
    enum class EngineState { WaitingForWindows = 0, InitialisationDue = 1, Running = 2 };
    /// Windows whose creation the engine waits for, in the order they are checked.
    static constexpr std::array<std::string_view, 11> kTrackedWindows = {
        "LogForm",      "NumericKeypadForm", "AlphaNumericForm", "UsbIoForm",
        "UsbDebugForm", "RemoteIpForm",      "MacAddressForm",   "FlashBootForm",
        "LoggerForm",   "MessageBoxForm",    "GridSelectForm"};

    struct Screen {
        int width = 1920;
        int height = 1080;
    };

    /// Without a serial device or port directory the serial port types find no ports.
    AppContext(link::TcpSocketPort& tcp, std::filesystem::path settingsDir,
               link::SerialDevice* serialDevice = nullptr,
               link::PortDirectory* portDirectory = nullptr);
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    /// Timer handler: waits for the windows, runs the initialisation pass once, then ticks.
    void timerEvent(core::Millis now);
    void initialisationPass(core::Millis now);
    void engineTick(core::Millis now);
    /// Orderly shutdown: stops the timer, closes the port, saves the settings.
    void closeRoutine();

    void showErrorMessage(std::string_view text);
    [[nodiscard]] std::string message(int index) const;

    /// Link-state presentation, every tick and after link events.
    void commsRefresh();
    void accessLevelRefresh();

    // Communications window actions.
    void portTypeClicked(int item, core::Millis now);
    void arrangeForPortType();
    void selectPortTypeItem();
    void rebuildPortTypeList();
    void pauseClicked(bool down, core::Millis now);
    void sendSingleClicked(core::Millis now);
    void resetPacketCountsClicked();
    void touchScreenClicked(bool checked);
    void baudRateChanged(int index);
    void portListChanged(int index);
    void commsHelpClicked();
    void addressEdited(int edit, std::string text);
    void applyAddress();
    void openClicked();
    void closeClicked();
    void usbIoClicked(bool down);
    void usbDebugClicked(bool down);
    /// Received serial bytes, routed by port type.
    void serialReceived(std::span<const std::uint8_t> bytes, core::Millis now);

    // Operator window actions available so far.
    void languageClicked(int language);
    void showWindow(std::string_view instanceName);
    void hideWindow(std::string_view instanceName);

    // EngineHooks.
    [[nodiscard]] bool linkOpen() const override;
    void writeSerial(std::span<const std::uint8_t> frame) override;
    void transmitEthernet(std::span<const std::uint8_t> frame, core::Millis now) override;
    void recoverSerial() override;
    void recoverEthernet(core::Millis now) override;
    void recoverUsbBox(core::Millis now) override;
    void statusResponseReceived() override;

    /// Link events for a human watching standard error.
    std::function<void(std::string_view)> diagnostics;

    state::SettingsBlock settings;
    state::Windows windows;
    link::LinkState linkState;
    link::PollInputs pollInputs;
    link::CommandEngine engine;
    link::PollCycle poll;
    link::EthernetLink ethernet;
    link::EthernetManager ethernetManager;

private:
    link::NoSerialDevice noSerial_;
    link::NoPortDirectory noPorts_;

public:
    link::SerialDevice& serialDevice;
    link::PortDirectory& portDirectory;
    link::SerialPortOpener opener;
    UsbIoPanel usbIoPanel{windows.usbIo, windows.comms, settings};
    UsbDebugTerminal usbDebugTerminal{windows.usbDebug, windows.comms, settings};
    PasscodeKeypad passcodeKeypad{windows.alphaNumeric};
    NumericKeypad numericKeypad{windows.numericKeypad};
    link::UsbBox usbBox;
    int accessLevel = 0;
    laser::LaserOperation laser{windows, settings, poll, pollInputs, accessLevel};
    service::EngineeringIo engineeringIo{windows, laser.status, laser.version};
    Screen screen;

    [[nodiscard]] EngineState engineState() const { return engineState_; }
    [[nodiscard]] bool timerEnabled() const { return timerEnabled_; }
    [[nodiscard]] bool closed() const { return closed_; }
    [[nodiscard]] state::SettingsBlock::LoadResult lastLoadResult() const { return loadResult_; }
    [[nodiscard]] state::SettingsBlock::SaveResult lastSaveResult() const { return saveResult_; }
    [[nodiscard]] std::uint32_t linkSupervisionRuns() const { return supervisionRuns_; }
    [[nodiscard]] std::uint32_t usbDiscoveryRuns() const { return usbDiscoveryRuns_; }

private:
    void linkSupervision(core::Millis now);
    /// The port has opened: start the conversation as the time-out recovery would.
    void startSerialLink(core::Millis now);
    void note(std::string_view text);
    void watchLinkEvents();
    void positionWindows();
    void captureWindowPositions();

    std::filesystem::path settingsDir_;
    EngineState engineState_ = EngineState::WaitingForWindows;
    bool timerEnabled_ = true;
    bool closed_ = false;
    std::int32_t supervisionCounter_ = 0;
    std::int32_t usbDiscoveryCounter_ = 0;
    std::uint32_t supervisionRuns_ = 0;
    std::uint32_t usbDiscoveryRuns_ = 0;
    int arrangedPortType_ = -1;
    bool lastNoComms_ = true;
    int lastLaserState_ = -1;
    state::SettingsBlock::LoadResult loadResult_ =
        state::SettingsBlock::LoadResult::DefaultsApplied;
    state::SettingsBlock::SaveResult saveResult_ = state::SettingsBlock::SaveResult::Saved;
};

} // namespace flc::app
