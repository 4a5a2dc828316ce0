/*
 * Helpers for UDP tests that must not touch the host network. inFreshNetwork runs a test body on
 * its own thread inside a new network namespace with loopback brought up, and reports whether the
 * body ran. TestUdp owns one bound IPv4 UDP socket, with whole-datagram sends and receives bounded
 * by a poll timeout. Each received datagram comes back as a Datagram carrying the sender's dotted
 * address and port.
 */
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <net/if.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace q7sim::test {

/// Runs `body` on a thread of its own inside a fresh network namespace, where only a loopback
/// interface exists: broadcasts and the privileged ports 9/67/68/69 touch nothing outside.
/// False (and `body` not run) when this process may not create one.
inline bool inFreshNetwork(const std::function<void()>& body) {
    // Set only when the namespace exists and loopback is up; the caller uses it to skip a test
    // that could not run.
    bool entered = false;
    // unshare changes the namespace of the calling thread only, so a separate thread leaves the
    // test's own thread on the host network.
    std::thread worker([&] {
        // Without the needed privilege this fails, and the thread ends with entered still false.
        if (unshare(CLONE_NEWNET) != 0) {
            return;
        }
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Loopback starts down in a new namespace; its flags are read, IFF_UP is added, and they
        // are written back.
        ifreq lo{};
        std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
        // The middle term is always true, since the flags include IFF_UP after the OR; it only
        // places the update between the read and the write.
        const bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &lo) == 0 &&
                        (lo.ifr_flags = static_cast<short>(lo.ifr_flags | IFF_UP)) != 0 &&
                        ioctl(fd, SIOCSIFFLAGS, &lo) == 0;
        if (fd >= 0) {
            close(fd);
        }
        if (up) {
            entered = true;
            body();
        }
    });
    // Joining before the return makes the worker's write to entered visible here.
    worker.join();
    return entered;
}

struct Datagram {
    std::vector<std::uint8_t> bytes;
    std::string from;
    std::uint16_t fromPort = 0;
};

/// A plain UDP socket for the test's side of an exchange.
class TestUdp {
public:
    // On a failed bind the constructor records a test failure and leaves fd_ at -1, so ok() is
    // false; socket and setsockopt results are not checked.
    TestUdp(const char* address, std::uint16_t port, bool broadcast = false) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (broadcast) {
            // Sending to a broadcast address needs SO_BROADCAST.
            setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        }
        const sockaddr_in a = at(address, port);
        if (bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
            ADD_FAILURE() << "bind " << address << ":" << port << ": " << std::strerror(errno);
            close(fd_);
            fd_ = -1;
        }
    }
    ~TestUdp() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    // Not copyable: each TestUdp is the only owner of its descriptor, which the destructor closes.
    TestUdp(const TestUdp&) = delete;
    TestUdp& operator=(const TestUdp&) = delete;

    [[nodiscard]] bool ok() const { return fd_ >= 0; }
    [[nodiscard]] int fd() const { return fd_; }
    // Reads the bound port, which is the way to find the port the kernel chose when 0 was asked
    // for.
    [[nodiscard]] std::uint16_t port() const {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        return ntohs(a.sin_port);
    }

    bool sendTo(const char* address, std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
        const sockaddr_in a = at(address, port);
        // True only when the whole datagram was sent.
        return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&a),
                      sizeof a) == static_cast<ssize_t>(bytes.size());
    }

    /// The next datagram within `waitMs`, or nothing.
    std::optional<Datagram> receive(int waitMs) {
        pollfd p{fd_, POLLIN, 0};
        // poll timing out (0) or failing (-1) both give nullopt; a negative waitMs waits without
        // limit.
        if (poll(&p, 1, waitMs) <= 0) {
            return std::nullopt;
        }
        // A datagram longer than 2048 bytes is cut to 2048, since recvfrom drops the rest.
        std::uint8_t buf[2048];
        sockaddr_in a{};
        socklen_t len = sizeof a;
        const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&a), &len);
        if (n < 0) {
            return std::nullopt;
        }
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        return Datagram{{buf, buf + n}, text, ntohs(a.sin_port)};
    }

    // Builds an IPv4 address with the port in network byte order; the struct is zeroed first.
    static sockaddr_in at(const char* address, std::uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, address, &a.sin_addr);
        return a;
    }

private:
    int fd_ = -1;
};

} // namespace q7sim::test
