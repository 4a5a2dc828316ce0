/*
 * Drives the serial and USB Box link through a state machine. Each supervision run, step()
 * advances it, and tick() finishes an open that the device completes later. openRequest,
 * closeClicked, timeoutRecovery and statusAnswered only move state_ for step() to act on, while
 * closeAction and deviceLost close the device at once. scan() reads the port directory into ports_
 * and rebuilds the communications window's port list, and it records in settings whether the
 * configured port is present; the open path relies on that flag and on ports_. After a device loss
 * the opener reopens by itself once the same port number is listed again under the same port type.
 */
#include "link/SerialPortOpener.h"

#include "core/Baud.h"
#include "core/Text.h"
#include "link/LinkState.h"
#include "state/MessageTable.h"

#include <algorithm>

namespace flc::link {

namespace {
using state::SettingsBlock;
constexpr const char* kPortList = "PortNoComboBox";
constexpr int kNoPortsMessage = 148;
constexpr int kPortMissingMessage = 149;

constexpr const char* kProblemPanel = "RxErrPanel";

// Maps a failed open result to a portProblem kind. openAction only calls it from its failure
// branch, and any result not named here becomes Failed.
int problemOf(SerialOpenResult r) {
    switch (r) {
    case SerialOpenResult::NotFound:
        return state::portProblem::NoSuchDevice;
    case SerialOpenResult::Busy:
        return state::portProblem::Busy;
    case SerialOpenResult::NoAccess:
        return state::portProblem::NoAccess;
    case SerialOpenResult::BadSettings:
        return state::portProblem::LineSettings;
    default:
        return state::portProblem::Failed;
    }
}
} // namespace

SerialPortOpener::SerialPortOpener(SerialDevice& device, PortDirectory& directory,
                                   state::SettingsBlock& settings, state::WindowState& comms,
                                   Hooks hooks)
    : device_(device), directory_(directory), settings_(settings), comms_(comms),
      hooks_(std::move(hooks)) {}

void SerialPortOpener::note(std::string_view text) const {
    if (hooks_.note) {
        hooks_.note(text);
    }
}

// Formats the problem twice: once in the configured language for the RxErrPanel text, and once in
// English for the note hook, so the log reads the same whatever the window language is.
void SerialPortOpener::showProblem(int kind, std::int32_t port) {
    const std::string text =
        state::formatPortProblem(kind, port, settings_.i32(SettingsBlock::CurrentLanguage));
    comms_[kProblemPanel].text = text;
    note(core::format("serial: %s", state::formatPortProblem(kind, port, state::kEnglish).c_str()));
}

std::int32_t SerialPortOpener::baudOfIndex(std::int32_t index) {
    // A baud index that core::baudOfIndex does not know falls back to 9600, so a damaged setting
    // still opens the line instead of failing.
    return core::baudOfIndex(index).value_or(9600);
}

std::int32_t SerialPortOpener::activePortNumber() const {
    // The box's own number for the USB Box type: checking the serial port's number there
    // would refuse or close a healthy box link whenever that unrelated port is absent.
    return settings_.i32(SettingsBlock::PortType) == kPortUsbBox
               ? settings_.i32(SettingsBlock::UsbBoxPortNumber)
               : settings_.i32(SettingsBlock::SerialPortNumber);
}

bool SerialPortOpener::present(std::int32_t number) const {
    return std::find(listed_.begin(), listed_.end(), number) != listed_.end();
}

// For the serial type the check also passes when a USB Box was detected and its number is listed.
// For example, with serial COM 3 absent, usbBoxDetected true and box COM 7 listed, the result is
// true.
bool SerialPortOpener::configuredPortCheck() const {
    if (settings_.i32(SettingsBlock::PortType) == kPortUsbBox) {
        return present(activePortNumber());
    }
    return present(settings_.i32(SettingsBlock::SerialPortNumber)) ||
           (usbBoxDetected && present(settings_.i32(SettingsBlock::UsbBoxPortNumber)));
}

void SerialPortOpener::scan() {
    // Sorted by number so the list reads in order and the cut below keeps the lowest numbers. With
    // 25 ports, numbers past the 20th are dropped, and a configured port among them counts as
    // absent.
    std::vector<PortInfo> found = directory_.scan();
    std::sort(found.begin(), found.end(),
              [](const PortInfo& a, const PortInfo& b) { return a.number < b.number; });
    if (found.size() > kMaxPorts) {
        found.resize(kMaxPorts);
    }
    std::vector<std::int32_t> numbers;
    for (const PortInfo& p : found) {
        numbers.push_back(p.number);
    }
    ports_ = std::move(found);
    const std::int32_t configured = activePortNumber();
    // A changed port type or number also rebuilds: the present flag must describe the port
    // the next open will use.
    const bool retarget = listedFor_ && *listedFor_ != configured;
    // The list is rebuilt when the listed numbers changed, whenever the opener is Closed, or when
    // the target port number moved since the last rebuild.
    if (numbers != listed_ || state_ == Closed || retarget) {
        listedFor_ = configured;
        auto& list = comms_[kPortList];
        list.items.clear();
        list.itemHints.clear();
        listed_.clear();
        // Cleared before the loop so the flag reads 1 only when the configured number is among the
        // ports kept by this scan.
        settings_.setU8(SettingsBlock::ConfiguredPortPresent, 0);
        // Without the configured port no line is selected: showing another one would look
        // like the port in use, and choosing a line is the user's to do.
        int position = -1;
        for (const PortInfo& p : ports_) {
            if (p.number == configured) {
                position = static_cast<int>(listed_.size());
                settings_.setU8(SettingsBlock::ConfiguredPortPresent, 1);
            }
            listed_.push_back(p.number);
            list.items.push_back(core::format("COM %i", p.number));
            list.itemHints.push_back(p.path);
        }
        // Selection follows a rebuild only, so a line the user picks sticks between scans.
        list.selection = position;
    }
    // An empty list shows a single NONE entry. listed_ stays empty, so present() is false for
    // every number.
    if (listed_.empty()) {
        auto& list = comms_[kPortList];
        list.items = {"NONE"};
        list.itemHints.clear();
        list.selection = 0;
    }
    refreshPortList();
}

// While the device is open, selects the open port's line if it is listed and disables the list so
// the line in use cannot be changed. When closed, it leaves the selection as it is and enables the
// list.
void SerialPortOpener::refreshPortList() {
    auto& list = comms_[kPortList];
    const bool open = device_.isOpen();
    if (open) {
        const auto at = std::find(listed_.begin(), listed_.end(), openNumber_);
        if (at != listed_.end()) {
            list.selection = static_cast<int>(at - listed_.begin());
        }
    }
    list.enabled = !open;
}

void SerialPortOpener::openAction(core::Millis now) {
    const std::int32_t type = settings_.i32(SettingsBlock::PortType);
    openNumber_ = type == kPortUsbBox ? settings_.i32(SettingsBlock::UsbBoxPortNumber)
                                      : settings_.i32(SettingsBlock::SerialPortNumber);
    // Even parity; the Opened note reports this as 8E1.
    const SerialSettings line{baudOfIndex(settings_.i32(SettingsBlock::BaudIndex)), 'E'};
    // A device that is already open skips the open and goes straight to Probing, so the link
    // restarts without reopening the port.
    if (device_.isOpen()) {
        opened(now);
        refreshPortList();
        return;
    }
    const auto port = std::find_if(ports_.begin(), ports_.end(),
                                   [this](const PortInfo& p) { return p.number == openNumber_; });
    // A number missing from ports_ gives NotFound without calling the device, so only paths seen
    // by the last scan are ever opened.
    const SerialOpenResult result =
        port == ports_.end() ? SerialOpenResult::NotFound : device_.open(port->path, line);
    switch (result) {
    case SerialOpenResult::Opened:
        note(core::format("serial: COM %i (%s) open at %d baud, 8E1", openNumber_,
                          port->path.c_str(), line.baud));
        opened(now);
        break;
    case SerialOpenResult::Pending:
        waiting_ = true;
        // For example, a Pending result at now 5000 makes tick() give up at 6000 if the device has
        // not opened by then.
        waitDeadline_ = now + kOpenWaitMs;
        break;
    default:
        showProblem(problemOf(result), openNumber_);
        state_ = Closed;
        break;
    }
    refreshPortList();
}

// Clears any earlier problem text and enters Probing, so the next supervision run checks the port
// and sends the probe.
void SerialPortOpener::opened(core::Millis now) {
    comms_[kProblemPanel].text.clear();
    state_ = Probing;
    if (hooks_.startLink) {
        hooks_.startLink(now);
    }
}

void SerialPortOpener::tick(core::Millis now) {
    if (!waiting_) {
        return;
    }
    if (device_.isOpen()) {
        waiting_ = false;
        opened(now);
        refreshPortList();
    } else if (now >= waitDeadline_) {
        waiting_ = false;
        device_.close();
        state_ = Closed;
        showProblem(state::portProblem::OpenTimedOut, openNumber_);
    }
}

void SerialPortOpener::step(core::Millis now) {
    // Nothing advances while an open is pending, so scanning and probing cannot run against a
    // device that is still opening.
    if (waiting_) {
        return;
    }
    switch (state_) {
    case OpenRequested:
        scan();
        // Reads the flag written by the scan() just above. A wanted number of 0 or less means no
        // port was chosen, which is reported as NoneChosen.
        if (settings_.u8(SettingsBlock::ConfiguredPortPresent) == 0) {
            // Nothing else is opened in its place: another line may be another device.
            const std::int32_t wanted = activePortNumber();
            showProblem(wanted > 0 ? state::portProblem::ConfiguredMissing
                                   : state::portProblem::NoneChosen,
                        wanted);
            state_ = Closed;
        } else if (listed_.empty()) {
            state_ = NoPorts;
        } else if (!configuredPortCheck()) {
            state_ = ConfiguredMissing;
        } else {
            openAction(now);
        }
        break;
    // The message is shown once, then the opener rests in Closed.
    case NoPorts:
        if (hooks_.showMessage) {
            hooks_.showMessage(kNoPortsMessage);
        }
        state_ = Closed;
        break;
    case ConfiguredMissing:
        if (hooks_.showMessage) {
            hooks_.showMessage(kPortMissingMessage);
        }
        // Reported has no case below, so the opener stays there until closeClicked, closeAction,
        // deviceLost or setState moves it.
        state_ = Reported;
        break;
    case Probing: {
        // Uses a fresh directory scan rather than listed_, so a device unplugged since the last
        // scan is caught before the probe goes out.
        const auto listed = directory_.scan();
        const bool exists = std::any_of(listed.begin(), listed.end(), [this](const PortInfo& p) {
            return p.number == activePortNumber();
        });
        if (exists && device_.isOpen()) {
            if (hooks_.probe) {
                hooks_.probe(now);
            }
            state_ = ProbeSent;
        } else {
            // A missing or closed port is not probed; the next run closes it and reports the link
            // down.
            state_ = CloseRequested;
        }
        break;
    }
    case ProbeSent:
        // Called on every run until statusAnswered moves the state to Answered. Answered has no
        // case, so it rests there.
        if (hooks_.awaitingAnswer) {
            hooks_.awaitingAnswer();
        }
        break;
    case CloseRequested:
        closeAction();
        // linkClosed runs even when no port was open, unlike portClosed inside closeAction.
        if (hooks_.linkClosed) {
            hooks_.linkClosed();
        }
        break;
    case Closed:
        scan();
        // Only reopens when deviceLost armed the reopen and the port type has not changed since
        // then.
        if (reopenWhenPresent_ && present(activePortNumber()) &&
            settings_.i32(SettingsBlock::PortType) == reopenType_) {
            reopenWhenPresent_ = false;
            note(core::format("serial: COM %i is back, reopening", activePortNumber()));
            state_ = OpenRequested;
        }
        break;
    default:
        break;
    }
}

void SerialPortOpener::openRequest() {
    // Ignored in every state but Closed, so repeated requests cannot restart an open that is
    // already under way.
    if (state_ != Closed) {
        return;
    }
    state_ = OpenRequested;
}

void SerialPortOpener::closeAction() {
    // Captured before the close so the note and portClosed fire only for a port that really was
    // open.
    const bool wasOpen = device_.isOpen();
    device_.close();
    waiting_ = false;
    // An explicit close cancels any pending automatic reopen. deviceLost arms it again after
    // calling this.
    reopenWhenPresent_ = false;
    state_ = Closed;
    if (wasOpen) {
        note(core::format("serial: COM %i closed", openNumber_));
        if (hooks_.portClosed) {
            hooks_.portClosed();
        }
    }
    refreshPortList();
}

void SerialPortOpener::timeoutRecovery() {
    // From ProbeSent or Answered, the next run probes again. openRequest then starts a fresh open
    // only if the opener is already Closed.
    if (state_ == ProbeSent || state_ == Answered) {
        state_ = Probing;
    }
    openRequest();
}

void SerialPortOpener::statusAnswered() {
    // Answers that arrive in any other state leave the state unchanged.
    if (state_ == ProbeSent) {
        state_ = Answered;
    }
}

void SerialPortOpener::deviceLost(std::string_view reason) {
    note(core::format("serial: COM %i lost: %.*s", openNumber_, static_cast<int>(reason.size()),
                      reason.data()));
    // Read before closeAction forces Closed. A loss after the user asked to close does not arm the
    // reopen.
    const bool wanted = state_ != Closed && state_ != CloseRequested;
    closeAction();
    // Left open, the link would stay silent for ever: tell the user it is down and reopen
    // by itself once the device is back.
    reopenWhenPresent_ = wanted;
    // The current port type is recorded so that a later change of port type keeps the reopen from
    // firing.
    reopenType_ = settings_.i32(SettingsBlock::PortType);
    if (hooks_.linkClosed) {
        hooks_.linkClosed();
    }
}

} // namespace flc::link
