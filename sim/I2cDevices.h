#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace q7sim {

/// The devices on the laser's I2C bus as the engineering window reaches them: the optical
/// sub-module's non-volatile memory (128 bytes, the first 16 hold its factory identity), the
/// processor board's (64 KiB), and four digital potentiometers, each with a wiper that an
/// "Adjust" write moves and a "Fix" write stores in the potentiometer's own memory.
class I2cDevices {
public:
    /// Device numbers on the wire.
    enum Device : std::uint8_t {
        OpticalMemory = 0,
        ProcessorMemory = 1,
        OutputPhotodiodeAdjust = 2,
        OutputPhotodiodeFix = 3,
        SeedPhotodiodeAdjust = 4,
        SeedPhotodiodeFix = 5,
        TargetLaserAdjust = 6,
        TargetLaserFix = 7,
        CalibrationAdjust = 8,
        CalibrationFix = 9,
    };
    enum class Pot : std::uint8_t { OutputPhotodiode, SeedPhotodiode, TargetLaser, Calibration };

    /// Result codes of both commands.
    static constexpr std::uint8_t kOk = 0;
    static constexpr std::uint8_t kBusError = 2;
    static constexpr std::uint8_t kInvalidDevice = 3;
    static constexpr std::uint8_t kAccessLevel = 4;
    static constexpr std::uint8_t kValidationFailed = 5;

    static constexpr std::size_t kOpticalSize = 128;
    static constexpr std::size_t kOpticalProtected = 16;
    static constexpr std::size_t kProcessorSize = 65536;
    /// Wipers leave the factory at mid-scale.
    static constexpr std::uint8_t kMidScale = 128;

    explicit I2cDevices(std::string_view opticalIdentity);

    struct Read {
        std::uint8_t value = 0;
        std::uint8_t status = kOk;
    };
    /// Only the memories can be read.
    [[nodiscard]] Read read(std::uint8_t device, std::uint16_t address) const;
    /// Writes need the Service Engineer level.
    [[nodiscard]] std::uint8_t write(std::uint8_t device, std::uint16_t address, std::uint8_t value,
                                     std::uint8_t accessLevel);

    [[nodiscard]] std::uint8_t wiper(Pot p) const { return wipers_[index(p)]; }
    [[nodiscard]] std::uint8_t stored(Pot p) const { return stored_[index(p)]; }
    /// Power cycle: every wiper returns to its stored position.
    void restart() { wipers_ = stored_; }

private:
    static constexpr std::size_t index(Pot p) { return static_cast<std::size_t>(p); }

    std::vector<std::uint8_t> optical_;
    std::vector<std::uint8_t> processor_;
    std::array<std::uint8_t, 4> wipers_;
    std::array<std::uint8_t, 4> stored_;
};

} // namespace q7sim
