#pragma once

#include "ControlChannel.h"
#include "ControlQueue.h"
#include "FaultInjector.h"
#include "LaserModel.h"
#include "PendingSegments.h"
#include "UsbBoxEmulator.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace q7sim {

struct PtyOptions {
    std::string laserPath;  ///< symlink to the laser's pseudo-terminal; empty: none
    std::string usbBoxPath; ///< symlink to the USB Box's pseudo-terminal; empty: none
    int controlInputFd = -1;
    int controlOutputFd = -1;
    LaserConfig laser;
    std::vector<std::string> startupCommands;
};

/// Serves the laser on a pseudo-terminal (any baud: a pty carries bytes at memory speed) and
/// the USB Box emulation on another, both in front of one laser model. The paths are stable
/// symlinks to /dev/pts/N. The server keeps a slave descriptor of its own open so that a
/// program closing and reopening the port never hangs up the pseudo-terminal. Besides the
/// laser's control lines it understands "box ..." and "pty ..." (see help).
class PtyServer {
public:
    explicit PtyServer(PtyOptions options);
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    [[nodiscard]] std::string start(); ///< empty on success, else the error
    void stop();

    /// Runs one control line on the server thread; the future carries the reply line.
    [[nodiscard]] std::future<std::string> control(std::string line);

    /// The /dev/pts/N behind each path (empty when not serving it).
    [[nodiscard]] std::string laserDevice() const;
    [[nodiscard]] std::string usbBoxDevice() const;

private:
    struct Pty {
        std::string link;
        std::string device;
        int master = -1;
        int slave = -1;
        std::vector<std::uint8_t> out;
    };
    [[nodiscard]] std::string openPty(Pty& pty);
    void closePty(Pty& pty);
    void run();
    [[nodiscard]] std::int64_t nowMs() const;
    void readLaser();
    void readBox();
    void deliver(std::vector<LaserModel::Response> responses, std::int64_t now);
    void moveDue(std::int64_t now);
    void flush(Pty& pty);
    std::string runControl(std::string_view line);
    std::string boxCommand(const std::vector<std::string>& words);
    std::string ptyCommand(const std::vector<std::string>& words);
    void drainQueue();
    void takeInput();

    PtyOptions options_;
    LaserModel model_;
    FaultInjector faults_;
    LinkStats linkStats_;
    ControlChannel channel_;
    UsbBoxEmulator box_;
    std::chrono::steady_clock::time_point epoch_;

    Pty laser_;
    Pty boxPty_;
    bool unplugged_ = false;
    bool boxAsked_ = false;
    PendingSegments pending_;
    std::string inputLine_;

    mutable std::mutex deviceMutex_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    ControlQueue queue_;
};

} // namespace q7sim
