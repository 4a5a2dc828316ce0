/*
 * Adapts QSerialPort to link::SerialDevice on the event loop. open() sets 8 data bits, one stop
 * bit, no flow control and the requested parity, then maps Qt's failure to a SerialOpenResult.
 * readyRead hands all available bytes, stamped with the clock, to onBytes. Among errors, only read
 * and resource errors set failed_ and queue a close that reports onLost. Between that error and
 * the queued close, failed_ makes isOpen false and mutes incoming bytes.
 */
#include "platform/QtSerialPort.h"

#include <QTimer>

namespace flc::platform {

namespace {
// Any letter other than E or O, including N, gives no parity.
QSerialPort::Parity parityOf(char letter) {
    switch (letter) {
    case 'E':
        return QSerialPort::EvenParity;
    case 'O':
        return QSerialPort::OddParity;
    default:
        return QSerialPort::NoParity;
    }
}
} // namespace

QtSerialPort::QtSerialPort(std::function<core::Millis()> clock, QObject* parent)
    : QObject(parent), clock_(std::move(clock)) {
    connect(&port_, &QSerialPort::readyRead, this, &QtSerialPort::onReadyRead);
    connect(&port_, &QSerialPort::errorOccurred, this, &QtSerialPort::onError);
}

link::SerialOpenResult QtSerialPort::open(const std::string& path,
                                          const link::SerialSettings& settings) {
    using R = link::SerialOpenResult;
    // Closing first also resets failed_ and clears any old error, so a reopen starts clean.
    close();
    port_.setPortName(QString::fromStdString(path));
    port_.setBaudRate(settings.baud);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(parityOf(settings.parity));
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    // opening_ silences onError during open; an open failure is reported through the return value
    // instead.
    opening_ = true;
    const bool ok = port_.open(QIODevice::ReadWrite);
    opening_ = false;
    if (ok) {
        failed_ = false;
        // Discards input the device buffered before the open.
        port_.clear(QSerialPort::Input);
        return R::Opened;
    }
    const auto error = port_.error();
    const QString why = port_.errorString();
    port_.clearError();
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return R::NotFound;
    case QSerialPort::PermissionError:
        // A permission error that mentions a lock means another process holds the port.
        return why.contains(QLatin1String("lock"), Qt::CaseInsensitive) ? R::Busy : R::NoAccess;
    case QSerialPort::OpenError:
        return R::Busy;
    case QSerialPort::UnsupportedOperationError:
        return R::BadSettings;
    // Any other failure is reported as NotFound.
    default:
        return R::NotFound;
    }
}

bool QtSerialPort::isOpen() const {
    return port_.isOpen() && !failed_;
}

bool QtSerialPort::write(std::span<const std::uint8_t> bytes) {
    // A write is refused only when more than 65536 bytes are already unsent; one accepted write
    // may still push the backlog past that.
    if (!isOpen() || port_.bytesToWrite() > kMaxBacklog) {
        return false;
    }
    const auto size = static_cast<qint64>(bytes.size());
    // A partial write counts as failure.
    return port_.write(reinterpret_cast<const char*>(bytes.data()), size) == size;
}

void QtSerialPort::close() {
    failed_ = false;
    if (port_.isOpen()) {
        port_.close();
    }
    port_.clearError();
}

void QtSerialPort::onReadyRead() {
    const QByteArray data = port_.readAll();
    // Bytes that arrive after a failure, but before the queued close, are dropped.
    if (!data.isEmpty() && !failed_ && onBytes) {
        onBytes({reinterpret_cast<const std::uint8_t*>(data.constData()),
                 static_cast<std::size_t>(data.size())},
                clock_());
    }
}

void QtSerialPort::onError(QSerialPort::SerialPortError error) {
    if (opening_ || error == QSerialPort::NoError) {
        return;
    }
    // Read and resource errors mean the device is gone (unplugged, far end closed); a write
    // error is left to the response time-out; ENOTTY from modem-line calls is harmless.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError) {
        port_.clearError();
        return;
    }
    // A second error before the queued close runs is ignored, so onLost is reported once.
    if (failed_ || !port_.isOpen()) {
        return;
    }
    failed_ = true;
    const std::string reason = port_.errorString().toStdString();
    // Closing inside the port's own notification would delete the notifier that is firing.
    QTimer::singleShot(0, this, [this, reason] {
        // A close() or successful open() in the meantime resets failed_, and then this queued
        // close does nothing.
        if (!failed_) {
            return;
        }
        port_.close();
        port_.clearError();
        failed_ = false;
        if (onLost) {
            onLost(reason, clock_());
        }
    });
}

} // namespace flc::platform
