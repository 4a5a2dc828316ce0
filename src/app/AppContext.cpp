/*
 * Builds the application's single context and drives it from one timer. The constructor binds each
 * optional platform service to a fallback member, connects the components to one another through
 * lambdas that capture this, registers response decoders with the command engine, and sets fixed
 * window sizes. timerEvent moves through three states. It waits until every tracked window reports
 * created, then runs the initialisation pass once (load settings, apply language, start the link,
 * place windows), then ticks each component. closeRoutine runs at most once: it captures window
 * positions, saves the settings and reports the outcome through note, which forwards to
 * diagnostics when that is set.
 */
#include "app/AppContext.h"

#include "app/SettingsFolder.h"
#include "core/Text.h"
#include "laser/Language.h"
#include "logging/LogLines.h"
#include "state/MessageTable.h"

namespace flc::app {

using state::SettingsBlock;

namespace {
constexpr int kOperatorWidth = 840;
constexpr int kOperatorHeight = 540;
constexpr int kCommsWidth = 424;
constexpr int kCommsHeight = 395;
constexpr int kErrorWidth = 320;
constexpr int kErrorHeight = 140;
constexpr int kMessageWidth = 360;
constexpr int kMessageHeight = 150;

// Maps the status's laser state code to a label. Codes 0 to 4 index the table, so 2 gives "SAFETY
// DELAY"; any other code, negative ones included, is reported as "ALARM".
const char* laserStateName(int state) {
    static const char* const kNames[] = {"EMITTING", "IDLE", "SAFETY DELAY", "KEY OFF",
                                         "CYCLE KEY"};
    return state >= 0 && state <= 4 ? kNames[state] : "ALARM";
}
} // namespace

// A null service pointer binds the reference member to a fallback member instead, so the
// references are always usable. The discovery runner's fallback is the real thread runner, not a
// do-nothing object. The lambdas reach members declared later, such as comms and memorySettings,
// so they must not be called before construction finishes.
AppContext::AppContext(link::TcpSocketPort& tcp, std::filesystem::path settingsDir,
                       link::SerialDevice* serialDevice_, link::PortDirectory* portDirectory_,
                       service::MemoryDialogs* memoryDialogs_, service::MacDatabase* macDatabase_,
                       net::UdpSockets* udp_, net::NetworkCardSource* cards_,
                       net::BackgroundRunner* discoveryRunner_,
                       net::FirmwareDialogs* firmwareDialogs_)
    : engine(linkState, settings, comms),
      poll(linkState, engine, pollInputs), ethernet(tcp),
      ethernetManager(ethernet, engine, linkState, settings, windows.comms),
      serialDevice(serialDevice_ != nullptr ? *serialDevice_ : noSerial_),
      portDirectory(portDirectory_ != nullptr ? *portDirectory_ : noPorts_),
      opener(serialDevice, portDirectory, settings, windows.comms,
             {.showMessage = [this](int index) { showErrorMessage(message(index)); },
              .startLink = [this](core::Millis now) { comms.startSerialLink(now); },
              .probe = [this](core::Millis now) { engine.send(link::Command::GetStatus, now); },
              .linkClosed = [this] { comms.serialLinkClosed(); },
              .portClosed = [this] { engine.linkLost(); },
              .awaitingAnswer = [this] { linkState.statusPollCount = 0; },
              .note = [this](std::string_view text) { note(text); }}),
      usbBox(
          settings, windows.comms, engine, linkState,
          {.outputs = [this] { return usbIoPanel.outputs(); },
           .showInputs = [this](std::uint8_t a, std::uint8_t b,
                                std::uint16_t power) { usbIoPanel.showInputs(a, b, power); },
           .debugLine = [this](std::string line) { usbDebugTerminal.addLine(std::move(line)); },
           .portOpen = [this] { return serialDevice.isOpen(); },
           .write =
               [this](std::span<const std::uint8_t> bytes) { (void)serialDevice.write(bytes); }}),
      comms({windows, settings, linkState, pollInputs, engine, ethernet, ethernetManager,
             serialDevice, portDirectory, opener, usbBox, usbIoPanel, usbDebugTerminal},
            {.message = [this](int index) { return message(index); },
             .note = [this](std::string_view text) { note(text); },
             .accessRefresh =
                 [this] {
                     access.refresh();
                     // After access rights are recomputed, memory settings is told the link is
                     // lost only when the link state reports no communications.
                     if (linkState.noComms) {
                         memorySettings.linkLost();
                     }
                 },
             .statusAnswered = [this] { noteLaserState(); }}),
      memoryDialogs(memoryDialogs_ != nullptr ? *memoryDialogs_ : noMemoryDialogs_),
      macDatabase(macDatabase_ != nullptr ? *macDatabase_ : noMacDatabase_),
      udp(udp_ != nullptr ? *udp_ : noUdp_), networkCards(cards_ != nullptr ? *cards_ : noCards_),
      discoveryRunner(discoveryRunner_ != nullptr ? *discoveryRunner_ : discoveryThread_),
      discovery(windows, settings, udp, networkCards, discoveryRunner,
                {.showAddress = [this] { ethernetManager.showAddress(); },
                 .stopTransport = [this] { ethernetManager.stop(); },
                 .startTransport = [this] { ethernetManager.start(); },
                 .openRemoteIp =
                     [this] {
                         // The remote IP window is shown first, then activated.
                         windows.remoteIp.show();
                         remoteIp.formActivate();
                     }}),
      firmwareDialogs(firmwareDialogs_ != nullptr ? *firmwareDialogs_ : noFirmwareDialogs_),
      settingsDir_(std::move(settingsDir)) {
    // Received serial bytes go straight to the comms panel with their time. A lost device passes
    // only its reason to the opener; the time is dropped.
    serialDevice.onBytes = [this](std::span<const std::uint8_t> bytes, core::Millis now) {
        comms.serialReceived(bytes, now);
    };
    serialDevice.onLost = [this](std::string_view reason, core::Millis) {
        opener.deviceLost(reason);
    };
    // The poll cycle already holds the engine, and now the engine holds the poll cycle, so each
    // can reach the other.
    engine.setPollCycle(&poll);
    share.hooks.note = [this](std::string_view text) { note(text); };
    // The share name is computed again on every call from the current settings, laser port and
    // port directory, so it follows changes of port.
    share.currentLaser = [this] {
        return link::shareNameFor(settings, ethernetManager.laserPort(), portDirectory);
    };
    // Decoders are registered before trends taps the engine below.
    laser.registerDecoders(engine);
    engineeringIo.registerDecoders(engine);
    configSettings.registerDecoders(engine);
    login.registerDecoder(engine);
    masterPasscodes.registerDecoder(engine);
    login.applyAccessRights = [this] { access.refresh(); };
    // The setting lists are rebuilt from the newly decoded version before memory settings is told
    // the version has answered.
    laser.versionDecoded = [this] {
        engineeringSettings.rebuildSettingLists();
        memorySettings.versionAnswered();
    };
    engineeringWindow.registerDecoders(engine);
    // The laser's own event log, and its clearing from the engineering window.
    eventLog.registerDecoders(engine);
    connectServiceWindows();
    connectMemorySettings();
    systemInfo.registerDecoders(engine);
    performanceOptions.registerDecoders(engine);
    trends.tapDecoders(engine); // after the decoders it reads behind
    laser.showError = [this](std::string_view text) { showErrorMessage(text); };
    logger.showMessage = [this](const std::string& text) { showApplicationMessage(text); };
    // The read-back is taken where the supervisor's reads are shown.
    macAllocation.readMacSetting = [this] {
        // Going through supervisorGetSetting marks the supervisor as the display target before the
        // read is sent.
        serviceHooks.supervisorGetSetting(service::MacAllocation::kMacSetting);
    };

    windows.q7Main.width = kOperatorWidth;
    windows.q7Main.height = kOperatorHeight;
    windows.q7Main["GetStatusPanel"].text = "???";
    windows.q7Main["EmittingImage"].visible = false;
    windows.comms.width = kCommsWidth;
    windows.comms.height = kCommsHeight;
    windows.error.width = kErrorWidth;
    windows.error.height = kErrorHeight;
    comms.create();
    engineeringWindow.create();
    supervisor.create();
    memorySettings.create();
    systemInfo.create();
    performanceOptions.create();
    eventLog.create();
    logger.create();
    macAllocation.create();
    flashing.create();
    // The screen size is read when the flash boot window is shown, not when this lambda is made.
    supervisor.flashBootShown = [this] { flashing.formActivate(screen.width, screen.height); };
    // The boot server serves on the card chosen in the discovery window.
    flashing.cardAddress = [this] { return discovery.chosenCardAddress(); };
    flashing.cardName = [this] { return discovery.chosenCardName(); };
    windows.messageBox.width = kMessageWidth;
    windows.messageBox.height = kMessageHeight;
    trends.create();
}

void AppContext::connectMemorySettings() {
    // Each set-setting answer reaches both memory settings and flashing, so a jump acknowledgement
    // is delivered even while a memory batch is running.
    laser.alarms.startBatchRead = [this] { memorySettings.startBatchRead(); };
    configSettings.getSettingAnswered = [this] { memorySettings.getSettingAnswered(); };
    configSettings.setSettingAnswered = [this] {
        memorySettings.setSettingAnswered();
        flashing.jumpAcknowledged();
    };
}

void AppContext::connectServiceWindows() {
    auto& h = serviceHooks;
    // The display target must be set before the read goes out so the answer is shown in the
    // supervisor window. The index is narrowed to std::uint8_t, so 256 would be sent as 0.
    h.supervisorGetSetting = [this](int index) {
        configSettings.displayTarget = service::SettingTarget::Supervisor;
        configSettings.getSetting(static_cast<std::uint8_t>(index));
    };
    h.setSetting = [this](int index, std::int32_t value) {
        configSettings.setSetting(static_cast<std::uint8_t>(index), value);
    };
    h.revertToOperator = [this] { login.revertToOperator(); };
    h.getSettingClicked = [this] { engineeringSettings.getSettingClicked(); };
    h.setSettingClicked = [this] { engineeringSettings.setSettingClicked(); };
    h.getListChanged = [this](int position) { engineeringSettings.getListChanged(position); };
    h.setListChanged = [this](int position) { engineeringSettings.setListChanged(position); };
    h.alarmListChanged = [this](int position) { engineeringSettings.alarmListChanged(position); };
    engineeringSettings.supervisorGetDisplayChanged = [this] { supervisor.refreshGetDisplay(); };
}

// The text for a message index is looked up together with the settings block.
std::string AppContext::message(int index) const {
    return state::lookupMessage(index, settings);
}

void AppContext::note(std::string_view text) {
    // Without a diagnostics handler the text is dropped.
    if (diagnostics) {
        diagnostics(text);
    }
}

void AppContext::noteLaserState() {
    const int state = laser.status.laserState;
    // Only a change of state is noted. lastLaserState_ starts at -1, so the first status answer is
    // noted unless it also carries -1.
    if (state != lastLaserState_) {
        lastLaserState_ = state;
        note(core::format("laser: state %s", laserStateName(state)));
    }
}

void AppContext::showErrorMessage(std::string_view text) {
    auto& error = windows.error;
    const auto& main = windows.q7Main;
    // Centred on the operator window using integer division. With main left 100, width 840 and
    // error width 320, left becomes 100 + 420 - 160 = 360.
    error.left = main.left + main.width / 2 - error.width / 2;
    error.top = main.top + main.height / 2 - error.height / 2;
    error.show();
    error["ErrorText"].text = std::string(text);
    // The precision form is used because a string_view need not end in a null character.
    note(core::format("error window: %.*s", static_cast<int>(text.size()), text.data()));
}

void AppContext::showApplicationMessage(std::string_view text) {
    auto& box = windows.messageBox;
    // Centred on the screen rather than on the operator window. With a 1920-wide screen and a
    // 360-wide box, left becomes 780.
    box.left = (screen.width - box.width) / 2;
    box.top = (screen.height - box.height) / 2;
    box["MessageText"].text = std::string(text);
    box.show();
    note(core::format("message window: %.*s", static_cast<int>(text.size()), text.data()));
}

void AppContext::timerEvent(core::Millis now) {
    // Cleared by closeRoutine, so no state advances after shutdown.
    if (!timerEnabled_) {
        return;
    }
    switch (engineState_) {
    case EngineState::WaitingForWindows: {
        // A tracked name that byName does not find counts as not created, which keeps the engine
        // waiting.
        bool all = true;
        for (const auto name : kTrackedWindows) {
            const state::WindowState* w = windows.byName(name);
            all = all && w != nullptr && w->created;
        }
        if (all) {
            engineState_ = EngineState::InitialisationDue;
        }
        break;
    }
    case EngineState::InitialisationDue:
        // Initialisation runs entirely within one tick, and the state is set to Running only after
        // it returns, so engine ticks start on the next timer event.
        initialisationPass(now);
        engineState_ = EngineState::Running;
        break;
    case EngineState::Running:
        engineTick(now);
        break;
    }
}

namespace {
/// Windows whose positions the settings block keeps, with the offset of each.
std::pair<state::WindowState*, std::size_t> placedWindow(state::Windows& w, std::size_t i) {
    // Each entry holds the settings offset of a window's left edge; its top edge is stored 4 bytes
    // further on. The index must be below kPlacedWindows.
    const std::pair<state::WindowState*, std::size_t> placed[] = {
        {&w.q7Main, SettingsBlock::OperatorWindowPos},
        {&w.performance, SettingsBlock::PerformanceWindowPos},
        {&w.accessLevel, SettingsBlock::AccessLevelWindowPos},
        {&w.systemInfo, SettingsBlock::SystemInfoWindowPos},
        {&w.supervisor, SettingsBlock::SupervisorWindowPos},
        {&w.engineering, SettingsBlock::EngineeringWindowPos},
        {&w.comms, SettingsBlock::CommsWindowPos}};
    return placed[i];
}
// This must equal the number of entries in the table above.
constexpr std::size_t kPlacedWindows = 7;
} // namespace

void AppContext::positionWindows() {
    // Only the operator window's stored position is checked. If it is negative or more than 30
    // pixels past the right or bottom limit, the operator window is centred and no other window is
    // moved. With a 1920-wide screen, a left of 1900 exceeds 1890 and is rejected.
    const std::int32_t left = settings.i32(SettingsBlock::OperatorWindowPos);
    const std::int32_t top = settings.i32(SettingsBlock::OperatorWindowPos + 4);
    if (left > screen.width - 30 || top > screen.height - 30 || left < 0 || top < 0) {
        windows.q7Main.left = (screen.width - windows.q7Main.width) / 2;
        windows.q7Main.top = (screen.height - windows.q7Main.height) / 2;
        return;
    }
    // Once the operator position passes, all seven windows take their stored positions without
    // further checks.
    for (std::size_t i = 0; i < kPlacedWindows; ++i) {
        const auto [w, offset] = placedWindow(windows, i);
        w->left = settings.i32(offset);
        w->top = settings.i32(offset + 4);
    }
}

// The inverse of positionWindows: all seven current positions are written back into the settings
// block, to be saved at close.
void AppContext::captureWindowPositions() {
    for (std::size_t i = 0; i < kPlacedWindows; ++i) {
        const auto [w, offset] = placedWindow(windows, i);
        settings.setI32(offset, w->left);
        settings.setI32(offset + 4, w->top);
    }
}

void AppContext::initialisationPass(core::Millis now) {
    // A corrupt file shows an error, but start-up carries on with the defaults the block then
    // holds.
    loadResult_ = settings.load(settingsDir_);
    if (loadResult_ == SettingsBlock::LoadResult::Corrupt) {
        showErrorMessage(message(state::msg::IniCorrupt));
    }
    // Applied after the load so that the stored language is used.
    laser::applyLanguage(windows, settings.i32(SettingsBlock::CurrentLanguage),
                         pollInputs.waterCooled);
    comms.startUp(now);
    engineeringSettings.startUp();

    for (state::WindowState* w : {&windows.systemInfo, &windows.supervisor, &windows.accessLevel,
                                  &windows.engineering, &windows.comms, &windows.performance}) {
        w->hide();
    }
    windows.q7Main.show();
    windows.alarmHelp.hide();
    windows.engine.hide();
    // This must come after the load because it reads the stored positions.
    positionWindows();
    // After the settings are read: the discovery window comes back where it was left.
    discovery.create(screen.width, screen.height);
    remoteIp.create(screen.width, screen.height);

    // A stored pulse slot above 9 is reset to 0; 12 becomes 0, for example.
    if (settings.i32(SettingsBlock::PulseSlot) > 9) {
        settings.setI32(SettingsBlock::PulseSlot, 0);
    }
    laser.startUp();
    comms.refresh();
    timerEnabled_ = true;
    comms.selectPortTypeItem();
    comms.arrangeForPortType();
    ethernetManager.showAddress();
    engineeringWindow.startUp();
    supervisor.startUp();
    performanceOptions.showPseBias();
    // A folder that is not there cannot take the file at close either: say so now.
    const std::string folder = folderProblem(settingsDir_);
    // The folder problem, if any, is appended after "; ". An example result is "(not found,
    // defaults; the folder does not exist)".
    note(core::format("settings: %s (%s%s%s)", (settingsDir_ / SettingsBlock::kFileName).c_str(),
                      loadResult_ == SettingsBlock::LoadResult::Loaded    ? "loaded"
                      : loadResult_ == SettingsBlock::LoadResult::Corrupt ? "corrupt, defaults set"
                                                                          : "not found, defaults",
                      folder.empty() ? "" : "; ", folder.c_str()));
    const std::int32_t type = settings.i32(SettingsBlock::PortType);
    // For Ethernet the stored address is shown; for any other port type only its number is shown.
    note(type == link::kPortEthernet
             ? core::format("link: Ethernet to %s", link::EthernetManager::addressText(
                                                        settings.u32(SettingsBlock::LaserIpAddress))
                                                        .c_str())
             : core::format("link: port type %d", type));
}

// Runs every tick after initialisation, in this fixed order, with the comms panel first.
void AppContext::engineTick(core::Millis now) {
    comms.tick(now);
    share.tick(now);
    accessWindow.tick();
    eventLog.tick();
    logger.tick(now);
    discovery.tick(now);
    macAllocation.tick(now);
    flashing.tick(now);
    trends.tick(now);
}

void AppContext::closeRoutine() {
    // A second call does nothing, so closing twice cannot save twice.
    if (closed_) {
        return;
    }
    closed_ = true;
    timerEnabled_ = false;
    // The log is closed and the port released before the positions are captured, so the saved
    // block holds the final window places.
    logger.closeLog(logging::lines::kGuiClosed);
    opener.closeAction();
    captureWindowPositions();
    saveResult_ = settings.save();
    const std::string file = (settingsDir_ / SettingsBlock::kFileName).string();
    const std::string& detail = settings.saveDetail();
    switch (saveResult_) {
    // The save detail is appended only when it is non-empty.
    case SettingsBlock::SaveResult::Saved:
        note(detail.empty()
                 ? core::format("closed: settings saved to %s", file.c_str())
                 : core::format("closed: settings saved to %s, %s", file.c_str(), detail.c_str()));
        break;
    case SettingsBlock::SaveResult::NotLoaded:
        // Closed before the initialisation pass: the file on disk is still the last good one.
        note(core::format("closed: settings not saved (never loaded), %s left unchanged",
                          file.c_str()));
        break;
    case SettingsBlock::SaveResult::CannotWrite:
        // A failed write is both shown to the operator and reported on diagnostics with its
        // detail.
        showErrorMessage(message(state::msg::CannotWriteIni));
        note(core::format("closed: settings NOT saved, %s: %s", file.c_str(), detail.c_str()));
        break;
    }
}

void AppContext::languageClicked(int language) {
    // Storing the language in the settings means it is saved at close and applied again at the
    // next initialisation.
    settings.setI32(SettingsBlock::CurrentLanguage, language);
    laser::applyLanguage(windows, language, pollInputs.waterCooled);
    comms.rebuildPortTypeList();
    supervisor.languageChanged();
}

void AppContext::showWindow(std::string_view instanceName) {
    // An unknown instance name is ignored, and so is one passed to hideWindow.
    if (state::WindowState* w = windows.byName(instanceName)) {
        w->show();
    }
}

void AppContext::hideWindow(std::string_view instanceName) {
    if (state::WindowState* w = windows.byName(instanceName)) {
        w->hide();
    }
}

} // namespace flc::app
