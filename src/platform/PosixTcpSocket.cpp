#include "platform/PosixTcpSocket.h"

#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

namespace flc::platform {

namespace {
void drop(QSocketNotifier*& notifier) {
    if (notifier != nullptr) {
        notifier->setEnabled(false);
        notifier->deleteLater();
        notifier = nullptr;
    }
}
} // namespace

PosixTcpSocket::PosixTcpSocket(std::function<core::Millis()> clock, QObject* parent)
    : QObject(parent), clock_(std::move(clock)) {}

PosixTcpSocket::~PosixTcpSocket() {
    link_ = nullptr;
    close();
}

void PosixTcpSocket::close() {
    ++generation_;
    drop(readNotifier_);
    drop(writeNotifier_);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void PosixTcpSocket::failLater() {
    const unsigned generation = generation_;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == generation_ && link_ != nullptr) {
            close();
            link_->onSocketError(clock_());
        }
    });
}

void PosixTcpSocket::connectTo(const std::string& address, std::uint16_t port) {
    close();
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) {
        failLater();
        return;
    }
    const int one = 1;
    // One small frame each way: Nagle would hold a request back for the previous ACK.
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0 &&
        errno != EINPROGRESS) {
        failLater();
        return;
    }
    // Connected or in progress: either way the socket turns writable when it is settled.
    writeNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
    connect(writeNotifier_, &QSocketNotifier::activated, this, &PosixTcpSocket::onWritable);
}

void PosixTcpSocket::onWritable() {
    drop(writeNotifier_);
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        close();
        if (link_ != nullptr) {
            link_->onSocketError(clock_());
        }
        return;
    }
    readNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, &PosixTcpSocket::onReadable);
    if (link_ != nullptr) {
        link_->onConnected(clock_());
    }
}

void PosixTcpSocket::onReadable() {
    std::array<std::uint8_t, 300> buffer{};
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n > 0) {
        if (link_ != nullptr) {
            link_->onBytes({buffer.data(), static_cast<std::size_t>(n)}, clock_());
        }
        return; // level-triggered: anything left is reported on the next pass
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return;
    }
    // End of stream or a receive error: the connection is gone.
    close();
    if (link_ != nullptr) {
        link_->onSocketError(clock_());
    }
}

bool PosixTcpSocket::write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) {
        return false;
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A request never fills the send buffer of a healthy connection; a full buffer
            // means the far end has stopped reading, which the link treats as a failed send.
            return false;
        }
    }
    return true;
}

} // namespace flc::platform
