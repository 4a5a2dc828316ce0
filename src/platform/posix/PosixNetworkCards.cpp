/*
 * Lists IPv4 addresses of interfaces that are both up and running, for finding a laser.
 * Non-loopback interfaces are kept only when their sysfs link type is Ethernet. Loopback ones are
 * collected separately and appended at the end, so real cards come first in getifaddrs order.
 */
#include "platform/posix/PosixNetworkCards.h"

#include <arpa/inet.h>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string_view>

namespace flc::platform {

namespace {
constexpr int kArpEther = 1; // ARPHRD_ETHER: wired Ethernet and Wi-Fi alike

// Returns -1 when the type file is missing or does not hold a number, and such interfaces are left
// out.
int linkType(const std::filesystem::path& sysfsNet, std::string_view name) {
    // An address alias ("eth0:1") belongs to its interface.
    std::ifstream in(sysfsNet / name.substr(0, name.find(':')) / "type");
    int type = -1;
    in >> type;
    return in ? type : -1;
}
} // namespace

std::vector<net::NetworkCardInfo> PosixNetworkCards::cards() {
    std::vector<net::NetworkCardInfo> cards;
    std::vector<net::NetworkCardInfo> loopback;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return cards;
    }
    constexpr unsigned kUsable = IFF_UP | IFF_RUNNING;
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        // Skips entries without an address, non-IPv4 ones, and those that are up but not running
        // (or running but not up).
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET ||
            (a->ifa_flags & kUsable) != kUsable) {
            continue;
        }
        sockaddr_in address{};
        std::memcpy(&address, a->ifa_addr, sizeof address);
        // The address is stored in host byte order.
        const net::NetworkCardInfo card{a->ifa_name, ntohl(address.sin_addr.s_addr)};
        if ((a->ifa_flags & IFF_LOOPBACK) != 0) {
            loopback.push_back(card);
        } else if (linkType(sysfsNet_, a->ifa_name) == kArpEther) {
            cards.push_back(card);
        }
    }
    freeifaddrs(list);
    // Loopback cards come after all Ethernet-type ones.
    cards.insert(cards.end(), loopback.begin(), loopback.end());
    return cards;
}

} // namespace flc::platform
