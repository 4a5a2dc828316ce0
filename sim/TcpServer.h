#pragma once

#include "BootLoader.h"
#include "ControlChannel.h"
#include "ControlQueue.h"
#include "DiscoveryResponder.h"
#include "FaultInjector.h"
#include "LaserModel.h"
#include "PendingSegments.h"
#include "UdpServices.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace q7sim {

struct ServerOptions {
    std::string bindAddress = "127.0.0.1"; ///< the laser's address: TCP ports, UDP replies
    /// Answer discovery broadcasts. Off in the library, so that tests running side by side do
    /// not answer each other's broadcasts; q7sim turns it on unless told --no-discovery.
    bool discovery = false;
    std::uint16_t discoveryPort = DiscoveryResponder::kPort; ///< 0 picks a free port
    std::uint16_t laserPort = 58176;                         ///< 0 picks a free port
    bool controlPortEnabled = true;
    std::uint16_t controlPort = 58190; ///< 0 picks a free port
    int controlInputFd = -1;           ///< e.g. stdin: control lines read by the server thread
    int controlOutputFd = -1;          ///< where replies to controlInputFd lines go
    LaserConfig laser;
    std::vector<std::string> startupCommands; ///< control lines run before serving
};

struct StartResult {
    bool ok = false;
    std::string error;
};

/// Serves the laser link on TCP (one client at a time; a new client replaces the old) and the
/// control channel on a TCP port and an optional input descriptor. All model access happens on
/// the server's own thread; control() marshals lines to it from any thread.
class TcpServer {
public:
    explicit TcpServer(ServerOptions options);
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    /// Binds both ports, runs the start-up commands and starts the server thread.
    [[nodiscard]] StartResult start();
    void stop();

    [[nodiscard]] std::uint16_t laserPort() const { return laserPort_; }
    [[nodiscard]] std::uint16_t controlPort() const { return controlPort_; }
    [[nodiscard]] const std::string& bindAddress() const { return options_.bindAddress; }
    [[nodiscard]] std::uint16_t discoveryPort() const { return discoveryPort_; }

    /// Runs one control line on the server thread; the future carries the reply line.
    [[nodiscard]] std::future<std::string> control(std::string line);

private:
    struct LineClient {
        int fd = -1;
        std::string in;
        std::string out;
        bool discarding = false; ///< skipping the rest of an over-long line
    };

    void run();
    [[nodiscard]] std::int64_t nowMs() const;
    void acceptLaserClient();
    void readLaserClient();
    void closeLaserClient();
    /// The Ethernet interface follows the boot loader: no TCP link while it runs.
    void followBootLoader(std::int64_t now);
    void deliver(std::vector<LaserModel::Response> responses, std::int64_t now);
    void moveDueSegments(std::int64_t now);
    void flushLaser();
    std::string runControl(std::string_view line);
    /// Splits received text into lines and queues the reply to each in client.out.
    void takeLines(LineClient& client, const char* data, std::size_t size);
    void drainQueue();
    void closeAll();

    ServerOptions options_;
    LaserModel model_;
    FaultInjector faults_;
    LinkStats linkStats_;
    DiscoveryResponder responder_;
    BootLoader boot_;
    ControlChannel channel_;
    UdpServices udp_;
    std::chrono::steady_clock::time_point epoch_;

    int laserListen_ = -1;
    int controlListen_ = -1;
    int laserClient_ = -1;
    std::uint16_t laserPort_ = 0;
    std::uint16_t controlPort_ = 0;
    std::uint16_t discoveryPort_ = 0;
    bool bootJumpPending_ = false; ///< jump once the acknowledgement has left
    bool relistenFailed_ = false;

    PendingSegments pending_;
    std::vector<std::uint8_t> laserOut_;
    std::vector<LineClient> controlClients_;
    LineClient inputClient_;

    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    ControlQueue queue_;
};

} // namespace q7sim
