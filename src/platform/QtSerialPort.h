#pragma once

#include "core/Clock.h"
#include "link/SerialDevice.h"

#include <QSerialPort>

#include <functional>

namespace flc::platform {

/// The serial device on QSerialPort, event-driven on the main thread. Line settings go in
/// before open() (a pseudo-terminal refuses parity set afterwards); modem-line ioctls that a
/// pseudo-terminal answers with ENOTTY are not errors; a device that vanishes is closed and
/// reported through onLost on the next event-loop turn.
class QtSerialPort final : public QObject, public link::SerialDevice {
    Q_OBJECT
public:
    /// Writes beyond this many unsent bytes are refused: the far end has stopped reading.
    static constexpr qint64 kMaxBacklog = 64 * 1024;

    explicit QtSerialPort(std::function<core::Millis()> clock, QObject* parent = nullptr);

    [[nodiscard]] link::SerialOpenResult open(const std::string& path,
                                              const link::SerialSettings& settings) override;
    [[nodiscard]] bool isOpen() const override;
    bool write(std::span<const std::uint8_t> bytes) override;
    void close() override;

private:
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);

    QSerialPort port_;
    std::function<core::Millis()> clock_;
    bool opening_ = false;
    bool failed_ = false;
};

} // namespace flc::platform
