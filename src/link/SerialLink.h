#pragma once

#include <cstdint>
#include <span>

namespace flc::link {

/// The serial port as the engine sees it (RS-232 or the USB Box's virtual COM port).
class SerialLink {
public:
    virtual ~SerialLink() = default;
    [[nodiscard]] virtual bool isOpen() const = 0;
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
    virtual void close() = 0;
};

/// Used until a serial port exists: never open, writes go nowhere.
class NoSerialLink final : public SerialLink {
public:
    [[nodiscard]] bool isOpen() const override { return false; }
    void write(std::span<const std::uint8_t>) override {}
    void close() override {}
};

} // namespace flc::link
