/*
 * Turns operator entries in percent or watts into a 16-bit set-point in tenths of a percent of
 * rated power, keeps it and four presets in the settings block, and queues SetPower requests on
 * the poll cycle. setClicked parses the edit of the selected unit with parseEntry, and only a Sent
 * outcome reaches send. send stores the value before queuing the request, so refreshDisplays shows
 * it at once. The decoders handle the laser's answers: decodeSetPower restores the edits on
 * refusal, decodeGetPower fills the readback panels that restoration copies from, and
 * decodeCalibrate writes to the supervisor window.
 */
#include "laser/PowerControl.h"

#include "core/Text.h"
#include "state/MessageTable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace flc::laser {

namespace {
constexpr const char* kSetpointEdits[] = {"SetPowerEdit", "SetPowerWattsEdit"};

// Each preset takes two bytes, so n = 1 maps to PowerPresets and n = 4 to PowerPresets + 6;
// callers check that n is 1..4 first.
std::size_t presetOffset(int n) {
    return state::SettingsBlock::PowerPresets + 2 * static_cast<std::size_t>(n - 1);
}

/// The text without its last (UTF-8) character.
std::string withoutLastCharacter(std::string text) {
    // An empty text is returned unchanged.
    if (text.empty()) {
        return text;
    }
    std::size_t end = text.size() - 1;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) so a multi-byte character goes whole:
    // for a text ending 0xC2 0xB0, end moves from 0xB0 to 0xC2 and both are cut. end > 0 stops the
    // loop at the first byte.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) {
        --end;
    }
    text.resize(end);
    return text;
}
} // namespace

PowerControl::PowerControl(state::Windows& windows, state::SettingsBlock& settings,
                           LaserStatus& status, link::PollCycle& poll, StatusDecoder& statusDecoder,
                           const std::uint16_t& ratedPower, ShowError showError)
    : windows_(windows), settings_(settings), status_(status), poll_(poll),
      statusDecoder_(statusDecoder), ratedPower_(ratedPower), showError_(std::move(showError)) {}

std::string PowerControl::message(int index) const {
    return state::lookupMessage(index, settings_);
}

std::uint16_t PowerControl::setpoint() const {
    return settings_.u16(state::SettingsBlock::PowerSetpoint);
}

std::uint16_t PowerControl::preset(int n) const {
    return n >= 1 && n <= kPresetCount ? settings_.u16(presetOffset(n)) : 0;
}

PowerControl::Entry PowerControl::parseEntry(std::string_view text, PowerUnit unit,
                                             std::uint16_t ratedPower) {
    const auto number = core::scanReal(text, kEntryChars);
    if (!number || !std::isfinite(*number)) {
        return {PowerEntry::NotANumber, 0};
    }
    // Clamping to the float range keeps the conversion to float defined for huge typed numbers.
    const float typed = static_cast<float>(std::clamp<double>(
        *number, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max()));
    float value = 0;
    if (unit == PowerUnit::Percent) {
        // Percent becomes tenths: 55.5 typed gives 555.
        value = typed * 10.0F;
    } else {
        // Without a rated power the watts conversion would divide by zero, so it is refused
        // instead.
        if (ratedPower == 0) {
            return {PowerEntry::RatedPowerUnknown, 0};
        }
        // Watts over rated power, in tenths of a percent: 250 W of a rated 500 W gives 500
        // (50.0%).
        value = static_cast<float>(static_cast<long double>(typed) / ratedPower * 1000);
    }
    const float whole = std::trunc(value);
    // Checked after truncation, so -0.05% gives -0.5, truncates to -0 and is sent as 0 rather than
    // rejected.
    if (whole < 0) {
        return {PowerEntry::Negative, 0};
    }
    constexpr auto kMax = std::numeric_limits<std::uint16_t>::max();
    return {PowerEntry::Sent, whole >= kMax ? kMax : static_cast<std::uint16_t>(whole)};
}

void PowerControl::selectUnit(PowerUnit unit) {
    // unit_ decides which edit setClicked reads; the Set button's caption follows it.
    unit_ = unit;
    windows_.q7Main["SetPowerButton"].text =
        message(unit == PowerUnit::Percent ? state::msg::SetPercent : state::msg::SetWatts);
}

void PowerControl::setEditText(PowerUnit unit, std::string text) {
    windows_.q7Main[kSetpointEdits[unit == PowerUnit::Percent ? 0 : 1]].text = std::move(text);
}

PowerEntry PowerControl::setClicked() {
    const auto& edit = windows_.q7Main[kSetpointEdits[unit_ == PowerUnit::Percent ? 0 : 1]];
    const Entry entry = parseEntry(edit.text, unit_, ratedPower_);
    switch (entry.outcome) {
    case PowerEntry::Sent:
        // After sending, refreshDisplays rewrites both edits from the stored set-point, so "55.55"
        // typed reads back as "55.5".
        send(entry.setpoint);
        refreshDisplays();
        break;
    // The error outcomes leave the stored set-point and the edits as they were.
    case PowerEntry::NotANumber:
        showError_(state::lookupAddedMessage(state::addedMsg::PowerNotANumber, settings_));
        break;
    case PowerEntry::Negative:
        showError_(state::lookupAddedMessage(state::addedMsg::PowerNegative, settings_));
        break;
    case PowerEntry::RatedPowerUnknown:
        showError_(state::lookupAddedMessage(state::addedMsg::PowerRatedUnknown, settings_));
        break;
    }
    return entry.outcome;
}

void PowerControl::zeroClicked() {
    send(0);
    refreshDisplays();
}

void PowerControl::storePreset(int n) {
    if (n < 1 || n > kPresetCount) {
        return;
    }
    // Stores the current stored set-point, not the typed text, and sends nothing to the laser.
    settings_.setU16(presetOffset(n), setpoint());
    refreshDisplays();
}

void PowerControl::recallPreset(int n) {
    if (n < 1 || n > kPresetCount) {
        return;
    }
    // A recalled preset is sent and becomes the stored set-point.
    send(settings_.u16(presetOffset(n)));
    refreshDisplays();
}

void PowerControl::send(std::uint16_t value) {
    // Stored before the request is queued, so the settings hold the value even if the laser later
    // refuses it.
    settings_.setU16(state::SettingsBlock::PowerSetpoint, value);
    // Little-endian: 555 (0x022B) goes as {0x2B, 0x02}.
    const std::array<std::uint8_t, 2> bytes{static_cast<std::uint8_t>(value & 0xFFU),
                                            static_cast<std::uint8_t>(value >> 8)};
    poll_.request(link::Command::SetPower, bytes);
}

void PowerControl::refreshDisplays() {
    auto& main = windows_.q7Main;
    for (int n = 1; n <= kPresetCount; ++n) {
        main[core::format("StoredPowerPanel%d", n)].text = core::format("%3.1f%%", preset(n) * 0.1);
    }
    const std::uint16_t sp = setpoint();
    main["SetPowerEdit"].text = core::format("%3.1f", sp * 0.1);
    // Watts from tenths of a percent: set-point 555 with rated 500 shows 277.5.
    main["SetPowerWattsEdit"].text = core::format("%3.1f", sp * 0.001 * ratedPower_);
}

void PowerControl::decodeSetPower(std::span<const std::uint8_t> payload) {
    if (payload.empty()) {
        return;
    }
    auto& main = windows_.q7Main;
    // payload[0] is the SetPower result; 0, 3, 4 and 5 show nothing.
    switch (payload[0]) {
    case 0:
    case 3:
    case 4:
    case 5:
        return;
    case 1:
        showError_(message(state::msg::PowerBelowMinimum));
        // The edits are reset from the readback panels, which show what the laser last reported
        // holding.
        main["SetPowerEdit"].text = main["SetPowerPanel"].text;
        main["SetPowerWattsEdit"].text = main["SetPowerWattsPanel"].text;
        return;
    case 2:
        showError_(message(state::msg::PowerAboveMaximum));
        // The panels end in "%" or "W" (see decodeGetPower), so dropping the last character leaves
        // a bare number such as "55.5".
        main["SetPowerEdit"].text = withoutLastCharacter(main["SetPowerPanel"].text);
        main["SetPowerWattsEdit"].text = withoutLastCharacter(main["SetPowerWattsPanel"].text);
        return;
    default:
        showError_(message(state::msg::UnknownPowerError));
        return;
    }
}

void PowerControl::decodeGetPower(std::span<const std::uint8_t> payload) {
    if (payload.size() < 3) {
        return;
    }
    // Byte 0 is the mode byte; bytes 1 and 2 are the readback, low byte first.
    statusDecoder_.decodeModeByte(payload[0]);
    status_.setPowerReadback = static_cast<std::uint16_t>(payload[1] | (payload[2] << 8));
    const float percent = static_cast<float>(status_.setPowerReadback) * 0.1F;
    // Readback 555 with a rated 500 W gives 55.5% and 277.5 W.
    const float watts = percent * 0.01F * static_cast<float>(ratedPower_);
    auto& main = windows_.q7Main;
    main["SetPowerPanel"].text = core::format("%3.1f%%", static_cast<double>(percent));
    main["SetPowerWattsPanel"].text = core::format("%3.1fW", static_cast<double>(watts));
}

void PowerControl::decodeCalibrate(std::span<const std::uint8_t> payload) {
    if (payload.size() < 2) {
        return;
    }
    // Indexed by the result code; entry 0 is never read because result 0 takes the completed
    // branch.
    static constexpr int kTexts[] = {-1,
                                     state::msg::InsufficientAccessLevel,
                                     state::msg::NotInEmitMode,
                                     state::msg::FailedModulationRemoved,
                                     state::msg::FailedTimeOut,
                                     state::msg::FailedInternalComms,
                                     state::msg::FailedHighAdjustmentStop,
                                     state::msg::FailedLowAdjustmentStop,
                                     state::msg::OutputFailure,
                                     state::msg::CommandNotSupported};
    const std::uint8_t value = payload[0];
    const std::uint8_t result = payload[1];
    auto& panel = windows_.supervisor["CalibratePanel"];
    if (result == 0) {
        panel.text = state::formatUiMessage(state::uiFormat::CompletedSetting, value,
                                            settings_.i32(state::SettingsBlock::CurrentLanguage));
    } else {
        // Result codes past the table, such as 10, show UnknownResponse.
        panel.text =
            message(result < std::size(kTexts) ? kTexts[result] : state::msg::UnknownResponse);
    }
}

} // namespace flc::laser
