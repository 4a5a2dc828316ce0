#pragma once

#include "core/Clock.h"
#include "net/BackgroundRunner.h"
#include "net/DiscoveryExchange.h"
#include "net/DiscoveryPackets.h"
#include "net/NetworkCards.h"
#include "net/UdpSockets.h"
#include "state/SettingsBlock.h"
#include "state/Windows.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace flc::net {

/// The laser discovery window ("Find"): the network card list, the broadcast search repeated
/// while the window is open, the list of answering lasers and the choice of one as the
/// Ethernet link's target.
///
/// Threads: every member function runs on the windows' thread. The exchange itself runs through
/// the runner; it shares only the mailbox (guarded by its mutex) with this object, and `tick`
/// applies what it posted. One exchange at a time: a request made while one runs waits for it.
class Discovery {
public:
    /// What a selection does to the Ethernet link, and the remote IP window.
    struct Hooks {
        std::function<void()> showAddress;
        std::function<void()> stopTransport;
        std::function<void()> startTransport;
        std::function<void()> openRemoteIp;
    };

    /// The settings area that keeps the chosen card's name.
    static constexpr std::size_t kCardNameArea = 308;
    static constexpr int kHeight = 336;
    static constexpr int kDebugHeight = 616;
    static constexpr int kWidth = 700;
    /// A search starts when the tick count passes this while the window is open.
    static constexpr int kRepeatTicks = 100;

    Discovery(state::Windows& windows, state::SettingsBlock& settings, UdpSockets& udp,
              NetworkCardSource& cardSource, BackgroundRunner& runner, Hooks hooks);
    Discovery(const Discovery&) = delete;
    Discovery& operator=(const Discovery&) = delete;
    /// Stops a running exchange before the mailbox goes.
    ~Discovery();

    /// Size, texts and the saved position (centred when it lies off the screen).
    void create(int screenWidth, int screenHeight);
    /// The comms window's Find button: shows the window and activates it.
    void findClicked();
    void formActivate();
    /// Any way of closing: remembers the position, stops the repetition, starts the link.
    void formClose();
    /// Close button: the selected laser's address goes back (or to the fixed address).
    void closeClicked();
    void listSelected(int row);
    void listDoubleClicked(int row);
    void cardChanged(int index);
    void rescueClicked();
    void debugClicked();
    /// Every engine tick: the card list on the first, results of the exchange, the repetition.
    void tick(core::Millis now);

    [[nodiscard]] Ipv4 chosenCardAddress() const { return cards_.currentAddress(); }
    [[nodiscard]] std::string chosenCardName() const { return cards_.currentName(); }
    /// Clears the debug lines and broadcasts a code-0 request.
    void startSearch();
    /// Broadcasts the stored request as it stands (Remote IP builds its code-6 request first).
    void sendRequest();
    [[nodiscard]] bool searching() const { return busy_; }

    [[nodiscard]] const NetworkCards& cards() const { return cards_; }
    [[nodiscard]] std::span<const discovery::FoundLaser> found() const { return found_; }
    [[nodiscard]] bool repeating() const { return repeating_; }

private:
    struct Mailbox {
        std::mutex mutex;
        std::vector<std::string> lines;
        std::optional<discovery::ExchangeResult> result;
    };

    void launch(const discovery::Request& request);
    void drain();
    void log(std::string line);
    void apply(discovery::ExchangeResult result);
    void buildList();

    state::WindowState& w_;
    state::SettingsBlock& settings_;
    UdpSockets& udp_;
    NetworkCardSource& cardSource_;
    BackgroundRunner& runner_;
    Hooks hooks_;
    state::ControlState& list_;
    state::ControlState& memo_;
    state::ControlState& cardBox_;

    NetworkCards cards_;
    std::vector<discovery::FoundLaser> found_;
    /// Table indices in list row order; empty when the rows shown are not a valid listing.
    std::vector<std::size_t> listed_;
    /// The first listed laser's identifier, sent with the next code-0 request.
    discovery::Octets firstIdentifier_{};
    Ipv4 savedAddress_ = 0;
    bool repeating_ = false;
    int tickCount_ = 0;
    bool busy_ = false;
    std::optional<discovery::Request> queued_;
    Mailbox mailbox_;
};

} // namespace flc::net
