// A technician's program sharing a monitored laser: the real `flc monitor` process polls the
// simulator and is scraped over HTTP in a loop, while the program's core with its real TCP
// adapter connects to the monitor's sharing port, logs in as a supervisor and writes a
// setting. The simulator holds every answer 20 ms, so a second request on its wire would be
// counted; when the program leaves, the monitor polls again.
#include "app/AppContext.h"
#include "platform/QtTcpSocket.h"

#include "TcpServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>

namespace flc {
namespace {

namespace fs = std::filesystem;

/// One HTTP/1.0 GET of /metrics; the whole answer, or nothing when it failed.
std::optional<std::string> scrape(std::uint16_t port) {
    // A plain blocking POSIX socket keeps scraping off the Qt event loop that the test thread
    // runs.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::optional<std::string> answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string request = "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            std::string text;
            char buf[8192];
            // Each read waits up to 5 s for data; the loop ends when recv returns 0 because the
            // server closed, when recv fails, or when poll times out.
            pollfd p{fd, POLLIN, 0};
            ssize_t n = 1;
            while (n > 0 && ::poll(&p, 1, 5000) == 1) {
                n = ::recv(fd, buf, sizeof buf, 0);
                if (n > 0) {
                    text.append(buf, static_cast<std::size_t>(n));
                }
            }
            // Only an answer ended by the server closing the connection is returned; a timeout or
            // an error returns nothing, which the scraper counts as a failed scrape.
            if (n == 0) {
                answer = std::move(text);
            }
        }
    }
    ::close(fd);
    return answer;
}

/// The value of the laser's sample in a scrape, or nothing.
std::optional<std::string> sample(const std::string& text, const std::string& name) {
    // Finds a line of the metric for laser "a", with any further labels; e.g.
    // `flc_laser_up{laser="a"} 1` gives "1", since group 2 is the text after the closing brace and
    // space up to the line's end.
    const std::regex line("(^|\n)" + name + "\\{laser=\"a\"[^}]*\\} ([^\n]+)");
    std::smatch m;
    if (std::regex_search(text, m, line)) {
        return m[2].str();
    }
    return std::nullopt;
}

/// Scrapes in a loop on a thread of its own, as Prometheus would (faster).
class Scraper {
public:
    // The thread scrapes, then pauses 50 ms, over and over until the destructor sets stop_.
    explicit Scraper(std::uint16_t port)
        : thread_([this, port] {
              while (!stop_) {
                  std::optional<std::string> got = scrape(port);
                  // A scrape counts as good only with an HTTP/1.x status line, a 200 and a
                  // laser-up sample; anything else adds to failed_.
                  const bool good = got && got->rfind("HTTP/1.", 0) == 0 &&
                                    got->find(" 200 ") != std::string::npos &&
                                    sample(*got, "flc_laser_up").has_value();
                  {
                      const std::lock_guard lock(mutex_);
                      ++(good ? ok_ : failed_);
                      if (good) {
                          last_ = std::move(*got);
                          // Latched: once one scrape shows a connected client at access level 1,
                          // this stays true after the client leaves.
                          sawClient_ =
                              sawClient_ || (sample(last_, "flc_client_connected") == "1" &&
                                             sample(last_, "flc_access_level") == "1");
                      }
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
          }) {}
    // The join waits for the scrape in progress, which can take up to the 5 s poll wait, plus the
    // 50 ms pause.
    ~Scraper() {
        stop_ = true;
        thread_.join();
    }
    Scraper(const Scraper&) = delete;
    Scraper& operator=(const Scraper&) = delete;

    int ok() {
        const std::lock_guard lock(mutex_);
        return ok_;
    }
    int failed() {
        const std::lock_guard lock(mutex_);
        return failed_;
    }
    std::string last() {
        const std::lock_guard lock(mutex_);
        return last_;
    }
    /// A scrape showed the client connected and logged in as supervisor.
    bool sawClient() {
        const std::lock_guard lock(mutex_);
        return sawClient_;
    }

private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    int ok_ = 0;
    int failed_ = 0;
    std::string last_;
    bool sawClient_ = false;
    // Declared last, so stop_, the mutex and the counters already exist when the thread starts in
    // the constructor.
    std::thread thread_;
};

class MonitorSharingE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the folder name keeps runs of this binary apart.
        dir = fs::temp_directory_path() / ("flc-e2e-monitor-sharing-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "program");
        q7sim::ServerOptions options;
        // Port 0 lets the system pick a free laser port; the control port is off because control
        // lines go through the in-process control() call.
        options.laserPort = 0;
        options.controlPortEnabled = false;
        sim = std::make_unique<q7sim::TcpServer>(options);
        const auto started = sim->start();
        ASSERT_TRUE(started.ok) << started.error;
        clock.start();
    }
    void TearDown() override {
        // The program's link goes first, then the monitor is killed if the test did not already
        // stop it, and the simulator stops last.
        leave();
        if (monitor.state() != QProcess::NotRunning) {
            monitor.kill();
            monitor.waitForFinished(10000);
        }
        sim->stop();
        fs::remove_all(dir);
    }

    std::string control(const std::string& line) { return sim->control(line).get(); }

    /// Starts `flc monitor` on the simulator and reads its sharing and metrics ports.
    void startMonitor() {
        // Polls every 0.5 s, and the metrics and sharing ports are both 0, so the monitor picks
        // free ports and names them on standard error.
        std::ofstream(dir / "monitor.toml")
            << "[monitor]\npoll_interval = 0.5\n[prometheus]\nlisten = \"127.0.0.1:0\"\n"
               "[[laser]]\nname = \"a\"\naddress = \"127.0.0.1:"
            << sim->laserPort() << "\"\nshare_port = 0\n";
        monitor.start(
            QStringLiteral(FLC_TOOL_PATH),
            {"monitor", "--config", QString::fromStdString((dir / "monitor.toml").string())});
        ASSERT_TRUE(monitor.waitForStarted(10000));
        const std::regex share("laser a: sharing on 127\\.0\\.0\\.1:([0-9]+)");
        const std::regex metrics("metrics on http://127\\.0\\.0\\.1:([0-9]+)/metrics");
        std::smatch s;
        std::smatch m;
        // Standard error gathers in notes until both port lines have appeared; notes is also
        // printed by later failures.
        const bool both = QTest::qWaitFor(
            [&] {
                notes += monitor.readAllStandardError().toStdString();
                return std::regex_search(notes, s, share) && std::regex_search(notes, m, metrics);
            },
            15000);
        ASSERT_TRUE(both) << "waited for the monitor to name its ports:\n" << notes;
        sharePort = static_cast<std::uint16_t>(std::stoi(s[1].str()));
        metricsPort = static_cast<std::uint16_t>(std::stoi(m[1].str()));
    }

    /// The program's core on the sharing port, driven by the program's tick timer.
    void startProgram() {
        // The socket's clock is the fixture's elapsed timer, the same one whose value each tick
        // passes to timerEvent.
        tcp = std::make_unique<platform::QtTcpSocket>([this] { return clock.elapsed(); });
        ctx = std::make_unique<app::AppContext>(*tcp, dir / "program", nullptr, nullptr, nullptr);
        // Incoming data goes to the context's ethernet handler, so this must follow the creation
        // of ctx.
        tcp->attach(&ctx->ethernet);
        // The program connects to the monitor's sharing port, not to the simulator.
        ctx->ethernetManager.setLaserPort(sharePort);
        for (auto name : app::AppContext::kTrackedWindows) {
            ctx->windows.byName(name)->created = true;
        }
        timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout,
                         [this] { ctx->timerEvent(clock.elapsed()); });
        // Each tick hands the elapsed milliseconds to the core at the program's own tick period.
        timer->start(static_cast<int>(app::AppContext::kTickPeriod));
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return ctx->engineState() == app::AppContext::EngineState::Running; }, 15000))
            << "waited for the program's start-up";
        ctx->comms.portTypeClicked(1, clock.elapsed());
        for (int i = 1; i <= 4; ++i) {
            ctx->comms.addressEdited(i, i == 1 ? "127" : i == 4 ? "1" : "0");
        }
        ctx->comms.applyAddress();
    }

    /// The program closes its link and goes.
    void leave() {
        if (timer) {
            // The timer stops first so no tick reaches a destroyed context; ctx is reset before
            // tcp because it was built on a reference to it.
            timer->stop();
        }
        ctx.reset();
        tcp.reset();
        timer.reset();
    }

    std::string& supervisor(const char* name) { return ctx->windows.supervisor[name].text; }

    std::string readSetting(std::uint8_t index) {
        // Clearing the panel first makes the wait see this answer and not the one before it.
        supervisor("SuperGetSettingStatusPanel").clear();
        // Sends the answer to the supervisor window's panels, which are read below.
        ctx->configSettings.displayTarget = service::SettingTarget::Supervisor;
        ctx->configSettings.getSetting(index);
        EXPECT_TRUE(QTest::qWaitFor(
            [this] { return !supervisor("SuperGetSettingStatusPanel").empty(); }, 15000))
            << "waited for the answer to reading setting " << int{index};
        return supervisor("SuperGetSettingStatusPanel");
    }

    std::string writeSetting(std::uint8_t index, std::int32_t value) {
        supervisor("SuperSetSettingStatusPanel").clear();
        ctx->configSettings.setSetting(index, value);
        EXPECT_TRUE(QTest::qWaitFor(
            [this] { return !supervisor("SuperSetSettingStatusPanel").empty(); }, 15000))
            << "waited for the answer to writing setting " << int{index};
        return supervisor("SuperSetSettingStatusPanel");
    }

    /// Requests the simulator has received, from its "stats" line.
    long requests() {
        const std::string stats = control("stats");
        const std::size_t at = stats.find("requests=");
        // Parses the digits after "requests=", which is 9 characters long, and gives -1 when the
        // line lacks it.
        return at == std::string::npos ? -1 : std::stol(stats.substr(at + 9));
    }

    fs::path dir;
    std::unique_ptr<q7sim::TcpServer> sim;
    QProcess monitor;
    std::string notes;
    std::uint16_t sharePort = 0;
    std::uint16_t metricsPort = 0;
    QElapsedTimer clock;
    std::unique_ptr<QTimer> timer;
    std::unique_ptr<platform::QtTcpSocket> tcp;
    std::unique_ptr<app::AppContext> ctx;
};

TEST_F(MonitorSharingE2E, ASupervisorWritesASettingThroughTheMonitorWhileItIsScraped) {
    // Delaying each simulator answer by 20 ms makes it more likely that a second client's request
    // would land while one is still open.
    ASSERT_EQ(control("fault delay 20"), "ok");
    startMonitor();
    Scraper scraper(metricsPort);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return sample(scraper.last(), "flc_laser_up") == "1"; }, 15000))
        << "waited for a scrape with the laser up:\n"
        << scraper.last() << notes;

    startProgram();
    // At least 40 valid responses with no loss of comms shows that the program's polls pass
    // through the monitor.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return ctx->linkState.validResponses >= 40 && !ctx->linkState.noComms; }, 20000))
        << "waited for the program's polls to flow through the sharing port";
    EXPECT_EQ(ctx->windows.accessLevel["AccessLevelPanel"].text, "Operator");

    ctx->accessWindow.showClicked();
    // Passcode 1357 is expected to give level 1, which scrapes report as flc_access_level 1.
    ctx->accessWindow.passcodeEdited("1357");
    ctx->accessWindow.submitClicked();
    ASSERT_TRUE(QTest::qWaitFor([this] { return ctx->accessLevel == 1; }, 15000))
        << "waited for the supervisor's login";
    EXPECT_EQ(ctx->windows.accessLevel["AccessResultPanel"].text, "Passcode Accepted");
    EXPECT_EQ(readSetting(14), "Data Read OK");
    EXPECT_EQ(supervisor("SuperGetSettingValuePanelLarge"), "3000");
    // Setting 14 reads 3000, is written as 2500 and read back, while setting 13 is refused at this
    // level.
    EXPECT_EQ(writeSetting(14, 2500), "Setting Modified OK");
    EXPECT_EQ(readSetting(14), "Data Read OK");
    EXPECT_EQ(supervisor("SuperGetSettingValuePanelLarge"), "2500");
    EXPECT_EQ(writeSetting(13, 900), "Insufficient access level") << "a factory setting";
    ASSERT_TRUE(QTest::qWaitFor([&] { return scraper.sawClient(); }, 10000))
        << "waited for a scrape with the client connected as supervisor:\n"
        << scraper.last();
    // The simulator saw no overlapping requests, so the monitor never had two requests open on its
    // link.
    EXPECT_EQ(control("overlaps"), "ok overlapping=0");

    // The program goes: the monitor logs the laser back to Operator and polls again, alone on
    // the simulator's link.
    leave();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::string s = scraper.last();
            return sample(s, "flc_client_connected") == "0" && sample(s, "flc_access_level") == "0";
        },
        10000))
        << "waited for a scrape with the client gone and the level back at Operator:\n"
        << scraper.last();
    // Two of the monitor's status cycles are taken as 16 requests at the simulator, the same
    // margin used for the exchange counter below.
    const long before = requests();
    const std::string exchangesBefore = *sample(scraper.last(), "flc_exchanges_total");
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests() >= before + 16; }, 10000))
        << "waited for two of the monitor's status cycles at the simulator";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto now = sample(scraper.last(), "flc_exchanges_total");
            // A sample's value is text, so both sides are parsed as numbers before comparing.
            return now && std::stod(*now) > std::stod(exchangesBefore) + 16;
        },
        10000))
        << "waited for the monitor to count its exchanges again";
    EXPECT_EQ(sample(scraper.last(), "flc_laser_up"), "1");
    EXPECT_EQ(sample(scraper.last(), "flc_timeouts_total"), "0");
    EXPECT_EQ(control("overlaps"), "ok overlapping=0");
    // The trailing space keeps "connections=1" from matching a larger count such as 10.
    EXPECT_NE(control("stats").find("connections=1 "), std::string::npos)
        << "the monitor kept its one connection: " << control("stats");
    // Over the whole test there must be at least 20 good scrapes and no failed one.
    EXPECT_GE(scraper.ok(), 20);
    EXPECT_EQ(scraper.failed(), 0);

    ::kill(static_cast<pid_t>(monitor.processId()), SIGTERM);
    // The monitor must stop on SIGTERM with a normal exit and exit code 0.
    ASSERT_TRUE(monitor.waitForFinished(15000)) << "waited for the monitor to stop on SIGTERM";
    // The last of standard error is added so it can be printed if the exit code check fails.
    notes += monitor.readAllStandardError().toStdString();
    EXPECT_EQ(monitor.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(monitor.exitCode(), 0) << notes;
}

} // namespace
} // namespace flc
