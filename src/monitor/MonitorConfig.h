#pragma once

#include "core/Clock.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace flc::monitor {

/// One monitored laser: a TCP address or a serial device, and an optional sharing port.
struct LaserConfig {
    enum class Kind { Tcp, Serial };
    std::string name;
    Kind kind = Kind::Tcp;
    std::string address; ///< dotted IPv4
    std::uint16_t port = 58176;
    std::string device;
    std::int32_t baud = 115200;
    /// The port that speaks the laser's protocol for a technician's program; none when unset,
    /// 0 picks a free one.
    std::optional<std::uint16_t> sharePort;
    std::string shareAddress = "127.0.0.1";
    /// Where the laser's table starts in the file (for messages).
    int line = 0;

    /// Same link and sharing port: a reload keeps such a laser running.
    [[nodiscard]] bool sameLink(const LaserConfig& other) const;
    /// "TCP 10.0.0.5:58176" or "serial /dev/ttyUSB0 at 115200 baud".
    [[nodiscard]] std::string describe() const;
};

struct PrometheusConfig {
    bool enabled = true;
    std::string address = "127.0.0.1";
    std::uint16_t port = 9775; ///< 0 picks a free one
    friend bool operator==(const PrometheusConfig&, const PrometheusConfig&) = default;
};

struct MqttConfig {
    bool enabled = false;
    std::string host;
    std::uint16_t port = 1883;
    std::string clientId = "flc-monitor";
    std::string topicPrefix = "flc";
    std::string username;
    /// From `password` or the file `password_file` names. Never printed.
    std::string password;
    int keepaliveSeconds = 30;
    bool tls = false;
    std::string caFile;
    std::string caPath;
    std::string certFile;
    std::string keyFile;
    friend bool operator==(const MqttConfig&, const MqttConfig&) = default;
};

/// Lasers found by the discovery search on a network card, polled beside the listed ones.
struct DiscoveryConfig {
    bool enabled = false;
    std::string card; ///< an interface name or its dotted address
    core::Millis refreshMs = 60000;
    friend bool operator==(const DiscoveryConfig&, const DiscoveryConfig&) = default;
};

struct MonitorConfig {
    /// One full status cycle per laser per interval.
    core::Millis pollIntervalMs = 1000;
    PrometheusConfig prometheus;
    MqttConfig mqtt;
    DiscoveryConfig discovery;
    std::vector<LaserConfig> lasers;
};

/// A configuration, or the first fault found in it as "FILE:LINE: reason".
struct ConfigResult {
    std::optional<MonitorConfig> config;
    std::string error;
};

/// Parses the TOML text of a monitor configuration. `source` names the file in messages;
/// relative `password_file` paths are taken from `baseDir`.
[[nodiscard]] ConfigResult parseConfig(std::string_view text, std::string_view source,
                                       const std::filesystem::path& baseDir = {});
/// Reads and parses a configuration file.
[[nodiscard]] ConfigResult loadConfig(const std::filesystem::path& file);

} // namespace flc::monitor
