#pragma once

#include "core/Clock.h"
#include "link/EthernetLink.h"
#include "platform/posix/PosixTcpSocket.h"

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace flc::platform {

/// The TCP link's socket for the windows' event loop: a non-blocking POSIX socket watched by a
/// QSocketNotifier, so every socket event reaches the link's state machine the moment it happens.
/// An answer that follows its request within the peer's usual pace is read in the same
/// notification (see AnswerPace) instead of costing another pass of the event loop.
class QtTcpSocket final : public QObject, public link::TcpSocketPort {
    Q_OBJECT
public:
    explicit QtTcpSocket(std::function<core::Millis()> clock, QObject* parent = nullptr);
    /// Closes without reporting: the link may already be gone.
    ~QtTcpSocket() override;

    /// The link that receives this socket's events; set once after both exist.
    void attach(link::EthernetLink* link);

    void connectTo(const std::string& address, std::uint16_t port) override;
    void close() override;
    [[nodiscard]] bool write(std::span<const std::uint8_t> bytes) override;

private:
    void onActivated();
    /// Watches the socket the way it now needs: for writability while connecting, readability
    /// once connected, not at all without one.
    void syncNotifier();

    PosixTcpSocket socket_;
    std::function<core::Millis()> clock_;
    std::unique_ptr<QSocketNotifier> notifier_;
    int watchedFd_ = -1;
    QSocketNotifier::Type watchedType_ = QSocketNotifier::Read;
};

} // namespace flc::platform
