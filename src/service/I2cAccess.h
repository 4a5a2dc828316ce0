#pragma once

#include "link/CommandEngine.h"
#include "link/PollCycle.h"
#include "state/SettingsBlock.h"
#include "state/Windows.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace flc::service {

/// Raw reads and writes of the devices on the laser's I2C bus from the engineering window. Both
/// answers go to the window's status line.
class I2cAccess {
public:
    /// Devices that can be read; their position in the list is the device number sent.
    static constexpr std::array<std::string_view, 2> kReadDevices{"NV RAM - Optical SubModule",
                                                                  "NV RAM - Processor board"};
    static constexpr std::array<std::string_view, 10> kWriteDevices{"NV RAM - Optical SubModule",
                                                                    "NV RAM - Processor board",
                                                                    "Output Photodiode Gain Adjust",
                                                                    "Output Photodiode Gain Fix",
                                                                    "Seed Photodiode Gain Adjust",
                                                                    "Seed Photodiode Fix",
                                                                    "Target Laser Current Adjust",
                                                                    "Target Laser Current Fix",
                                                                    "Calibration Adjust",
                                                                    "Calibration Fix"};

    I2cAccess(state::Windows& windows, state::SettingsBlock& settings, link::PollCycle& poll);

    void registerDecoders(link::CommandEngine& engine);
    /// Fills the device lists.
    void create();
    /// Selects the remembered devices and shows the edits the write device takes.
    void startUp();

    void getClicked();
    void setClicked();
    void getListChanged(int position);
    void setListChanged(int position);

    void decodeRead(std::span<const std::uint8_t> payload);
    void decodeWrite(std::span<const std::uint8_t> payload);

    [[nodiscard]] static std::string readText(std::span<const std::uint8_t> payload);
    [[nodiscard]] static std::string_view writeText(std::uint8_t status);

private:
    void refuse();

    state::Windows& windows_;
    state::SettingsBlock& settings_;
    link::PollCycle& poll_;
};

} // namespace flc::service
