#include "platform/QtTcpSocket.h"

#include <QHostAddress>

#include <array>

namespace flc::platform {

QtTcpSocket::QtTcpSocket(std::function<core::Millis()> clock, QObject* parent)
    : QObject(parent), clock_(std::move(clock)) {
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        // One small frame each way: don't let Nagle hold a request back.
        socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (link_ != nullptr) {
            link_->onConnected(clock_());
        }
    });
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (!closing_ && link_ != nullptr) {
            link_->onSocketError(clock_());
        }
    });
    connect(&socket_, &QTcpSocket::disconnected, this, [this] {
        if (!closing_ && link_ != nullptr) {
            link_->onSocketError(clock_());
        }
    });
    connect(&socket_, &QTcpSocket::readyRead, this, &QtTcpSocket::onReadyRead);
}

QtTcpSocket::~QtTcpSocket() {
    link_ = nullptr;
    socket_.disconnect(this);
    closing_ = true;
    socket_.abort();
}

void QtTcpSocket::connectTo(const std::string& address, std::uint16_t port) {
    close();
    socket_.connectToHost(QHostAddress(QString::fromStdString(address)), port);
}

void QtTcpSocket::close() {
    closing_ = true;
    socket_.abort();
    closing_ = false;
}

bool QtTcpSocket::write(std::span<const std::uint8_t> bytes) {
    const auto n = socket_.write(reinterpret_cast<const char*>(bytes.data()),
                                 static_cast<qint64>(bytes.size()));
    // Hand the request to the kernel now rather than on the next event-loop pass: the
    // laser answers sooner and the loop does one poll less per exchange.
    socket_.flush();
    return n == static_cast<qint64>(bytes.size());
}

void QtTcpSocket::onReadyRead() {
    std::array<std::uint8_t, 300> buffer{};
    while (socket_.bytesAvailable() > 0) {
        const auto n = socket_.read(reinterpret_cast<char*>(buffer.data()),
                                    static_cast<qint64>(buffer.size()));
        if (n <= 0 || link_ == nullptr) {
            return;
        }
        link_->onBytes({buffer.data(), static_cast<std::size_t>(n)}, clock_());
    }
}

} // namespace flc::platform
