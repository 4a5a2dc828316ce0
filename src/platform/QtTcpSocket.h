#pragma once

#include "core/Clock.h"
#include "link/EthernetLink.h"

#include <QTcpSocket>

#include <functional>

namespace flc::platform {

/// The TCP link's socket on QTcpSocket, event-driven on the main thread: every socket event is
/// passed to the link's state machine the moment it happens.
class QtTcpSocket final : public QObject, public link::TcpSocketPort {
    Q_OBJECT
public:
    explicit QtTcpSocket(std::function<core::Millis()> clock, QObject* parent = nullptr);
    /// Silences the socket first: closing it emits signals, and the link may already be gone.
    ~QtTcpSocket() override;

    /// The link that receives this socket's events; set once after both exist.
    void attach(link::EthernetLink* link) { link_ = link; }

    void connectTo(const std::string& address, std::uint16_t port) override;
    void close() override;
    [[nodiscard]] bool write(std::span<const std::uint8_t> bytes) override;

private:
    void onReadyRead();

    QTcpSocket socket_;
    std::function<core::Millis()> clock_;
    link::EthernetLink* link_ = nullptr;
    bool closing_ = false;
};

} // namespace flc::platform
