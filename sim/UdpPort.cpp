/*
 * Wraps one non-blocking IPv4 UDP socket descriptor in fd_, which is -1 while closed. open()
 * creates and binds the socket, replacing any earlier one. sendTo(), receive() and localPort()
 * report a closed socket as failure or as port 0 instead of calling the system. Host-order
 * endpoints become socket addresses through socketAddress(). parseAddress() does not use a socket.
 */
#include "UdpPort.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace q7sim {

namespace {

sockaddr_in socketAddress(UdpEndpoint e) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Endpoints are stored in host order, while sockaddr_in needs network order, so both fields
    // are converted here.
    a.sin_addr.s_addr = htonl(e.address);
    a.sin_port = htons(e.port);
    return a;
}

} // namespace

UdpPort& UdpPort::operator=(UdpPort&& other) noexcept {
    if (this != &other) {
        // The socket this object already holds is closed before it takes over the other's
        // descriptor; the other is left at -1.
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

std::string UdpPort::open(const Options& options) {
    close();
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::string("socket: ") + std::strerror(errno);
    }
    const int one = 1;
    // Each option is set only when requested. The && chain stops at the first setsockopt failure,
    // and the code then takes the bind error path below with that call's errno.
    const bool optionsSet =
        (!options.reuseAddress ||
         setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0) &&
        (!options.reusePort || setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) == 0) &&
        (!options.broadcast || setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) == 0);
    const sockaddr_in a = socketAddress({options.address, options.port});
    if (!optionsSet || bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        // errno is saved first because ::close may overwrite it.
        const int error = errno;
        ::close(fd);
        char where[32];
        std::snprintf(where, sizeof where, "%u.%u.%u.%u:%u", (options.address >> 24) & 0xFFU,
                      (options.address >> 16) & 0xFFU, (options.address >> 8) & 0xFFU,
                      options.address & 0xFFU, static_cast<unsigned>(options.port));
        return std::string("cannot bind UDP ") + where + ": " + std::strerror(error);
    }
    fd_ = fd;
    return {};
}

void UdpPort::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::uint16_t UdpPort::localPort() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // Returns 0 when closed or when the query fails. After open() with port 0, this returns the
    // port the system chose.
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        return 0;
    }
    return ntohs(a.sin_port);
}

bool UdpPort::sendTo(UdpEndpoint to, std::span<const std::uint8_t> bytes) {
    const sockaddr_in a = socketAddress(to);
    // True only when the whole datagram was accepted. MSG_NOSIGNAL keeps a failed send from
    // raising SIGPIPE.
    return fd_ >= 0 && sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(&a),
                              sizeof a) == static_cast<ssize_t>(bytes.size());
}

UdpPort::Received UdpPort::receive(std::span<std::uint8_t> buffer) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // With MSG_TRUNC, Linux returns the datagram's full length even when the buffer is shorter, so
    // callers compare size against their buffer. On this non-blocking socket, an empty queue gives
    // -1 and thus ok false.
    const ssize_t n = fd_ < 0 ? -1
                              : recvfrom(fd_, buffer.data(), buffer.size(), MSG_TRUNC,
                                         reinterpret_cast<sockaddr*>(&a), &len);
    if (n < 0) {
        return {};
    }
    return {static_cast<std::size_t>(n), {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)}, true};
}

bool UdpPort::parseAddress(const std::string& text, std::uint32_t& address) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) {
        return false;
    }
    // inet_pton stores network order; the result is converted to host order.
    address = ntohl(a.s_addr);
    return true;
}

} // namespace q7sim
