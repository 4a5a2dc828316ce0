#include "platform/QtTcpSocket.h"

#include <QTimer>

#include <poll.h>

namespace flc::platform {

QtTcpSocket::QtTcpSocket(std::function<core::Millis()> clock, QObject* parent)
    : QObject(parent), clock_(std::move(clock)) {}

QtTcpSocket::~QtTcpSocket() {
    socket_.attach(nullptr);
    notifier_.reset();
    socket_.close();
}

void QtTcpSocket::attach(link::EthernetLink* link) {
    socket_.attach(link);
}

void QtTcpSocket::connectTo(const std::string& address, std::uint16_t port) {
    socket_.connectTo(address, port);
    syncNotifier();
    if (socket_.failedEarly()) {
        // Reported from the loop, never from inside connectTo(); a close() or another
        // connectTo() before then clears the failure and nothing is reported.
        QTimer::singleShot(0, this, [this] { socket_.servicePending(clock_()); });
    }
}

void QtTcpSocket::close() {
    socket_.close();
    syncNotifier();
}

bool QtTcpSocket::write(std::span<const std::uint8_t> bytes) {
    return socket_.write(bytes);
}

void QtTcpSocket::onActivated() {
    if (socket_.connecting()) {
        socket_.service(POLLOUT, clock_());
    } else {
        socket_.serviceReadable(clock_);
    }
    syncNotifier();
}

void QtTcpSocket::syncNotifier() {
    const int fd = socket_.fd();
    const auto type = socket_.connecting() ? QSocketNotifier::Write : QSocketNotifier::Read;
    if (notifier_ != nullptr && fd == watchedFd_ && type == watchedType_) {
        return;
    }
    if (notifier_ != nullptr) {
        // This may run inside the notifier's own activation: switch it off now and let the
        // loop delete it.
        notifier_->setEnabled(false);
        notifier_.release()->deleteLater();
    }
    watchedFd_ = fd;
    watchedType_ = type;
    if (fd >= 0) {
        notifier_ = std::make_unique<QSocketNotifier>(fd, type);
        connect(notifier_.get(), &QSocketNotifier::activated, this, &QtTcpSocket::onActivated);
    }
}

} // namespace flc::platform
