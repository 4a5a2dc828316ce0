/*
 * Runs the discovery search away from the monitor's thread. search() picks the network card on the
 * calling thread, then starts a ThreadRunner job that exchanges the discovery request, keeps each
 * serial number once, and leaves a SearchResult in a mailbox guarded by mutex_ before adding to an
 * eventfd. The owner polls fd() and calls take(), which drains the counter, empties the mailbox
 * and clears busy_. Only one search runs at a time.
 */
#include "monitor/LaserFinder.h"

#include "net/DiscoveryExchange.h"
#include "net/DiscoveryPackets.h"
#include "net/NetworkCards.h"
#include "state/SettingsBlock.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <set>

namespace flc::monitor {

// The eventfd starts at 0 and does not block, so take() can read it when nothing is pending; it is
// -1 if it could not be made.
LaserFinder::LaserFinder(net::UdpSockets& udp, net::NetworkCardSource& cards)
    : udp_(udp), cards_(cards), eventFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

// Stopping the runner first joins the search thread before the descriptor it writes to is closed.
LaserFinder::~LaserFinder() {
    runner_.stop();
    if (eventFd_ >= 0) {
        ::close(eventFd_);
    }
}

bool LaserFinder::checkCard(const std::string& card, std::string& why) {
    net::NetworkCards cards;
    cards.build(cards_, {});
    return net::chooseCard(cards, card, why).has_value();
}

// busy_ is set here and cleared only when take() hands over a result, so a finished result not yet
// taken also refuses a new search.
bool LaserFinder::search(const std::string& card) {
    if (busy_) {
        return false;
    }
    busy_ = true;
    // The card is looked up for each search: an interface that came up late is found then.
    net::NetworkCards cards;
    cards.build(cards_, {});
    std::string why;
    const std::optional<int> index = net::chooseCard(cards, card, why);
    if (index) {
        (void)cards.choose(*index);
    }
    const std::string cardText = index ? cards.currentName() + " (" +
                                             net::discovery::dottedAddress(cards.currentAddress()) +
                                             ")"
                                       : card;
    const net::Ipv4 address = cards.currentAddress();
    // The thread gets its inputs by value, so it reads nothing of the card list after this point.
    runner_.start([this, found = index.has_value(), why, cardText, address](std::stop_token stop) {
        SearchResult r;
        r.card = cardText;
        if (!found) {
            r.error = why;
        } else {
            // The request as `flc discover` builds it: a fresh record, no identifier.
            state::SettingsBlock settings;
            net::discovery::buildDiscoverRequest(settings, {});
            const net::discovery::Request request = net::discovery::assembleRequest(settings);
            // The step that failed is the last line before "Process aborted".
            std::string failedStep;
            const auto exchange = net::discovery::runExchange(
                udp_, address, request, stop, [&failedStep](std::string line) {
                    // As a string_view: GCC 12 with fortify warns falsely (maybe-uninitialized)
                    if (std::string_view(line) != "Process aborted") {
                        // Keeps the latest progress line, so after an abort it holds the step that
                        // failed.
                        failedStep = std::move(line);
                    }
                });
            r.ok = exchange.listIt;
            if (!r.ok) {
                r.error = failedStep;
            }
            // Replies are walked in listed order and a serial already inserted is skipped, so a
            // laser that answered twice appears once, at its first place.
            std::set<std::string> serials;
            for (const std::size_t i : net::discovery::listedOrder(exchange.found)) {
                const auto& l = exchange.found[i];
                if (serials.insert(l.serial).second) {
                    r.lasers.push_back({l.serial, net::discovery::dottedAddress(l.sender)});
                }
            }
        }
        {
            const std::lock_guard lock(mutex_);
            result_ = std::move(r);
        }
        // Adding 1 to the eventfd makes fd() readable for the owner's poll().
        const std::uint64_t one = 1;
        (void)!::write(eventFd_, &one, sizeof one);
    });
    return true;
}

// The read resets the counter so fd() stops being readable; on a zero counter the non-blocking
// read fails and the result is ignored. busy_ is cleared only when a result was there.
std::optional<SearchResult> LaserFinder::take() {
    std::uint64_t count = 0;
    (void)!::read(eventFd_, &count, sizeof count);
    const std::lock_guard lock(mutex_);
    std::optional<SearchResult> r = std::move(result_);
    result_.reset();
    if (r) {
        busy_ = false;
    }
    return r;
}

} // namespace flc::monitor
