#pragma once

#include "monitor/MonitorConfig.h"

#include <functional>
#include <map>
#include <mutex>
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
    MqttPublisher(MqttConfig config, std::function<void(std::string_view)> note);
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;
    ~MqttPublisher();

    /// Starts connecting; false with the reason when the client cannot be set up.
    [[nodiscard]] bool start(std::string& why);
    /// Says "offline" and disconnects.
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
    void publish(const std::string& topic, const std::string& payload, bool retain);

    MqttConfig config_;
    std::function<void(std::string_view)> note_;
    mosquitto* client_ = nullptr;
    bool running_ = false;
    std::mutex mutex_;
    std::map<std::string, std::string> states_;
    int lastRefusal_ = -1;
};

} // namespace flc::monitor
