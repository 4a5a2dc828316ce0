// The real engine and TCP adapter against loopback peers that take the connection away at once:
// however fast the peer drops it, the link reconnects at the pace of a refused connection.
#include "app/AppContext.h"
#include "link/EthernetLink.h"
#include "platform/QtTcpSocket.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace flc {
namespace {

namespace fs = std::filesystem;

/// A laser stand-in that accepts every connection. It either closes each one at once, or keeps
/// only the newest client and drops the one before (a laser that serves a single client).
class Listener {
public:
    enum class Mode { CloseAtOnce, KeepNewest };

    explicit Listener(Mode mode) {
        QObject::connect(&server_, &QTcpServer::newConnection, [this, mode] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                ++accepted;
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                if (mode == Mode::CloseAtOnce) {
                    s->close();
                    continue;
                }
                if (newest_) {
                    newest_->close();
                }
                newest_ = s;
            }
        });
        listening = server_.listen(QHostAddress::LocalHost, 0);
    }

    [[nodiscard]] std::uint16_t port() const { return server_.serverPort(); }

    bool listening = false;
    int accepted = 0;

private:
    QTcpServer server_;
    QPointer<QTcpSocket> newest_;
};

/// One copy of the program's core with its real TCP adapter on the 1 ms timer, set to Ethernet
/// and 127.0.0.1 as a user does on first run.
class Program {
public:
    Program(const fs::path& dir, std::uint16_t port) : dir_(dir) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        clock_.start();
        tcp_ = std::make_unique<platform::QtTcpSocket>([this] { return clock_.elapsed(); });
        ctx = std::make_unique<app::AppContext>(*tcp_, dir_);
        tcp_->attach(&ctx->ethernet);
        ctx->diagnostics = [this](std::string_view line) { notes.emplace_back(line); };
        ctx->ethernetManager.setLaserPort(port);
        for (auto name : app::AppContext::kTrackedWindows) {
            ctx->windows.byName(name)->created = true;
        }
        QObject::connect(&timer_, &QTimer::timeout, [this] { ctx->timerEvent(clock_.elapsed()); });
        timer_.start(1);
    }
    ~Program() {
        timer_.stop();
        ctx.reset();
        tcp_.reset();
        fs::remove_all(dir_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool chooseLoopbackLaser() {
        if (!QTest::qWaitFor(
                [this] { return ctx->engineState() == app::AppContext::EngineState::Running; },
                5000)) {
            return false;
        }
        ctx->comms.portTypeClicked(1, clock_.elapsed());
        for (int i = 1; i <= 4; ++i) {
            ctx->comms.addressEdited(i, i == 1 ? "127" : i == 4 ? "1" : "0");
        }
        ctx->comms.applyAddress();
        return true;
    }

    [[nodiscard]] long count(const std::string& text) const {
        return std::count(notes.begin(), notes.end(), text);
    }

    std::unique_ptr<app::AppContext> ctx;
    std::vector<std::string> notes;

private:
    fs::path dir_;
    QElapsedTimer clock_;
    QTimer timer_;
    std::unique_ptr<platform::QtTcpSocket> tcp_;
};

fs::path testDir(const char* copy) {
    return fs::temp_directory_path() /
           ("flc-e2e-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + copy);
}

/// Connections the listener accepts over about two seconds, and the most that paced attempts
/// can make in the time actually measured (attempts start a connect wait apart).
struct Measured {
    int connections = 0;
    long long bound = 0;
};

Measured measure(const Listener& listener, int copies) {
    const int before = listener.accepted;
    QElapsedTimer elapsed;
    elapsed.start();
    QTest::qWait(2000);
    const auto ms = elapsed.elapsed();
    return {listener.accepted - before, copies * (ms / link::EthernetLink::kConnectWaitMs + 1)};
}

TEST(ReconnectPacingE2E, APeerThatClosesAtOnceIsRedialledAtThePaceOfARefusal) {
    Listener listener(Listener::Mode::CloseAtOnce);
    ASSERT_TRUE(listener.listening);
    Program program(testDir(""), listener.port());
    ASSERT_TRUE(program.chooseLoopbackLaser());
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.accepted >= 1; }, 5000));

    const Measured m = measure(listener, 1);
    EXPECT_GE(m.connections, 1) << "the link keeps trying";
    EXPECT_LE(m.connections, m.bound);
    // Standard error says it once and then counts, rather than once per connection.
    EXPECT_EQ(program.count("tcp: connecting to 127.0.0.1:" + std::to_string(listener.port())), 1);
}

TEST(ReconnectPacingE2E, TwoCopiesAgainstALaserThatKeepsOnlyTheNewestClient) {
    Listener listener(Listener::Mode::KeepNewest);
    ASSERT_TRUE(listener.listening);
    Program first(testDir("-1"), listener.port());
    Program second(testDir("-2"), listener.port());
    ASSERT_TRUE(first.chooseLoopbackLaser());
    ASSERT_TRUE(second.chooseLoopbackLaser());
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.accepted >= 2; }, 5000));

    const Measured m = measure(listener, 2);
    EXPECT_LE(m.connections, m.bound) << "the copies take the link from each other";
}

} // namespace
} // namespace flc
