/*
 * Builds the Ethernet interface's network report from the stored settings and the firmware word.
 * It works out the address in use, formats dotted addresses and a version string, and packs the
 * result into the fixed-size answer.
 */
#include "NetworkInfo.h"

#include <algorithm>
#include <cstdio>

namespace q7sim {

std::int32_t NetworkInfo::currentIp(const Settings& settings) {
    // Any non-zero Ethernet mode stands for DHCP and yields one fixed address; mode 0 reports the
    // stored IP setting.
    return settings[setting::kEthernetMode] != 0 ? static_cast<std::int32_t>(0xC0A80039)
                                                 : settings[setting::kIpAddress];
}

std::string NetworkInfo::dotted(std::int32_t ip) {
    const auto v = static_cast<std::uint32_t>(ip);
    char text[20];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (v >> 24) & 0xFFU, (v >> 16) & 0xFFU,
                  (v >> 8) & 0xFFU, v & 0xFFU);
    return text;
}

std::string NetworkInfo::versionText(std::uint32_t firmware) {
    char text[40];
    // Byte 0 picks the protocol (1 is OPC-UA, anything else TCP-IP) and bytes 1..3 are the
    // version, so 0x02040100 gives "TCP-IP Ver 1.4.2".
    std::snprintf(text, sizeof text, "%s Ver %u.%u.%u",
                  (firmware & 0xFFU) == 1 ? "OPC-UA" : "TCP-IP", (firmware >> 8) & 0xFFU,
                  (firmware >> 16) & 0xFFU, (firmware >> 24) & 0xFFU);
    return text;
}

std::vector<std::uint8_t> NetworkInfo::answer(const Settings& settings, std::uint32_t firmware,
                                              bool interfaceFitted) {
    std::string text = "No Ethernet interface fitted";
    if (interfaceFitted) {
        const auto mac = static_cast<std::uint32_t>(settings[setting::kMac]);
        char line[245];
        // The MAC setting supplies the last three bytes, low byte first: 0x563412 prints as
        // ...-12-34-56.
        std::snprintf(line, sizeof line,
                      "Q7 Ethernet Interface %s MAC 0A-5D-E3-%02X-%02X-%02X IP %s "
                      "Mask %s Gateway %s %s",
                      versionText(firmware).c_str(), mac & 0xFFU, (mac >> 8) & 0xFFU,
                      (mac >> 16) & 0xFFU, dotted(currentIp(settings)).c_str(),
                      dotted(settings[setting::kIpMask]).c_str(),
                      dotted(settings[setting::kGateway]).c_str(),
                      settings[setting::kEthernetMode] != 0 ? "DHCP" : "STATIC");
        text = line;
    }
    // At most 244 text bytes land at offset 2, so 249 bytes leave at least three trailing zeros
    // and the text is always terminated.
    std::vector<std::uint8_t> b(249, 0);
    std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 244), b.begin() + 2);
    return b;
}

} // namespace q7sim
