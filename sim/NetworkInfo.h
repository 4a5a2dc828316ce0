#pragma once

#include "SettingTable.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace q7sim {

/// The Ethernet interface's view of its set-up: the address in use and the version text of
/// GetNetworkInfo, both from the stored network settings.
class NetworkInfo {
public:
    using Settings = std::array<std::int32_t, kSettingCount>;

    /// Address in use: the stored one, or with DHCP the office router's next free address.
    [[nodiscard]] static std::int32_t currentIp(const Settings& settings);
    /// "a.b.c.d" of an address held most significant byte first.
    [[nodiscard]] static std::string dotted(std::int32_t ip);
    /// "TCP-IP Ver 1.4.2" of a firmware word as setting 29 holds it.
    [[nodiscard]] static std::string versionText(std::uint32_t firmware);
    /// GetNetworkInfo answer: two unused bytes, then the zero-terminated text.
    [[nodiscard]] static std::vector<std::uint8_t>
    answer(const Settings& settings, std::uint32_t firmware, bool interfaceFitted);
};

} // namespace q7sim
