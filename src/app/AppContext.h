#pragma once

#include "core/Clock.h"
#include "laser/LaserOperation.h"
#include "link/CommandEngine.h"
#include "link/CommsPanel.h"
#include "link/EthernetLink.h"
#include "link/EthernetManager.h"
#include "link/LinkShare.h"
#include "link/LinkState.h"
#include "link/PollCycle.h"
#include "link/SerialDevice.h"
#include "link/SerialPortOpener.h"
#include "link/UsbBox.h"
#include "logging/EventLogger.h"
#include "logging/LogStorage.h"
#include "net/BackgroundRunner.h"
#include "net/Discovery.h"
#include "net/FirmwareDialogs.h"
#include "net/Flashing.h"
#include "net/RemoteIp.h"
#include "net/UdpSockets.h"
#include "service/AccessLevelWindow.h"
#include "service/AccessLevels.h"
#include "service/ConfigSettings.h"
#include "service/EngineeringIo.h"
#include "service/EngineeringSettings.h"
#include "service/EngineeringWindow.h"
#include "service/EventLog.h"
#include "service/Keypads.h"
#include "service/LoginSession.h"
#include "service/MacAllocation.h"
#include "service/MacDatabase.h"
#include "service/MasterPasscodes.h"
#include "service/MemoryDialogs.h"
#include "service/MemorySettings.h"
#include "service/PerformanceOptions.h"
#include "service/ServiceHooks.h"
#include "service/Supervisor.h"
#include "service/SystemInfo.h"
#include "service/Trends.h"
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
class AppContext final {
public:
    /// Engine timer states.
    enum class EngineState { WaitingForWindows = 0, InitialisationDue = 1, Running = 2 };
    /// Windows whose creation the engine waits for, in the order they are checked.
    static constexpr std::array<std::string_view, 11> kTrackedWindows = {
        "LogForm",      "NumericKeypadForm", "AlphaNumericForm", "UsbIoForm",
        "UsbDebugForm", "RemoteIpForm",      "MacAddressForm",   "FlashBootForm",
        "LoggerForm",   "MessageBoxForm",    "GridSelectForm"};

    /// Period of the engine timer. Tick-counted work (link supervision every 21st tick, USB Box
    /// discovery every 101st) assumes a desktop timer of about 16 ms; responses and deadlines
    /// do not wait for the tick.
    static constexpr core::Millis kTickPeriod = 16;

    struct Screen {
        int width = 1920;
        int height = 1080;
    };

    /// Without a serial device or port directory the serial port types find no ports.
    AppContext(link::TcpSocketPort& tcp, std::filesystem::path settingsDir,
               link::SerialDevice* serialDevice = nullptr,
               link::PortDirectory* portDirectory = nullptr,
               service::MemoryDialogs* memoryDialogs = nullptr,
               service::MacDatabase* macDatabase = nullptr, net::UdpSockets* udp = nullptr,
               net::NetworkCardSource* cards = nullptr,
               net::BackgroundRunner* discoveryRunner = nullptr,
               net::FirmwareDialogs* firmwareDialogs = nullptr);
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    /// Timer handler: waits for the windows, runs the initialisation pass once, then ticks.
    void timerEvent(core::Millis now);
    void initialisationPass(core::Millis now);
    void engineTick(core::Millis now);
    /// Orderly shutdown: stops the timer, closes the port, saves the settings (not when they
    /// were never loaded: the file keeps what it held) and says on diagnostics what happened.
    void closeRoutine();

    void showErrorMessage(std::string_view text);
    [[nodiscard]] std::string message(int index) const;

    // Operator window actions available so far.
    void languageClicked(int language);
    void showWindow(std::string_view instanceName);
    void hideWindow(std::string_view instanceName);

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
    link::UsbIoPanel usbIoPanel{windows.usbIo, windows.comms, settings};
    link::UsbDebugTerminal usbDebugTerminal{windows.usbDebug, windows.comms, settings};
    link::UsbBox usbBox;
    /// The communications window and the link's share of the tick; the engine's transport.
    link::CommsPanel comms;
    service::PasscodeKeypad passcodeKeypad{windows.alphaNumeric};
    service::NumericKeypad numericKeypad{windows.numericKeypad};
    int accessLevel = 0;
    /// The link lent to local tools (flc) while the program holds it.
    link::LinkShare share{engine, poll, linkState, accessLevel};
    service::AccessLevels access{windows, linkState, pollInputs, accessLevel};
    laser::LaserOperation laser{windows, settings, poll, pollInputs, accessLevel};
    service::EngineeringIo engineeringIo{windows, laser.status, laser.version};
    service::ConfigSettings configSettings{windows, settings, poll, pollInputs};
    service::EngineeringSettings engineeringSettings{windows, settings, configSettings,
                                                     laser.version};
    service::LoginSession login{windows, settings, poll, pollInputs, accessLevel};
    service::MasterPasscodes masterPasscodes{windows, poll, login};
    service::AccessLevelWindow accessWindow{windows, settings,        laser.status,  pollInputs,
                                            login,   masterPasscodes, passcodeKeypad};
    /// The settings and access actions the engineering and supervisor windows call.
    service::ServiceHooks serviceHooks;
    service::EngineeringWindow engineeringWindow{windows, settings,      poll,
                                                 laser,   engineeringIo, serviceHooks};
    service::Supervisor supervisor{windows, settings, poll, laser, serviceHooks};

private:
    service::NoMemoryDialogs noMemoryDialogs_;

public:
    service::MemoryDialogs& memoryDialogs;
    /// The memory settings window: batch read and write of the stored limits, their file.
    service::MemorySettings memorySettings{windows,        settings, poll,
                                           configSettings, laser,    memoryDialogs};
    /// The system information and performance options windows' own commands.
    service::SystemInfo systemInfo{windows, pollInputs};
    service::PerformanceOptions performanceOptions{windows, settings, poll};
    /// The laser's own event log (log window, "View Logs", "Clear Log").
    service::EventLog eventLog{windows, poll, linkState, laser.version.firmwareVersion};

private:
    logging::FileLogStorage logStorage_;
    logging::SystemWallClock wallClock_;

public:
    /// The event logger and its options window ("Setup Logging").
    logging::EventLogger logger{
        windows, settings, {linkState, laser.status, laser.version}, logStorage_, wallClock_};

private:
    service::NoMacDatabase noMacDatabase_;

public:
    service::MacDatabase& macDatabase;
    /// The factory MAC allocation window ("Set MAC Address").
    service::MacAllocation macAllocation{windows, configSettings, pollInputs, macDatabase};

private:
    // Without a socket layer or cards, discovery reports that no socket could be created.
    net::NoUdpSockets noUdp_;
    net::NoNetworkCards noCards_;
    net::ThreadRunner discoveryThread_;

public:
    net::UdpSockets& udp;
    net::NetworkCardSource& networkCards;
    net::BackgroundRunner& discoveryRunner;
    /// The laser discovery window ("Find") and the remote IP window ("Rescue").
    net::Discovery discovery;
    net::RemoteIp remoteIp{windows, settings, discovery};
    /// The application message window: one text and "OK", centred on the screen.
    void showApplicationMessage(std::string_view text);
    /// The Trends window: the last hour of temperatures, power and humidity.
    service::Trends trends{windows, linkState, configSettings.values,
                           [this] { return laser.alarms.thresholdsKnown(); }};
    Screen screen;

private:
    net::NoFirmwareDialogs noFirmwareDialogs_;

public:
    net::FirmwareDialogs& firmwareDialogs;
    /// The Ethernet interface flashing window ("Flash Binary File").
    net::Flashing flashing{windows, settings, configSettings, udp, firmwareDialogs};

    [[nodiscard]] EngineState engineState() const { return engineState_; }
    [[nodiscard]] bool timerEnabled() const { return timerEnabled_; }
    [[nodiscard]] bool closed() const { return closed_; }
    [[nodiscard]] state::SettingsBlock::LoadResult lastLoadResult() const { return loadResult_; }
    [[nodiscard]] state::SettingsBlock::SaveResult lastSaveResult() const { return saveResult_; }

private:
    void note(std::string_view text);
    void noteLaserState();
    /// The engineering and supervisor windows reach settings and access through their hooks.
    void connectServiceWindows();
    /// The memory batches continue on the settings answers; the alarms start the first read.
    void connectMemorySettings();
    void positionWindows();
    void captureWindowPositions();

    std::filesystem::path settingsDir_;
    EngineState engineState_ = EngineState::WaitingForWindows;
    bool timerEnabled_ = true;
    bool closed_ = false;
    int lastLaserState_ = -1;
    state::SettingsBlock::LoadResult loadResult_ =
        state::SettingsBlock::LoadResult::DefaultsApplied;
    state::SettingsBlock::SaveResult saveResult_ = state::SettingsBlock::SaveResult::Saved;
};

} // namespace flc::app
