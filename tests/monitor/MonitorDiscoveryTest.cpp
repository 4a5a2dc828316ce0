// The monitor's list from a discovery search: simulators on their own loopback addresses
// answer the broadcast, and the lasers found are polled like listed ones, named by serial
// number. In a network of its own, so that no other simulator on this computer answers.
#include "MonitorTestSupport.h"

#include "TcpServer.h"
#include "sim/UdpTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using flc::monitor::test::MonitorRun;
using flc::monitor::test::sample;

std::unique_ptr<q7sim::TcpServer> laserAt(const char* address, const char* serial) {
    q7sim::ServerOptions o;
    o.bindAddress = address;
    o.discovery = true;
    o.controlPortEnabled = false;
    o.laser.serial = serial;
    auto sim = std::make_unique<q7sim::TcpServer>(o);
    const auto started = sim->start();
    EXPECT_TRUE(started.ok) << address << ": " << started.error;
    return sim;
}

int countNamed(const flc::monitor::Monitor& m, const std::string& name) {
    int n = 0;
    for (const auto& l : m.lasers()) {
        n += l->config().name == name ? 1 : 0;
    }
    return n;
}

void findsPollsAndFollowsTheLasersOnTheCard() {
    auto first = laserAt("127.0.0.2", "100001");
    auto second = laserAt("127.0.0.3", "200002");
    ASSERT_EQ(second->control("alarm 8 on").get(), "ok");

    MonitorRun run("discovery");
    // One laser listed by its serial number as its name: it is not polled twice.
    run.writeConfig("[monitor]\npoll_interval = 0.5\n[discovery]\ncard = \"lo\"\nrefresh = 5\n"
                    "[[laser]]\nname = \"100001\"\naddress = \"127.0.0.2\"\n");
    ASSERT_EQ(run.start(), "");
    ASSERT_TRUE(run.runUntil([&] { return run.ready("100001") && run.ready("200002"); }, 8000))
        << "waited for both simulators to be found and polled\n"
        << run.notes;
    EXPECT_EQ(run.monitor->lasers().size(), 2U);
    EXPECT_FALSE(run.monitor->discovered("100001")) << "the listed laser keeps its place";
    EXPECT_TRUE(run.monitor->discovered("200002"));
    EXPECT_EQ(countNamed(*run.monitor, "100001"), 1);
    const flc::monitor::LaserLink* found = run.monitor->laser("200002");
    EXPECT_EQ(found->config().address, "127.0.0.3");
    EXPECT_EQ(found->config().port, 58176);
    EXPECT_NE(run.notes.find("laser 200002: found by discovery at 127.0.0.3"), std::string::npos)
        << run.notes;

    // The found laser's readings are its own, under its serial number.
    const std::string text = run.monitor->metricsText();
    EXPECT_EQ(sample(text, "flc_laser_up", "200002"), "1");
    EXPECT_EQ(sample(text, "flc_alarm_active", "200002", "alarm=\"psu_failure\""), "1");
    EXPECT_EQ(sample(text, "flc_alarm_active", "100001", "alarm=\"psu_failure\""), "0");
    EXPECT_NE(text.find("flc_laser_up{laser=\"200002\",serial=\"200002\""), std::string::npos);
    EXPECT_EQ(second->control("overlaps").get(), "ok overlapping=0");

    // A laser switched on later is found by the next search.
    auto third = laserAt("127.0.0.4", "300003");
    const auto searched = run.monitor->searches();
    ASSERT_TRUE(run.runUntil([&] { return run.ready("300003"); }, 8000))
        << "waited for the next search to find 127.0.0.4\n"
        << run.notes;
    EXPECT_GT(run.monitor->searches(), searched);

    // A reload keeps the found lasers' links.
    run.writeConfig("[monitor]\npoll_interval = 0.5\n[discovery]\ncard = \"lo\"\nrefresh = 5\n");
    ASSERT_TRUE(run.monitor->reload()) << run.notes;
    EXPECT_EQ(run.monitor->laser("200002"), found);
    EXPECT_EQ(run.monitor->laser("100001"), nullptr) << "no longer listed, not yet searched";
    EXPECT_EQ(found->counters().connects, 1U);

    // One that goes away is dropped once its link is down and a search misses it; the one
    // no longer listed comes back through the search.
    second->stop();
    ASSERT_TRUE(run.runUntil([&] { return run.monitor->laser("200002") == nullptr; }, 8000))
        << "waited for the search to drop 127.0.0.3\n"
        << run.notes;
    EXPECT_NE(run.notes.find("laser 200002: removed: it no longer answers the search"),
              std::string::npos)
        << run.notes;
    ASSERT_TRUE(run.runUntil([&] { return run.ready("100001"); }, 8000)) << run.notes;
    EXPECT_TRUE(run.monitor->discovered("100001"));
    EXPECT_TRUE(run.monitor->discovered("300003"));
    EXPECT_EQ(run.monitor->lasers().size(), 2U);
    EXPECT_EQ(first->control("overlaps").get(), "ok overlapping=0");
    EXPECT_EQ(third->control("overlaps").get(), "ok overlapping=0");
}

TEST(MonitorDiscovery, FindsPollsAndFollowsTheLasersOnTheCard) {
    if (!q7sim::test::inFreshNetwork(findsPollsAndFollowsTheLasersOnTheCard)) {
        GTEST_SKIP() << "needs root or a network namespace";
    }
}

TEST(MonitorDiscovery, AnUnknownCardIsRefusedWithTheCardsThereAre) {
    MonitorRun run("discovery-card");
    run.writeConfig("[discovery]\ncard = \"eth9\"\n");
    const std::string why = run.start();
    EXPECT_EQ(why.rfind("discovery: no network card 'eth9'; the cards are:", 0), 0U) << why;
}

} // namespace
