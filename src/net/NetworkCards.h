#pragma once

#include "net/UdpSockets.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace flc::net {

/// The usable network cards as the discovery window lists them: read once, at most ten, each
/// name cut at its first "-". Discovery binds to the current card; the boot server and the
/// flashing window use it too.
class NetworkCards {
public:
    static constexpr std::size_t kMaxCards = 10;
    static constexpr std::size_t kMaxName = 199;

    struct Card {
        std::string name;
        Ipv4 address = 0;
    };

    /// Reads the cards and makes current the last one whose name equals `storedName` (the
    /// first card when none does).
    void build(NetworkCardSource& source, std::string_view storedName);
    [[nodiscard]] bool built() const { return built_; }

    [[nodiscard]] const std::vector<Card>& cards() const { return cards_; }
    [[nodiscard]] std::vector<std::string> names() const;
    [[nodiscard]] int current() const { return current_; }
    /// Makes a listed card current; false for an index outside the list.
    bool choose(int index);

    /// The current card's address and name; 0 (any) and "" without cards.
    [[nodiscard]] Ipv4 currentAddress() const;
    [[nodiscard]] std::string currentName() const;

    /// A description cut at its first "-", at most kMaxName characters.
    [[nodiscard]] static std::string cutName(std::string_view description);

private:
    std::vector<Card> cards_;
    int current_ = 0;
    bool built_ = false;
};

/// The card a network job runs on: `wanted` (a name or a dotted address), else the current
/// one (the name saved in the settings file, else the first). `why` says what is wrong when
/// there is none.
[[nodiscard]] std::optional<int>
chooseCard(const NetworkCards& cards, const std::optional<std::string>& wanted, std::string& why);

} // namespace flc::net
