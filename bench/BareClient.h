#pragma once

// The benchmarks' reference client: one blocking loopback TCP connection, whole frames read.

#include "link/Frame.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>

namespace flc::bench {

/// A blocking connection to 127.0.0.1:port with Nagle off; -1, said on standard error, when
/// the connect fails.
inline int connectLoopback(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        std::fprintf(stderr, "bare client: connect: %s\n", std::strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

/// Reads one whole response (its length from the command byte) into rx; the bytes read, 0 when
/// the peer closed or the read failed.
inline std::size_t readResponse(int fd, std::span<std::uint8_t> rx) {
    std::size_t have = 0;
    std::size_t want = 3;
    while (have < want) {
        const ssize_t n = recv(fd, rx.data() + have, want - have, 0);
        if (n <= 0) {
            return 0;
        }
        have += static_cast<std::size_t>(n);
        if (have >= 3) {
            want = std::min(rx.size(), link::responseLength(rx[2]) + link::kFrameOverhead);
        }
    }
    return have;
}

} // namespace flc::bench
