// The monitor against simulated lasers in this process: pacing, readings, reconnection,
// reloading, and a client sharing a laser's link through the monitor's port.
#include "MonitorTestSupport.h"
#include "monitor/Monitor.h"

#include "TcpServer.h"
#include "link/CommandTable.h"
#include "link/Frame.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using flc::monitor::Monitor;

/// Per-code request counts from the simulator's "stats" line.
std::map<int, int> requestsByCode(const std::string& stats) {
    std::map<int, int> counts;
    const std::size_t at = stats.find("codes=");
    std::istringstream in(stats.substr(at + 6));
    std::string item;
    while (std::getline(in, item, ',')) {
        const std::size_t colon = item.find(':');
        if (colon != std::string::npos) {
            counts[std::stoi(item.substr(0, colon))] = std::stoi(item.substr(colon + 1));
        }
    }
    return counts;
}

using flc::monitor::test::sample;

class MonitorSim : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("flc-monitor-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        monitor.reset();
        for (auto& s : sims) {
            s->stop();
        }
        fs::remove_all(dir);
    }

    q7sim::TcpServer& addSim() {
        q7sim::ServerOptions options;
        options.laserPort = 0;
        options.controlPortEnabled = false;
        sims.push_back(std::make_unique<q7sim::TcpServer>(options));
        const auto started = sims.back()->start();
        EXPECT_TRUE(started.ok) << started.error;
        return *sims.back();
    }

    static std::string laserTable(const std::string& name, const q7sim::TcpServer& sim,
                                  const std::string& extra = {}) {
        return "[[laser]]\nname = \"" + name +
               "\"\naddress = \"127.0.0.1:" + std::to_string(sim.laserPort()) + "\"\n" + extra;
    }

    void writeConfig(const std::string& text) {
        std::ofstream(dir / "monitor.toml") << "[prometheus]\nenabled = false\n" << text;
    }

    void startMonitor() {
        monitor = std::make_unique<Monitor>(
            dir / "monitor.toml", [this](std::string_view t) { notes += std::string(t) + "\n"; });
        std::string why;
        ASSERT_TRUE(monitor->start(why)) << why;
    }

    /// Runs the monitor's loop until `done` or the time is up.
    bool runUntil(const std::function<bool()>& done, flc::core::Millis ms) {
        const flc::core::Millis end = monitor->now() + ms;
        while (monitor->now() < end) {
            if (done()) {
                return true;
            }
            (void)monitor->pass(10);
        }
        return done();
    }
    void runFor(flc::core::Millis ms) {
        (void)runUntil([] { return false; }, ms);
    }

    bool upAll() {
        for (const auto& l : monitor->lasers()) {
            if (!l->up() || !l->statusKnown() || !l->versionKnown()) {
                return false;
            }
        }
        return true;
    }

    static std::string control(q7sim::TcpServer& sim, const std::string& line) {
        return sim.control(line).get();
    }

    fs::path dir;
    std::vector<std::unique_ptr<q7sim::TcpServer>> sims;
    std::unique_ptr<Monitor> monitor;
    std::string notes;
};

TEST_F(MonitorSim, PollsOneCycleAPeriodAndReadsTheLasers) {
    auto& a = addSim();
    auto& b = addSim();
    ASSERT_EQ(control(b, "ext-power 0"), "ok");
    writeConfig("[monitor]\npoll_interval = 0.5\n" + laserTable("a", a) + laserTable("b", b));
    startMonitor();
    ASSERT_TRUE(runUntil([&] { return upAll(); }, 5000)) << notes;
    const auto before = requestsByCode(control(a, "stats"));
    runFor(3000);
    const auto after = requestsByCode(control(a, "stats"));
    // Six cycles in three seconds, give or take the one under way: each has one GetStatus.
    const int cycles = after.at(1) - before.at(1);
    EXPECT_GE(cycles, 5);
    EXPECT_LE(cycles, 7);
    // A cycle is a handful of requests, not the window's continuous stream.
    int requests = 0;
    for (const auto& [code, n] : after) {
        requests += n - (before.count(code) != 0 ? before.at(code) : 0);
    }
    EXPECT_LE(requests, cycles * 10);

    const std::string text = monitor->metricsText();
    EXPECT_EQ(sample(text, "flc_laser_up", "a"), "1");
    EXPECT_EQ(sample(text, "flc_laser_state", "b"), "1");
    EXPECT_EQ(sample(text, "flc_power_setpoint_ratio", "a"), "0.5");
    EXPECT_EQ(sample(text, "flc_power_rated_watts", "a"), "500");
    EXPECT_EQ(sample(text, "flc_laser_info", "a", "firmware=\"66\""), "1");
    EXPECT_EQ(sample(text, "flc_timeouts_total", "a"), "0");
    EXPECT_EQ(control(a, "overlaps"), "ok overlapping=0");
}

TEST_F(MonitorSim, AnAlarmAndASetPointShowWithinTwoCycles) {
    auto& a = addSim();
    writeConfig("[monitor]\npoll_interval = 0.5\n" + laserTable("a", a));
    startMonitor();
    EXPECT_NE(notes.find("monitoring 1 laser, one status cycle every 0.5 s"), std::string::npos)
        << notes;
    ASSERT_TRUE(runUntil([&] { return upAll(); }, 5000)) << notes;
    const auto psu = [&] {
        return sample(monitor->metricsText(), "flc_alarm_active", "a", "alarm=\"psu_failure\"");
    };
    EXPECT_EQ(psu(), "0");
    ASSERT_EQ(control(a, "alarm 8 on"), "ok");
    ASSERT_EQ(control(a, "temp 3 47.5"), "ok");
    const flc::core::Millis raised = monitor->now();
    ASSERT_TRUE(runUntil([&] { return psu() == "1"; }, 3000));
    EXPECT_LE(monitor->now() - raised, 2 * 500 + 200);
    // The analogue channels are read one per cycle: the sensor set to 47.5 (drifting back
    // towards its rest near 32 with a 90 s time constant) shows within a round.
    EXPECT_TRUE(runUntil(
        [&] {
            const auto t =
                sample(monitor->metricsText(), "flc_temperature_celsius", "a", "sensor=\"esm\"");
            return t && std::stod(*t) > 46.0 && std::stod(*t) <= 47.5;
        },
        16 * 500));
}

TEST_F(MonitorSim, NoReadingsUntilTheLaserHasSaidWhatItIs) {
    auto& a = addSim();
    writeConfig(laserTable("a", a));
    startMonitor();
    const flc::monitor::LaserLink& link = *monitor->laser("a");
    // The first cycle reads the status and alarms, and the version only after them.
    ASSERT_TRUE(runUntil([&] { return link.statusKnown(); }, 5000)) << notes;
    ASSERT_FALSE(link.versionKnown());
    const std::string early = monitor->metricsText();
    EXPECT_EQ(sample(early, "flc_laser_up", "a"), "1");
    EXPECT_EQ(sample(early, "flc_laser_state", "a"), std::nullopt) << "a state without a serial";
    ASSERT_TRUE(runUntil([&] { return link.versionKnown(); }, 5000)) << notes;
    EXPECT_EQ(sample(monitor->metricsText(), "flc_laser_state", "a"), "1");
}

TEST_F(MonitorSim, ALostLinkComesBackAndDroppedAnswersAreCounted) {
    auto& a = addSim();
    writeConfig("[monitor]\npoll_interval = 0.2\n" + laserTable("a", a));
    startMonitor();
    flc::monitor::LaserLink& link = *monitor->laser("a");
    ASSERT_TRUE(runUntil([&] { return upAll(); }, 5000)) << notes;
    // Past the initial reads, whose network read has a long allowance.
    ASSERT_TRUE(runUntil([&] { return link.counters().cycles >= 2; }, 5000));
    ASSERT_EQ(control(a, "fault drop 1"), "ok");
    ASSERT_TRUE(runUntil([&] { return link.counters().timeouts == 1; }, 4000));
    runFor(500);
    EXPECT_TRUE(link.up()) << "one lost answer does not take the laser down";
    EXPECT_EQ(link.counters().connects, 1U);

    ASSERT_EQ(control(a, "fault close"), "ok");
    ASSERT_TRUE(runUntil([&] { return link.counters().connects == 2 && link.up(); }, 5000))
        << notes;
    EXPECT_NE(notes.find("laser a: link down (the laser closed the connection)"), std::string::npos)
        << notes;
    const auto reopened = link.counters().cycles;
    ASSERT_TRUE(runUntil([&] { return link.counters().cycles >= reopened + 2; }, 5000));

    // Two in a row: the laser counts as down, on the same connection. The answers are held
    // 60 ms (within every allowance), so that the loop looks before the next one is in.
    ASSERT_EQ(control(a, "fault delay 60"), "ok");
    ASSERT_EQ(control(a, "fault drop 2"), "ok");
    ASSERT_TRUE(runUntil([&] { return !link.up(); }, 6000));
    EXPECT_EQ(link.counters().timeouts, 3U);
    EXPECT_EQ(link.counters().connects, 2U);
    ASSERT_TRUE(runUntil([&] { return link.up(); }, 4000));
    ASSERT_EQ(control(a, "fault delay 0"), "ok");
    // Three in a row end the connection, which is opened again.
    ASSERT_EQ(control(a, "fault drop 3"), "ok");
    ASSERT_TRUE(runUntil([&] { return link.counters().connects == 3 && link.up(); }, 8000))
        << notes;
    EXPECT_EQ(link.counters().timeouts, 6U);
    EXPECT_NE(notes.find("laser a: link down (3 requests in a row unanswered); next try in 1.0 s"),
              std::string::npos)
        << notes;
}

TEST_F(MonitorSim, ReloadKeepsUnchangedLinksAndRefusesABadFile) {
    auto& a = addSim();
    auto& b = addSim();
    auto& c = addSim();
    writeConfig(laserTable("a", a) + laserTable("b", b));
    startMonitor();
    ASSERT_TRUE(runUntil([&] { return upAll(); }, 5000)) << notes;
    const flc::monitor::LaserLink* kept = monitor->laser("a");

    writeConfig(laserTable("a", a) + laserTable("c", c) + "bogus = 1\n");
    EXPECT_FALSE(monitor->reload());
    EXPECT_NE(notes.find("reload refused, 2 lasers keep running: "), std::string::npos);
    EXPECT_NE(notes.find("monitor.toml:9: unknown key 'bogus' in [[laser]]"), std::string::npos)
        << notes;
    EXPECT_EQ(monitor->laser("a"), kept);
    EXPECT_NE(monitor->laser("b"), nullptr);

    writeConfig("[monitor]\npoll_interval = 0.5\n" + laserTable("a", a) + laserTable("c", c));
    EXPECT_TRUE(monitor->reload());
    EXPECT_EQ(monitor->laser("a"), kept) << "an unchanged laser keeps its link";
    EXPECT_EQ(monitor->laser("b"), nullptr);
    ASSERT_TRUE(runUntil([&] { return upAll(); }, 5000)) << notes;
    EXPECT_EQ(kept->counters().connects, 1U);
    EXPECT_EQ(control(a, "stats").find("connections=1 ") != std::string::npos, true);
    EXPECT_NE(sample(monitor->metricsText(), "flc_laser_up", "c"), std::nullopt);
}

TEST_F(MonitorSim, ALaserThatStaysAwayIsTriedLessOftenUntilItAnswers) {
    // A port nobody listens on, for now.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    ::close(probe);
    const std::uint16_t port = ntohs(addr.sin_port);

    writeConfig("[[laser]]\nname = \"a\"\naddress = \"127.0.0.1:" + std::to_string(port) + "\"\n");
    startMonitor();
    const std::string refused = "laser a: link down (cannot connect: Connection refused); ";
    ASSERT_TRUE(runUntil(
        [&] { return notes.find(refused + "next try in 2.0 s") != std::string::npos; }, 5000))
        << notes;
    EXPECT_NE(notes.find(refused + "next try in 1.0 s"), std::string::npos) << notes;

    // The laser comes; once it has answered, a lost link is retried after a second again.
    q7sim::ServerOptions options;
    options.laserPort = port;
    options.controlPortEnabled = false;
    sims.push_back(std::make_unique<q7sim::TcpServer>(options));
    ASSERT_TRUE(sims.back()->start().ok);
    ASSERT_TRUE(runUntil([&] { return upAll(); }, 8000)) << notes;
    notes.clear();
    ASSERT_EQ(control(*sims.back(), "fault close"), "ok");
    // (Closed or reset, as the request on the wire meets the close.)
    ASSERT_TRUE(runUntil([&] { return notes.find("link down") != std::string::npos; }, 5000));
    EXPECT_NE(notes.find("next try in 1.0 s"), std::string::npos) << notes;
}

/// A program on the sharing port: blocking writes, reads pumped through the monitor's loop.
class Client {
public:
    explicit Client(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Client() { close(); }
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    [[nodiscard]] bool connected() const { return connected_; }

    void send(const Bytes& bytes) const {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    /// Whole response frames received so far, in order.
    std::vector<Bytes> take() {
        std::uint8_t buf[512];
        ssize_t n = 0;
        while ((n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
            in_.insert(in_.end(), buf, buf + n);
        }
        std::vector<Bytes> frames;
        while (in_.size() >= 3) {
            const std::size_t size = flc::link::responseLength(in_[2]) + flc::link::kFrameOverhead;
            if (in_.size() < size) {
                break;
            }
            frames.emplace_back(in_.begin(), in_.begin() + static_cast<long>(size));
            in_.erase(in_.begin(), in_.begin() + static_cast<long>(size));
        }
        return frames;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    Bytes in_;
};

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

Bytes request(flc::link::Command c, const Bytes& payload = {}) {
    const std::uint8_t code = flc::link::code(c);
    return flc::link::buildFrame(code, flc::link::requestLength(code), payload);
}

TEST_F(MonitorSim, AClientSharesTheLinkWithOneRequestOnTheWire) {
    auto& a = addSim();
    // Every answer is held 20 ms, so a second request sent meanwhile would be seen.
    ASSERT_EQ(control(a, "fault delay 20"), "ok");
    writeConfig("[monitor]\npoll_interval = 0.2\n" + laserTable("a", a, "share_port = 0\n"));
    startMonitor();
    ASSERT_TRUE(runUntil([&] { return upAll(); }, 5000)) << notes;
    const std::uint16_t port = monitor->laser("a")->sharePort();
    ASSERT_NE(port, 0);

    Client client(port);
    ASSERT_TRUE(client.connected());
    std::vector<Bytes> answers;
    const auto exchange = [&](const Bytes& frame) -> Bytes {
        client.send(frame);
        std::vector<Bytes> got;
        EXPECT_TRUE(runUntil(
            [&] {
                auto more = client.take();
                got.insert(got.end(), more.begin(), more.end());
                return !got.empty();
            },
            3000));
        return got.empty() ? Bytes{} : got.front();
    };
    using flc::link::Command;
    const Bytes login = exchange(request(Command::Login, {'1', '3', '5', '7'}));
    ASSERT_EQ(login.size(), 7U);
    EXPECT_EQ(login[2], flc::link::code(Command::Login));
    EXPECT_EQ(login[3], 1) << "supervisor";
    EXPECT_EQ(login[4], 0) << "accepted";
    const auto polledBefore = requestsByCode(control(a, "stats")).at(2);
    // Setting 14, the safety delay, to 4000 ms: a supervisor's setting.
    const Bytes set = exchange(request(Command::SetSetting, {14, 0xA0, 0x0F, 0, 0}));
    ASSERT_GE(set.size(), 4U);
    EXPECT_EQ(set[3], 0) << "written";
    const Bytes get = exchange(request(Command::GetSetting, {14}));
    ASSERT_GE(get.size(), 9U);
    EXPECT_EQ(get[3], 14);
    EXPECT_EQ(get[4] | get[5] << 8, 4000);
    EXPECT_EQ(sample(monitor->metricsText(), "flc_access_level", "a"), "1");

    // Requests sent all at once are still put on the wire one at a time, answered in order.
    client.send(join(
        {request(Command::GetStatus), request(Command::GetAlarms), request(Command::GetPower)}));
    std::vector<Bytes> three;
    ASSERT_TRUE(runUntil(
        [&] {
            auto more = client.take();
            three.insert(three.end(), more.begin(), more.end());
            return three.size() >= 3;
        },
        3000));
    EXPECT_EQ(three[0][2], 1);
    EXPECT_EQ(three[1][2], 4);
    EXPECT_EQ(three[2][2], 11);

    // While the client's requests flow, and for a while after, the monitor holds its polls
    // (GetDigitalIo is the monitor's, the client never sent one).
    runFor(flc::monitor::LaserLink::kClientHoldMs / 2);
    EXPECT_EQ(requestsByCode(control(a, "stats")).at(2), polledBefore);

    // A framing fault is answered as the laser would, without reaching it.
    const Bytes bad = exchange(Bytes{0x1B, 0x01, 0x40});
    EXPECT_EQ(bad, flc::link::errorReportFrame(0));

    client.close();
    // The monitor drops the access level the client left behind and polls again.
    ASSERT_TRUE(runUntil(
        [&] { return sample(monitor->metricsText(), "flc_access_level", "a") == "0"; }, 3000));
    ASSERT_TRUE(runUntil(
        [&] { return requestsByCode(control(a, "stats")).at(2) > polledBefore + 2; }, 3000));
    EXPECT_EQ(control(a, "overlaps"), "ok overlapping=0");
    EXPECT_EQ(monitor->laser("a")->counters().timeouts, 0U);
}

TEST_F(MonitorSim, AClientThatFloodsTheLinkLosesTheRequestsPastTheQueue) {
    auto& a = addSim();
    ASSERT_EQ(control(a, "fault delay 20"), "ok");
    writeConfig(laserTable("a", a, "share_port = 0\n"));
    startMonitor();
    ASSERT_TRUE(runUntil([&] { return upAll(); }, 5000)) << notes;
    const flc::monitor::LaserLink& link = *monitor->laser("a");
    Client client(link.sharePort());
    ASSERT_TRUE(client.connected());
    // Four more than the queue holds, in one write: read at once, before any is answered.
    constexpr std::size_t kSent = flc::monitor::LaserLink::kClientQueueLimit + 4;
    Bytes flood;
    for (std::size_t i = 0; i < kSent; ++i) {
        const Bytes one = request(flc::link::Command::GetStatus);
        flood.insert(flood.end(), one.begin(), one.end());
    }
    client.send(flood);
    std::size_t answered = 0;
    ASSERT_TRUE(runUntil(
        [&] {
            answered += client.take().size();
            return answered >= flc::monitor::LaserLink::kClientQueueLimit;
        },
        5000));
    // Long enough for the ones past the queue to be answered, were they sent.
    runFor(1000);
    answered += client.take().size();
    EXPECT_EQ(answered, flc::monitor::LaserLink::kClientQueueLimit);
    EXPECT_EQ(link.counters().clientRequests, kSent);
    EXPECT_EQ(control(a, "overlaps"), "ok overlapping=0");
}

TEST_F(MonitorSim, TheNextClientStartsAtOperatorLevel) {
    auto& a = addSim();
    writeConfig(laserTable("a", a, "share_port = 0\n"));
    startMonitor();
    ASSERT_TRUE(runUntil([&] { return upAll(); }, 5000)) << notes;
    const std::uint16_t port = monitor->laser("a")->sharePort();
    auto first = std::make_unique<Client>(port);
    first->send(request(flc::link::Command::Login, {'1', '3', '5', '7'}));
    std::vector<Bytes> got;
    ASSERT_TRUE(runUntil(
        [&] {
            got = first->take();
            return !got.empty();
        },
        3000));
    ASSERT_EQ(got.front()[3], 1) << "supervisor";
    // The first program leaves with a request still on the laser's link, and the next one
    // asks before that answer is in: it must not inherit the supervisor's level.
    ASSERT_EQ(control(a, "fault delay 200"), "ok");
    first->send(request(flc::link::Command::GetStatus));
    (void)monitor->pass(0);
    first.reset();
    Client second(port);
    second.send(request(flc::link::Command::Login, {'*', '*', '*', '*'}));
    got.clear();
    ASSERT_TRUE(runUntil(
        [&] {
            got = second.take();
            return !got.empty();
        },
        3000));
    EXPECT_EQ(got.front()[3], 0) << "operator";
}

TEST(LaserLinkAddress, AnAddressThatDoesNotParseIsNeverDialled) {
    // A listener on this host: an unparsed address left as 0.0.0.0 reaches it.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);

    flc::monitor::LaserConfig config;
    config.name = "a";
    config.address = "127.0.0.01"; // the configuration refuses it; the link must too
    config.port = ntohs(addr.sin_port);
    std::string notes;
    flc::monitor::LaserLink link(config, 1000,
                                 [&](std::string_view t) { notes += std::string(t) + "\n"; });
    link.advance(0);
    pollfd p{listener, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 200), 0) << "a connection reached this host";
    EXPECT_FALSE(link.linkOpen());
    EXPECT_NE(notes.find("link down (cannot connect: '127.0.0.01' is not an IPv4 address)"),
              std::string::npos)
        << notes;
    ::close(listener);
}

TEST_F(MonitorSim, TheSimulatorSeesTwoRequestsOnTheWire) {
    // The check the sharing test relies on can fail: two requests without waiting are seen.
    auto& a = addSim();
    ASSERT_EQ(control(a, "fault delay 20"), "ok");
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(a.laserPort());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    const Bytes first = request(flc::link::Command::GetStatus);
    ASSERT_EQ(::send(fd, first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
    ::usleep(5000);
    ASSERT_EQ(::send(fd, first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
    ::usleep(60000);
    EXPECT_EQ(control(a, "overlaps"), "ok overlapping=1");
    ::close(fd);
}

} // namespace
