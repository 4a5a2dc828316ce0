#pragma once

#include "core/Clock.h"
#include "laser/LaserOperation.h"
#include "link/CommandEngine.h"
#include "link/LinkState.h"
#include "link/PollCycle.h"
#include "link/RequestFramer.h"
#include "monitor/MonitorConfig.h"
#include "platform/posix/PosixSerialDevice.h"
#include "service/Trends.h"
#include "state/SettingsBlock.h"
#include "state/Windows.h"

#include <poll.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace flc::monitor {

/// One monitored laser: its link (TCP or serial), the core's engine, poll cycle and decoders,
/// paced to one full status cycle per interval, and the sharing port through which a
/// technician's program talks to the laser. Every request, the monitor's and a client's, goes
/// through the one engine, so the laser never has two requests in flight. Runs on the
/// monitor's single thread; the owner's poll() loop calls service() and advance().
class LaserLink final : private link::EngineHooks {
public:
    /// poll() slots a link uses: the laser's descriptor, the sharing port, its client.
    static constexpr std::size_t kPollSlots = 3;
    /// A client's requests hold the monitor's polls until the client is quiet this long.
    static constexpr core::Millis kClientHoldMs = 2000;
    /// Unanswered requests in a row that end the connection.
    static constexpr int kTimeoutsBeforeReconnect = 3;
    static constexpr core::Millis kConnectTimeoutMs = 5000;
    static constexpr core::Millis kFirstRetryMs = 1000;
    static constexpr core::Millis kLongestRetryMs = 30000;
    /// Client requests waiting for the laser; a client that sends more without waiting for
    /// answers loses the rest, as a laser would.
    static constexpr std::size_t kClientQueueLimit = 8;

    struct Counters {
        std::uint64_t exchanges = 0; ///< answered requests, the monitor's and clients'
        std::uint64_t timeouts = 0;  ///< requests that went unanswered for their allowance
        std::uint64_t connects = 0;  ///< links opened
        std::uint64_t cycles = 0;    ///< full status cycles completed
        std::uint64_t clientRequests = 0;
        std::uint64_t clientSessions = 0;
    };

    LaserLink(LaserConfig config, core::Millis period, std::function<void(std::string_view)> note);
    LaserLink(const LaserLink&) = delete;
    LaserLink& operator=(const LaserLink&) = delete;
    ~LaserLink() override;

    /// Opens the sharing port if one is configured; false with the reason when it cannot.
    [[nodiscard]] bool start(std::string& why);
    void setPeriod(core::Millis period) { period_ = period; }

    void fillPollFds(std::span<pollfd> slots) const;
    void service(std::span<const pollfd> slots, core::Millis now);
    /// Time-driven work: connecting, time-outs, the next request.
    void advance(core::Millis now);
    /// When advance() has work next.
    [[nodiscard]] core::Millis wakeAt() const;

    [[nodiscard]] const LaserConfig& config() const { return config_; }
    [[nodiscard]] bool linkOpen() const override { return open_; }
    /// Open and answering: the last requests did not all time out.
    [[nodiscard]] bool up() const {
        return open_ && answeredSinceOpen_ && consecutiveTimeouts_ < 2;
    }
    [[nodiscard]] const laser::LaserStatus& status() const { return laser_.status; }
    [[nodiscard]] const laser::VersionInfo& version() const { return laser_.version; }
    /// Latest readings by series (NaN while unknown).
    [[nodiscard]] double reading(service::TrendSeries s) const { return trends_.latest(s); }
    /// Whether the answers since the link opened include each kind of reading.
    [[nodiscard]] bool statusKnown() const { return statusSeen_ && alarmsSeen_; }
    [[nodiscard]] bool versionKnown() const { return laser_.version.firmwareVersion != 0; }
    [[nodiscard]] bool clockKnown() const { return clockSeen_; }
    [[nodiscard]] std::uint32_t poweredSeconds() const { return poweredSeconds_; }
    [[nodiscard]] std::uint32_t emissionSeconds() const { return emissionSeconds_; }
    [[nodiscard]] const Counters& counters() const { return counters_; }
    /// Unix time of the last answered request, 0 before the first.
    [[nodiscard]] double lastExchangeUnixSeconds() const { return lastExchangeUnix_; }
    /// Bumped on every decoded answer: exporters compare it to skip unchanged lasers.
    [[nodiscard]] std::uint64_t generation() const { return generation_; }
    [[nodiscard]] std::uint16_t sharePort() const { return sharePortBound_; }
    [[nodiscard]] bool clientConnected() const { return client_ >= 0; }
    [[nodiscard]] int accessLevel() const { return accessLevel_; }

private:
    enum class Owner { None, Poll, Client, Own };

    // EngineHooks.
    void writeSerial(std::span<const std::uint8_t> frame) override;
    void transmitEthernet(std::span<const std::uint8_t> frame, core::Millis now) override;
    void recoverSerial() override {}
    void recoverEthernet(core::Millis) override {}
    void recoverUsbBox(core::Millis) override {}
    void statusResponseReceived() override {}

    void openLink(core::Millis now);
    void linkOpened(core::Millis now);
    void closeLink(core::Millis now, const std::string& why);
    void readLaser(core::Millis now);
    void laserBytes(std::span<const std::uint8_t> bytes, core::Millis now);
    void onFrame(link::FrameDirection direction, std::span<const std::uint8_t> frame,
                 core::Millis now);
    void sendNext(core::Millis now);
    [[nodiscard]] bool send(Owner owner, std::uint8_t code, std::span<const std::uint8_t> params,
                            core::Millis now);
    [[nodiscard]] bool clientHolding(core::Millis now) const;

    void acceptClient(core::Millis now);
    void readClient(core::Millis now);
    void closeClient(const char* why);
    void writeClient(std::span<const std::uint8_t> bytes);
    void flushClient();

    LaserConfig config_;
    core::Millis period_;
    std::function<void(std::string_view)> note_;

    state::SettingsBlock settings_;
    state::Windows windows_;
    link::LinkState linkState_;
    link::PollInputs inputs_;
    link::CommandEngine engine_;
    link::PollCycle poll_;
    int accessLevel_ = 0;
    laser::LaserOperation laser_;
    std::array<std::int32_t, 100> noSettings_{};
    service::Trends trends_;

    // The laser's link.
    int fd_ = -1;
    platform::PosixSerialDevice serial_;
    bool connecting_ = false;
    bool open_ = false;
    bool writeFailed_ = false;
    core::Millis connectDeadline_ = 0;
    core::Millis reconnectAt_ = 0;
    core::Millis retryMs_ = kFirstRetryMs;
    std::vector<std::uint8_t> laserOut_;

    // The request on the wire.
    Owner owner_ = Owner::None;
    Owner answeredOwner_ = Owner::None;
    bool awaiting_ = false;
    bool answeredNow_ = false;
    int consecutiveTimeouts_ = 0;
    bool answeredSinceOpen_ = false;

    // Pacing.
    bool inCycle_ = false;
    core::Millis nextCycleAt_ = 0;

    // Decoded facts beyond the core's.
    bool statusSeen_ = false;
    bool alarmsSeen_ = false;
    bool clockSeen_ = false;
    std::uint32_t poweredSeconds_ = 0;
    std::uint32_t emissionSeconds_ = 0;
    Counters counters_;
    double lastExchangeUnix_ = 0;
    std::uint64_t generation_ = 0;

    // The sharing port and its one client.
    int listen_ = -1;
    std::uint16_t sharePortBound_ = 0;
    int client_ = -1;
    link::RequestFramer framer_;
    std::deque<link::ClientRequest> clientQueue_;
    std::vector<std::uint8_t> clientOut_;
    core::Millis lastClientRequestAt_ = -1;
    bool clientLoggedIn_ = false;
    bool revertDue_ = false;
};

} // namespace flc::monitor
