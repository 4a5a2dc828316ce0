#pragma once

#include "core/Clock.h"
#include "link/CommandEngine.h"
#include "link/LinkState.h"
#include "link/PollCycle.h"
#include "link/RequestFramer.h"
#include "link/SerialDevice.h"
#include "state/SettingsBlock.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace flc::link {

/// The laser's link lent to local tools (flc) while the program holds it. Tools send laser
/// request frames and get the laser's response frames, one request on the wire at a time:
/// a tool's request goes out only when nothing is outstanding, and the program's own poll is
/// held while tools' requests flow and resumes after a short quiet time. The program's
/// decoders still see every answer.
///
/// The laser keeps one access level per connection, and it is the program's: a tool's Login
/// and GetPasscodes never reach the laser. The filler Login ("****") is answered with the
/// program's level, so a tool learns it; any other Login, and GetPasscodes, are answered with
/// the laser's ErrorReport, code 0 ("Command not supported").
///
/// No I/O here: the platform adapter accepts the tools on a local socket and passes their
/// bytes in; wake() asks it to call pump() once the engine's receive has returned.
class LinkShare {
public:
    using ClientId = int;
    /// The program's poll resumes once no tool has asked for this long.
    static constexpr core::Millis kQuietMs = 500;
    /// Requests a tool may have waiting; more are dropped, as a laser drops an overrun.
    static constexpr std::size_t kQueueLimit = 8;

    struct Hooks {
        /// Bytes for one tool.
        std::function<void(ClientId, std::span<const std::uint8_t>)> toClient;
        /// Asks for a pump() soon, outside the engine's receive.
        std::function<void()> wake;
        /// Events for a human watching standard error.
        std::function<void(std::string_view)> note;
        /// Offer the link under this name (see shareNameFor), or stop offering it (empty).
        std::function<void(const std::string& name)> offer;
    };

    LinkShare(CommandEngine& engine, PollCycle& poll, const LinkState& link,
              const int& accessLevel);
    LinkShare(const LinkShare&) = delete;
    LinkShare& operator=(const LinkShare&) = delete;

    Hooks hooks;
    /// The name of the laser the program's link reaches now (see shareNameFor).
    std::function<std::string()> currentLaser;

    /// On every tick: offers the link once the laser answers on it, withdraws it when the link
    /// closes, and pumps.
    void tick(core::Millis now);

    /// `who` names the tool for the program's user, e.g. "flc (pid 4242)".
    void clientJoined(ClientId id, std::string who);
    void clientLeft(ClientId id, core::Millis now);
    void clientBytes(ClientId id, std::span<const std::uint8_t> bytes, core::Millis now);
    /// Every frame the engine sends and receives (chained into its frameTap).
    void frameSeen(FrameDirection direction, std::span<const std::uint8_t> frame, core::Millis now);
    /// Sends the next tool request when the link is free; gives the poll back after the quiet
    /// time. Called on every tick and whenever wake() asked for it.
    void pump(core::Millis now);

    /// The program's poll is held for the tools.
    [[nodiscard]] bool holding() const { return holding_; }
    /// The request on the wire is a tool's.
    [[nodiscard]] bool toolRequestOnWire() const { return inFlight_.has_value(); }
    /// The name the link is offered under; empty while it is not.
    [[nodiscard]] const std::string& offered() const { return offered_; }
    /// What the program shows while a tool uses its link ("flc (pid 4242) is using this
    /// link"); empty otherwise.
    [[nodiscard]] const std::string& shown() const { return shown_; }
    [[nodiscard]] std::uint64_t forwarded() const { return forwarded_; }
    [[nodiscard]] std::uint64_t refused() const { return refused_; }

private:
    struct Client {
        std::string who;
        RequestFramer framer;
        std::uint64_t requests = 0;
        bool noted = false;
    };
    struct Waiting {
        ClientId id = 0;
        ClientRequest request;
    };

    /// Answers a request the laser must not see; false for one that goes to the laser.
    bool answerLocally(ClientId id, const ClientRequest& r);
    void send(ClientId id, std::span<const std::uint8_t> bytes);
    void hold();
    void release(core::Millis now);
    void updateShown();
    /// The link is gone: what waits for it is dropped (the tools see their requests time out).
    void linkClosed();
    void note(const std::string& text);

    CommandEngine& engine_;
    PollCycle& poll_;
    const LinkState& link_;
    const int& accessLevel_;
    std::map<ClientId, Client> clients_;
    std::deque<Waiting> queue_;
    /// The tool whose request is on the wire, and its code.
    std::optional<ClientId> inFlight_;
    std::uint8_t inFlightCode_ = 0;
    core::Millis lastRequestAt_ = -1;
    bool holding_ = false;
    bool lastNoComms_ = true;
    std::string offered_;
    std::string shown_;
    std::uint64_t forwarded_ = 0;
    std::uint64_t refused_ = 0;
};

/// The share's name for the laser the settings choose (the TCP port given apart), or empty
/// when they name none (no address, a COM number without a device).
[[nodiscard]] std::string shareNameFor(const state::SettingsBlock& settings, std::uint16_t tcpPort,
                                       const PortDirectory& ports);
/// The socket's file name for a laser on TCP: "flc-link-tcp-192.168.1.20-58176".
[[nodiscard]] std::string shareNameTcp(std::string_view address, std::uint16_t port);
/// For a laser on a serial device or a USB Box: "flc-link-serial-dev-ttyUSB0".
[[nodiscard]] std::string shareNameDevice(std::string_view kind, std::string_view devicePath);

} // namespace flc::link
