#pragma once

#include "UdpEndpoint.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace q7sim {

/// One UDP socket (non-blocking), closed with the object.
class UdpPort {
public:
    struct Options {
        std::uint32_t address = 0; ///< host order; 0 = any
        std::uint16_t port = 0;    ///< 0 = any free port
        bool reuseAddress = false;
        bool reusePort = false;
        bool broadcast = false;
    };
    struct Received {
        std::size_t size = 0; ///< the datagram's real size, even when larger than the buffer
        UdpEndpoint from;
        bool ok = false;
    };

    UdpPort() = default;
    ~UdpPort() { close(); }
    UdpPort(UdpPort&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UdpPort& operator=(UdpPort&& other) noexcept;
    UdpPort(const UdpPort&) = delete;
    UdpPort& operator=(const UdpPort&) = delete;

    /// Empty on success, else why the socket could not be set up.
    [[nodiscard]] std::string open(const Options& options);
    void close();
    [[nodiscard]] bool isOpen() const { return fd_ >= 0; }
    [[nodiscard]] int fd() const { return fd_; }
    [[nodiscard]] std::uint16_t localPort() const;

    bool sendTo(UdpEndpoint to, std::span<const std::uint8_t> bytes);
    /// Reads one datagram into `buffer` (cut to its size); ok is false when none was waiting.
    Received receive(std::span<std::uint8_t> buffer);

    /// "a.b.c.d" to a host-order address; false when the text is not one.
    [[nodiscard]] static bool parseAddress(const std::string& text, std::uint32_t& address);

private:
    int fd_ = -1;
};

} // namespace q7sim
