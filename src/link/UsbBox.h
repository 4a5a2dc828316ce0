#pragma once

#include "core/Clock.h"
#include "link/CommandEngine.h"
#include "link/LinkState.h"
#include "link/SerialDevice.h"
#include "link/UsbBoxParser.h"
#include "state/SettingsBlock.h"
#include "state/WindowState.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace flc::link {

/// What the USB I/O window sets on the box's connector.
struct BoxOutputs {
    std::uint8_t bitsA = 0;
    std::uint8_t bitsB = 0;
    std::uint16_t requiredPower = 0; ///< track bar position x 10
};

/// The USB Box: discovery by USB product string, the 59-byte box frame that carries the
/// outputs and tunnels the laser request 20 bytes at a time, the keep-alive, and the 54-byte
/// response that brings back up to 28 laser bytes, the input lines, the power and debug text.
class UsbBox {
public:
    static constexpr std::size_t kFrameSize = 59;
    static constexpr std::size_t kTunnelOut = 20;
    static constexpr std::size_t kTunnelIn = 28;
    static constexpr std::size_t kDebugBytes = 12;
    static constexpr std::size_t kMaxLine = 99;
    static constexpr const char* kProductName = "IAR Virtual COM port";

    // UsbBoxOutputBits.
    static constexpr std::uint8_t kNewParameters = 0x01;
    static constexpr std::uint8_t kGeneratorEnabled = 0x02;
    static constexpr std::uint8_t kTriggerPending = 0x04;
    static constexpr std::uint8_t kTrainRunning = 0x08;

    using Frame = std::array<std::uint8_t, kFrameSize>;

    struct Hooks {
        std::function<BoxOutputs()> outputs;
        std::function<void(std::uint8_t bitsA, std::uint8_t bitsB, std::uint16_t power)> showInputs;
        std::function<void(std::string line)> debugLine;
        std::function<bool()> portOpen;
        std::function<void(std::span<const std::uint8_t>)> write;
    };

    UsbBox(state::SettingsBlock& settings, state::WindowState& comms, CommandEngine& engine,
           LinkState& link, Hooks hooks);

    /// Every 101st tick. True when the port-type list must be rebuilt (first run, or the box
    /// appeared or disappeared).
    [[nodiscard]] bool discover(const std::vector<PortInfo>& ports);
    [[nodiscard]] bool detected() const { return detected_; }
    [[nodiscard]] bool discoveryRun() const { return discoveryRun_; }

    /// Every tick while the port type is USB Box.
    void keepAlive(core::Millis now);
    /// Builds the next box frame and writes it when the port is open.
    void sendFrame(core::Millis now);
    /// Bytes from the serial port while the port type is USB Box.
    void receive(std::span<const std::uint8_t> bytes, core::Millis now);

    [[nodiscard]] const Frame& lastFrame() const { return frame_; }
    [[nodiscard]] int countdown() const { return countdown_; }
    [[nodiscard]] std::uint32_t validResponses() const { return responses_; }
    [[nodiscard]] std::uint32_t droppedBytes() const { return dropped_; }

private:
    void buildFrame();
    void tunnel();
    void handleResponse(std::span<const std::uint8_t, UsbBoxParser::kFrameSize> r,
                        core::Millis now);
    void debugText(std::span<const std::uint8_t> text);

    state::SettingsBlock& settings_;
    state::WindowState& comms_;
    CommandEngine& engine_;
    LinkState& link_;
    Hooks hooks_;
    UsbBoxParser parser_;
    Frame frame_{};
    bool detected_ = false;
    bool discoveryRun_ = false;
    int countdown_ = 0;
    // The laser request being tunnelled and how much of it has gone out.
    std::vector<std::uint8_t> request_;
    std::size_t readPosition_ = 0;
    std::uint32_t requestKey_ = 0;
    core::Millis requestDeadline_ = -1;
    std::string line_;
    std::uint32_t responses_ = 0;
    std::uint32_t dropped_ = 0;
};

} // namespace flc::link
