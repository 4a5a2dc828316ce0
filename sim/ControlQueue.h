#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <string_view>

namespace q7sim {

/// Control lines posted from any thread, run later on the server thread that owns the model.
/// A self-pipe wakes that thread's poll() when a line arrives or when the server stops.
class ControlQueue {
public:
    using Runner = std::function<std::string(std::string_view)>;

    ControlQueue() = default;
    ~ControlQueue();
    ControlQueue(const ControlQueue&) = delete;
    ControlQueue& operator=(const ControlQueue&) = delete;

    /// Creates the wake pipe; empty on success, else the error.
    [[nodiscard]] std::string openWake();
    void closeWake();
    /// The descriptor the server thread polls for POLLIN.
    [[nodiscard]] int wakeFd() const { return wakeRead_; }

    /// Lets post() queue lines (the server thread is about to run).
    void accept();
    /// Refuses further lines and wakes the server thread so that it sees it must stop.
    void refuse();

    /// Queues one line; the future carries the reply (an error once refused).
    [[nodiscard]] std::future<std::string> post(std::string line);
    /// Empties the wake pipe and answers every queued line: through run while accepting,
    /// else with an error, so that no caller waits forever.
    void drain(const Runner& run);

private:
    struct Queued {
        std::string line;
        std::promise<std::string> reply;
    };

    void wake(char why);

    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::atomic<bool> accepting_{false};
    std::mutex mutex_;
    std::deque<Queued> queue_;
};

} // namespace q7sim
