/*
 * Drives the laser's TCP link on a non-blocking socket, or on the local shared-link socket when a
 * local path is set. connectTo() only starts a connect; the loop polls events() and calls
 * service(), which completes connects, delivers received bytes and reports errors to the attached
 * EthernetLink. Failures detected inside connectTo() are deferred to servicePending(). AnswerPace
 * records when each request is sent and answered, and serviceReadable() uses that to decide
 * whether to wait briefly for the next answer.
 */
#include "platform/posix/PosixTcpSocket.h"

#include "platform/posix/LocalShareSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <ctime>

namespace flc::platform {

PosixTcpSocket::~PosixTcpSocket() {
    close();
}

// With a local path set, the address and port are ignored.
void PosixTcpSocket::connectTo(const std::string& address, std::uint16_t port) {
    close();
    if (!localPath_.empty()) {
        fd_ = connectLocal(localPath_, connectError_);
        if (fd_ < 0) {
            ++connectFailures_;
            failedEarly_ = true;
            return;
        }
        connecting_ = true;
        return;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    // An unparsable address leaves connectError_ and connectFailures_ unchanged; only the deferred
    // error is reported.
    if (inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1) {
        failedEarly_ = true;
        return;
    }
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        failedEarly_ = true;
        return;
    }
    // One small request at a time: Nagle would hold each frame for the previous answer's ACK.
    const int one = 1;
    (void)::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const int r = ::connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    // EINPROGRESS means the connect is under way; anything else fails now.
    if (r != 0 && errno != EINPROGRESS) {
        connectError_ = errno;
        ++connectFailures_;
        ::close(fd_);
        fd_ = -1;
        failedEarly_ = true;
        return;
    }
    // Even a connect that completed at once is reported from the loop, as the interface says.
    connecting_ = true;
}

void PosixTcpSocket::close() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
    connecting_ = false;
    failedEarly_ = false;
    // Resetting the pace forgets any outstanding request, so a new connection starts with no
    // waits.
    pace_.reset();
}

bool PosixTcpSocket::write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0 || connecting_) {
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error instead of a SIGPIPE to
        // the process.
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A zero-byte send or any error other than EINTR returns false. Part of the frame may
        // already be gone.
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // The request time is taken only after the whole frame has been handed to the kernel.
    pace_.sent(AnswerPace::Clock::now());
    return true;
}

short PosixTcpSocket::events() const {
    return static_cast<short>(connecting_ ? POLLOUT : POLLIN);
}

// Closing comes before the callback: if the link reconnects from onSocketError, a close after it
// would destroy the new connection.
void PosixTcpSocket::fail(core::Millis now) {
    close();
    if (link_ != nullptr) {
        link_->onSocketError(now);
    }
}

void PosixTcpSocket::servicePending(core::Millis now) {
    if (failedEarly_) {
        failedEarly_ = false;
        if (link_ != nullptr) {
            link_->onSocketError(now);
        }
    }
}

void PosixTcpSocket::service(short revents, core::Millis now) {
    if (fd_ < 0 || revents == 0) {
        return;
    }
    if (connecting_) {
        int error = 0;
        socklen_t length = sizeof error;
        // SO_ERROR holds the outcome of the non-blocking connect. If getsockopt itself fails,
        // error stays 0 and errno is recorded instead.
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            connectError_ = error != 0 ? error : errno;
            ++connectFailures_;
            fail(now);
            return;
        }
        connecting_ = false;
        if (link_ != nullptr) {
            link_->onConnected(now);
        }
        return;
    }
    std::array<std::uint8_t, 4096> buffer{};
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n > 0) {
        pace_.answered(AnswerPace::Clock::now());
        if (link_ != nullptr) {
            link_->onBytes({buffer.data(), static_cast<std::size_t>(n)}, now);
        }
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return;
    }
    // recv returning 0 means the peer closed the connection.
    fail(now); // closed by the peer, or a receive error
}

// For example, with spin 150 µs and limit 500 µs, the socket is checked without sleeping until 150
// µs have passed, then ppoll sleeps for about the remaining 350 µs.
bool PosixTcpSocket::waitReadable(std::chrono::microseconds spin,
                                  std::chrono::microseconds limit) const {
    pollfd p{fd_, POLLIN, 0};
    const auto start = AnswerPace::Clock::now();
    if (spin.count() > 0) {
        // A look that finds nothing leaves no waiter on the socket, so the peer's answer costs
        // it no wake-up either.
        while (true) {
            if (::poll(&p, 1, 0) > 0) {
                return true;
            }
            if (AnswerPace::Clock::now() - start >= spin) {
                break;
            }
            ::sched_yield();
        }
    }
    const auto left = limit - (AnswerPace::Clock::now() - start);
    if (left <= left.zero()) {
        return false;
    }
    // tv_sec is 0, which is enough only while `left` stays under one second, as it does with the
    // kLongestWait limit.
    const timespec timeout{
        0, static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left).count())};
    return ::ppoll(&p, 1, &timeout, nullptr) > 0;
}

// For example, an answer that arrives 80 µs after its request marks the peer fast and spinnable.
// If the link sends a new request from onBytes, awaiting_ is set again and the loop waits for that
// answer. With no new request, shouldWait is false and the loop ends. It also ends after kBudget
// (4 ms) from the handler's start.
void PosixTcpSocket::serviceReadable(const std::function<core::Millis()>& clock) {
    const auto start = AnswerPace::Clock::now();
    service(POLLIN, clock());
    // The link may have closed or replaced the socket while it handled the bytes.
    while (fd_ >= 0 && !connecting_ && pace_.shouldWait(start, AnswerPace::Clock::now())) {
        if (!waitReadable(pace_.spinFor(), AnswerPace::kLongestWait)) {
            // A missed wait turns waiting off until a later answer comes within kLongestWait.
            pace_.waitExpired();
            return;
        }
        service(POLLIN, clock());
    }
}

} // namespace flc::platform
