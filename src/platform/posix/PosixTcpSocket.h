#pragma once

#include "core/Clock.h"
#include "link/EthernetLink.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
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
///
/// Most of a fast exchange is the kernel putting the waiting thread to sleep and waking it
/// again (measured: the bare blocking client and the program alike spend about a third of
/// their time there). While the last answer came within kSpin, the wait first looks at the
/// socket without sleeping for up to kSpin, yielding the core between looks so that a peer on
/// the same core can run; only then does it sleep for the rest of kLongestWait. A peer slower
/// than kSpin is never spun for.
class AnswerPace {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::microseconds kLongestWait{500};
    static constexpr std::chrono::microseconds kSpin{150};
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
            spin_ = at - sentAt_ <= kSpin;
            awaiting_ = false;
        }
    }
    /// A wait ran out: the peer is slow, so no more waits until an answer is fast again.
    void waitExpired() {
        fast_ = false;
        spin_ = false;
    }
    /// The socket was closed or reconnected: nothing is outstanding and the pace is unknown.
    void reset() { *this = AnswerPace{}; }

    [[nodiscard]] bool shouldWait(Clock::time_point handlerStart, Clock::time_point now) const {
        return awaiting_ && fast_ && now - handlerStart < kBudget;
    }
    /// How long a wait should look at the socket before it sleeps.
    [[nodiscard]] std::chrono::microseconds spinFor() const {
        return awaiting_ && fast_ && spin_ ? kSpin : std::chrono::microseconds{0};
    }

private:
    Clock::time_point sentAt_{};
    bool awaiting_ = false;
    bool fast_ = false;
    bool spin_ = false;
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
    /// Connects to the local socket at `path` whatever address the link asks for: the
    /// running program's shared link to that laser.
    void setLocalPath(std::filesystem::path path) { localPath_ = std::move(path); }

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
    /// Connects the socket itself reported failed (refused, unreachable ...), not those given up
    /// by the link's wait, and the errno of the last of them.
    [[nodiscard]] std::uint32_t connectFailures() const { return connectFailures_; }
    [[nodiscard]] int connectError() const { return connectError_; }

    /// Serves readable data, then keeps serving answers that follow within the peer's usual
    /// pace (see AnswerPace); returns when none is due. For a read notification of an event loop.
    void serviceReadable(const std::function<core::Millis()>& clock);

private:
    void fail(core::Millis now);
    /// Looks at the socket for up to `spin` without sleeping, then blocks until it is readable
    /// or `limit` has passed in all; false when it has passed.
    [[nodiscard]] bool waitReadable(std::chrono::microseconds spin,
                                    std::chrono::microseconds limit) const;

    link::EthernetLink* link_ = nullptr;
    std::filesystem::path localPath_;
    int fd_ = -1;
    bool connecting_ = false;
    bool failedEarly_ = false;
    std::uint32_t connectFailures_ = 0;
    int connectError_ = 0;
    AnswerPace pace_;
};

} // namespace flc::platform
