/*
 * Keeps the list of usable network cards and the current one, and picks the card a network job
 * runs on. build reads up to kMaxCards cards from a NetworkCardSource, shortens each description
 * with cutName and makes the stored name current. choose and the current accessors work on that
 * list, and chooseCard matches a wanted name or dotted address against it.
 */
#include "net/NetworkCards.h"

#include "net/DiscoveryPackets.h"

namespace flc::net {

namespace {
std::string cardList(const NetworkCards& cards) {
    std::string text;
    for (const auto& card : cards.cards()) {
        text += "\n  " + card.name + " (" + discovery::dottedAddress(card.address) + ")";
    }
    // With no cards, the error text from chooseCard ends with "the cards are: none".
    return text.empty() ? " none" : text;
}
} // namespace

std::string NetworkCards::cutName(std::string_view description) {
    const std::size_t dash = description.find('-');
    // find gives npos when there is no dash, so the kMaxName cap applies. For example, "eth0 -
    // Intel" gives "eth0 " with its trailing space.
    return std::string(description.substr(0, std::min(dash, kMaxName)));
}

void NetworkCards::build(NetworkCardSource& source, std::string_view storedName) {
    built_ = true;
    cards_.clear();
    current_ = 0;
    for (const NetworkCardInfo& info : source.cards()) {
        // Cards past the tenth are dropped, in the order the source gives them.
        if (cards_.size() == kMaxCards) {
            break;
        }
        cards_.push_back({cutName(info.description), info.address});
    }
    // The loop does not stop at a match, so with duplicate names the last one wins. Without a
    // match, current stays 0.
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        if (cards_[i].name == storedName) {
            current_ = static_cast<int>(i);
        }
    }
}

std::vector<std::string> NetworkCards::names() const {
    std::vector<std::string> out;
    out.reserve(cards_.size());
    for (const Card& c : cards_) {
        out.push_back(c.name);
    }
    return out;
}

bool NetworkCards::choose(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= cards_.size()) {
        return false;
    }
    current_ = index;
    return true;
}

Ipv4 NetworkCards::currentAddress() const {
    return cards_.empty() ? 0 : cards_[static_cast<std::size_t>(current_)].address;
}

std::string NetworkCards::currentName() const {
    return cards_.empty() ? std::string() : cards_[static_cast<std::size_t>(current_)].name;
}

std::optional<int> chooseCard(const NetworkCards& cards, const std::optional<std::string>& wanted,
                              std::string& why) {
    if (cards.cards().empty()) {
        why = "no network card is up with an IPv4 address";
        return std::nullopt;
    }
    if (!wanted) {
        return cards.current();
    }
    const auto& list = cards.cards();
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The first card whose name or dotted address equals the text is chosen.
        if (list[i].name == *wanted || discovery::dottedAddress(list[i].address) == *wanted) {
            return static_cast<int>(i);
        }
    }
    why = "no network card '" + *wanted + "'; the cards are:" + cardList(cards);
    return std::nullopt;
}

} // namespace flc::net
