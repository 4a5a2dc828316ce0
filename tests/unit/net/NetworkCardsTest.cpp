/*
 * Checks how card descriptions become names, which card is current for a stored name, the ten-card
 * limit and the empty list, using a fake card source. The POSIX tests then read the host's real
 * interfaces.
 */
#include "net/NetworkCards.h"
#include "DiscoveryFakes.h"
#include "platform/posix/PosixNetworkCards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace flc::net {
namespace {

using test::ip;
using Names = std::vector<std::string>;

TEST(NetworkCards, NamesAreCutAtTheFirstDashAndLimited) {
    struct Case {
        std::string description;
        std::string name;
    };
    // Each name ends before the first dash and keeps at most 199 characters, and a leading dash
    // leaves an empty name.
    const Case cases[] = {
        {"Gigabit Network Adapter-QoS Filter-0000", "Gigabit Network Adapter"},
        {"eth0", "eth0"},
        {"-leading dash", ""},
        {std::string(250, 'x'), std::string(199, 'x')},
        {std::string(230, 'y') + "-tail", std::string(199, 'y')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NetworkCards::cutName(c.description), c.name) << c.description;
    }
}

TEST(NetworkCards, CurrentCardIsTheLastMatchOrTheFirst) {
    test::FakeCards source;
    source.list = {{"Intel-A", ip(10, 0, 0, 1)},
                   {"Realtek", ip(10, 0, 0, 2)},
                   {"Intel-B", ip(10, 0, 0, 3)},
                   {"lo", ip(127, 0, 0, 1)}};
    struct Case {
        const char* stored;
        int current;
    };
    // 'Intel' matches two cut names and picks the later one, index 2. An unmatched or empty stored
    // name falls back to card 0.
    const Case cases[] = {{"Intel", 2}, {"Realtek", 1}, {"lo", 3}, {"Broadcom", 0}, {"", 0}};
    for (const Case& c : cases) {
        NetworkCards cards;
        cards.build(source, c.stored);
        EXPECT_EQ(cards.current(), c.current) << c.stored;
        EXPECT_EQ(cards.currentAddress(), source.list[static_cast<std::size_t>(c.current)].address);
        EXPECT_EQ(cards.names(), (Names{"Intel", "Realtek", "Intel", "lo"}));
    }
}

TEST(NetworkCards, AtMostTenAndNoneMeansAnyAddress) {
    test::FakeCards source;
    // Twelve cards are offered and only the first ten are kept, so 'card11' is not found and the
    // first card is current.
    for (unsigned i = 0; i < 12; ++i) {
        source.list.push_back({"card" + std::to_string(i), ip(10, 0, 0, i)});
    }
    NetworkCards cards;
    cards.build(source, "card11");
    EXPECT_EQ(cards.cards().size(), 10U);
    EXPECT_EQ(cards.current(), 0);

    // With no cards the list still counts as built, the address is 0, the name is empty and no
    // index can be chosen.
    test::FakeCards empty;
    NetworkCards none;
    none.build(empty, "anything");
    EXPECT_TRUE(none.built());
    EXPECT_EQ(none.currentAddress(), 0U);
    EXPECT_EQ(none.currentName(), "");
    EXPECT_FALSE(none.choose(0));
}

TEST(PosixNetworkCards, LoopbackIsListedAfterTheOtherCards) {
    platform::PosixNetworkCards source;
    const std::vector<NetworkCardInfo> cards = source.cards();
    // The first octet sits in the high byte, so any 127.x.x.x address shifts down to 127.
    const auto loopback = [](const NetworkCardInfo& c) { return (c.address >> 24) == 127; };
    const auto lo = std::find_if(cards.begin(), cards.end(), [](const NetworkCardInfo& c) {
        return c.description == "lo" && c.address == ip(127, 0, 0, 1);
    });
    ASSERT_NE(lo, cards.end()) << "the loopback interface is always up";
    // Partitioned means every non-loopback card comes before the first loopback one.
    EXPECT_TRUE(std::is_partitioned(cards.begin(), cards.end(),
                                    [&](const NetworkCardInfo& c) { return !loopback(c); }));
}

TEST(PosixNetworkCards, OnlyEthernetTypedInterfacesBesideLoopback) {
    // A sysfs copy in which no interface has a type: only loopback interfaces remain.
    platform::PosixNetworkCards source("/nonexistent-sysfs");
    for (const NetworkCardInfo& c : source.cards()) {
        EXPECT_EQ(c.address >> 24, 127U) << c.description;
    }
}

} // namespace
} // namespace flc::net
