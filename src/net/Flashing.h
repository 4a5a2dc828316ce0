#pragma once

#include "core/Clock.h"
#include "net/BackgroundRunner.h"
#include "net/BootServer.h"
#include "net/FirmwareDialogs.h"
#include "net/UdpSockets.h"
#include "net/WrappedFirmware.h"
#include "service/ConfigSettings.h"
#include "state/SettingsBlock.h"
#include "state/Windows.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace flc::net {

/// The Ethernet interface flashing window: choose a wrapped firmware file, validate it and
/// extract its binary, tell the laser to jump into its boot loader, then serve the binary with
/// the boot server. A state machine on the engine tick; the boot server runs on a background
/// runner and hands its log lines, progress and result back through a mailbox that the tick
/// empties into the window.
class Flashing {
public:
    enum class State {
        FlashIdle,
        FlashReady,
        FlashValidate,
        FlashSetFile,
        FlashSetTarget,
        FlashSendJump,
        FlashWaitAck,
        FlashServe,
        FlashDone,
        FlashFailed,
    };

    /// Setting 28 written with 0 makes the laser jump into its Ethernet boot loader.
    static constexpr std::uint8_t kJumpSetting = 28;
    static constexpr int kWidth = 500;
    static constexpr int kHeight = 420;

    /// Without a runner the flashing window runs the boot server on a thread of its own.
    Flashing(state::Windows& windows, state::SettingsBlock& settings,
             service::ConfigSettings& config, UdpSockets& udp, FirmwareDialogs& dialogs,
             BackgroundRunner* runner = nullptr);
    Flashing(const Flashing&) = delete;
    Flashing& operator=(const Flashing&) = delete;
    /// Stops a boot server run that is still going and deletes the extracted binary.
    ~Flashing();

    void create();
    void formActivate(int screenWidth, int screenHeight);
    /// Any way of closing: back to FlashIdle, a running boot server stopped, the extracted
    /// binary deleted.
    void formClose();
    void controlButtonClicked();
    void closeClicked();
    /// Sends the jump command at once, whatever the state.
    void button1Clicked();
    void tick(core::Millis now);
    /// After any SetSetting answer: in FlashWaitAck the laser has jumped, the serving starts.
    void jumpAcknowledged();

    [[nodiscard]] State state() const { return state_; }
    [[nodiscard]] const std::vector<std::string>& memo() const { return memo_; }
    /// The extracted binary while it exists (empty otherwise).
    [[nodiscard]] const std::string& binaryPath() const { return binary_; }

    /// The address and the name of the network card chosen in the discovery window.
    std::function<Ipv4()> cardAddress;
    std::function<std::string()> cardName;

private:
    /// What a boot server run hands back to the tick.
    struct Mailbox {
        std::mutex mutex;
        std::vector<std::string> lines;
        std::optional<int> progress;
        std::optional<int> result;
    };

    void log(std::string line);
    void chooseFile();
    void validate();
    void startServer();
    void drainMailbox();
    void sendJump();
    void buttons(bool visible, const char* caption = nullptr);
    void stopServer();
    void removeBinary();

    state::WindowState& w_;
    /// Written on every tick: resolved once.
    state::ControlState& controlButton_;
    state::ControlState& closeButton_;
    state::SettingsBlock& settings_;
    service::ConfigSettings& config_;
    FirmwareDialogs& dialogs_;
    std::unique_ptr<BackgroundRunner> ownRunner_;
    BackgroundRunner& runner_;
    BootServer server_;
    WrappedFirmware firmware_;

    State state_ = State::FlashIdle;
    /// FlashIdle's clearing runs once on entering it, so a refusal logged there stays readable.
    bool idleShown_ = false;
    bool serving_ = false;
    std::string wrappedPath_;
    std::string binary_;
    std::vector<std::string> memo_;
    std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
};

} // namespace flc::net
