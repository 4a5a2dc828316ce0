/*
 * Publishes monitor data to an MQTT broker from two threads: the monitor's thread calls
 * publishState, publishEvent and forget, while libmosquitto's network thread runs onConnect,
 * onDisconnect and onPublish. Both sides share the state cache and the set of unacknowledged
 * message ids under mutex_, and every message goes through publishLocked with that lock held.
 * start must run before anything is sent, since until then client_ is null and publishes are
 * dropped. stop waits on acknowledged_, which onPublish signals when the set empties, so the final
 * "offline" and earlier messages reach the broker before the disconnect.
 */
#include "monitor/MqttPublisher.h"

#include "core/Text.h"

#include <mosquitto.h>

#include <cstring>

namespace flc::monitor {

namespace {
constexpr int kQos = 1;
constexpr const char* kOnline = "online";
constexpr const char* kOffline = "offline";

/// libmosquitto wants one library initialisation per process.
void initialiseOnce() {
    // A function-local static is initialised once even when several threads get here together, so
    // the library is initialised exactly once however many publishers start.
    static const int done = mosquitto_lib_init();
    (void)done;
}
} // namespace

MqttPublisher::MqttPublisher(MqttConfig config, std::function<void(std::string_view)> note)
    : config_(std::move(config)), note_(std::move(note)) {}

MqttPublisher::~MqttPublisher() {
    stop();
    if (client_ != nullptr) {
        mosquitto_destroy(client_);
    }
}

std::string MqttPublisher::stateTopic(std::string_view laser) const {
    return config_.topicPrefix + "/" + std::string(laser) + "/state";
}

std::string MqttPublisher::eventTopic(std::string_view laser) const {
    return config_.topicPrefix + "/" + std::string(laser) + "/event";
}

std::string MqttPublisher::statusTopic() const {
    return config_.topicPrefix + "/monitor/" + config_.clientId + "/status";
}

bool MqttPublisher::start(std::string& why) {
    initialiseOnce();
    // A clean session with this object as the user data: libmosquitto passes it back as `self` to
    // every callback below.
    client_ = mosquitto_new(config_.clientId.c_str(), true, this);
    if (client_ == nullptr) {
        why = "cannot create the MQTT client";
        return false;
    }
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(client_, &MqttPublisher::onConnect);
    mosquitto_disconnect_callback_set(client_, &MqttPublisher::onDisconnect);
    mosquitto_publish_callback_set(client_, &MqttPublisher::onPublish);
    // Reconnection attempts wait from 1 s, growing towards at most 30 s between tries.
    mosquitto_reconnect_delay_set(client_, 1, 30, true);
    const std::string status = statusTopic();
    // The will has to be set before connecting; the broker publishes this retained "offline" only
    // when the connection ends without a proper disconnect.
    int rc = mosquitto_will_set(client_, status.c_str(), static_cast<int>(std::strlen(kOffline)),
                                kOffline, kQos, true);
    if (rc == MOSQ_ERR_SUCCESS && !config_.username.empty()) {
        // An empty password is passed as null, so only the user name is sent.
        rc = mosquitto_username_pw_set(client_, config_.username.c_str(),
                                       config_.password.empty() ? nullptr
                                                                : config_.password.c_str());
    }
    if (rc == MOSQ_ERR_SUCCESS && config_.tls) {
        // Each empty path is passed as null so the library ignores it; the final null means there
        // is no password callback for the key file.
        rc =
            mosquitto_tls_set(client_, config_.caFile.empty() ? nullptr : config_.caFile.c_str(),
                              config_.caPath.empty() ? nullptr : config_.caPath.c_str(),
                              config_.certFile.empty() ? nullptr : config_.certFile.c_str(),
                              config_.keyFile.empty() ? nullptr : config_.keyFile.c_str(), nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        why = core::format("MQTT set-up: %s", mosquitto_strerror(rc));
        return false;
    }
    // The first connection is made by the network thread, so a broker that is down at start
    // delays nothing and is retried.
    rc = mosquitto_connect_async(client_, config_.host.c_str(), config_.port,
                                 config_.keepaliveSeconds);
    // Only a system error from the socket is tolerated, because the network thread keeps retrying
    // it; any other code means the client cannot connect at all.
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_ERRNO) {
        why = core::format("MQTT broker %s:%u: %s", config_.host.c_str(),
                           static_cast<unsigned>(config_.port), mosquitto_strerror(rc));
        return false;
    }
    rc = mosquitto_loop_start(client_);
    if (rc != MOSQ_ERR_SUCCESS) {
        why = core::format("MQTT thread: %s", mosquitto_strerror(rc));
        return false;
    }
    // Set only once the thread runs, so a failed start leaves stop() doing nothing while the
    // destructor still frees the client.
    running_ = true;
    note_(core::format("mqtt: connecting to %s:%u as %s", config_.host.c_str(),
                       static_cast<unsigned>(config_.port), config_.clientId.c_str()));
    return true;
}

void MqttPublisher::stop() {
    if (!running_) {
        return;
    }
    // Cleared first so a second stop() returns at once and onDisconnect does not report the
    // deliberate disconnect as a lost connection.
    running_ = false;
    // An orderly end says so itself; the will is for a monitor that dies.
    std::unique_lock lock(mutex_);
    publishLocked(statusTopic(), kOffline, true);
    // The messages are still in the library's queue or the socket's: closing now loses them
    // (the broker can drop what it had not read when the connection is reset under it).
    if (connected_) {
        // The predicate is checked again after each wake-up, so spurious wake-ups and
        // acknowledgements that arrived before the wait are both handled.
        acknowledged_.wait_for(lock, kStopWait, [this] { return unacknowledged_.empty(); });
    }
    const std::size_t lost = unacknowledged_.size();
    lock.unlock();
    if (lost > 0) {
        note_(connected_ ? core::format("mqtt: %zu messages not acknowledged within %lld s; "
                                        "stopping anyway",
                                        lost, static_cast<long long>(kStopWait.count()))
                         : core::format("mqtt: %zu messages not delivered: the broker is not "
                                        "connected",
                                        lost));
    }
    mosquitto_disconnect(client_);
    // Without forcing, the thread ends on its own once it has processed the disconnect, and this
    // call joins it.
    mosquitto_loop_stop(client_, false);
}

void MqttPublisher::onConnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    // A non-zero code is the broker's refusal; it is reported only when it differs from the
    // previous one, so a broker that keeps refusing for the same reason is logged once.
    if (rc != 0) {
        if (rc != p->lastRefusal_) {
            p->note_(core::format("mqtt: broker refused the connection: %s",
                                  mosquitto_connack_string(rc)));
        }
        p->lastRefusal_ = rc;
        return;
    }
    p->lastRefusal_ = -1;
    p->note_("mqtt: connected");
    std::lock_guard lock(p->mutex_);
    p->connected_ = true;
    // Retained "online" replaces any "offline" the will left, then every cached state is sent
    // again so the broker holds the latest values after the gap.
    p->publishLocked(p->statusTopic(), kOnline, true);
    for (const auto& [laser, json] : p->states_) {
        p->publishLocked(p->stateTopic(laser), json, true);
    }
}

void MqttPublisher::onDisconnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    // No lock here: connected_ is atomic, and a code of 0 means the disconnect was requested.
    p->connected_ = false;
    if (rc != 0 && p->running_) {
        p->note_("mqtt: connection lost; reconnecting");
    }
}

void MqttPublisher::onPublish(mosquitto*, void* self, int mid) {
    auto* p = static_cast<MqttPublisher*>(self);
    std::lock_guard lock(p->mutex_);
    // With QoS 1 this runs when the broker acknowledges; an id not in the set is simply ignored.
    p->unacknowledged_.erase(mid);
    if (p->unacknowledged_.empty()) {
        p->acknowledged_.notify_all();
    }
}

void MqttPublisher::publishLocked(const std::string& topic, const std::string& payload,
                                  bool retain) {
    // Before start, or when the client could not be created, messages are dropped.
    if (client_ == nullptr) {
        return;
    }
    // Under the lock: the acknowledgement can come back before mosquitto_publish returns.
    int mid = 0;
    if (mosquitto_publish(client_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), kQos, retain) == MOSQ_ERR_SUCCESS) {
        // Only accepted messages are tracked, so a refused publish never holds up stop().
        unacknowledged_.insert(mid);
    }
}

void MqttPublisher::publish(const std::string& topic, const std::string& payload, bool retain) {
    std::lock_guard lock(mutex_);
    publishLocked(topic, payload, retain);
}

void MqttPublisher::publishState(const std::string& laser, const std::string& json) {
    std::lock_guard lock(mutex_);
    // The cache is updated first so that a reconnection replays this newest state.
    states_[laser] = json;
    publishLocked(stateTopic(laser), json, true);
}

void MqttPublisher::publishEvent(const std::string& laser, const std::string& json) {
    // Events are neither retained nor cached, so they are not sent again after a reconnection.
    publish(eventTopic(laser), json, false);
}

void MqttPublisher::forget(const std::string& laser) {
    std::lock_guard lock(mutex_);
    // Removing the laser from the cache keeps onConnect from publishing its old state again.
    states_.erase(laser);
    publishLocked(stateTopic(laser), {},
                  true); // an empty retained message removes the retained one
}

} // namespace flc::monitor
