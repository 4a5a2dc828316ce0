#pragma once

#include "net/UdpSockets.h"

#include <filesystem>
#include <utility>
#include <vector>

namespace flc::platform {

/// The network cards of this computer (getifaddrs): interfaces up and running with an IPv4
/// address, Ethernet and Wi-Fi ones (sysfs type 1) first, then loopback ones, so that a laser
/// simulator on this computer can be found too. The description is the interface's name.
class PosixNetworkCards final : public net::NetworkCardSource {
public:
    explicit PosixNetworkCards(std::filesystem::path sysfsNet = "/sys/class/net")
        : sysfsNet_(std::move(sysfsNet)) {}
    [[nodiscard]] std::vector<net::NetworkCardInfo> cards() override;

private:
    std::filesystem::path sysfsNet_;
};

} // namespace flc::platform
