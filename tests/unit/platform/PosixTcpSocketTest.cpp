#include "platform/posix/PosixTcpSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace flc::platform {
namespace {

using namespace std::chrono_literals;
using Clock = AnswerPace::Clock;

TEST(AnswerPace, WaitsOnlyForAPeerWhoseLastAnswerWasFastAndOnlyWithinTheBudget) {
    const Clock::time_point t0{};
    struct Case {
        const char* what;
        std::chrono::microseconds answerAfter;
        bool expired;   // a wait ran out after the answer
        bool sentAgain; // the next request went out
        std::chrono::microseconds handlerRan;
        bool waits;
        bool spins; // looks at the socket before sleeping (within the budget)
    };
    const Case cases[] = {
        {"fast answer, next request out", 100us, false, true, 200us, true, true},
        {"answer at the spin limit", AnswerPace::kSpin, false, true, 0us, true, true},
        {"answer just past the spin limit", AnswerPace::kSpin + 1us, false, true, 0us, true, false},
        {"answer at the limit", AnswerPace::kLongestWait, false, true, 0us, true, false},
        {"slow answer", AnswerPace::kLongestWait + 1us, false, true, 0us, false, false},
        {"no request outstanding", 100us, false, false, 0us, false, false},
        {"a wait ran out", 100us, true, true, 0us, false, false},
        {"budget spent", 100us, false, true, AnswerPace::kBudget, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnswerPace pace;
        pace.sent(t0);
        pace.answered(t0 + c.answerAfter);
        if (c.expired) {
            pace.waitExpired();
        }
        if (c.sentAgain) {
            pace.sent(t0 + c.answerAfter);
        }
        const Clock::time_point handlerStart = t0 + c.answerAfter;
        EXPECT_EQ(pace.shouldWait(handlerStart, handlerStart + c.handlerRan), c.waits);
        EXPECT_EQ(pace.spinFor() > 0us, c.spins);
    }

    // The pace is taken from the first bytes after a request, not from later ones.
    AnswerPace pace;
    pace.sent(t0);
    pace.answered(t0 + 100us);
    pace.answered(t0 + 10ms);
    pace.sent(t0 + 10ms);
    EXPECT_TRUE(pace.shouldWait(t0 + 10ms, t0 + 10ms));
    // A fresh socket knows nothing of its peer: no waits until an answer has been fast.
    pace.reset();
    pace.sent(t0);
    EXPECT_FALSE(pace.shouldWait(t0, t0));
}

/// A peer on loopback that answers each request with the same bytes after `delay`, and hangs
/// up after `answers` answers.
class EchoPeer {
public:
    EchoPeer(std::chrono::microseconds delay, int answers) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(listener_, 1), 0);
        EXPECT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length), 0);
        port = ntohs(a.sin_port);
        thread_ = std::thread([this, delay, answers] {
            const int client = ::accept(listener_, nullptr, nullptr);
            std::uint8_t buffer[256];
            for (int i = 0; i < answers && client >= 0; ++i) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    break;
                }
                std::this_thread::sleep_for(delay);
                (void)::send(client, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
            }
            if (client >= 0) {
                ::close(client);
            }
        });
    }
    ~EchoPeer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    EchoPeer(const EchoPeer&) = delete;
    EchoPeer& operator=(const EchoPeer&) = delete;

    std::uint16_t port = 0;

private:
    int listener_ = -1;
    std::thread thread_;
};

/// The link on the socket, driven the way the windows' loop drives it: ticks, and
/// serviceReadable() whenever poll() says the socket is readable. Each answer sends the next
/// request, numbered, until `requests` have gone out.
struct Client {
    PosixTcpSocket socket;
    link::EthernetLink link{socket};
    std::vector<std::uint8_t> received;
    int sent = 0;
    int requests = 0;
    int errors = 0;
    std::vector<int> answersPerService;

    explicit Client(std::uint16_t port, int requestCount) : requests(requestCount) {
        socket.attach(&link);
        link.setTarget(port, "127.0.0.1");
        link.registerHandoff([this](std::span<const std::uint8_t> bytes, core::Millis now) {
            received.insert(received.end(), bytes.begin(), bytes.end());
            ++answersPerService.back();
            sendNext(now);
        });
        link.onStateChange = [this](link::EthernetLink::State, link::EthernetLink::State to,
                                    link::EthernetLink::ErrorReason) {
            errors += to == link::EthernetLink::Error ? 1 : 0;
        };
    }
    void sendNext(core::Millis now) {
        if (sent < requests) {
            const std::uint8_t request = static_cast<std::uint8_t>(sent++);
            ASSERT_TRUE(link.send({&request, 1}, 1000, now));
        }
    }
    /// Runs until every answer is in, the link has failed, or five seconds have passed.
    void run() {
        const auto end = Clock::now() + 5s;
        const auto clock = [] {
            return core::Millis{std::chrono::duration_cast<std::chrono::milliseconds>(
                                    Clock::now().time_since_epoch())
                                    .count()};
        };
        link.tick(clock());
        ASSERT_TRUE(link.connectRequest());
        while (Clock::now() < end && received.size() < static_cast<std::size_t>(requests) &&
               errors == 0) {
            link.tick(clock());
            if (link.state() == link::EthernetLink::Connected && sent == 0) {
                sendNext(clock());
            }
            if (socket.fd() < 0) {
                continue;
            }
            pollfd p{socket.fd(), socket.events(), 0};
            if (::poll(&p, 1, 16) <= 0) {
                continue;
            }
            if (socket.connecting()) {
                socket.service(p.revents, clock());
            } else {
                answersPerService.push_back(0);
                socket.serviceReadable(clock);
            }
        }
    }
};

TEST(PosixTcpSocket, EveryAnswerArrivesInOrderWhetherThePeerIsFastOrSlow) {
    for (const auto delay : {0us, 3000us}) {
        SCOPED_TRACE(delay.count());
        constexpr int kRequests = 40;
        EchoPeer peer(delay, kRequests);
        Client client(peer.port, kRequests);
        client.run();
        ASSERT_EQ(client.received.size(), std::size_t{kRequests});
        for (int i = 0; i < kRequests; ++i) {
            EXPECT_EQ(client.received[static_cast<std::size_t>(i)], i);
        }
        EXPECT_EQ(client.errors, 0);
        if (delay > AnswerPace::kLongestWait) {
            // A slow peer is never waited for: each notification serves the one answer it
            // announced and returns to the loop.
            for (const int n : client.answersPerService) {
                EXPECT_LE(n, 1);
            }
        }
    }
}

TEST(PosixTcpSocket, APeerThatHangsUpDuringAFastRunIsReportedOnceAndTheSocketClosed) {
    EchoPeer peer(0us, 5);
    Client client(peer.port, 100);
    client.run();
    EXPECT_EQ(client.received.size(), 5U);
    EXPECT_EQ(client.errors, 1);
    EXPECT_EQ(client.link.lastError(), link::EthernetLink::ErrorReason::ReceiveFailed);
    EXPECT_EQ(client.socket.fd(), -1);
}

} // namespace
} // namespace flc::platform
