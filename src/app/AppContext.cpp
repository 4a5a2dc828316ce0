#include "app/AppContext.h"

#include "core/Text.h"
#include "laser/Language.h"
#include "state/MessageTable.h"

namespace flc::app {

namespace {
constexpr int kOperatorWidth = 840;
constexpr int kOperatorHeight = 540;
constexpr int kCommsWidth = 424;
constexpr int kCommsHeight = 395;
constexpr int kErrorWidth = 320;
constexpr int kErrorHeight = 140;

const char* const kBaudItems[] = {"2400", "4800", "9600", "19200", "38400", "57600", "115200", ""};

const char* laserStateName(int state) {
    static const char* const kNames[] = {"EMITTING", "IDLE", "SAFETY DELAY", "KEY OFF",
                                         "CYCLE KEY"};
    return state >= 0 && state <= 4 ? kNames[state] : "ALARM";
}
} // namespace

AppContext::AppContext(link::TcpSocketPort& tcp, std::filesystem::path settingsDir,
                       link::SerialDevice* serialDevice_, link::PortDirectory* portDirectory_)
    : engine(linkState, settings, windows.comms, windows.q7Main, *this),
      poll(linkState, engine, pollInputs), ethernet(tcp),
      ethernetManager(ethernet, engine, linkState, settings, windows.comms),
      serialDevice(serialDevice_ != nullptr ? *serialDevice_ : noSerial_),
      portDirectory(portDirectory_ != nullptr ? *portDirectory_ : noPorts_),
      opener(serialDevice, portDirectory, settings, windows.comms,
             {.showMessage = [this](int index) { showErrorMessage(message(index)); },
              .startLink = [this](core::Millis now) { startSerialLink(now); },
              .probe = [this](core::Millis now) { engine.send(link::Command::GetStatus, now); },
              .linkClosed =
                  [this] {
                      linkState.noComms = true;
                      linkState.statusPollCount = 0;
                      commsRefresh();
                  },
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
      settingsDir_(std::move(settingsDir)) {
    serialDevice.onBytes = [this](std::span<const std::uint8_t> bytes, core::Millis now) {
        serialReceived(bytes, now);
    };
    serialDevice.onLost = [this](std::string_view reason, core::Millis) {
        opener.deviceLost(reason);
    };
    engine.setPollCycle(&poll);
    laser.registerDecoders(engine);
    engineeringIo.registerDecoders(engine);
    laser.showError = [this](std::string_view text) { showErrorMessage(text); };

    windows.q7Main.width = kOperatorWidth;
    windows.q7Main.height = kOperatorHeight;
    windows.q7Main["GetStatusPanel"].text = "???";
    windows.q7Main["EmittingImage"].visible = false;
    windows.comms.width = kCommsWidth;
    windows.comms.height = kCommsHeight;
    windows.error.width = kErrorWidth;
    windows.error.height = kErrorHeight;

    auto& baud = windows.comms["BaudRateComboBox"];
    baud.items.assign(std::begin(kBaudItems), std::end(kBaudItems));
    for (const char* name : {"NoPacketsLabel", "NoFailedPacketsLabel"}) {
        windows.comms[name].text = "???";
        windows.comms[name].visible = false;
    }
    // Laser discovery is not part of this build yet.
    windows.comms["EthernetFindButton"].enabled = false;
    auto& portList = windows.comms["PortNoComboBox"];
    portList.items = {"NONE"};
    portList.selection = 0;
    watchLinkEvents();
}

std::string AppContext::message(int index) const {
    return state::lookupMessage(index, settings);
}

void AppContext::note(std::string_view text) {
    if (diagnostics) {
        diagnostics(text);
    }
}

void AppContext::watchLinkEvents() {
    ethernet.onStateChange = [this](link::EthernetLink::State from, link::EthernetLink::State to,
                                    link::EthernetLink::ErrorReason reason) {
        using S = link::EthernetLink;
        if (to == S::WaitForConnection) {
            note(core::format("tcp: connecting to %s:%u", ethernet.targetAddress().c_str(),
                              static_cast<unsigned>(ethernet.targetPort())));
        } else if (to == S::Connected && from == S::WaitForConnection) {
            note("tcp: connected");
        } else if (to == S::Error) {
            note(reason == S::ErrorReason::ConnectFailed ? "tcp: connection failed"
                                                         : "tcp: connection lost");
        } else if (to == S::Disconnect && from == S::AwaitResponse) {
            note("tcp: no response in time, reconnecting");
        }
    };
}

void AppContext::showErrorMessage(std::string_view text) {
    auto& error = windows.error;
    const auto& main = windows.q7Main;
    error.left = main.left + main.width / 2 - error.width / 2;
    error.top = main.top + main.height / 2 - error.height / 2;
    error.show();
    error["ErrorText"].text = std::string(text);
    note(core::format("error window: %.*s", static_cast<int>(text.size()), text.data()));
}

void AppContext::timerEvent(core::Millis now) {
    if (!timerEnabled_) {
        return;
    }
    switch (engineState_) {
    case EngineState::WaitingForWindows: {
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
        initialisationPass(now);
        engineState_ = EngineState::Running;
        break;
    case EngineState::Running:
        engineTick(now);
        break;
    }
}

void AppContext::positionWindows() {
    const std::int32_t left = settings.i32(state::SettingsBlock::OperatorWindowPos);
    const std::int32_t top = settings.i32(state::SettingsBlock::OperatorWindowPos + 4);
    if (left > screen.width - 30 || top > screen.height - 30 || left < 0 || top < 0) {
        windows.q7Main.left = (screen.width - windows.q7Main.width) / 2;
        windows.q7Main.top = (screen.height - windows.q7Main.height) / 2;
        return;
    }
    const std::pair<state::WindowState*, std::size_t> placed[] = {
        {&windows.q7Main, state::SettingsBlock::OperatorWindowPos},
        {&windows.performance, state::SettingsBlock::PerformanceWindowPos},
        {&windows.accessLevel, state::SettingsBlock::AccessLevelWindowPos},
        {&windows.systemInfo, state::SettingsBlock::SystemInfoWindowPos},
        {&windows.supervisor, state::SettingsBlock::SupervisorWindowPos},
        {&windows.engineering, state::SettingsBlock::EngineeringWindowPos},
        {&windows.comms, state::SettingsBlock::CommsWindowPos}};
    for (const auto& [w, offset] : placed) {
        w->left = settings.i32(offset);
        w->top = settings.i32(offset + 4);
    }
}

void AppContext::captureWindowPositions() {
    const std::pair<const state::WindowState*, std::size_t> placed[] = {
        {&windows.q7Main, state::SettingsBlock::OperatorWindowPos},
        {&windows.performance, state::SettingsBlock::PerformanceWindowPos},
        {&windows.accessLevel, state::SettingsBlock::AccessLevelWindowPos},
        {&windows.systemInfo, state::SettingsBlock::SystemInfoWindowPos},
        {&windows.supervisor, state::SettingsBlock::SupervisorWindowPos},
        {&windows.engineering, state::SettingsBlock::EngineeringWindowPos},
        {&windows.comms, state::SettingsBlock::CommsWindowPos}};
    for (const auto& [w, offset] : placed) {
        settings.setI32(offset, w->left);
        settings.setI32(offset + 4, w->top);
    }
}

void AppContext::initialisationPass(core::Millis now) {
    loadResult_ = settings.load(settingsDir_);
    if (loadResult_ == state::SettingsBlock::LoadResult::Corrupt) {
        showErrorMessage(message(state::msg::IniCorrupt));
    }
    laser::applyLanguage(windows, settings.i32(state::SettingsBlock::CurrentLanguage),
                         pollInputs.waterCooled);
    rebuildPortTypeList();
    ethernetManager.showAddress();
    settings.setU8(state::SettingsBlock::UsbBoxOutputBits, 0);
    windows.comms["BaudRateComboBox"].selection = settings.i32(state::SettingsBlock::BaudIndex);
    usbIoPanel.create();
    usbDebugTerminal.create();

    for (state::WindowState* w : {&windows.systemInfo, &windows.supervisor, &windows.accessLevel,
                                  &windows.engineering, &windows.comms, &windows.performance}) {
        w->hide();
    }
    windows.q7Main.show();
    windows.alarmHelp.hide();
    windows.engine.hide();
    positionWindows();

    windows.comms["TouchScreenCheckBox"].down =
        settings.u8(state::SettingsBlock::TouchScreenMode) != 0;
    windows.comms["NextSpeedButton"].enabled = false;
    engine.applyPause(settings.u8(state::SettingsBlock::PauseFlag) != 0, now);
    if (settings.i32(state::SettingsBlock::PulseSlot) > 9) {
        settings.setI32(state::SettingsBlock::PulseSlot, 0);
    }
    laser.startUp();
    commsRefresh();
    timerEnabled_ = true;
    selectPortTypeItem();
    arrangeForPortType();
    ethernetManager.showAddress();
    note(core::format("settings: %s (%s)", (settingsDir_ / state::SettingsBlock::kFileName).c_str(),
                      loadResult_ == state::SettingsBlock::LoadResult::Loaded ? "loaded"
                      : loadResult_ == state::SettingsBlock::LoadResult::Corrupt
                          ? "corrupt, defaults set"
                          : "not found, defaults"));
    const std::int32_t type = settings.i32(state::SettingsBlock::PortType);
    note(type == link::kPortEthernet
             ? core::format("link: Ethernet to %s",
                            link::EthernetManager::addressText(
                                settings.u32(state::SettingsBlock::LaserIpAddress))
                                .c_str())
             : core::format("link: port type %d", type));
}

void AppContext::linkSupervision(core::Millis now) {
    ++supervisionRuns_;
    const std::int32_t type = settings.i32(state::SettingsBlock::PortType);
    if (type == link::kPortSerial || type == link::kPortUsbBox) {
        opener.step(now);
        return;
    }
    ethernetManager.supervise();
}

void AppContext::startSerialLink(core::Millis now) {
    linkState.pollState = 1;
    linkState.noComms = true;
    linkState.statusPollCount = 0;
    linkState.firstResponseSeen = false;
    if (settings.i32(state::SettingsBlock::PortType) == link::kPortUsbBox) {
        engine.send(link::Command::GetStatus, now); // the box frame carries it
        usbBox.sendFrame(now);
        return;
    }
    auto& banner = windows.q7Main["GetStatusPanel"];
    banner.fontColour = state::kRed;
    banner.text = message(state::msg::NoComms);
    linkState.initialReadPending = true;
    commsRefresh();
}

void AppContext::serialReceived(std::span<const std::uint8_t> bytes, core::Millis now) {
    const std::int32_t type = settings.i32(state::SettingsBlock::PortType);
    if (type == link::kPortSerial) {
        engine.receive(bytes, now);
    } else if (type == link::kPortUsbBox) {
        usbBox.receive(bytes, now);
    }
}

void AppContext::engineTick(core::Millis now) {
    const auto statusBefore = linkState.commsStatus;
    engine.checkTimeout(now);
    if (linkState.commsStatus == link::CommsStatus::CommandTimeout &&
        statusBefore != link::CommsStatus::CommandTimeout) {
        note(core::format("link: command 0x%02X timed out", linkState.lastSentCode));
    }
    if (++supervisionCounter_ > 20) {
        supervisionCounter_ = 0;
        linkSupervision(now);
    }
    opener.tick(now);
    ++usbDiscoveryCounter_;
    commsRefresh();
    if (settings.i32(state::SettingsBlock::PortType) == link::kPortUsbBox) {
        usbBox.keepAlive(now);
    }
    if (usbDiscoveryCounter_ > 100) {
        ++usbDiscoveryRuns_;
        usbDiscoveryCounter_ = 0;
        if (usbBox.discover(portDirectory.scan())) {
            note(usbBox.detected()
                     ? core::format("usb box: found on COM %i",
                                    settings.i32(state::SettingsBlock::UsbBoxPortNumber))
                     : "usb box: none");
            rebuildPortTypeList();
        }
    }
    ethernet.tick(now);
    ethernetManager.indicatorTick(now);
    ethernetManager.tick(now);

    if (lastNoComms_ != linkState.noComms) {
        lastNoComms_ = linkState.noComms;
        note(linkState.noComms ? "link: NO COMMS" : "link: laser answering");
    }
}

void AppContext::closeRoutine() {
    if (closed_) {
        return;
    }
    closed_ = true;
    timerEnabled_ = false;
    opener.closeAction();
    captureWindowPositions();
    saveResult_ = settings.save();
    if (saveResult_ == state::SettingsBlock::SaveResult::CannotWrite) {
        showErrorMessage(message(state::msg::CannotWriteIni));
    }
    note("closed: settings saved");
}

bool AppContext::linkOpen() const {
    return serialDevice.isOpen() || ethernet.connected();
}

void AppContext::writeSerial(std::span<const std::uint8_t> frame) {
    if (serialDevice.isOpen()) {
        (void)serialDevice.write(frame);
    }
}

void AppContext::transmitEthernet(std::span<const std::uint8_t> frame, core::Millis now) {
    ethernetManager.transmit(frame, now);
}

void AppContext::recoverSerial() {
    opener.timeoutRecovery();
    commsRefresh();
}

void AppContext::recoverEthernet(core::Millis /*now*/) {
    if (!ethernet.connected()) {
        ethernet.connectRequest();
    }
}

void AppContext::recoverUsbBox(core::Millis now) {
    usbBox.sendFrame(now);
}

void AppContext::statusResponseReceived() {
    ethernetManager.statusResponseReceived();
    const std::int32_t type = settings.i32(state::SettingsBlock::PortType);
    if (type == link::kPortSerial || type == link::kPortUsbBox) {
        opener.statusAnswered();
    }
    const int state = laser.status.laserState;
    if (state != lastLaserState_) {
        lastLaserState_ = state;
        note(core::format("laser: state %s", laserStateName(state)));
    }
}

void AppContext::commsRefresh() {
    auto& comms = windows.comms;
    static constexpr int kStatusTexts[] = {state::msg::CommsIdle, state::msg::CommandSent,
                                           state::msg::ResponseReceived, state::msg::ReceiveError,
                                           state::msg::CommandTimeout};
    const int status = static_cast<int>(linkState.commsStatus);
    comms["CommsStatusPanel"].text =
        message(status >= 0 && status <= 4 ? kStatusTexts[status] : state::msg::InternalError);
    const bool open = linkOpen();
    comms["StopSpeedButton"].enabled = open;
    comms["NextSpeedButton"].enabled = open;
    comms["BaudRateComboBox"].enabled = !open;
    comms["PortNoComboBox"].enabled = !open;
    comms["OpenButton"].enabled = !open;
    comms["CloseButton"].enabled = open;
    comms["UsbOpenButton"].enabled = !open;
    comms["UsbCloseButton"].enabled = open;

    auto& main = windows.q7Main;
    if (linkState.noComms) {
        for (state::WindowState* w :
             {&windows.systemInfo, &windows.performance, &windows.accessLevel, &windows.supervisor,
              &windows.engineering, &windows.settings, &windows.masterPasscodeDisplay}) {
            w->hide();
        }
        main["EmittingImage"].visible = false;
        for (const char* name :
             {"SourcePanel", "LoopTypePanel", "PulseMeasurePanel", "ControlSourceLabel",
              "WattsPanel", "SetPowerPanel", "SetPowerWattsPanel"}) {
            main[name].text = "???";
        }
        main["MaxPowerLabel"].text = "???W";
        for (const char* name :
             {"TargetLaserToggleButton", "PerformanceOptionsButton", "ViewLogsButton",
              "AccessLevelButton", "SystemInfoButton", "SupervisorButton", "EngineeringButton",
              "PowerStoreButton1", "PowerStoreButton2", "PowerStoreButton3", "PowerStoreButton4",
              "PowerRecallButton1", "PowerRecallButton2", "PowerRecallButton3",
              "PowerRecallButton4", "SetPowerButton", "ZeroPowerButton", "ToggleControlModeButton",
              "ToggleFeedbackModeButton", "ToggleSetpointSourceButton", "ClearAlarmsButton",
              "HelpButton",
              // Also the set-point edits: Enter in them sets the power, and
              // a value typed without a link must not go out when it returns.
              "SetPowerEdit", "SetPowerWattsEdit"}) {
            main[name].enabled = false;
        }
        main["TargetLaserShape"].fill = state::kGrey;
        auto& banner = main["GetStatusPanel"];
        banner.fontColour = state::kRed;
        banner.text = message(state::msg::NoComms);
        linkState.initialReadPending = true;
        accessLevelRefresh();
    } else {
        for (const char* name : {"ViewLogsButton", "AccessLevelButton", "SystemInfoButton"}) {
            main[name].enabled = true;
        }
        auto& perf = windows.performance;
        auto& pse = perf["PSEGroupBox"];
        auto& xpr = perf["XPRGroupBox"];
        auto& panel = perf["ControlStatusPanel"];
        auto& close = perf["PerformanceOptionsCloseButton"];
        const bool hasPse = pollInputs.pseOption;
        const bool hasXpr = pollInputs.xprOption;
        if (hasPse || hasXpr) {
            const int bottom = hasPse && hasXpr ? 139 : 81;
            pse.top = 8;
            xpr.top = hasPse ? 71 : 8;
            panel.top = bottom;
            close.top = bottom;
            perf.height = hasPse && hasXpr ? 216 : 159;
            pse.visible = hasPse;
            xpr.visible = hasXpr;
            main["PerformanceOptionsButton"].enabled = true;
        } else {
            main["PerformanceOptionsButton"].enabled = false;
            perf.hide();
        }
    }
    auto& info = windows.systemInfo;
    for (const char* name :
         {"WaterTemperatureLabel", "WaterTemperaturePanel", "HumidityGroupBox"}) {
        info[name].visible = pollInputs.humidityMonitorEnabled;
    }
    for (const char* name : {"OpticalModuleLabel", "OsmRhLabel", "OsmDewpointLabel"}) {
        info[name].visible = pollInputs.opticalHumidityPresent;
    }
}

void AppContext::accessLevelRefresh() {
    const int level = accessLevel;
    if (pollInputs.variantRS || pollInputs.variantMsq) {
        windows.supervisor["CalibrateButton"].enabled = false;
    }
    auto& eng = windows.engineering;
    const int v = pollInputs.firmwareVersion;
    eng["BDOVoltageLabel"].visible = v >= 59;
    eng["BDOVoltageValue"].visible = v >= 59;
    const bool fans = v >= 60 && !pollInputs.waterCooled;
    for (const char* name : {"FanSpeedLabel", "FanSpeedValue", "FanPWMLabel", "FanPWMValue"}) {
        eng[name].visible = fans;
    }
    eng["SetMacAddressButton"].enabled =
        level >= 2 && pollInputs.macAddressRead && !pollInputs.macAddressAssigned;
    const auto* enetShape = windows.comms.find("EnetStatusShape");
    const bool enetGreen = enetShape != nullptr && enetShape->fill == state::kGreen;
    windows.supervisor["FlashEthernetButton"].enabled =
        level != 0 && pollInputs.macAddressAssigned && pollInputs.macAddressRead &&
        windows.comms["PortTypeRadioGroup"].selection == 1 && enetGreen;
    auto& main = windows.q7Main;
    if (level == 0 || linkState.noComms) {
        main["SupervisorButton"].enabled = false;
        windows.supervisor.hide();
    } else {
        main["SupervisorButton"].enabled = true;
    }
    if (level < 2 || linkState.noComms) {
        main["EngineeringButton"].enabled = false;
        windows.engineering.hide();
    } else {
        main["EngineeringButton"].enabled = true;
    }
}

void AppContext::rebuildPortTypeList() {
    const bool box = usbBox.detected();
    opener.usbBoxDetected = box;
    // Only the USB Box type falls back: an Ethernet user keeps the link when a box goes.
    if (!box && usbBox.discoveryRun() &&
        settings.i32(state::SettingsBlock::PortType) == link::kPortUsbBox) {
        settings.setI32(state::SettingsBlock::PortType, link::kPortSerial);
    }
    auto& radio = windows.comms["PortTypeRadioGroup"];
    radio.items = {"Serial", "Ethernet"};
    radio.height = 60;
    if (box) {
        radio.items.emplace_back("USB Box");
        radio.height = 80;
    }
    selectPortTypeItem();
    if (arrangedPortType_ >= 0) {
        arrangeForPortType();
    }
}

void AppContext::selectPortTypeItem() {
    const std::int32_t type = settings.i32(state::SettingsBlock::PortType);
    auto& radio = windows.comms["PortTypeRadioGroup"];
    const int item = type == link::kPortEthernet ? 1 : type == link::kPortUsbBox ? 2 : 0;
    radio.selection = item < static_cast<int>(radio.items.size()) ? item : 0;
}

void AppContext::portTypeClicked(int item, core::Millis /*now*/) {
    windows.comms["PortTypeRadioGroup"].selection = item;
    if (item == 1) {
        settings.setI32(state::SettingsBlock::PortType, link::kPortEthernet);
        opener.closeAction();
        ethernetManager.start();
    } else if (item == 2) {
        settings.setI32(state::SettingsBlock::PortType, link::kPortUsbBox);
        ethernetManager.stop();
    } else {
        settings.setI32(state::SettingsBlock::PortType, link::kPortSerial);
        ethernetManager.stop();
        openClicked();
    }
    arrangeForPortType();
}

void AppContext::arrangeForPortType() {
    const std::int32_t type = settings.i32(state::SettingsBlock::PortType);
    if (type == arrangedPortType_) {
        return;
    }
    if (serialDevice.isOpen()) {
        opener.setState(link::SerialPortOpener::CloseRequested);
    }
    auto& c = windows.comms;
    const char* usbControls[] = {"USBStatusShape", "UsbIOSpeedButton", "UsbDebugSpeedButton",
                                 "UsbBoxGroupBox"};
    const char* serialControls[] = {"BaudRateComboBox", "ComPortLabel", "CommsSwitchLabel1",
                                    "PortNoComboBox", "SerialCommsGroupBox"};
    const bool ethernetType = type == link::kPortEthernet;
    const bool usbType = type == link::kPortUsbBox;
    for (const char* name : usbControls) {
        c[name].visible = usbType;
    }
    for (const char* name : serialControls) {
        c[name].visible = !ethernetType && !usbType;
    }
    c["EthernetGroupBox"].visible = ethernetType;
    if (!ethernetType) {
        openClicked();
    }
    if (!usbType) {
        c["UsbIOSpeedButton"].down = false;
        c["UsbDebugSpeedButton"].down = false;
        windows.usbIo.hide();
        windows.usbDebug.hide();
    }
    arrangedPortType_ = type;
}

void AppContext::openClicked() {
    opener.openRequest();
}

void AppContext::closeClicked() {
    opener.closeClicked();
}

void AppContext::usbIoClicked(bool down) {
    windows.comms["UsbIOSpeedButton"].down = down;
    if (down) {
        windows.usbIo.show();
        usbIoPanel.formShow();
    } else {
        usbIoPanel.formClose();
    }
}

void AppContext::usbDebugClicked(bool down) {
    windows.comms["UsbDebugSpeedButton"].down = down;
    if (down) {
        windows.usbDebug.show();
    } else {
        usbDebugTerminal.formClose();
    }
}

void AppContext::pauseClicked(bool down, core::Millis now) {
    engine.applyPause(down, now);
}

void AppContext::sendSingleClicked(core::Millis now) {
    engine.sendSingle(now);
}

void AppContext::resetPacketCountsClicked() {
    engine.requestCounterReset();
}

void AppContext::touchScreenClicked(bool checked) {
    windows.comms["TouchScreenCheckBox"].down = checked;
    settings.setU8(state::SettingsBlock::TouchScreenMode, checked ? 1 : 0);
}

void AppContext::baudRateChanged(int index) {
    windows.comms["BaudRateComboBox"].selection = index;
    settings.setI32(state::SettingsBlock::BaudIndex, index);
}

void AppContext::portListChanged(int index) {
    auto& list = windows.comms["PortNoComboBox"];
    list.selection = index;
    if (index >= 0 && index < static_cast<int>(list.items.size())) {
        const std::string_view line = list.items[static_cast<std::size_t>(index)];
        if (const auto number =
                core::scanInt(line.substr(std::min<std::size_t>(3, line.size())), 10)) {
            settings.setI32(state::SettingsBlock::SerialPortNumber, *number);
        }
    }
}

void AppContext::commsHelpClicked() {
    auto& memo = windows.alarmHelp["HelpMemo"];
    memo.items.clear();
    const int item = windows.comms["PortTypeRadioGroup"].selection;
    if (item == 0) {
        for (int m : {174, 175, 176}) {
            memo.items.push_back(message(m));
        }
    } else if (item == 1) {
        for (int m : {177, 178, 179}) {
            memo.items.push_back(message(m));
        }
    }
    windows.alarmHelp.show();
}

void AppContext::addressEdited(int edit, std::string text) {
    if (edit < 1 || edit > 4) {
        return;
    }
    windows.comms[core::format("CommsIpAddressEdit%d", edit)].text = std::move(text);
}

void AppContext::applyAddress() {
    ethernetManager.applyAddress();
}

void AppContext::languageClicked(int language) {
    settings.setI32(state::SettingsBlock::CurrentLanguage, language);
    laser::applyLanguage(windows, language, pollInputs.waterCooled);
    rebuildPortTypeList();
}

void AppContext::showWindow(std::string_view instanceName) {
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
