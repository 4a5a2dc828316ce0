/*
 * Builds the program's fixed set of windows. Each is appended to a deque, given the control names
 * listed for its instance name, sealed, and bound to a named reference. Lookups by instance or
 * class name scan the deque in creation order and return null when nothing matches.
 */
#include "state/Windows.h"

#include "state/Controls.h"

#include <string>

namespace flc::state {

WindowState& Windows::add(std::string_view instanceName) {
    // The class name is the instance name with a T in front, so Q7MainForm becomes TQ7MainForm.
    std::string typeName = "T";
    typeName += instanceName;
    // A deque leaves earlier elements in place when more are added at the back, so the references
    // bound in the constructor stay valid.
    WindowState& window = windows_.emplace_back(std::string(instanceName), std::move(typeName));
    for (const std::string& control : controlNames(instanceName)) {
        window.declare(control);
    }
    window.seal();
    return window;
}

// Member initialisers run in declaration order, which is the start-up creation order.
Windows::Windows()
    : q7Main(add("Q7MainForm")), engine(add("MainForm")), remoteIp(add("RemoteIpForm")),
      gridSelect(add("GridSelectForm")), log(add("LogForm")), usbIo(add("UsbIoForm")),
      macAddress(add("MacAddressForm")), flashBoot(add("FlashBootForm")),
      alphaNumeric(add("AlphaNumericForm")), logger(add("LoggerForm")),
      usbDebug(add("UsbDebugForm")), help(add("HelpForm")), messageBox(add("MessageBoxForm")),
      numericKeypad(add("NumericKeypadForm")), systemInfo(add("Q7SystemInfoForm")),
      supervisor(add("Q7SupervisorForm")), accessLevel(add("Q7AccessLevelForm")),
      masterPasscodeDisplay(add("Q7MasterPasscodeDisplayForm")),
      engineering(add("Q7EngineeringForm")), settings(add("Q7SettingsForm")),
      comms(add("Q7CommsForm")), performance(add("Q7PerformanceForm")), error(add("Q7ErrorForm")),
      alarmHelp(add("Q7AlarmHelpForm")), trends(add("Q7TrendsForm")) {}

WindowState* Windows::byName(std::string_view instanceName) {
    for (auto& w : windows_) {
        if (w.name == instanceName) {
            return &w;
        }
    }
    return nullptr;
}

WindowState* Windows::byType(std::string_view className) {
    for (auto& w : windows_) {
        if (w.typeName == className) {
            return &w;
        }
    }
    return nullptr;
}

} // namespace flc::state
