#pragma once

#include "core/Clock.h"

#include <cstdint>
#include <functional>
#include <string>

struct MHD_Daemon;

namespace flc::monitor {

/// Serves GET /metrics over HTTP through libmicrohttpd, on the monitor's own thread: the
/// daemon runs without threads of its own, its epoll descriptor joins the monitor's poll()
/// and run() is called when it is readable, so rendering reads the links without locks.
class HttpExporter {
public:
    /// Returns the exposition text; called once per scrape.
    using Render = std::function<std::string()>;

    explicit HttpExporter(Render render) : render_(std::move(render)) {}
    HttpExporter(const HttpExporter&) = delete;
    HttpExporter& operator=(const HttpExporter&) = delete;
    ~HttpExporter();

    /// Listens on address:port (0 picks a free port); false with the reason when it cannot.
    [[nodiscard]] bool start(const std::string& address, std::uint16_t port, std::string& why);
    void stop();

    [[nodiscard]] std::uint16_t port() const { return port_; }
    /// -1 while stopped.
    [[nodiscard]] int fd() const { return fd_; }
    /// The longest the owner's poll() may wait before run() is due (ms), or -1.
    [[nodiscard]] core::Millis timeoutMs() const;
    void run();

    [[nodiscard]] std::uint64_t scrapes() const { return scrapes_; }

private:
    friend struct HttpExporterAccess;
    Render render_;
    MHD_Daemon* daemon_ = nullptr;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::uint64_t scrapes_ = 0;
};

} // namespace flc::monitor
