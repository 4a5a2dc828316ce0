#pragma once

#include "core/Clock.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace flc::link {

/// A TCP client socket as the core sees it. The Qt adapter implements it on QTcpSocket and
/// reports back through EthernetLink's on...() entry points on the same thread.
class TcpSocketPort {
public:
    virtual ~TcpSocketPort() = default;
    /// Starts a non-blocking connect; the outcome arrives as onConnected or onSocketError.
    virtual void connectTo(const std::string& address, std::uint16_t port) = 0;
    /// Drops the connection (or the attempt) at once; no events follow for it.
    virtual void close() = 0;
    /// Queues all bytes; false when the socket refused them.
    [[nodiscard]] virtual bool write(std::span<const std::uint8_t> bytes) = 0;
};

/// The TCP client of the laser link, as an event-driven state machine. The state numbers are
/// the diagnostic codes shown to service staff.
class EthernetLink {
public:
    enum State : int {
        WaitingForConfiguration = 0,
        StartSockets = 1,
        CreateSocket = 2,
        Idle = 3,
        Connect = 4,
        WaitForConnection = 5,
        Connected = 6,
        Send = 7,
        AwaitResponse = 8,
        Disconnect = 9,
        Error = 10,
    };
    enum class ErrorReason : int {
        None = -1,
        StartupFailed = 0,
        SocketNotCreated = 1,
        ConnectFailed = 3,
        SendIncomplete = 4,
        ReceiveFailed = 5,
    };

    /// The longest wait for a connect, and the least time between the starts of two attempts.
    static constexpr core::Millis kConnectWaitMs = 1000;

    using Handoff = std::function<void(std::span<const std::uint8_t>, core::Millis)>;

    explicit EthernetLink(TcpSocketPort& socket) : socket_(socket) {}

    void setTarget(std::uint16_t port, std::string address);
    void registerHandoff(Handoff handoff);
    /// Accepted only while idle.
    bool connectRequest();
    void disconnectRequest();
    /// Offers a frame; dropped unless connected and idle.
    bool send(std::span<const std::uint8_t> bytes, core::Millis allowanceMs, core::Millis now);

    void tick(core::Millis now);

    // Socket events.
    void onConnected(core::Millis now);
    void onSocketError(core::Millis now);
    void onBytes(std::span<const std::uint8_t> bytes, core::Millis now);

    [[nodiscard]] bool connected() const {
        return state_ == Connected || state_ == Send || state_ == AwaitResponse;
    }
    [[nodiscard]] State state() const { return state_; }
    [[nodiscard]] ErrorReason lastError() const { return lastError_; }
    [[nodiscard]] const std::string& targetAddress() const { return address_; }
    [[nodiscard]] std::uint16_t targetPort() const { return port_; }
    [[nodiscard]] std::uint32_t droppedFrames() const { return droppedFrames_; }
    [[nodiscard]] std::uint32_t connectAttempts() const { return connectAttempts_; }

    /// Called on every state change (diagnostics).
    std::function<void(State from, State to, ErrorReason reason)> onStateChange;

private:
    void setState(State s);
    void fail(ErrorReason reason);

    TcpSocketPort& socket_;
    State state_ = WaitingForConfiguration;
    std::string address_ = "0.0.0.0";
    std::uint16_t port_ = 0;
    bool addressSet_ = false;
    Handoff handoff_;
    bool connectRequested_ = false;
    core::Millis attemptStartedAt_ = 0;
    core::Millis nextAttemptAt_ = 0;
    core::Millis responseDeadline_ = 0;
    ErrorReason lastError_ = ErrorReason::None;
    std::uint32_t droppedFrames_ = 0;
    std::uint32_t connectAttempts_ = 0;
};

} // namespace flc::link
