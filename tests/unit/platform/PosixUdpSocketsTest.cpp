#include "platform/posix/PosixUdpSockets.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace flc::platform {
namespace {

constexpr net::Ipv4 kLoopback = 0x7F000001;

/// A broadcast-enabled socket bound to the loopback card on a free port.
struct Bound {
    std::unique_ptr<net::UdpSocket> socket;
    std::uint16_t port = 0;
};

Bound bindSomewhere(PosixUdpSockets& udp, bool broadcast) {
    static std::mt19937 random(std::random_device{}());
    for (int i = 0; i < 50; ++i) {
        auto created = udp.create();
        EXPECT_EQ(created.error, 0);
        EXPECT_TRUE(created.socket->setBroadcast(broadcast).ok());
        const auto port = static_cast<std::uint16_t>(20000 + random() % 20000);
        if (created.socket->bind({kLoopback, port}).ok()) {
            return {std::move(created.socket), port};
        }
    }
    ADD_FAILURE() << "no free port";
    return {};
}

// Linux hands a limited broadcast only to sockets bound to any address, and sends one from a
// socket that no card holds by the default route; the sockets keep both on the card instead.
TEST(PosixUdpSockets, ABroadcastSocketBoundToTheCardSendsAndReceivesLimitedBroadcasts) {
    PosixUdpSockets udp;
    Bound a = bindSomewhere(udp, true);
    Bound b = bindSomewhere(udp, true);
    ASSERT_TRUE(a.socket && b.socket);

    const std::vector<std::uint8_t> datagram(300, 0x5A);
    const auto sent = a.socket->sendTo({net::kLimitedBroadcast, b.port}, datagram);
    ASSERT_TRUE(sent.ok()) << sent.error;
    EXPECT_EQ(sent.sent, 300U);

    net::UdpSocket* both[] = {a.socket.get(), b.socket.get()};
    const net::WaitResult w = udp.wait(both, 2000);
    ASSERT_EQ(w.error, 0);
    EXPECT_EQ(w.readable, (std::vector<bool>{false, true}));
    // Cut to what is asked for; the length says what came.
    const net::ReceiveResult r = b.socket->receive(71);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.length, 300U);
    EXPECT_EQ(r.bytes, std::vector<std::uint8_t>(71, 0x5A));
    EXPECT_EQ(r.from, (net::Endpoint{kLoopback, a.port})) << "sent from the card's address";

    // Unicast to the card still arrives; nothing more waits afterwards.
    ASSERT_TRUE(a.socket->sendTo({kLoopback, b.port}, datagram).ok());
    ASSERT_TRUE(udp.wait(both, 2000).readable[1]);
    EXPECT_EQ(b.socket->receive(700).bytes, datagram);
    EXPECT_EQ(b.socket->receive(700).error, EAGAIN) << "a receive never blocks";
    const net::WaitResult idle = udp.wait(both, 20);
    EXPECT_TRUE(idle.timedOut());
}

TEST(PosixUdpSockets, BindingToAnAddressNoCardHoldsFails) {
    PosixUdpSockets udp;
    for (const bool broadcast : {true, false}) {
        auto created = udp.create();
        ASSERT_TRUE(created.socket);
        ASSERT_TRUE(created.socket->setBroadcast(broadcast).ok());
        EXPECT_EQ(created.socket->bind({0xC0000201, 40000}).error, EADDRNOTAVAIL) << broadcast;
    }
}

TEST(PosixUdpSockets, TheClockIsMonotonicMilliseconds) {
    PosixUdpSockets udp;
    const core::Millis before = udp.now();
    Bound a = bindSomewhere(udp, false);
    net::UdpSocket* one[] = {a.socket.get()};
    (void)udp.wait(one, 30);
    EXPECT_GE(udp.now() - before, 30);
}

} // namespace
} // namespace flc::platform
