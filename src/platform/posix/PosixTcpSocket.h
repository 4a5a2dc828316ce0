#pragma once

#include "core/Clock.h"
#include "link/EthernetLink.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace flc::platform {

/// Whether a read handler may block briefly for the next answer rather than go back to its
/// event loop. A peer on loopback or a fast LAN answers within tens of microseconds, and one
/// pass of an event loop per exchange costs more than that; a laser on a serial line takes
/// milliseconds, and waiting for it would only stall the windows. So a wait is tried only while
/// the last answer came within kLongestWait of its request, never for longer than that, and
/// never once the handler has run for kBudget.
class AnswerPace {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::microseconds kLongestWait{500};
    static constexpr std::chrono::microseconds kBudget{4000};

    /// A request went out.
    void sent(Clock::time_point at) {
        sentAt_ = at;
        awaiting_ = true;
    }
    /// Bytes came in: the first after a request give the peer's pace.
    void answered(Clock::time_point at) {
        if (awaiting_) {
            fast_ = at - sentAt_ <= kLongestWait;
            awaiting_ = false;
        }
    }
    /// A wait ran out: the peer is slow, so no more waits until an answer is fast again.
    void waitExpired() { fast_ = false; }
    /// The socket was closed or reconnected: nothing is outstanding and the pace is unknown.
    void reset() { *this = AnswerPace{}; }

    [[nodiscard]] bool shouldWait(Clock::time_point handlerStart, Clock::time_point now) const {
        return awaiting_ && fast_ && now - handlerStart < kBudget;
    }

private:
    Clock::time_point sentAt_{};
    bool awaiting_ = false;
    bool fast_ = false;
};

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
    [[nodiscard]] bool connecting() const { return connecting_; }
    /// poll() events wanted: readable, and writable while a connect is under way.
    [[nodiscard]] short events() const;
    /// Called with the poll() result for fd().
    void service(short revents, core::Millis now);
    /// A connect that failed before it could start (bad address, no socket) is reported here.
    void servicePending(core::Millis now);
    [[nodiscard]] bool failedEarly() const { return failedEarly_; }

    /// Serves readable data, then keeps serving answers that follow within the peer's usual
    /// pace (see AnswerPace); returns when none is due. For a read notification of an event loop.
    void serviceReadable(const std::function<core::Millis()>& clock);

private:
    void fail(core::Millis now);
    /// Blocks until the socket is readable or `limit` has passed; false when it has passed.
    [[nodiscard]] bool waitReadable(std::chrono::microseconds limit) const;

    link::EthernetLink* link_ = nullptr;
    int fd_ = -1;
    bool connecting_ = false;
    bool failedEarly_ = false;
    AnswerPace pace_;
};

} // namespace flc::platform
