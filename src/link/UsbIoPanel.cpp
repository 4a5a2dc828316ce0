/*
 * Backs the USB I/O window. It reads the output buttons and the required-power track bar into
 * BoxOutputs for the box frame, shows the box's input lines and actual power, and turns the pulse
 * generator edits into 100 ns values in settings. The button handlers change UsbBoxOutputBits
 * through setBits, and UsbBox::buildFrame reads those bits and clears the one-shot ones after
 * sending. applyControlRules enables the generator controls from the Enable button and the pulse
 * count.
 */
#include "link/UsbIoPanel.h"

#include "core/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace flc::link {

namespace {
constexpr const char* kEnable = "PulseEnableSpeedButton";
constexpr const char* kStart = "PulseStartSpeedButton";
constexpr const char* kStop = "PulseStopSpeedButton";
constexpr const char* kTrigger = "UsbPulseTriggerSpeedButton";
constexpr const char* kUpdate = "UsbPulseUpdateSpeedButton";
constexpr const char* kPeriod = "PulseGenPeriodEdit";
constexpr const char* kWidth = "PulseGenWidthEdit";
constexpr const char* kCount = "PulseGenNumPulsesEdit";
constexpr const char* kValid = "VaildStatusShape";
constexpr const char* kTrack = "UsbRequiredPowerTrackBar";
constexpr const char* kGauge = "ActualPowerCGauge";

// Trims only spaces and tabs from both ends.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

/// The whole text as a decimal number, or nothing.
std::optional<double> wholeReal(std::string_view text) {
    text = trimmed(text);
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

/// Microseconds to 100 ns units within [low, kMaxPulse], truncated.
std::uint32_t tenths(double us, double low) {
    return static_cast<std::uint32_t>(
        std::clamp(us * 10.0, low, static_cast<double>(UsbIoPanel::kMaxPulse)));
}
} // namespace

UsbIoPanel::UsbIoPanel(state::WindowState& window, state::WindowState& comms,
                       state::SettingsBlock& settings)
    : w_(window), comms_(comms), settings_(settings) {
    w_.caption = "Usb IO";
    for (const auto& b : kOutputs) {
        w_[b.name].text = b.caption;
    }
    for (const auto& l : kLamps) {
        w_[l.name].text = l.caption;
        w_[l.name].fill = state::kGrey;
    }
    w_[kTrack].selection = 0;
    w_[kGauge].selection = 0;
    w_[kValid].fill = state::kRed;
}

void UsbIoPanel::create() {
    w_.left = settings_.i32(state::SettingsBlock::UsbIoWindowPos);
    w_.top = settings_.i32(state::SettingsBlock::UsbIoWindowPos + 4);
}

void UsbIoPanel::formShow() {
    // Stored values are in 100 ns units and shown in microseconds. For example, 125 is shown as
    // "12.5".
    w_[kWidth].text =
        core::format("%0.1f", settings_.u32(state::SettingsBlock::UsbPulseWidth) * 0.1);
    w_[kPeriod].text =
        core::format("%0.1f", settings_.u32(state::SettingsBlock::UsbPulsePeriod) * 0.1);
    w_[kCount].text = core::format("%i", settings_.i32(state::SettingsBlock::UsbPulseCount));
    applyControlRules();
}

void UsbIoPanel::formClose() {
    comms_["UsbIOSpeedButton"].down = false;
    w_.hide();
    settings_.setI32(state::SettingsBlock::UsbIoWindowPos, w_.left);
    settings_.setI32(state::SettingsBlock::UsbIoWindowPos + 4, w_.top);
}

link::BoxOutputs UsbIoPanel::outputs() const {
    link::BoxOutputs out;
    for (const auto& b : kOutputs) {
        const state::ControlState* c = w_.find(b.name);
        if (c != nullptr && c->down) {
            (b.groupB ? out.bitsB : out.bitsA) |= b.bit;
        }
    }
    const state::ControlState* track = w_.find(kTrack);
    const int position = track != nullptr ? std::clamp(track->selection, 0, 100) : 0;
    out.requiredPower = static_cast<std::uint16_t>(position * 10);
    return out;
}

// Each lamp is green when its bit is set and grey otherwise, and the gauge shows the actual power
// as received.
void UsbIoPanel::showInputs(std::uint8_t bitsA, std::uint8_t bitsB, std::uint16_t actualPower) {
    for (const auto& l : kLamps) {
        const bool on = ((l.groupB ? bitsB : bitsA) & l.bit) != 0;
        w_[l.name].fill = on ? state::kGreen : state::kGrey;
    }
    w_[kGauge].selection = actualPower;
}

void UsbIoPanel::outputClicked(std::string_view button, bool down) {
    w_[button].down = down;
}

void UsbIoPanel::requiredPowerMoved(int position) {
    w_[kTrack].selection = std::clamp(position, 0, 100);
}

void UsbIoPanel::editText(std::string_view edit, std::string text) {
    w_[edit].text = std::move(text);
}

// The clear mask is applied before the set mask, so a bit named in both ends up set.
void UsbIoPanel::setBits(std::uint8_t set, std::uint8_t clear) {
    const std::uint8_t bits = settings_.u8(state::SettingsBlock::UsbBoxOutputBits);
    settings_.setU8(state::SettingsBlock::UsbBoxOutputBits,
                    static_cast<std::uint8_t>((bits & ~clear) | set));
}

// Each field falls back to its stored value when its text does not parse. The accepted values are
// then written back to the edits and to settings.
void UsbIoPanel::updateClicked() {
    std::uint32_t width = settings_.u32(state::SettingsBlock::UsbPulseWidth);
    std::uint32_t period = settings_.u32(state::SettingsBlock::UsbPulsePeriod);
    std::uint32_t count = settings_.u32(state::SettingsBlock::UsbPulseCount);
    if (const auto v = wholeReal(w_[kWidth].text)) {
        // The width has a floor of 20 units, which is 2.0 us.
        width = tenths(*v, 20.0);
    }
    // No lower limit for the period beyond zero: a negative time has no unsigned meaning.
    if (const auto v = wholeReal(w_[kPeriod].text)) {
        period = tenths(*v, 0.0);
    }
    const std::string countText(trimmed(w_[kCount].text));
    if (const auto v = core::scanInt(countText, countText.size())) {
        count = static_cast<std::uint32_t>(*v);
    }
    // Rewriting the edits shows the user the clamped and truncated values that were actually
    // stored.
    w_[kWidth].text = core::format("%5.1f", width * 0.1);
    w_[kPeriod].text = core::format("%5.1f", period * 0.1);
    w_[kCount].text = core::format("%i", static_cast<std::int32_t>(count));
    settings_.setU32(state::SettingsBlock::UsbPulseWidth, width);
    settings_.setU32(state::SettingsBlock::UsbPulsePeriod, period);
    settings_.setU32(state::SettingsBlock::UsbPulseCount, count);

    const char* verdict = "OK";
    // The first failing check sets the message that the lamp shows.
    if (period < width) {
        verdict = "Pulse greater than period";
    } else if (width < 5) {
        verdict = "Pulse width < 5";
    } else if (count > 16777215u) {
        verdict = "No Pulses too great";
    } else if (period > 16777215u) {
        verdict = "Period too long";
    } else if (width > 16777215u) {
        verdict = "Pulsetoo wide";
    }
    auto& lamp = w_[kValid];
    lamp.text = verdict;
    // Only a passing check sets NewParameters, so buildFrame sends the parameters once, together
    // with the current enable state.
    if (std::string_view(verdict) == "OK") {
        const bool enabled = w_[kEnable].down;
        setBits(static_cast<std::uint8_t>(link::UsbBox::kNewParameters |
                                          (enabled ? link::UsbBox::kGeneratorEnabled : 0)),
                enabled ? 0 : link::UsbBox::kGeneratorEnabled);
        lamp.fill = state::kGreen;
    } else {
        lamp.fill = state::kRed;
    }
    applyControlRules();
}

void UsbIoPanel::applyControlRules() {
    // While the generator is off, all its controls stay enabled.
    if (!w_[kEnable].down) {
        for (const char* name : {"UsbModulationSpeedButton", kPeriod, kWidth, kCount, kUpdate,
                                 kStart, kStop, kTrigger}) {
            w_[name].enabled = true;
        }
        return;
    }
    w_["UsbModulationSpeedButton"].down = false;
    // A count of 0 means a continuous train, started and stopped by hand. Any other count uses the
    // trigger instead.
    const bool continuous = settings_.u32(state::SettingsBlock::UsbPulseCount) == 0;
    w_[kStart].enabled = continuous;
    w_[kStop].enabled = continuous;
    w_[kTrigger].enabled = !continuous;
}

void UsbIoPanel::enableClicked(bool down) {
    w_[kEnable].down = down;
    applyControlRules();
    // Sets or clears GeneratorEnabled without NewParameters, so the box keeps the parameters it
    // was last sent.
    setBits(down ? link::UsbBox::kGeneratorEnabled : 0, down ? 0 : link::UsbBox::kGeneratorEnabled);
}

// Start and Stop release each other. Pressing Start sets TrainRunning, pressing Stop clears it,
// and releasing either button leaves the bits alone.
void UsbIoPanel::startClicked(bool down) {
    w_[kStart].down = down;
    if (down) {
        w_[kStop].down = false;
        setBits(link::UsbBox::kTrainRunning, 0);
    }
}

void UsbIoPanel::stopClicked(bool down) {
    w_[kStop].down = down;
    if (down) {
        w_[kStart].down = false;
        setBits(0, link::UsbBox::kTrainRunning);
    }
}

void UsbIoPanel::triggerClicked() {
    // The pending trigger goes out in the next frame, and buildFrame clears it there only while
    // the generator is enabled.
    setBits(link::UsbBox::kTriggerPending, 0);
}

} // namespace flc::link
