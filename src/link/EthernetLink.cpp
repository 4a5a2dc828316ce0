/*
 * Drives a TCP client through numbered states. tick advances the timed steps (leaving
 * configuration, starting connect attempts, connect time-out, response deadline), while
 * onConnected, onSocketError and onBytes apply socket events. send moves Connected through Send to
 * AwaitResponse, and an arriving reply returns the link to Connected and hands the bytes to the
 * registered handoff. Every change goes through setState, which reports from, to and the last
 * error reason to onStateChange. At the end of tick, Error and Disconnect close the socket and
 * fall back to Idle, where a pending connect request retries.
 */
#include "link/EthernetLink.h"

namespace flc::link {

void EthernetLink::setState(State s) {
    // Repeats are ignored, so onStateChange sees only real transitions.
    if (s == state_) {
        return;
    }
    const State from = state_;
    state_ = s;
    if (onStateChange) {
        onStateChange(from, s, lastError_);
    }
}

void EthernetLink::fail(ErrorReason reason) {
    // The reason is stored first so that the state callback reports it.
    lastError_ = reason;
    setState(Error);
}

void EthernetLink::setTarget(std::uint16_t port, std::string address) {
    address_ = std::move(address);
    port_ = port;
    addressSet_ = true;
}

void EthernetLink::registerHandoff(Handoff handoff) {
    handoff_ = std::move(handoff);
}

bool EthernetLink::connectRequest() {
    if (state_ != Idle) {
        return false;
    }
    // Only recorded here; tick starts the attempt.
    connectRequested_ = true;
    return true;
}

void EthernetLink::disconnectRequest() {
    // Clearing the request keeps Idle from reconnecting; the socket closes within this call's own
    // transition or on the next tick.
    connectRequested_ = false;
    setState(Disconnect);
}

bool EthernetLink::send(std::span<const std::uint8_t> bytes, core::Millis allowanceMs,
                        core::Millis now) {
    if (state_ != Connected) {
        ++droppedFrames_;
        return false;
    }
    setState(Send);
    // For example, with now = 5000 and an allowance of 300, the first tick after 5300 still
    // awaiting a reply disconnects.
    responseDeadline_ = now + allowanceMs;
    if (!socket_.write(bytes)) {
        fail(ErrorReason::SendIncomplete);
        return false;
    }
    // The socket may report an error from inside write (the peer is gone): it stands.
    if (state_ != Send) {
        return false;
    }
    setState(AwaitResponse);
    return true;
}

void EthernetLink::tick(core::Millis now) {
    switch (state_) {
    case WaitingForConfiguration:
        if (addressSet_ && handoff_) {
            // The link leaves configuration with no request pending.
            connectRequested_ = false;
            setState(Idle);
        }
        break;
    case Idle:
        // Attempts start at most one connect wait apart, whatever ended the last one: a peer
        // that refuses, or accepts and closes at once, gets one attempt a second. After a
        // connection that lasted, the wait has passed and the link reconnects at once.
        if (connectRequested_ && now >= nextAttemptAt_) {
            // Passing through Connect lets the state callback see it before WaitForConnection.
            setState(Connect);
            ++connectAttempts_;
            attemptStartedAt_ = now;
            nextAttemptAt_ = now + kConnectWaitMs;
            setState(WaitForConnection);
            // connectTo runs after the state change, so an outcome reported from inside it finds
            // WaitForConnection.
            socket_.connectTo(address_, port_);
        }
        break;
    case WaitForConnection:
        // For example, an attempt started at 2000 fails on the first tick at or after 3000.
        if (now - attemptStartedAt_ >= kConnectWaitMs) {
            fail(ErrorReason::ConnectFailed);
        }
        break;
    case AwaitResponse:
        if (now > responseDeadline_) {
            setState(Disconnect);
        }
        break;
    default:
        break;
    }
    // An Error raised in this tick or by an earlier socket event becomes Disconnect and then Idle
    // within the same tick.
    if (state_ == Error) {
        setState(Disconnect);
    }
    if (state_ == Disconnect) {
        socket_.close();
        setState(Idle);
    }
}

void EthernetLink::onConnected(core::Millis /*now*/) {
    // A connect outcome arriving after the link moved on is ignored.
    if (state_ != WaitForConnection) {
        return;
    }
    lastError_ = ErrorReason::None;
    setState(Connected);
}

void EthernetLink::onSocketError(core::Millis /*now*/) {
    switch (state_) {
    case WaitForConnection:
        fail(ErrorReason::ConnectFailed);
        break;
    case Send:
        fail(ErrorReason::SendIncomplete);
        break;
    case Connected:
    case AwaitResponse:
        fail(ErrorReason::ReceiveFailed);
        break;
    default:
        break;
    }
}

void EthernetLink::onBytes(std::span<const std::uint8_t> bytes, core::Millis now) {
    // Bytes in any other state are discarded; any reply, even a partial one, returns the link to
    // Connected.
    if (bytes.empty() || (state_ != Connected && state_ != AwaitResponse)) {
        return;
    }
    setState(Connected);
    if (handoff_) {
        handoff_(bytes, now);
    }
}

} // namespace flc::link
