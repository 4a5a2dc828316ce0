#pragma once

#include "RequestParser.h"
#include "TraceReplay.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace q7sim {

/// Serves a recorded trace on TCP as if it were the laser: one client at a time, each request
/// answered from the recording (TraceReplay), at once. Requests the recording never saw get no
/// answer, as a silent laser would give; they are counted.
class ReplayServer {
public:
    ReplayServer(TraceReplay replay, std::string bindAddress, std::uint16_t port);
    ~ReplayServer();
    ReplayServer(const ReplayServer&) = delete;
    ReplayServer& operator=(const ReplayServer&) = delete;

    /// Empty on success, else why it could not listen.
    [[nodiscard]] std::string start();
    void stop();

    [[nodiscard]] std::uint16_t port() const { return port_; }
    [[nodiscard]] std::uint64_t unanswered() const { return unanswered_.load(); }
    [[nodiscard]] std::uint64_t answered() const { return answered_.load(); }

private:
    void run();
    void serve();

    TraceReplay replay_;
    std::string bindAddress_;
    std::uint16_t port_;
    int listen_ = -1;
    int client_ = -1;
    int wake_[2] = {-1, -1};
    RequestParser parser_;
    std::thread thread_;
    std::atomic<std::uint64_t> unanswered_{0};
    std::atomic<std::uint64_t> answered_{0};
};

} // namespace q7sim
