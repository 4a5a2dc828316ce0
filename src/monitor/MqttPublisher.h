#pragma once

#include "monitor/MonitorConfig.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

struct mosquitto;

namespace flc::monitor {

/// Publishes to an MQTT broker through libmosquitto: a retained state per laser, events, and
/// the monitor's own status, whose last will says "offline" when the monitor dies. The
/// library's network thread connects and reconnects; on each connection the monitor says
/// "online" and publishes every laser's last state again. publish calls are made from the
/// monitor's thread; the cache they share with the network thread is locked.
class MqttPublisher {
public:
    /// How long stop() waits for the broker to acknowledge what was published before it.
    static constexpr std::chrono::seconds kStopWait{5};

    MqttPublisher(MqttConfig config, std::function<void(std::string_view)> note);
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;
    ~MqttPublisher();

    /// Starts connecting; false with the reason when the client cannot be set up.
    [[nodiscard]] bool start(std::string& why);
    /// Says "offline", waits up to kStopWait for the broker to acknowledge every message
    /// published so far (none while the broker is not connected), then disconnects.
    void stop();

    void publishState(const std::string& laser, const std::string& json);
    void publishEvent(const std::string& laser, const std::string& json);
    /// A laser left the configuration: its retained state is removed.
    void forget(const std::string& laser);

    [[nodiscard]] std::string stateTopic(std::string_view laser) const;
    [[nodiscard]] std::string eventTopic(std::string_view laser) const;
    [[nodiscard]] std::string statusTopic() const;
    [[nodiscard]] const MqttConfig& config() const { return config_; }

private:
    static void onConnect(mosquitto* m, void* self, int rc);
    static void onDisconnect(mosquitto* m, void* self, int rc);
    static void onPublish(mosquitto* m, void* self, int mid);
    /// Publishes at QoS 1 and notes the message as unacknowledged; the caller holds mutex_.
    void publishLocked(const std::string& topic, const std::string& payload, bool retain);
    void publish(const std::string& topic, const std::string& payload, bool retain);

    MqttConfig config_;
    std::function<void(std::string_view)> note_;
    mosquitto* client_ = nullptr;
    std::atomic<bool> running_ = false;
    std::atomic<bool> connected_ = false;
    std::mutex mutex_;
    std::condition_variable acknowledged_;
    std::map<std::string, std::string> states_;
    /// Message ids sent and not yet acknowledged (at most 65535: ids are 16 bits).
    std::set<int> unacknowledged_;
    int lastRefusal_ = -1;
};

} // namespace flc::monitor
