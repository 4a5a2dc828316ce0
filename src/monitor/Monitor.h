#pragma once

#include "core/Clock.h"
#include "laser/LaserStatus.h"
#include "monitor/HttpExporter.h"
#include "monitor/LaserFinder.h"
#include "monitor/LaserLink.h"
#include "monitor/MonitorConfig.h"
#include "monitor/MqttPublisher.h"
#include "monitor/Readings.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace flc::monitor {

/// The plant monitor: every configured laser on one thread and one poll() loop, with the
/// Prometheus and MQTT exporters at the edge.
class Monitor {
public:
    using Note = std::function<void(std::string_view)>;

    /// `configFile` may be empty: then the defaults, and the lasers a search finds.
    Monitor(std::filesystem::path configFile, Note note);
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;
    ~Monitor();

    /// Searches this card for lasers whatever the file says (`flc monitor --discover CARD`).
    void setDiscoveryCard(std::string card) { discoveryCard_ = std::move(card); }

    /// Reads the configuration and starts the links and exporters; false with the reason.
    [[nodiscard]] bool start(std::string& why);
    /// One pass of the loop: waits at most `maxWaitMs` for descriptors or due work.
    /// `extraFd` (e.g. a signalfd) is polled too; true when it became readable.
    bool pass(core::Millis maxWaitMs, int extraFd = -1);
    /// Reads the configuration again: lasers whose link is unchanged keep running, the others
    /// are stopped or started. A file with a fault changes nothing. True when applied.
    bool reload();
    /// Ends in order: exporters say the monitor is going, links close.
    void stop();

    [[nodiscard]] core::Millis now() const;
    [[nodiscard]] const std::vector<std::unique_ptr<LaserLink>>& lasers() const { return lasers_; }
    [[nodiscard]] LaserLink* laser(std::string_view name) const;
    [[nodiscard]] std::uint16_t metricsPort() const { return http_ ? http_->port() : 0; }
    [[nodiscard]] std::string metricsText() const;
    [[nodiscard]] const MonitorConfig& config() const { return config_; }
    /// Whether the laser of this name came from the discovery search.
    [[nodiscard]] bool discovered(const std::string& name) const {
        return discovered_.contains(name);
    }
    /// Completed searches, including failed ones.
    [[nodiscard]] std::uint64_t searches() const { return searches_; }

private:
    struct Published {
        std::string json;
        std::optional<laser::AlarmFlags> flags;
        core::Millis at = 0;
        std::uint64_t generation = ~std::uint64_t{0};
        bool up = false;
    };

    /// Fixed poll() slots before the lasers': the caller's descriptor, HTTP, the search.
    static constexpr std::size_t kFixedSlots = 3;

    [[nodiscard]] ConfigResult readConfig() const;
    /// Starts the searches the configuration asks for; false with the reason.
    [[nodiscard]] bool startDiscovery(std::string& why);
    void applySearch(const SearchResult& result, core::Millis now);
    void dropLaser(std::size_t index, const std::string& why);
    [[nodiscard]] std::unique_ptr<LaserLink> makeLink(const LaserConfig& config);
    void publishMqtt(core::Millis now);
    void noteLaser(const std::string& name, std::string_view text);

    std::filesystem::path configFile_;
    Note note_;
    MonitorConfig config_;
    MonitorFacts facts_;
    std::chrono::steady_clock::time_point epoch_;
    std::vector<std::unique_ptr<LaserLink>> lasers_;
    std::unique_ptr<HttpExporter> http_;
    std::unique_ptr<MqttPublisher> mqtt_;
    std::map<std::string, Published> published_;
    core::Millis nextPublish_ = 0;
    std::vector<pollfd> fds_;

    std::optional<std::string> discoveryCard_;
    std::unique_ptr<net::UdpSockets> udp_;
    std::unique_ptr<net::NetworkCardSource> cards_;
    std::unique_ptr<LaserFinder> finder_; // after the sockets it uses: goes first
    core::Millis nextSearchAt_ = 0;
    std::uint64_t searches_ = 0;
    std::set<std::string> discovered_;
};

/// `flc monitor [--config FILE] [--discover CARD] [--check]`: runs until SIGTERM or SIGINT; SIGHUP
/// reloads.
int runMonitor(const std::vector<std::string>& args);

} // namespace flc::monitor
