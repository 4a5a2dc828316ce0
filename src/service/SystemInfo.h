#pragma once

#include "link/CommandEngine.h"
#include "link/PollCycle.h"
#include "state/Windows.h"

#include <cstdint>
#include <span>
#include <string>

namespace flc::service {

/// The system information window's own read-outs: the on-time counters, relative humidity and
/// dew point, and the hidden memo with the Ethernet interface's version text.
class SystemInfo {
public:
    static constexpr std::size_t kNetworkTextLength = 245;

    SystemInfo(state::Windows& windows, link::PollInputs& inputs);

    void registerDecoders(link::CommandEngine& engine);
    void create();

    /// GetClock: two big-endian second counters.
    void decodeClock(std::span<const std::uint8_t> payload);
    void decodeHumidity(std::span<const std::uint8_t> payload);
    void decodeNetworkInfo(std::span<const std::uint8_t> payload);

    /// The memo shows while the mouse is over the NXP version and hides over the background.
    void nxpVersionHovered();
    void backgroundHovered();
    void closeClicked();

    /// "%05i:%02i:%02i" of a second count.
    [[nodiscard]] static std::string hoursText(std::uint32_t seconds);
    /// The shown text of a humidity answer's value, by selector; empty for other selectors.
    [[nodiscard]] static std::string humidityText(std::uint8_t selector, std::uint8_t decimalCode,
                                                  std::uint16_t raw);

private:
    state::Windows& windows_;
    link::PollInputs& inputs_;
};

} // namespace flc::service
