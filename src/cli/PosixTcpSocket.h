#pragma once

#include "core/Clock.h"
#include "link/EthernetLink.h"

#include <cstdint>
#include <span>
#include <string>

namespace flc::cli {

/// The laser's TCP link on a plain non-blocking POSIX socket. Nothing is reported from inside
/// connectTo(), close() or write(): the owner's loop polls fd() and calls service(), which
/// hands the outcome to the attached EthernetLink on the same thread.
class PosixTcpSocket final : public link::TcpSocketPort {
public:
    PosixTcpSocket() = default;
    PosixTcpSocket(const PosixTcpSocket&) = delete;
    PosixTcpSocket& operator=(const PosixTcpSocket&) = delete;
    ~PosixTcpSocket() override;

    void attach(link::EthernetLink* link) { link_ = link; }

    void connectTo(const std::string& address, std::uint16_t port) override;
    void close() override;
    [[nodiscard]] bool write(std::span<const std::uint8_t> bytes) override;

    /// -1 while there is no socket.
    [[nodiscard]] int fd() const { return fd_; }
    /// poll() events wanted: readable, and writable while a connect is under way.
    [[nodiscard]] short events() const;
    /// Called with the poll() result for fd().
    void service(short revents, core::Millis now);
    /// A connect that failed before it could start (bad address, no socket) is reported here.
    void servicePending(core::Millis now);

private:
    void fail(core::Millis now);

    link::EthernetLink* link_ = nullptr;
    int fd_ = -1;
    bool connecting_ = false;
    bool failedEarly_ = false;
};

} // namespace flc::cli
