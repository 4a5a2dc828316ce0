#pragma once

#include "core/Clock.h"
#include "link/CommandTable.h"
#include "link/LinkState.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace flc::link {

class CommandEngine;

/// Facts decoded from the laser that steer the poll cycle and the enabling rules; written by
/// the decoders.
struct PollInputs {
    int firmwareVersion = 0;
    bool waterCooled = false;
    bool variantRS = false;
    bool variantMsq = false;
    bool humidityMonitorEnabled = false;
    bool xprOption = false;
    bool pseOption = false;
    bool enetOption = false;
    bool opticalHumidityPresent = true;
    bool accessLevelWindowVisible = false;
    bool macAddressRead = false;
    bool macAddressAssigned = false;
};

/// Decides which command goes out next: the fixed poll cycle, the extra initial reads after
/// each (re)connection, and the one-shot request slot filled by the windows.
class PollCycle {
public:
    static constexpr std::size_t kParamCapacity = 140;

    PollCycle(LinkState& link, CommandEngine& engine, const PollInputs& inputs);

    /// Sends at most one command. `linkOpen` is checked by the caller's hooks.
    void step(core::Millis now);

    /// One-shot request: stores the parameters and fills the request slot. A later request
    /// before the next step replaces an earlier one.
    void request(Command c, std::span<const std::uint8_t> params = {});
    /// Login: four passcode characters, sent at the next Login of the cycle.
    void requestLogin(std::string_view passcode);
    /// SetModel: text copied up to and including its first zero byte into a zeroed buffer.
    void requestSetModel(std::span<const std::uint8_t> text);

    /// The last step served the request slot rather than the cycle (diagnostics and tests).
    [[nodiscard]] bool lastStepServedRequest() const { return servedRequest_; }
    [[nodiscard]] std::uint8_t analogueChannel() const { return analogueChannel_; }
    [[nodiscard]] std::uint8_t humiditySelector() const { return humiditySelector_; }
    void setGetSettingIndex(std::uint8_t index) { getSettingIndex_ = index; }

private:
    void sendStored(std::uint8_t code, core::Millis now);
    void sendAnalogue(core::Millis now);
    void sendLogin(core::Millis now);
    void sendHumidity(core::Millis now);

    LinkState& link_;
    CommandEngine& engine_;
    const PollInputs& inputs_;
    std::array<std::array<std::uint8_t, kParamCapacity>, kCommandCount> params_{};
    std::uint8_t analogueChannel_ = 0;
    std::uint8_t humiditySelector_ = 0;
    std::array<std::uint8_t, 4> login_{};
    bool loginRequested_ = false;
    std::array<std::uint8_t, 4> options_{};
    std::uint8_t getSettingIndex_ = 0;
    bool servedRequest_ = false;
};

} // namespace flc::link
