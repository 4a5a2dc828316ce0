#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace q7sim {

/// The bench USB Box as the program sees it: takes 59-byte box frames, hands the tunnelled
/// laser bytes to the laser, and answers each frame with a 54-byte response carrying the input
/// lines, the actual power, up to 12 bytes of debug text and up to 28 laser bytes.
class UsbBoxEmulator {
public:
    static constexpr std::size_t kRequestSize = 59;
    static constexpr std::size_t kResponseSize = 54;

    /// What the program last set on the box.
    struct Outputs {
        std::uint8_t bitsA = 0;
        std::uint8_t bitsB = 0;
        std::uint16_t requiredPower = 0;
        std::uint8_t pulseBits = 0;
        std::uint32_t period = 0;
        std::uint32_t width = 0;
        std::uint32_t count = 0;
        std::uint64_t frames = 0;        ///< valid box frames received
        std::uint64_t parameterSets = 0; ///< frames that carried pulse parameters
        std::uint64_t triggers = 0;      ///< frames with the trigger bit
        std::uint64_t badFrames = 0;
    };

    using LaserInput = std::function<void(std::span<const std::uint8_t>)>;

    /// Bytes from the program; returns the responses to the complete frames among them.
    [[nodiscard]] std::vector<std::uint8_t> receive(std::span<const std::uint8_t> bytes,
                                                    const LaserInput& laser);
    /// Laser response bytes waiting for the next box responses.
    void queueLaserBytes(std::span<const std::uint8_t> bytes);
    void setInputs(std::uint8_t bitsA, std::uint8_t bitsB) {
        inputA_ = bitsA;
        inputB_ = bitsB;
    }
    void setActualPower(std::uint16_t power) { power_ = power; }
    void addDebugText(const std::string& text);
    /// A new connection: forget partial frames and queued bytes.
    void reset();

    [[nodiscard]] const Outputs& outputs() const { return outputs_; }

private:
    void frameReceived(const LaserInput& laser, std::vector<std::uint8_t>& out);

    std::array<std::uint8_t, kRequestSize> frame_{};
    std::size_t count_ = 0;
    std::deque<std::uint8_t> laserOut_;
    std::deque<std::uint8_t> debugOut_;
    std::uint8_t inputA_ = 0;
    std::uint8_t inputB_ = 0;
    std::uint16_t power_ = 0;
    Outputs outputs_;
};

} // namespace q7sim
