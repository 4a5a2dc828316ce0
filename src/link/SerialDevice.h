#pragma once

#include "core/Clock.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace flc::link {

/// Line settings of one open: baud rate, parity letter 'E', 'O' or 'N', 8 data bits, 1 stop bit.
struct SerialSettings {
    std::int32_t baud = 9600;
    char parity = 'E';
};

enum class SerialOpenResult {
    Opened,     ///< open now
    Pending,    ///< the device finishes opening later; isOpen() tells when
    NotFound,   ///< no such device
    Busy,       ///< in use by another program
    NoAccess,   ///< permission denied
    BadSettings ///< the device refused the line settings
};

/// A serial device (RS-232 or a USB virtual COM port), one open port at a time. Event-driven on
/// the caller's thread: received bytes and a vanished device are reported through the two
/// callbacks, never from inside open(), write() or close().
class SerialDevice {
public:
    using BytesHandler = std::function<void(std::span<const std::uint8_t>, core::Millis now)>;
    using LostHandler = std::function<void(std::string_view reason, core::Millis now)>;

    virtual ~SerialDevice() = default;
    [[nodiscard]] virtual SerialOpenResult open(const std::string& path,
                                                const SerialSettings& settings) = 0;
    [[nodiscard]] virtual bool isOpen() const = 0;
    /// Writes all bytes; false when the device refused them (the port stays open).
    virtual bool write(std::span<const std::uint8_t> bytes) = 0;
    virtual void close() = 0;

    BytesHandler onBytes;
    LostHandler onLost;
};

/// Used until a real device is attached: nothing opens.
class NoSerialDevice final : public SerialDevice {
public:
    SerialOpenResult open(const std::string&, const SerialSettings&) override {
        return SerialOpenResult::NotFound;
    }
    [[nodiscard]] bool isOpen() const override { return false; }
    bool write(std::span<const std::uint8_t>) override { return false; }
    void close() override {}
};

/// One serial device found by a scan, under its COM number.
struct PortInfo {
    std::int32_t number = 0;
    std::string path;    ///< device node, e.g. /dev/ttyUSB0
    std::string product; ///< USB product string; empty for other devices
    friend bool operator==(const PortInfo&, const PortInfo&) = default;
};

/// The serial devices present now, ordered by COM number.
class PortDirectory {
public:
    virtual ~PortDirectory() = default;
    [[nodiscard]] virtual std::vector<PortInfo> scan() const = 0;
};

class NoPortDirectory final : public PortDirectory {
public:
    [[nodiscard]] std::vector<PortInfo> scan() const override { return {}; }
};

} // namespace flc::link
