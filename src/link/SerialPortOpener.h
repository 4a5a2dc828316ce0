#pragma once

#include "core/Clock.h"
#include "link/SerialDevice.h"
#include "state/SettingsBlock.h"
#include "state/WindowState.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace flc::link {

/// Finds the COM ports, opens the configured one for the serial and USB Box port types, probes
/// the laser and closes the port again. Runs on link supervision (every 21st tick) and ends the
/// open wait on every tick, so nothing ever blocks the event loop.
class SerialPortOpener {
public:
    enum State : std::int32_t {
        OpenRequested = 0,
        NoPorts = 1,
        ConfiguredMissing = 2,
        Reported = 3,
        Probing = 4,
        ProbeSent = 5,
        Answered = 6,
        CloseRequested = 7,
        Closed = 8,
    };

    static constexpr std::size_t kMaxPorts = 20;
    static constexpr core::Millis kOpenWaitMs = 1000;

    struct Hooks {
        std::function<void(int message)> showMessage;
        /// The port has opened: start the conversation as a time-out recovery would.
        std::function<void(core::Millis)> startLink;
        /// Sends GetStatus.
        std::function<void(core::Millis)> probe;
        /// The port was closed: NO COMMS, status poll count 0, comms-state refresh.
        std::function<void()> linkClosed;
        /// An open port was closed, for whatever reason.
        std::function<void()> portClosed;
        /// Each supervision run while the probe waits for its answer: status poll count 0.
        std::function<void()> awaitingAnswer;
        std::function<void(std::string_view)> note;
    };

    SerialPortOpener(SerialDevice& device, PortDirectory& directory, state::SettingsBlock& settings,
                     state::WindowState& comms, Hooks hooks);

    /// Link supervision step for port types 0 and 2.
    void step(core::Millis now);
    /// Every engine tick: finishes an open that the device completes later.
    void tick(core::Millis now);

    /// Open buttons, port-type change, command time-out: only acts when closed. Opens the
    /// configured port; the port list's selection is the user's to change (see
    /// CommsPanel::portListChanged), never taken from here.
    void openRequest();
    /// Close buttons: the next supervision run closes.
    void closeClicked() { state_ = CloseRequested; }
    /// Port-type change, shutdown: closes at once.
    void closeAction();
    /// Command time-out on the serial port type: re-probe on the next supervision run.
    void timeoutRecovery();
    /// A valid GetStatus response arrived.
    void statusAnswered();
    /// The device vanished or failed under us (unplugged, far end gone).
    void deviceLost(std::string_view reason);

    void scan();
    void refreshPortList();
    [[nodiscard]] bool configuredPortCheck() const;
    /// The COM number the open action uses for the current port type.
    [[nodiscard]] std::int32_t activePortNumber() const;
    [[nodiscard]] static std::int32_t baudOfIndex(std::int32_t index);

    [[nodiscard]] State state() const { return state_; }
    /// Used by a port-type arrangement that closes an open port.
    void setState(State s) { state_ = s; }
    [[nodiscard]] bool isOpen() const { return device_.isOpen(); }
    [[nodiscard]] const std::vector<PortInfo>& ports() const { return ports_; }
    /// USB Box detection, which widens the configured-port check.
    bool usbBoxDetected = false;

private:
    void openAction(core::Millis now);
    void opened(core::Millis now);
    [[nodiscard]] bool present(std::int32_t number) const;
    void note(std::string_view text) const;
    /// Why the link is not open, in the communications window; kind from state::portProblem.
    void showProblem(int kind, std::int32_t port);

    SerialDevice& device_;
    PortDirectory& directory_;
    state::SettingsBlock& settings_;
    state::WindowState& comms_;
    Hooks hooks_;
    State state_ = OpenRequested;
    std::vector<PortInfo> ports_;
    std::vector<std::int32_t> listed_;
    std::optional<std::int32_t> listedFor_;
    std::int32_t openNumber_ = 0;
    bool waiting_ = false;
    core::Millis waitDeadline_ = 0;
    bool reopenWhenPresent_ = false;
    std::int32_t reopenType_ = 0;
};

} // namespace flc::link
