/*
 * Runs a real TcpServer on loopback ports chosen by the kernel and talks to it through raw POSIX
 * sockets. The laser port gets binary requests, and the control port, or TcpServer::control, gets
 * text lines that change the simulated laser or shape the connection. The fixture starts the
 * server in SetUp and stops it in TearDown; the lifecycle test builds its own servers to check
 * start-up commands and failed starts. Every wait is bounded by kPatienceMs, so a broken server
 * fails a test instead of hanging it.
 */
#include "TcpServer.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace q7sim {
namespace {

using flc::link::Command;
using test::Bytes;
using test::request;

constexpr int kPatienceMs = 5000; // generous: only bounds a hang, never asserts a speed

int connectTo(std::uint16_t port) {
    // Returns -1 only when connect fails; callers assert a non-negative descriptor before use.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/// Reads until `count` bytes arrived, the peer closed, or the patience ran out.
Bytes readBytes(int fd, std::size_t count) {
    Bytes out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Short polls let the loop check the deadline about every 50 ms, even when no data
        // arrives.
        if (poll(&p, 1, 50) <= 0) {
            continue;
        }
        std::uint8_t buf[512];
        // Never reads past count, so later bytes stay in the socket for the next call.
        const ssize_t n = recv(fd, buf, std::min(sizeof buf, count - out.size()), 0);
        // 0 means the peer closed; an error also ends the read, and the bytes gathered so far are
        // returned.
        if (n <= 0) {
            break;
        }
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

bool peerClosed(int fd) {
    pollfd p{fd, POLLIN, 0};
    // Readable within the patience and recv returning 0 is a closed connection; data, an error or
    // a timeout gives false.
    if (poll(&p, 1, kPatienceMs) <= 0) {
        return false;
    }
    std::uint8_t b = 0;
    return recv(fd, &b, 1, 0) == 0;
}

void sendAll(int fd, const Bytes& bytes) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE. A failed ASSERT
    // here only leaves sendAll, not the calling test.
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

class TcpServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ServerOptions options;
        // Port 0 lets the kernel pick free ports, so tests can run in parallel; the chosen ports
        // are checked just below.
        options.laserPort = 0;
        options.controlPort = 0;
        server = std::make_unique<TcpServer>(options);
        const StartResult started = server->start();
        ASSERT_TRUE(started.ok) << started.error;
        ASSERT_NE(server->laserPort(), 0);
        ASSERT_NE(server->controlPort(), 0);
    }
    void TearDown() override { server->stop(); }

    std::string control(const std::string& line) {
        auto reply = server->control(line);
        // "timeout" stands in for a reply that never came, so a stuck server fails a comparison
        // instead of blocking get().
        if (reply.wait_for(std::chrono::milliseconds(kPatienceMs)) != std::future_status::ready) {
            return "timeout";
        }
        return reply.get();
    }

    std::unique_ptr<TcpServer> server;
};

TEST_F(TcpServerTest, AnswersSplitRequestsOverLoopback) {
    const int fd = connectTo(server->laserPort());
    ASSERT_GE(fd, 0);
    const Bytes status = request(Command::GetStatus);
    // The 20 ms pause makes the two parts likely to arrive as separate reads, so the server must
    // join them into one request.
    sendAll(fd, {status.begin(), status.begin() + 2});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sendAll(fd, {status.begin() + 2, status.end()});
    const Bytes answer = readBytes(fd, 7);
    ASSERT_EQ(answer.size(), 7U);
    EXPECT_EQ(flc::link::checkResponse(answer), flc::link::FrameCheck::Valid);
    // answer[3] is the first payload byte; its high nibble is the state.
    EXPECT_EQ(answer[3] >> 4, static_cast<int>(LaserState::Idle));

    EXPECT_EQ(control("key off"), "ok");
    // Whatever this does to how the server sends the answer, readBytes keeps reading until all
    // seven bytes are in.
    EXPECT_EQ(control("fault split 3"), "ok");
    sendAll(fd, status);
    const Bytes keyOff = readBytes(fd, 7);
    ASSERT_EQ(keyOff.size(), 7U);
    EXPECT_EQ(flc::link::checkResponse(keyOff), flc::link::FrameCheck::Valid);
    EXPECT_EQ(keyOff[3] >> 4, static_cast<int>(LaserState::KeyOff));

    EXPECT_EQ(control("fault close next"), "ok");
    // After "fault close next", this request is answered by closing the connection.
    sendAll(fd, status);
    EXPECT_TRUE(peerClosed(fd));
    close(fd);
    // All three requests sent on this connection are counted, including the one answered by
    // closing.
    EXPECT_NE(control("stats").find("requests=3"), std::string::npos);
}

TEST_F(TcpServerTest, ANewClientReplacesTheOld) {
    const int first = connectTo(server->laserPort());
    ASSERT_GE(first, 0);
    sendAll(first, request(Command::GetStatus));
    ASSERT_EQ(readBytes(first, 7).size(), 7U);
    const int second = connectTo(server->laserPort());
    ASSERT_GE(second, 0);
    // Connecting a second client makes the server close the first.
    EXPECT_TRUE(peerClosed(first));
    sendAll(second, request(Command::GetClock));
    // A 13-byte answer has length byte 9: code plus eight payload bytes.
    EXPECT_EQ(readBytes(second, 13).size(), 13U);
    close(first);
    close(second);
}

TEST_F(TcpServerTest, ControlPortTakesLinesAndSurvivesJunk) {
    const int fd = connectTo(server->controlPort());
    ASSERT_GE(fd, 0);
    // The 1500-character line exceeds the control line limit. The following lines show that the
    // port keeps working and accepts "\r\n" endings.
    const std::string lines = std::string(1500, 'z') + "\nkey off\r\nalarm 99 on\nstatus\n";
    sendAll(fd, Bytes(lines.begin(), lines.end()));
    std::string replies;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    // Reads one byte at a time until four replies, each ending in a newline, have arrived or the
    // patience runs out.
    while (std::count(replies.begin(), replies.end(), '\n') < 4 &&
           std::chrono::steady_clock::now() < deadline) {
        const Bytes chunk = readBytes(fd, 1);
        replies.append(chunk.begin(), chunk.end());
    }
    // Compares the first three replies and the "ok " that starts the status reply; the rest of the
    // status reply is checked by its state field below.
    EXPECT_EQ(replies.substr(0, replies.find("state=")),
              "error: line too long\nok\nerror: usage: alarm 0..15 on|off\nok ");
    EXPECT_NE(replies.find("state=KEY-OFF"), std::string::npos) << replies;
    close(fd);
}

TEST(TcpServerLifecycle, StopsCleanlyAndRefusesControlAfterwards) {
    ServerOptions options;
    options.laserPort = 0;
    options.controlPortEnabled = false;
    options.startupCommands = {"firmware 60"};
    TcpServer server(options);
    ASSERT_TRUE(server.start().ok);
    // rfind with position 0 only matches at the start, so this checks that the reply begins with
    // "ok ".
    EXPECT_EQ(server.control("status").get().rfind("ok ", 0), 0U);
    server.stop();
    // After stop the future still becomes ready, with an error text instead of a reply.
    EXPECT_EQ(server.control("status").get(), "error: simulator not running");

    ServerOptions bad;
    bad.laserPort = 0;
    bad.controlPortEnabled = false;
    // An unknown start-up command makes start() fail instead of being skipped.
    bad.startupCommands = {"warp 9"};
    TcpServer refused(bad);
    EXPECT_FALSE(refused.start().ok);
    // A refused start-up line is reported, but never with a passcode in it.
    bad.startupCommands = {"passcode master Zq9#Y"};
    TcpServer secret(bad);
    const StartResult refusedCode = secret.start();
    EXPECT_FALSE(refusedCode.ok);
    EXPECT_EQ(refusedCode.error.find("Zq9#Y"), std::string::npos) << refusedCode.error;
    // The passcode is replaced by five asterisks whatever its length.
    EXPECT_NE(refusedCode.error.find("passcode master *****"), std::string::npos)
        << refusedCode.error;
    bad.startupCommands.clear();
    // An address that does not parse makes start() fail; with no start-up commands, only the bind
    // address can cause it.
    bad.bindAddress = "not-an-address";
    TcpServer unbindable(bad);
    EXPECT_FALSE(unbindable.start().ok);
}

} // namespace
} // namespace q7sim
