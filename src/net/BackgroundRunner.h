#pragma once

#include <functional>
#include <stop_token>
#include <thread>

namespace flc::net {

/// Runs one piece of blocking network work (a discovery exchange, a boot server run) away from
/// the thread that owns the windows, so they keep repainting. The work hands its results back
/// through state it guards itself; the owner picks them up on its tick. One job at a time.
class BackgroundRunner {
public:
    virtual ~BackgroundRunner() = default;
    /// Starts the work; the caller checks `busy()` first.
    virtual void start(std::function<void(std::stop_token)> work) = 0;
    /// Asks running work to stop and waits for it.
    virtual void stop() = 0;
};

/// The real runner: one thread per job, asked to stop and joined on destruction.
class ThreadRunner final : public BackgroundRunner {
public:
    ThreadRunner() = default;
    ThreadRunner(const ThreadRunner&) = delete;
    ThreadRunner& operator=(const ThreadRunner&) = delete;
    ~ThreadRunner() override { stop(); }

    void start(std::function<void(std::stop_token)> work) override {
        stop();
        thread_ = std::jthread(std::move(work));
    }
    void stop() override {
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
    }

private:
    std::jthread thread_;
};

/// Runs the work at once on the caller's thread: deterministic tests and the headless tool.
class InlineRunner final : public BackgroundRunner {
public:
    void start(std::function<void(std::stop_token)> work) override {
        std::stop_source source;
        work(source.get_token());
    }
    void stop() override {}
};

} // namespace flc::net
