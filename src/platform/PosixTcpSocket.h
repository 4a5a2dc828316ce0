#pragma once

#include "core/Clock.h"
#include "link/EthernetLink.h"

#include <QObject>
#include <QSocketNotifier>

#include <functional>

namespace flc::platform {

/// The TCP link's socket as a non-blocking POSIX socket watched by the Qt event loop. Each
/// exchange costs one poll, one read and one write: a request goes to the kernel the moment
/// the engine builds it, and a response reaches the engine the moment it arrives.
class PosixTcpSocket final : public QObject, public link::TcpSocketPort {
    Q_OBJECT
public:
    explicit PosixTcpSocket(std::function<core::Millis()> clock, QObject* parent = nullptr);
    ~PosixTcpSocket() override;

    /// The link that receives this socket's events; set once after both exist.
    void attach(link::EthernetLink* link) { link_ = link; }

    void connectTo(const std::string& address, std::uint16_t port) override;
    void close() override;
    [[nodiscard]] bool write(std::span<const std::uint8_t> bytes) override;

private:
    void onWritable();
    void onReadable();
    /// Reports an error from the event loop, never from inside a call of the link.
    void failLater();

    std::function<core::Millis()> clock_;
    link::EthernetLink* link_ = nullptr;
    int fd_ = -1;
    /// Bumped on every close so that late notifications of an old socket are ignored.
    unsigned generation_ = 0;
    // Children of this object; dropped with deleteLater because a notifier may be dropped
    // from inside its own activation.
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
};

} // namespace flc::platform
