#pragma once

#include "laser/LaserStatus.h"
#include "laser/ShowError.h"
#include "laser/StatusDecoder.h"
#include "link/PollCycle.h"
#include "state/SettingsBlock.h"
#include "state/Windows.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace flc::laser {

enum class PowerUnit { Percent, Watts };

/// What the Set button did with the typed text.
/// What the Set button made of the typed text. Anything but Sent changes nothing and sends
/// nothing.
enum class PowerEntry {
    Sent,
    NotANumber,
    Negative,
    RatedPowerUnknown, ///< watts typed before the laser reported its rated power
};

/// The output power set-point (tenths of a percent of rated power): entry in percent or watts,
/// four presets, the SetPower and GetPower exchanges and the Calibrate answer.
class PowerControl {
public:
    static constexpr int kPresetCount = 4;
    /// Characters of an edit that are read as the number.
    static constexpr std::size_t kEntryChars = 5;

    PowerControl(state::Windows& windows, state::SettingsBlock& settings, LaserStatus& status,
                 link::PollCycle& poll, StatusDecoder& statusDecoder,
                 const std::uint16_t& ratedPower, ShowError showError);

    struct Entry {
        PowerEntry outcome = PowerEntry::NotANumber;
        std::uint16_t setpoint = 0;
    };
    /// The set-point a typed text asks for: the number at the start of its first five
    /// characters, truncated to tenths of a percent. Values beyond the 16-bit range saturate,
    /// so the laser refuses them instead of receiving a wrapped, possibly valid, value.
    [[nodiscard]] static Entry parseEntry(std::string_view text, PowerUnit unit,
                                          std::uint16_t ratedPower);

    /// A key press in, or a click on, one of the two edits.
    void selectUnit(PowerUnit unit);
    [[nodiscard]] PowerUnit unit() const { return unit_; }
    void setEditText(PowerUnit unit, std::string text);

    PowerEntry setClicked();
    void zeroClicked();
    /// n = 1..4; other values are ignored.
    void storePreset(int n);
    void recallPreset(int n);

    /// Presets and both set-point edits from the stored values.
    void refreshDisplays();

    void decodeSetPower(std::span<const std::uint8_t> payload);
    void decodeGetPower(std::span<const std::uint8_t> payload);
    /// Shown in the supervisor window.
    void decodeCalibrate(std::span<const std::uint8_t> payload);

    [[nodiscard]] std::uint16_t setpoint() const;
    [[nodiscard]] std::uint16_t preset(int n) const;

private:
    void send(std::uint16_t setpoint);
    [[nodiscard]] std::string message(int index) const;

    state::Windows& windows_;
    state::SettingsBlock& settings_;
    LaserStatus& status_;
    link::PollCycle& poll_;
    StatusDecoder& statusDecoder_;
    const std::uint16_t& ratedPower_;
    ShowError showError_;
    PowerUnit unit_ = PowerUnit::Percent;
};

} // namespace flc::laser
