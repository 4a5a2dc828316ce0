#pragma once

#include "core/Clock.h"
#include "link/CommandEngine.h"
#include "link/CommsTraffic.h"
#include "link/EthernetLink.h"
#include "link/EthernetManager.h"
#include "link/LinkState.h"
#include "link/NoteSummariser.h"
#include "link/PollCycle.h"
#include "link/SerialDevice.h"
#include "link/SerialPortOpener.h"
#include "link/UsbBox.h"
#include "link/UsbDebugTerminal.h"
#include "link/UsbIoPanel.h"
#include "state/SettingsBlock.h"
#include "state/Windows.h"

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace flc::link {

/// The link as the user drives it: the communications window's actions, the link-state
/// presentation, supervision of the open transport on the tick, and the transport pieces the
/// engine calls. Built with the objects it drives; reaches the rest of the program through
/// Hooks only.
class CommsPanel final : public EngineHooks {
public:
    struct Parts {
        state::Windows& windows;
        state::SettingsBlock& settings;
        LinkState& linkState;
        PollInputs& pollInputs;
        CommandEngine& engine;
        EthernetLink& ethernet;
        EthernetManager& ethernetManager;
        SerialDevice& serialDevice;
        PortDirectory& portDirectory;
        SerialPortOpener& opener;
        UsbBox& usbBox;
        UsbIoPanel& usbIoPanel;
        UsbDebugTerminal& usbDebugTerminal;
    };
    struct Hooks {
        /// Text of a numbered message in the user's language.
        std::function<std::string(int index)> message;
        /// Link events for a human watching standard error.
        std::function<void(std::string_view)> note;
        /// After the link-state presentation while there is no link: buttons by access level.
        std::function<void()> accessRefresh;
        /// After each GetStatus response, once the link pieces have seen it.
        std::function<void()> statusAnswered;
    };

    /// Ticks between runs of link supervision and of USB Box discovery.
    static constexpr std::int32_t kSupervisionTicks = 20;
    static constexpr std::int32_t kUsbDiscoveryTicks = 100;

    /// Shows the engine's traffic in the windows from now on.
    CommsPanel(Parts parts, Hooks hooks);
    ~CommsPanel() override;
    CommsPanel(const CommsPanel&) = delete;
    CommsPanel& operator=(const CommsPanel&) = delete;

    /// Start-up: the window's fixed items, then (after the settings were read) its selections.
    void create();
    void startUp(core::Millis now);
    /// The link's share of each engine tick.
    void tick(core::Millis now);
    /// Link-state presentation, every tick and after link events.
    void refresh();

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
    void helpClicked();
    void addressEdited(int edit, std::string text);
    void applyAddress();
    void openClicked();
    void closeClicked();
    void usbIoClicked(bool down);
    void usbDebugClicked(bool down);
    /// Received serial bytes, routed by port type.
    void serialReceived(std::span<const std::uint8_t> bytes, core::Millis now);

    // EngineHooks.
    [[nodiscard]] bool linkOpen() const override;
    void writeSerial(std::span<const std::uint8_t> frame) override;
    void transmitEthernet(std::span<const std::uint8_t> frame, core::Millis now) override;
    void recoverSerial() override;
    void recoverEthernet(core::Millis now) override;
    void recoverUsbBox(core::Millis now) override;
    void statusResponseReceived() override;

    [[nodiscard]] std::uint32_t supervisionRuns() const { return supervisionRuns_; }
    [[nodiscard]] std::uint32_t usbDiscoveryRuns() const { return usbDiscoveryRuns_; }

    /// The port has opened: start the conversation as the time-out recovery would.
    void startSerialLink(core::Millis now);
    /// The serial port was closed.
    void serialLinkClosed();

private:
    void supervise(core::Millis now);
    void watchLinkEvents();
    void note(std::string_view text);
    /// While no laser address is set: the status panel says so, standard error once.
    void showAddressMissing();
    [[nodiscard]] std::string message(int index) const;
    /// The same text, kept per language: the panel writes a few of them on every tick.
    [[nodiscard]] const std::string& tickMessage(int index);
    [[nodiscard]] std::int32_t portType() const;

    Parts p_;
    Hooks hooks_;
    /// Link notes pass through here so a storm of identical events reads as a count.
    NoteSummariser notes_;
    core::Millis now_ = 0;
    bool addressMissingShown_ = false;
    std::int32_t supervisionCounter_ = 0;
    std::map<int, std::string> tickMessages_;
    std::int32_t tickMessagesLanguage_ = -1;
    std::int32_t usbDiscoveryCounter_ = 0;
    std::uint32_t supervisionRuns_ = 0;
    std::uint32_t usbDiscoveryRuns_ = 0;
    int arrangedPortType_ = -1;
    bool lastNoComms_ = true;

    /// The controls refresh() writes on every tick, looked up once: the windows are sealed
    /// and their controls never move.
    struct RefreshControls {
        explicit RefreshControls(state::Windows& windows);
        state::ControlState& statusPanel;
        state::ControlState& stopSpeed;
        state::ControlState& nextSpeed;
        state::ControlState& baudRate;
        state::ControlState& portNo;
        state::ControlState& open;
        state::ControlState& close;
        state::ControlState& usbOpen;
        state::ControlState& usbClose;
        state::ControlState& emitting;
        std::vector<state::ControlState*> unknownTexts;
        state::ControlState& maxPower;
        std::vector<state::ControlState*> disabledWithoutLink;
        std::vector<state::ControlState*> enabledWithLink;
        state::ControlState& targetShape;
        state::ControlState& banner;
        state::ControlState& pse;
        state::ControlState& xpr;
        state::ControlState& controlStatus;
        state::ControlState& perfClose;
        state::ControlState& perfButton;
        std::vector<state::ControlState*> humidity;
        std::vector<state::ControlState*> opticalHumidity;
    };
    RefreshControls rc_;
    CommsTraffic traffic_;
};

} // namespace flc::link
