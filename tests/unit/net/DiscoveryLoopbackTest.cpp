// The exchange on real sockets over loopback: the broadcast leaves from 127.0.0.1:27015 and
// stays on lo, a responder on port 58175 answers the sender, and the answer is listed.
#include "DiscoveryFakes.h"
#include "net/Discovery.h"

#include "sim/UdpTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace flc::net {
namespace {

// Endpoint holds address and port in host order; htonl and htons give the network order that
// sockaddr_in needs.
sockaddr_in socketAddress(Endpoint e) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(e.port);
    a.sin_addr.s_addr = htonl(e.address);
    return a;
}

/// A minimal POSIX socket layer for this test only.
class LoopbackSockets final : public UdpSockets {
public:
    // Each Socket owns its descriptor and closes it on destruction; every failing call reports
    // errno.
    class Socket final : public UdpSocket {
    public:
        explicit Socket(int fd) : fd_(fd) {}
        ~Socket() override { ::close(fd_); }
        [[nodiscard]] int fd() const { return fd_; }
        SocketResult setBroadcast(bool on) override {
            const int v = on ? 1 : 0;
            return {::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &v, sizeof v) == 0 ? 0 : errno};
        }
        SocketResult bind(Endpoint local) override {
            const sockaddr_in a = socketAddress(local);
            return {::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 ? 0 : errno};
        }
        SendResult sendTo(Endpoint to, std::span<const std::uint8_t> bytes) override {
            const sockaddr_in a = socketAddress(to);
            const ssize_t n = ::sendto(fd_, bytes.data(), bytes.size(), 0,
                                       reinterpret_cast<const sockaddr*>(&a), sizeof a);
            return n < 0 ? SendResult{errno, 0} : SendResult{0, static_cast<std::size_t>(n)};
        }
        // With MSG_TRUNC, recvfrom on Linux returns the datagram's full length even when it
        // exceeds maxBytes, so length can be larger than the bytes kept, just as FakeUdp's receive
        // reports.
        ReceiveResult receive(std::size_t maxBytes) override {
            ReceiveResult r;
            r.bytes.resize(maxBytes);
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const ssize_t n = ::recvfrom(fd_, r.bytes.data(), maxBytes, MSG_TRUNC,
                                         reinterpret_cast<sockaddr*>(&from), &size);
            if (n < 0) {
                r.error = errno;
                r.bytes.clear();
                return r;
            }
            r.length = static_cast<std::size_t>(n);
            r.bytes.resize(std::min(r.length, maxBytes));
            r.from = {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
            return r;
        }

    private:
        int fd_;
    };

    CreateResult create() override {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (fd < 0) {
            return {nullptr, errno};
        }
        return {std::make_unique<Socket>(fd), 0};
    }
    // Every socket passed in must come from this class's create, because the cast reads its
    // descriptor. A poll result of 0 (timeout) or below 0 (error) leaves every entry unreadable.
    WaitResult wait(std::span<UdpSocket* const> sockets, core::Millis timeout) override {
        std::vector<pollfd> fds;
        for (UdpSocket* s : sockets) {
            fds.push_back({static_cast<Socket*>(s)->fd(), POLLIN, 0});
        }
        const int n = ::poll(fds.data(), fds.size(), static_cast<int>(timeout));
        WaitResult r;
        r.error = n < 0 ? errno : 0;
        for (const pollfd& p : fds) {
            r.readable.push_back(n > 0 && (p.revents & POLLIN) != 0);
        }
        return r;
    }
    // The clock stays at zero, so only poll's own timeout bounds the waiting.
    core::Millis now() override { return 0; }
};

void broadcastReachesAResponder() {
    LoopbackSockets udp;
    // The responder is bound on any address at the laser port before the search starts, so the
    // broadcast cannot arrive before anyone listens.
    CreateResult responder = udp.create();
    ASSERT_TRUE(responder.socket);
    auto& laser = static_cast<LoopbackSockets::Socket&>(*responder.socket);
    ASSERT_TRUE(laser.bind({0, discovery::kLaserPort}).ok())
        << "UDP port 58175 is taken on this computer";

    std::vector<std::uint8_t> request;
    Endpoint asker;
    // request and asker are written only on this thread and read after join, which orders the
    // accesses; laser stays valid because responder lives past the join.
    std::thread answering([&] {
        UdpSocket* const sockets[] = {&laser};
        // Five seconds bounds the wait so a lost broadcast ends the thread instead of blocking
        // join; returning early leaves request empty and the checks below fail.
        const WaitResult w = udp.wait(sockets, 5000);
        if (w.error != 0 || w.timedOut()) {
            return;
        }
        // 300 bytes is more than a request, so the whole request fits and its size can be compared
        // at the end.
        ReceiveResult got = laser.receive(300);
        request = got.bytes;
        asker = got.from;
        test::ReplyFields fields;
        fields.serial = "LOOP01";
        (void)laser.sendTo(got.from, test::reply(fields));
    });

    state::Windows windows;
    state::SettingsBlock settings;
    test::FakeCards cards;
    cards.list = {{"lo", test::ip(127, 0, 0, 1)}};
    InlineRunner runner;
    Discovery discovery{windows, settings, udp, cards, runner, {}};
    // The first tick builds the card list that the search takes its local address from.
    discovery.tick(0);
    discovery.findClicked();
    answering.join();

    EXPECT_EQ(request.size(), discovery::kRequestSize);
    // The asker is the search's bound local endpoint, so the reply goes back to the socket that is
    // receiving.
    EXPECT_EQ(asker, (Endpoint{test::ip(127, 0, 0, 1), discovery::kLocalPort}));
    // Row format: three-digit number, serial, zero-padded octets, hyphenated MAC, type.
    EXPECT_EQ(
        windows.gridSelect["ListBox"].items,
        std::vector<std::string>{"001  LOOP01   127.000.000.001   0A-5D-E3-01-02-03   Q7 200W"});
    EXPECT_EQ(windows.gridSelect["DebugMemo"].items.back(), "Display updated");
}

// In a network of its own: a simulator on this computer holds the same ports and would answer.
TEST(DiscoveryLoopback, BroadcastReachesAResponderAndItsReplyIsListed) {
    // A false result skips instead of failing, since the body needs a network of its own.
    if (!q7sim::test::inFreshNetwork(broadcastReachesAResponder)) {
        GTEST_SKIP() << "needs root or a network namespace";
    }
}

} // namespace
} // namespace flc::net
