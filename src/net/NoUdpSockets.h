#pragma once

#include "net/UdpSockets.h"

#include <system_error>

namespace flc::net {

/// No network at hand (tests of other windows): every socket fails to open.
class NoUdpSockets final : public UdpSockets {
public:
    static constexpr int kError = static_cast<int>(std::errc::network_down);

    [[nodiscard]] CreateResult create() override { return {nullptr, kError}; }
    [[nodiscard]] WaitResult wait(std::span<UdpSocket* const> sockets, core::Millis) override {
        return {kError, std::vector<bool>(sockets.size(), false)};
    }
    [[nodiscard]] core::Millis now() override { return 0; }
};

} // namespace flc::net
