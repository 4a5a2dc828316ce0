#pragma once

#include "link/SerialDevice.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace flc::platform {

/// The serial devices of a Linux machine under COM numbers that do not depend on plug order
/// within one kind of device:
///   /dev/ttyS0 .. ttyS9     -> COM1  .. COM10
///   /dev/ttyUSB0 .. ttyUSB9 -> COM11 .. COM20
///   /dev/ttyACM0 .. ttyACM9 -> COM21 .. COM30
/// Built-in ports (ttyS) whose UART the kernel did not detect are left out. The USB product
/// string comes from sysfs: from /sys/class/tty/NAME/device up to the folder with idVendor.
/// Both folders can be replaced, so tests run on a folder of symlinks to pseudo-terminals.
class SerialPortDirectory final : public link::PortDirectory {
public:
    explicit SerialPortDirectory(std::filesystem::path devDir = "/dev",
                                 std::filesystem::path sysTtyDir = "/sys/class/tty");

    [[nodiscard]] std::vector<link::PortInfo> scan() const override;

    /// COM number of a device name such as "ttyUSB0"; empty for names outside the table.
    [[nodiscard]] static std::optional<std::int32_t> comNumber(std::string_view name);

private:
    [[nodiscard]] bool uartPresent(const std::string& name) const;
    [[nodiscard]] std::string usbProduct(const std::string& name) const;

    std::filesystem::path devDir_;
    std::filesystem::path sysTtyDir_;
};

} // namespace flc::platform
