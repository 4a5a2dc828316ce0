/*
 * Creates and waits on UDP sockets for finding and talking to lasers. PosixUdpSocket owns one
 * descriptor and remembers whether broadcast is on. When a broadcast socket is bound to a card's
 * address, it binds to that card's interface instead, and sendmsg then sets the source address
 * with an IP_PKTINFO control message. wait() polls only sockets this factory made. now() provides
 * the monotonic millisecond clock that timeouts are measured against.
 */
#include "platform/posix/PosixUdpSockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace flc::platform {

namespace {

// Endpoint fields are in host byte order and are converted to network order here.
sockaddr_in socketAddress(net::Endpoint e) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(e.address);
    a.sin_port = htons(e.port);
    return a;
}

/// The name of the interface that holds `address`; empty when none does.
std::string interfaceOf(net::Ipv4 address) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return {};
    }
    std::string name;
    // The first interface holding the address wins.
    for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET) {
            sockaddr_in a{};
            std::memcpy(&a, i->ifa_addr, sizeof a);
            if (ntohl(a.sin_addr.s_addr) == address) {
                name = i->ifa_name;
                break;
            }
        }
    }
    freeifaddrs(list);
    return name;
}

// Owns its descriptor and closes it on destruction. Copying is deleted, so only one object ever
// closes a given descriptor.
class PosixUdpSocket final : public net::UdpSocket {
public:
    explicit PosixUdpSocket(int fd) : fd_(fd) {}
    PosixUdpSocket(const PosixUdpSocket&) = delete;
    PosixUdpSocket& operator=(const PosixUdpSocket&) = delete;
    ~PosixUdpSocket() override { ::close(fd_); }

    [[nodiscard]] int fd() const { return fd_; }

    // broadcast_ is recorded only when setsockopt succeeds, and bind() reads it, which is why
    // broadcast must be set before binding.
    net::SocketResult setBroadcast(bool on) override {
        const int v = on ? 1 : 0;
        if (::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &v, sizeof v) != 0) {
            return {errno};
        }
        broadcast_ = on;
        return {};
    }

    net::SocketResult bind(net::Endpoint local) override {
        net::Endpoint at = local;
        // An address of 0 means any address. Such a bind, and any bind without broadcast, goes
        // straight to bind().
        if (broadcast_ && local.address != 0) {
            const std::string name = interfaceOf(local.address);
            if (name.empty()) {
                return {EADDRNOTAVAIL};
            }
            if (::setsockopt(fd_, SOL_SOCKET, SO_BINDTODEVICE, name.c_str(),
                             static_cast<socklen_t>(name.size() + 1)) != 0) {
                return {errno};
            }
            // source_ and ifindex_ are what sendTo() puts into each datagram's IP_PKTINFO.
            source_ = local.address;
            ifindex_ = static_cast<int>(if_nametoindex(name.c_str()));
            // Only the address becomes any; the requested port is kept.
            at.address = 0;
        }
        const sockaddr_in a = socketAddress(at);
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
            return {errno};
        }
        return {};
    }

    net::SendResult sendTo(net::Endpoint to, std::span<const std::uint8_t> bytes) override {
        sockaddr_in a = socketAddress(to);
        // sendmsg takes a non-const iovec but only reads the bytes.
        iovec iov{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
        msghdr m{};
        m.msg_name = &a;
        m.msg_namelen = sizeof a;
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        // A socket bound to its card by interface sends with the card's address as source.
        alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))]{};
        // With source_ 0 no control message is attached, and the kernel picks the source address.
        if (source_ != 0) {
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            cmsghdr* c = CMSG_FIRSTHDR(&m);
            c->cmsg_level = IPPROTO_IP;
            c->cmsg_type = IP_PKTINFO;
            c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
            in_pktinfo info{};
            info.ipi_ifindex = ifindex_;
            info.ipi_spec_dst.s_addr = htonl(source_);
            std::memcpy(CMSG_DATA(c), &info, sizeof info);
        }
        const ssize_t n = ::sendmsg(fd_, &m, MSG_NOSIGNAL);
        if (n < 0) {
            // On failure the byte count is 0 and the errno is returned.
            return {errno, 0};
        }
        return {0, static_cast<std::size_t>(n)};
    }

    // For example, with maxBytes 512 and a 1500-byte datagram, n is 1500, length is 1500 and bytes
    // keeps 512. MSG_DONTWAIT makes an empty socket return EAGAIN instead of blocking.
    net::ReceiveResult receive(std::size_t maxBytes) override {
        net::ReceiveResult r;
        r.bytes.resize(maxBytes);
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // MSG_TRUNC: the datagram's own length, even when it is cut to maxBytes.
        const ssize_t n = ::recvfrom(fd_, r.bytes.data(), r.bytes.size(), MSG_DONTWAIT | MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            r.error = errno;
            // On error the result holds no bytes and its length stays at its default.
            r.bytes.clear();
            return r;
        }
        r.length = static_cast<std::size_t>(n);
        r.bytes.resize(std::min(r.length, maxBytes));
        r.from = {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
        return r;
    }

private:
    int fd_;
    bool broadcast_ = false;
    net::Ipv4 source_ = 0;
    int ifindex_ = 0;
};

} // namespace

// The socket itself is blocking; receive() relies on MSG_DONTWAIT per call.
net::CreateResult PosixUdpSockets::create() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        return {nullptr, errno};
    }
    return {std::make_unique<PosixUdpSocket>(fd), 0};
}

net::WaitResult PosixUdpSockets::wait(std::span<net::UdpSocket* const> sockets,
                                      core::Millis timeout) {
    net::WaitResult r;
    // readable[i] matches sockets[i], and all entries stay false when an error is returned.
    r.readable.assign(sockets.size(), false);
    std::vector<pollfd> fds;
    fds.reserve(sockets.size());
    for (net::UdpSocket* s : sockets) {
        // A socket not made by this factory gives EBADF, and nothing is polled.
        const auto* own = dynamic_cast<const PosixUdpSocket*>(s);
        if (own == nullptr) {
            r.error = EBADF;
            return r;
        }
        fds.push_back({own->fd(), POLLIN, 0});
    }
    // The timeout is in milliseconds; a negative value makes poll wait with no limit.
    const int n = ::poll(fds.data(), fds.size(), static_cast<int>(timeout));
    if (n < 0) {
        r.error = errno;
        return r;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
        // POLLERR also counts as readable, so a pending socket error surfaces through receive().
        r.readable[i] = (fds[i].revents & (POLLIN | POLLERR)) != 0;
    }
    return r;
}

core::Millis PosixUdpSockets::now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    // For example, tv_sec 2 and tv_nsec 345678901 give 2345 ms; the sub-millisecond part is
    // dropped.
    return static_cast<core::Millis>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

} // namespace flc::platform
