#pragma once

#include "core/Clock.h"
#include "link/SerialDevice.h"

namespace flc::platform {

/// A serial device through termios: raw 8 data bits, the settings' parity, 1 stop bit.
/// Received bytes and a vanished device are reported from service(), which the owner's loop
/// calls when fd() is readable.
class PosixSerialDevice final : public link::SerialDevice {
public:
    PosixSerialDevice() = default;
    PosixSerialDevice(const PosixSerialDevice&) = delete;
    PosixSerialDevice& operator=(const PosixSerialDevice&) = delete;
    ~PosixSerialDevice() override;

    [[nodiscard]] link::SerialOpenResult open(const std::string& path,
                                              const link::SerialSettings& settings) override;
    [[nodiscard]] bool isOpen() const override { return fd_ >= 0; }
    bool write(std::span<const std::uint8_t> bytes) override;
    void close() override;

    [[nodiscard]] int fd() const { return fd_; }
    void service(short revents, core::Millis now);

private:
    int fd_ = -1;
};

} // namespace flc::platform
