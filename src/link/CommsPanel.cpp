/*
 * Connects the communications window, the command engine and the transports. The constructor makes
 * the traffic view the engine's listener, and the destructor takes it off again. The panel also
 * serves the engine's transport and recovery callbacks, which send frames, recover after time-outs
 * and pass on status answers. A timer is expected to call `tick`, which checks the response
 * deadline first, runs supervision and USB-box discovery every so many ticks, drives the Ethernet
 * link and redraws controls from the shared link state. Link events are written as short notes
 * through `hooks_.note`, using the time of the last tick.
 */
#include "link/CommsPanel.h"

#include "core/Baud.h"
#include "core/Text.h"
#include "state/MessageTable.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

namespace flc::link {

using state::SettingsBlock;

// Notes go through the throttling sink `notes_`, which reaches `hooks_.note` only when that hook
// is set. A panel without the hook still counts and paces its notes but shows none.
CommsPanel::CommsPanel(Parts parts, Hooks hooks)
    : p_(parts), hooks_(std::move(hooks)), notes_([this](std::string_view text) {
          if (hooks_.note) {
              hooks_.note(text);
          }
      }),
      rc_(parts.windows), traffic_(parts.windows.comms, parts.windows.q7Main, parts.settings) {
    // From here on, every request, received byte, reception status and counter change the engine
    // reports reaches the communications traffic view.
    p_.engine.setListener(&traffic_);
    watchLinkEvents();
}

CommsPanel::~CommsPanel() {
    // A null listener makes the engine fall back to its own empty listener, so it stops calling
    // into this panel's `traffic_` once the panel is gone.
    p_.engine.setListener(nullptr);
}

std::string CommsPanel::message(int index) const {
    // Without a message hook every text is empty, so the status panel and banners are blanked
    // rather than filled.
    return hooks_.message ? hooks_.message(index) : std::string();
}

// Keeps one text per message index for the current language, so refreshing every tick does not ask
// the hook again. When `CurrentLanguage` changes the whole cache is dropped, and the returned
// reference is only good until then.
const std::string& CommsPanel::tickMessage(int index) {
    const std::int32_t language = p_.settings.i32(SettingsBlock::CurrentLanguage);
    if (language != tickMessagesLanguage_) {
        tickMessages_.clear();
        tickMessagesLanguage_ = language;
    }
    // `try_emplace` adds an empty entry only for a new index, and only then is the hook called.
    // For example, the first refresh fetches the `CommsIdle` text and every later refresh reuses
    // it.
    const auto [it, added] = tickMessages_.try_emplace(index);
    if (added) {
        it->second = message(index);
    }
    return it->second;
}

// `now_` is set at the start of `tick`, so a note made from a socket callback carries the time of
// the last tick.
void CommsPanel::note(std::string_view text) {
    // Socket events arrive between ticks: the last tick's time is close enough for a count.
    notes_.add(text, now_);
}

// Runs after `refresh` within `tick`, so while the address is missing its text replaces the comms
// status text on every tick. The note, however, is written only when the state turns from present
// to missing.
void CommsPanel::showAddressMissing() {
    const bool missing = p_.ethernetManager.addressMissing();
    if (missing) {
        p_.windows.comms["CommsStatusPanel"].text =
            state::lookupAddedMessage(state::addedMsg::NoLaserAddress, p_.settings);
    }
    if (missing != addressMissingShown_) {
        addressMissingShown_ = missing;
        if (missing) {
            note("tcp: no laser address set (0.0.0.0); enter the laser's IP address or use Find");
        }
    }
}

std::int32_t CommsPanel::portType() const {
    return p_.settings.i32(SettingsBlock::PortType);
}

// The baud list has one entry per rate in `core::kBauds` plus an empty last item.
// `baudRateChanged` refuses that item because it names no rate.
void CommsPanel::create() {
    auto& comms = p_.windows.comms;
    auto& baud = comms["BaudRateComboBox"];
    baud.items.clear();
    for (const std::int32_t rate : core::kBauds) {
        baud.items.push_back(std::to_string(rate));
    }
    baud.items.emplace_back();
    for (const char* name : {"NoPacketsLabel", "NoFailedPacketsLabel"}) {
        comms[name].text = "???";
        comms[name].visible = false;
    }
    auto& portList = comms["PortNoComboBox"];
    portList.items = {"NONE"};
    portList.selection = 0;
}

// The stored pause flag goes through the engine, which sets `autoPoll` and, when the flag is clear
// and nothing is outstanding, starts the first poll step. The USB box output bits always start at
// zero.
void CommsPanel::startUp(core::Millis now) {
    auto& comms = p_.windows.comms;
    rebuildPortTypeList();
    p_.ethernetManager.showAddress();
    p_.settings.setU8(SettingsBlock::UsbBoxOutputBits, 0);
    comms["BaudRateComboBox"].selection = p_.settings.i32(SettingsBlock::BaudIndex);
    p_.usbIoPanel.create();
    p_.usbDebugTerminal.create();
    comms["TouchScreenCheckBox"].down = p_.settings.u8(SettingsBlock::TouchScreenMode) != 0;
    comms["NextSpeedButton"].enabled = false;
    p_.engine.applyPause(p_.settings.u8(SettingsBlock::PauseFlag) != 0, now);
}

// Moving from an up state (`Connected`, `Send`, `AwaitResponse`) to any other state abandons the
// request on the wire, so its answer is not awaited on a new connection. Moves between up states
// keep it.
void CommsPanel::watchLinkEvents() {
    p_.ethernet.onStateChange = [this](EthernetLink::State from, EthernetLink::State to,
                                       EthernetLink::ErrorReason reason) {
        using S = EthernetLink;
        const auto up = [](S::State s) {
            return s == S::Connected || s == S::Send || s == S::AwaitResponse;
        };
        if (up(from) && !up(to)) {
            p_.engine.linkLost();
        }
        if (to == S::WaitForConnection) {
            note(core::format("tcp: connecting to %s:%u", p_.ethernet.targetAddress().c_str(),
                              static_cast<unsigned>(p_.ethernet.targetPort())));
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

// The deadline is checked before anything else in the tick. A time-out is noted only when the
// status changes into `CommandTimeout`, not on every tick it stays there.
void CommsPanel::tick(core::Millis now) {
    now_ = now;
    notes_.tick(now);
    const auto statusBefore = p_.linkState.commsStatus;
    p_.engine.checkTimeout(now);
    if (p_.linkState.commsStatus == CommsStatus::CommandTimeout &&
        statusBefore != CommsStatus::CommandTimeout) {
        note(core::format("link: command 0x%02X timed out", p_.linkState.lastSentCode));
    }
    // Because the counter must exceed `kSupervisionTicks`, supervision runs on every
    // (kSupervisionTicks+1)-th call.
    if (++supervisionCounter_ > kSupervisionTicks) {
        supervisionCounter_ = 0;
        supervise(now);
    }
    p_.opener.tick(now);
    ++usbDiscoveryCounter_;
    refresh();
    // The box keep-alive runs on every tick while the port type is USB Box.
    if (portType() == kPortUsbBox) {
        p_.usbBox.keepAlive(now);
    }
    if (usbDiscoveryCounter_ > kUsbDiscoveryTicks) {
        ++usbDiscoveryRuns_;
        usbDiscoveryCounter_ = 0;
        // The port list is rebuilt only when `discover` returns true.
        if (p_.usbBox.discover(p_.portDirectory.scan())) {
            note(p_.usbBox.detected()
                     ? core::format("usb box: found on COM %i",
                                    p_.settings.i32(SettingsBlock::UsbBoxPortNumber))
                     : "usb box: none");
            rebuildPortTypeList();
        }
    }
    p_.ethernet.tick(now);
    p_.ethernetManager.indicatorTick(now);
    p_.ethernetManager.tick(now);
    showAddressMissing();

    // Only changes of `noComms` are noted, and the first one is noted against the starting value
    // of `lastNoComms_`.
    if (lastNoComms_ != p_.linkState.noComms) {
        lastNoComms_ = p_.linkState.noComms;
        notes_.addChange(p_.linkState.noComms ? "link: NO COMMS" : "link: laser answering", now);
    }
}

// Serial and USB Box links are supervised through the opener. Ethernet, and any other type, go
// through the Ethernet manager.
void CommsPanel::supervise(core::Millis now) {
    ++supervisionRuns_;
    const std::int32_t type = portType();
    if (type == kPortSerial || type == kPortUsbBox) {
        p_.opener.step(now);
        return;
    }
    p_.ethernetManager.supervise();
}

// The link stays marked NO COMMS until a valid response comes in, because the engine's parser
// clears `noComms` after each dispatched frame.
void CommsPanel::startSerialLink(core::Millis now) {
    auto& link = p_.linkState;
    p_.engine.linkLost(); // a new link: nothing is outstanding on it, the initial reads follow
    link.noComms = true;
    // On USB Box the engine writes nothing itself, so the GetStatus request it records here leaves
    // inside the box frame sent next.
    if (portType() == kPortUsbBox) {
        p_.engine.send(Command::GetStatus, now); // the box frame carries it
        p_.usbBox.sendFrame(now);
        return;
    }
    auto& banner = p_.windows.q7Main["GetStatusPanel"];
    banner.fontColour = state::kRed;
    banner.text = message(state::msg::NoComms);
    refresh();
}

void CommsPanel::serialLinkClosed() {
    p_.linkState.noComms = true;
    p_.linkState.statusPollCount = 0;
    refresh();
}

// Received bytes go straight to the parser on Serial and through the box on USB Box. On any other
// type they are dropped.
void CommsPanel::serialReceived(std::span<const std::uint8_t> bytes, core::Millis now) {
    const std::int32_t type = portType();
    if (type == kPortSerial) {
        p_.engine.receive(bytes, now);
    } else if (type == kPortUsbBox) {
        p_.usbBox.receive(bytes, now);
    }
}

// The result is true if either transport is up, whatever port type is selected.
bool CommsPanel::linkOpen() const {
    return p_.serialDevice.isOpen() || p_.ethernet.connected();
}

void CommsPanel::writeSerial(std::span<const std::uint8_t> frame) {
    if (p_.serialDevice.isOpen()) {
        (void)p_.serialDevice.write(frame);
    }
}

void CommsPanel::transmitEthernet(std::span<const std::uint8_t> frame, core::Millis now) {
    p_.ethernetManager.transmit(frame, now);
}

void CommsPanel::recoverSerial() {
    p_.opener.timeoutRecovery();
    refresh();
}

// A link that is still connected is left alone. After this hook returns, the engine's time-out
// recovery sends GetStatus.
void CommsPanel::recoverEthernet(core::Millis /*now*/) {
    if (!p_.ethernet.connected()) {
        p_.ethernet.connectRequest();
    }
}

// The engine has already recorded GetStatus before it calls this hook, so the box frame sent here
// carries it.
void CommsPanel::recoverUsbBox(core::Millis now) {
    p_.usbBox.sendFrame(now);
}

// The Ethernet manager hears about every status answer. The opener hears only when the port type
// is Serial or USB Box.
void CommsPanel::statusResponseReceived() {
    p_.ethernetManager.statusResponseReceived();
    const std::int32_t type = portType();
    if (type == kPortSerial || type == kPortUsbBox) {
        p_.opener.statusAnswered();
    }
    if (hooks_.statusAnswered) {
        hooks_.statusAnswered();
    }
}

namespace {

// Looks up each named control once and returns pointers to them in the order given.
std::vector<state::ControlState*> controls(state::WindowState& window,
                                           std::initializer_list<const char*> names) {
    std::vector<state::ControlState*> out;
    out.reserve(names.size());
    for (const char* name : names) {
        out.push_back(&window[name]);
    }
    return out;
}

} // namespace

// Binds the controls that `refresh` touches once, so each tick avoids name lookups.
CommsPanel::RefreshControls::RefreshControls(state::Windows& w)
    : statusPanel(w.comms["CommsStatusPanel"]), stopSpeed(w.comms["StopSpeedButton"]),
      nextSpeed(w.comms["NextSpeedButton"]), baudRate(w.comms["BaudRateComboBox"]),
      portNo(w.comms["PortNoComboBox"]), open(w.comms["OpenButton"]), close(w.comms["CloseButton"]),
      usbOpen(w.comms["UsbOpenButton"]), usbClose(w.comms["UsbCloseButton"]),
      emitting(w.q7Main["EmittingImage"]),
      unknownTexts(controls(w.q7Main, {"SourcePanel", "LoopTypePanel", "PulseMeasurePanel",
                                       "ControlSourceLabel", "WattsPanel", "SetPowerPanel",
                                       "SetPowerWattsPanel"})),
      maxPower(w.q7Main["MaxPowerLabel"]),
      disabledWithoutLink(
          controls(w.q7Main, {"TargetLaserToggleButton", "PerformanceOptionsButton",
                              "ViewLogsButton", "AccessLevelButton", "SystemInfoButton",
                              "SupervisorButton", "EngineeringButton", "PowerStoreButton1",
                              "PowerStoreButton2", "PowerStoreButton3", "PowerStoreButton4",
                              "PowerRecallButton1", "PowerRecallButton2", "PowerRecallButton3",
                              "PowerRecallButton4", "SetPowerButton", "ZeroPowerButton",
                              "ToggleControlModeButton", "ToggleFeedbackModeButton",
                              "ToggleSetpointSourceButton", "ClearAlarmsButton", "HelpButton",
                              // Also the set-point edits: Enter in them sets the power, and
                              // a value typed without a link must not go out when it returns.
                              "SetPowerEdit", "SetPowerWattsEdit"})),
      enabledWithLink(
          controls(w.q7Main, {"ViewLogsButton", "AccessLevelButton", "SystemInfoButton"})),
      targetShape(w.q7Main["TargetLaserShape"]), banner(w.q7Main["GetStatusPanel"]),
      pse(w.performance["PSEGroupBox"]), xpr(w.performance["XPRGroupBox"]),
      controlStatus(w.performance["ControlStatusPanel"]),
      perfClose(w.performance["PerformanceOptionsCloseButton"]),
      perfButton(w.q7Main["PerformanceOptionsButton"]),
      humidity(controls(w.systemInfo,
                        {"WaterTemperatureLabel", "WaterTemperaturePanel", "HumidityGroupBox"})),
      opticalHumidity(
          controls(w.systemInfo, {"OpticalModuleLabel", "OsmRhLabel", "OsmDewpointLabel"})) {}

void CommsPanel::refresh() {
    auto& windows = p_.windows;
    // The order follows the numeric value of `CommsStatus` from 0 to 4. Any value outside that
    // range shows the internal-error text.
    static constexpr int kStatusTexts[] = {state::msg::CommsIdle, state::msg::CommandSent,
                                           state::msg::ResponseReceived, state::msg::ReceiveError,
                                           state::msg::CommandTimeout};
    const int status = static_cast<int>(p_.linkState.commsStatus);
    rc_.statusPanel.text =
        tickMessage(status >= 0 && status <= 4 ? kStatusTexts[status] : state::msg::InternalError);
    const bool open = linkOpen();
    rc_.stopSpeed.enabled = open;
    // Enabled only on an open, paused link, which matches `sendSingle` doing nothing while the
    // stream runs.
    rc_.nextSpeed.enabled = open && !p_.linkState.autoPoll;
    rc_.baudRate.enabled = !open;
    rc_.portNo.enabled = !open;
    rc_.open.enabled = !open;
    rc_.close.enabled = open;
    rc_.usbOpen.enabled = !open;
    rc_.usbClose.enabled = open;

    const PollInputs& inputs = p_.pollInputs;
    if (p_.linkState.noComms) {
        for (state::WindowState* w :
             {&windows.systemInfo, &windows.performance, &windows.accessLevel, &windows.supervisor,
              &windows.engineering, &windows.settings, &windows.masterPasscodeDisplay}) {
            w->hide();
        }
        rc_.emitting.visible = false;
        for (state::ControlState* c : rc_.unknownTexts) {
            c->text = "???";
        }
        rc_.maxPower.text = "???W";
        for (state::ControlState* c : rc_.disabledWithoutLink) {
            c->enabled = false;
        }
        rc_.targetShape.fill = state::kGrey;
        rc_.banner.fontColour = state::kRed;
        rc_.banner.text = tickMessage(state::msg::NoComms);
        p_.linkState.initialReadPending = true;
        if (hooks_.accessRefresh) {
            hooks_.accessRefresh();
        }
    } else {
        // Only these three buttons are enabled again here. The rest of `disabledWithoutLink` stays
        // as it is in this method.
        for (state::ControlState* c : rc_.enabledWithLink) {
            c->enabled = true;
        }
        const bool hasPse = inputs.pseOption;
        const bool hasXpr = inputs.xprOption;
        if (hasPse || hasXpr) {
            // With both options, XPR sits at 71, the bottom row at 139 and the window is 216 high.
            // With one option, that group sits at 8, the bottom row at 81 and the window is 159
            // high.
            const int bottom = hasPse && hasXpr ? 139 : 81;
            rc_.pse.top = 8;
            rc_.xpr.top = hasPse ? 71 : 8;
            rc_.controlStatus.top = bottom;
            rc_.perfClose.top = bottom;
            windows.performance.height = hasPse && hasXpr ? 216 : 159;
            rc_.pse.visible = hasPse;
            rc_.xpr.visible = hasXpr;
            rc_.perfButton.enabled = true;
        } else {
            rc_.perfButton.enabled = false;
            windows.performance.hide();
        }
    }
    // The humidity controls follow the poll inputs whether or not the link is up.
    for (state::ControlState* c : rc_.humidity) {
        c->visible = inputs.humidityMonitorEnabled;
    }
    for (state::ControlState* c : rc_.opticalHumidity) {
        c->visible = inputs.opticalHumidityPresent;
    }
}

void CommsPanel::rebuildPortTypeList() {
    const bool box = p_.usbBox.detected();
    // The opener is told whether a box was found.
    p_.opener.usbBoxDetected = box;
    // Only the USB Box type falls back: an Ethernet user keeps the link when a box goes.
    if (!box && p_.usbBox.discoveryRun() && portType() == kPortUsbBox) {
        p_.settings.setI32(SettingsBlock::PortType, kPortSerial);
    }
    auto& radio = p_.windows.comms["PortTypeRadioGroup"];
    radio.items = {"Serial", "Ethernet"};
    radio.height = 60;
    // The third item makes the group 80 high instead of 60.
    if (box) {
        radio.items.emplace_back("USB Box");
        radio.height = 80;
    }
    selectPortTypeItem();
    // Controls are rearranged only after `arrangeForPortType` has arranged a type once, that is,
    // once `arrangedPortType_` is no longer negative.
    if (arrangedPortType_ >= 0) {
        arrangeForPortType();
    }
}

void CommsPanel::selectPortTypeItem() {
    const std::int32_t type = portType();
    auto& radio = p_.windows.comms["PortTypeRadioGroup"];
    // Ethernet is item 1, USB Box item 2 and anything else item 0. If the box item is absent, the
    // selection falls back to item 0.
    const int item = type == kPortEthernet ? 1 : type == kPortUsbBox ? 2 : 0;
    radio.selection = item < static_cast<int>(radio.items.size()) ? item : 0;
}

void CommsPanel::portTypeClicked(int item, core::Millis /*now*/) {
    p_.windows.comms["PortTypeRadioGroup"].selection = item;
    // Choosing Ethernet closes the serial side through the opener before the Ethernet manager
    // starts. The other two choices stop Ethernet.
    if (item == 1) {
        p_.settings.setI32(SettingsBlock::PortType, kPortEthernet);
        p_.opener.closeAction();
        p_.ethernetManager.start();
    } else if (item == 2) {
        p_.settings.setI32(SettingsBlock::PortType, kPortUsbBox);
        p_.ethernetManager.stop();
    } else {
        p_.settings.setI32(SettingsBlock::PortType, kPortSerial);
        p_.ethernetManager.stop();
        openClicked();
    }
    // This does nothing if the stored type has not changed, so a repeated click only reruns the
    // actions above.
    arrangeForPortType();
}

void CommsPanel::arrangeForPortType() {
    const std::int32_t type = portType();
    // Controls are shown and hidden, and a port is reopened, only on a real change of type.
    if (type == arrangedPortType_) {
        return;
    }
    if (p_.serialDevice.isOpen()) {
        // Closed now, so the open request below reopens on the new type's own port.
        p_.opener.closeAction();
        serialLinkClosed();
    }
    auto& c = p_.windows.comms;
    const char* usbControls[] = {"USBStatusShape", "UsbIOSpeedButton", "UsbDebugSpeedButton",
                                 "UsbBoxGroupBox"};
    const char* serialControls[] = {"BaudRateComboBox", "ComPortLabel", "CommsSwitchLabel1",
                                    "PortNoComboBox", "SerialCommsGroupBox"};
    const bool ethernetType = type == kPortEthernet;
    const bool usbType = type == kPortUsbBox;
    for (const char* name : usbControls) {
        c[name].visible = usbType;
    }
    for (const char* name : serialControls) {
        c[name].visible = !ethernetType && !usbType;
    }
    c["EthernetGroupBox"].visible = ethernetType;
    // Both Serial and USB Box open through the opener's request.
    if (!ethernetType) {
        openClicked();
    }
    // Leaving USB Box raises both box buttons and hides the two box windows, so no box window
    // stays open on another type.
    if (!usbType) {
        c["UsbIOSpeedButton"].down = false;
        c["UsbDebugSpeedButton"].down = false;
        p_.windows.usbIo.hide();
        p_.windows.usbDebug.hide();
    }
    arrangedPortType_ = type;
}

void CommsPanel::openClicked() {
    p_.opener.openRequest();
}

void CommsPanel::closeClicked() {
    p_.opener.closeClicked();
}

void CommsPanel::usbIoClicked(bool down) {
    p_.windows.comms["UsbIOSpeedButton"].down = down;
    if (down) {
        p_.windows.usbIo.show();
        p_.usbIoPanel.formShow();
    } else {
        p_.usbIoPanel.formClose();
    }
}

void CommsPanel::usbDebugClicked(bool down) {
    p_.windows.comms["UsbDebugSpeedButton"].down = down;
    if (down) {
        p_.windows.usbDebug.show();
    } else {
        p_.usbDebugTerminal.formClose();
    }
}

void CommsPanel::pauseClicked(bool down, core::Millis now) {
    p_.engine.applyPause(down, now);
}

void CommsPanel::sendSingleClicked(core::Millis now) {
    // The button is raised again before the step, even when the engine refuses the step because a
    // request is outstanding or the stream is running.
    rc_.nextSpeed.down = false; // a button left down is set up again
    p_.engine.sendSingle(now);
}

void CommsPanel::resetPacketCountsClicked() {
    p_.engine.requestCounterReset();
}

void CommsPanel::touchScreenClicked(bool checked) {
    p_.windows.comms["TouchScreenCheckBox"].down = checked;
    p_.settings.setU8(SettingsBlock::TouchScreenMode, checked ? 1 : 0);
}

void CommsPanel::baudRateChanged(int index) {
    // The list's empty last item names no rate: stored, it would make the settings file
    // corrupt at the next start and reset the presets with it.
    auto& list = p_.windows.comms["BaudRateComboBox"];
    if (!core::baudOfIndex(index)) {
        // Putting the stored index back on the list undoes the user's choice of the empty item.
        list.selection = p_.settings.i32(SettingsBlock::BaudIndex);
        return;
    }
    list.selection = index;
    p_.settings.setI32(SettingsBlock::BaudIndex, index);
}

void CommsPanel::portListChanged(int index) {
    auto& list = p_.windows.comms["PortNoComboBox"];
    // The selection is shown whatever the port type, but a port number is stored only on Serial.
    list.selection = index;
    // The serial port is the user's choice of a line while the type is Serial; with another
    // type the list shows that type's port.
    if (portType() != kPortSerial) {
        return;
    }
    if (index >= 0 && index < static_cast<int>(list.items.size())) {
        const std::string_view line = list.items[static_cast<std::size_t>(index)];
        // The number is read after the first three characters, so "COM4" stores 4. A line that
        // yields no number leaves the setting unchanged.
        if (const auto number =
                core::scanInt(line.substr(std::min<std::size_t>(3, line.size())), 10)) {
            p_.settings.setI32(SettingsBlock::SerialPortNumber, *number);
        }
    }
}

void CommsPanel::helpClicked() {
    auto& memo = p_.windows.alarmHelp["HelpMemo"];
    memo.items.clear();
    const int item = p_.windows.comms["PortTypeRadioGroup"].selection;
    // Serial and Ethernet each show three help lines. For USB Box the window opens with an empty
    // memo.
    if (item == 0) {
        for (int m : {174, 175, 176}) {
            memo.items.push_back(message(m));
        }
    } else if (item == 1) {
        for (int m : {177, 178, 179}) {
            memo.items.push_back(message(m));
        }
    }
    p_.windows.alarmHelp.show();
}

void CommsPanel::addressEdited(int edit, std::string text) {
    // Only edits 1 to 4 exist. The text is only stored in the edit, and `applyAddress` is what
    // puts it to use.
    if (edit < 1 || edit > 4) {
        return;
    }
    p_.windows.comms[core::format("CommsIpAddressEdit%d", edit)].text = std::move(text);
}

void CommsPanel::applyAddress() {
    p_.ethernetManager.applyAddress();
}

} // namespace flc::link
