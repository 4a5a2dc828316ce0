/*
 * Drives the laser search window. Activation saves and clears the selected laser address and
 * starts a search. Each search runs one discovery exchange on the background runner, and the
 * worker posts log lines and then a result into a mutex-guarded mailbox. The owner's tick drains
 * the mailbox, fills the list and launches any request that waited. While the window is open, tick
 * repeats the search. A double-click stores the chosen laser and closes the window. Close restores
 * either the fixed address or the saved one.
 */
#include "net/Discovery.h"

#include <utility>

namespace flc::net {

using state::SettingsBlock;

namespace {
constexpr const char* kCaption = "VRK Lasers - Search for any Q7 Laser on your network";
constexpr const char* kHeader = "No   SERIAL   IP ADDRESS        MAC ADDRESS         LASER TYPE";
constexpr const char* kNoLasers = "NO VRK LASERS!";
constexpr const char* kSearching = "SEARCHING !!";
} // namespace

// The list, memo and card box are looked up once, and the same references are used for the
// controller's whole life.
Discovery::Discovery(state::Windows& windows, SettingsBlock& settings, UdpSockets& udp,
                     NetworkCardSource& cardSource, BackgroundRunner& runner, Hooks hooks)
    : w_(windows.gridSelect), settings_(settings), udp_(udp), cardSource_(cardSource),
      runner_(runner), hooks_(std::move(hooks)), list_(w_["ListBox"]), memo_(w_["DebugMemo"]),
      cardBox_(w_["NetworkCardComboBox"]) {}

// The worker holds `this` and writes mailbox_, so the runner is stopped and waited for before any
// member is destroyed.
Discovery::~Discovery() {
    runner_.stop();
}

void Discovery::create(int screenWidth, int screenHeight) {
    w_.caption = kCaption;
    w_.width = kWidth;
    w_.height = kHeight;
    w_["Panel1"].text = kHeader;
    w_["RescueButton"].text = "Rescue";
    w_["DebugButton"].text = "Debug";
    w_["CloseButton"].text = "Close";
    w_.left = settings_.i32(SettingsBlock::DiscoveryWindowPos);
    w_.top = settings_.i32(SettingsBlock::DiscoveryWindowPos + 4);
    // A negative position is off the screen as surely as one past its edge.
    if (w_.left > screenWidth - 30 || w_.left < 0) {
        w_.left = (screenWidth - w_.width) / 2;
    }
    if (w_.top > screenHeight - 30 || w_.top < 0) {
        w_.top = (screenHeight - w_.height) / 2;
    }
}

void Discovery::findClicked() {
    w_.show();
    formActivate();
}

void Discovery::formActivate() {
    // Coming back to the open window (from the remote IP window, say) must not save the 0 set
    // by the first activation over the address that Close restores.
    if (!repeating_) {
        savedAddress_ = discovery::selectedLaserAddress(settings_);
        discovery::setSelectedLaserAddress(settings_, 0);
    }
    repeating_ = true;
    tickCount_ = 0;
    listed_.clear();
    list_.items = {kSearching};
    list_.selection = -1;
    startSearch();
    if (hooks_.startTransport) {
        hooks_.startTransport();
    }
}

void Discovery::formClose() {
    settings_.setI32(SettingsBlock::DiscoveryWindowPos, w_.left);
    settings_.setI32(SettingsBlock::DiscoveryWindowPos + 4, w_.top);
    repeating_ = false;
    w_.hide();
    if (hooks_.startTransport) {
        hooks_.startTransport();
    }
}

// When the fixed-address setting is on, the fixed laser address wins over the address saved on
// activation.
void Discovery::closeClicked() {
    const bool fixed = settings_.u8(SettingsBlock::UseFixedLaserIp) != 0;
    discovery::setSelectedLaserAddress(
        settings_,
        fixed ? discovery::readAddress(settings_, SettingsBlock::FixedLaserIp) : savedAddress_);
    formClose();
}

void Discovery::listSelected(int row) {
    list_.selection = row;
}

void Discovery::listDoubleClicked(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= listed_.size()) {
        return;
    }
    list_.selection = row;
    // Rows map through listed_ to indexes in found_, so the shown order need not match the order
    // the lasers were found.
    const discovery::FoundLaser& laser = found_[listed_[static_cast<std::size_t>(row)]];
    discovery::storeSelectedLaser(settings_, laser);
    discovery::writeAddress(settings_, SettingsBlock::LaserIpAddress, laser.sender);
    for (const auto& hook : {hooks_.showAddress, hooks_.stopTransport, hooks_.startTransport}) {
        if (hook) {
            hook();
        }
    }
    formClose();
}

void Discovery::cardChanged(int index) {
    if (!cards_.choose(index)) {
        return;
    }
    cardBox_.selection = index;
    settings_.setText(SettingsBlock::NetworkCardName, Discovery::kCardNameArea,
                      cards_.currentName());
}

void Discovery::rescueClicked() {
    if (hooks_.openRemoteIp) {
        hooks_.openRemoteIp();
    }
}

void Discovery::debugClicked() {
    w_.height = w_.height == kDebugHeight ? kHeight : kDebugHeight;
}

// The card list is built on the first tick only, choosing the card named in settings.
void Discovery::tick(core::Millis) {
    if (!cards_.built()) {
        cards_.build(cardSource_,
                     settings_.text(SettingsBlock::NetworkCardName, Discovery::kCardNameArea));
        cardBox_.items = cards_.names();
        cardBox_.selection = cards_.cards().empty() ? -1 : cards_.current();
    }
    if (busy_) {
        drain(); // the worker posts only while an exchange runs
    }
    // While the window is open, a search starts every kRepeatTicks + 1 ticks. If one is still
    // running, that turn is skipped rather than queued.
    if (repeating_ && ++tickCount_ > kRepeatTicks) {
        tickCount_ = 0;
        // A search still running (or one waiting) stands for this one.
        if (!busy_) {
            startSearch();
        }
    }
}

void Discovery::startSearch() {
    memo_.items.clear();
    discovery::buildDiscoverRequest(settings_, firstIdentifier_);
    sendRequest();
}

void Discovery::sendRequest() {
    const discovery::Request request = discovery::assembleRequest(settings_);
    // Only one request can wait. A later one replaces it, and drain launches it when the running
    // exchange reports.
    if (busy_) {
        queued_ = request;
        return;
    }
    launch(request);
}

void Discovery::launch(const discovery::Request& request) {
    busy_ = true;
    const Ipv4 card = cards_.currentAddress();
    // card and request are copied into the worker. Of this controller it touches only udp_ and
    // mailbox_.
    runner_.start([this, card, request](std::stop_token stop) {
        auto post = [this](std::string line) {
            const std::lock_guard lock(mailbox_.mutex);
            mailbox_.lines.push_back(std::move(line));
        };
        discovery::ExchangeResult result = discovery::runExchange(udp_, card, request, stop, post);
        const std::lock_guard lock(mailbox_.mutex);
        mailbox_.result = std::move(result);
    });
    // An inline runner has finished by now: show its outcome at once.
    drain();
}

// Swaps the posted lines and result out under the lock, then logs and applies them outside it. The
// result is posted after every line, so busy_ drops only once the worker has nothing more to post.
void Discovery::drain() {
    std::vector<std::string> lines;
    std::optional<discovery::ExchangeResult> result;
    {
        const std::lock_guard lock(mailbox_.mutex);
        lines.swap(mailbox_.lines);
        result.swap(mailbox_.result);
    }
    for (std::string& line : lines) {
        log(std::move(line));
    }
    if (result) {
        busy_ = false;
        apply(std::move(*result));
        if (queued_) {
            const discovery::Request next = *queued_;
            queued_.reset();
            launch(next);
        }
    }
}

void Discovery::log(std::string line) {
    memo_.items.push_back(std::move(line));
}

// firstIdentifier_ is cleared for every result and set again only by a listing. startSearch passes
// it to the next discover request.
void Discovery::apply(discovery::ExchangeResult result) {
    found_ = std::move(result.found);
    listed_.clear();
    firstIdentifier_ = {};
    if (!result.listIt) {
        // The table was emptied for the exchange that failed: the rows still shown are not
        // a listing of it, so none of them can be chosen.
        return;
    }
    buildList();
    log("Display updated");
}

void Discovery::buildList() {
    listed_ = discovery::listedOrder(found_);
    list_.items.clear();
    list_.selection = -1;
    if (listed_.empty()) {
        list_.items.emplace_back(kNoLasers);
        return;
    }
    firstIdentifier_ = found_[listed_.front()].identifier;
    const Ipv4 selected = discovery::selectedLaserAddress(settings_);
    for (std::size_t row = 0; row < listed_.size(); ++row) {
        const discovery::FoundLaser& laser = found_[listed_[row]];
        list_.items.push_back(discovery::listLine(static_cast<int>(row) + 1, laser));
        // The row whose sender matches the selected address is selected again and its record
        // stored. With several matches, the last one wins.
        if (laser.sender == selected) {
            list_.selection = static_cast<int>(row);
            discovery::storeSelectedLaser(settings_, laser);
        }
    }
}

} // namespace flc::net
