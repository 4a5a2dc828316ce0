/*
 * Runs the performance options window. The PSE bias is kept in the settings block in tenths, shown
 * with one decimal and sent with a PseBias request, while XPR mode is switched with SetHspMode.
 * Each request goes through the poll cycle and sets the status panel to "Tx". The two decoders
 * registered in registerDecoders later replace that text with the laser's answer, looked up in the
 * message table in the current language.
 */
#include "service/PerformanceOptions.h"

#include "core/Text.h"
#include "state/MessageTable.h"

#include <array>
#include <cmath>

namespace flc::service {

namespace {
constexpr const char* kStatus = "ControlStatusPanel";
constexpr const char* kBiasEdit = "SetBiasEdit";
} // namespace

PerformanceOptions::PerformanceOptions(state::Windows& windows, state::SettingsBlock& settings,
                                       link::PollCycle& poll)
    : windows_(windows), settings_(settings), poll_(poll) {}

void PerformanceOptions::registerDecoders(link::CommandEngine& engine) {
    engine.setDecoder(link::Command::PseBias,
                      [this](std::span<const std::uint8_t> p) { decodePseBias(p); });
    engine.setDecoder(link::Command::SetHspMode,
                      [this](std::span<const std::uint8_t> p) { decodeSetHspMode(p); });
}

void PerformanceOptions::create() {
    windows_.performance.caption = "Performance Options";
    showPseBias();
}

std::string PerformanceOptions::message(int index) const {
    return state::lookupMessage(index, settings_);
}

int PerformanceOptions::language() const {
    return settings_.i32(state::SettingsBlock::CurrentLanguage);
}

void PerformanceOptions::showPseBias() {
    // The bias is stored in tenths, so 65 is shown as "6.5".
    windows_.performance[kBiasEdit].text =
        core::format("%3.1f", settings_.u16(state::SettingsBlock::PseBias) * 0.1);
}

void PerformanceOptions::biasEditText(std::string text) {
    windows_.performance[kBiasEdit].text = std::move(text);
}

bool PerformanceOptions::biasEditClicked() const {
    // The keypad is wanted only when the touch-screen mode byte is non-zero.
    return settings_.u8(state::SettingsBlock::TouchScreenMode) != 0;
}

PerformanceOptions::KeypadPlace PerformanceOptions::keypadPlace(int groupLeft, int groupTop,
                                                                int editLeft, int editWidth,
                                                                int editHeight) const {
    const auto& w = windows_.performance;
    // The offsets add up from window to group to edit: window left 100, group left 10, and an edit
    // at 20 with width 50 put the keypad's left edge at 180.
    return {w.left + groupLeft + editLeft + editWidth, w.top + groupTop + editHeight};
}

void PerformanceOptions::requestPse(std::uint8_t action, std::uint16_t bias) {
    // The payload is the action byte (the callers use 0 for set and 1 for get), then the bias with
    // its low byte first: a bias of 300 gives action, 0x2C, 0x01.
    const std::array<std::uint8_t, 3> params{action, static_cast<std::uint8_t>(bias),
                                             static_cast<std::uint8_t>(bias >> 8)};
    poll_.request(link::Command::PseBias, params);
    windows_.performance[kStatus].text = "Tx";
    // The edit is redrawn from the stored value, so a typed "6.55" shows afterwards as "6.5".
    showPseBias();
}

void PerformanceOptions::setBiasClicked() {
    const auto typed = core::scanReal(windows_.performance[kBiasEdit].text, kBiasCharacters);
    // The negated comparison also rejects NaN. 6553.5 is the largest value whose tenths (65535)
    // fit in 16 bits.
    if (!typed || !(*typed >= 0.0) || *typed > 6553.5) {
        windows_.performance[kStatus].text = "Not a number";
        return;
    }
    // The number is held in single precision and the product truncated: 0.7 stores 6.
    const double single = static_cast<float>(*typed);
    const auto bias = static_cast<std::uint16_t>(std::trunc(single * 10.0));
    settings_.setU16(state::SettingsBlock::PseBias, bias);
    requestPse(0, bias);
}

void PerformanceOptions::getBiasClicked() {
    // Get sends action 1, with the stored bias filling the value bytes.
    requestPse(1, settings_.u16(state::SettingsBlock::PseBias));
}

void PerformanceOptions::requestXpr(bool enable) {
    const std::array<std::uint8_t, 1> params{static_cast<std::uint8_t>(enable ? 1 : 0)};
    poll_.request(link::Command::SetHspMode, params);
    windows_.performance[kStatus].text = "Tx";
}

void PerformanceOptions::closeClicked() {
    windows_.performance.hide();
}

void PerformanceOptions::decodePseBias(std::span<const std::uint8_t> p) {
    if (p.size() < 3) {
        return;
    }
    namespace m = state::msg;
    // Bytes 1 and 2 carry the level little-endian in tenths: 0x2C, 0x01 gives 30.0.
    const double bias = static_cast<std::uint16_t>(p[1] | p[2] << 8) * 0.1;
    auto& status = windows_.performance[kStatus].text;
    // Codes 4, 5, 7 and 8 leave the status as it was, for example still "Tx"; any code not listed
    // reports an unknown response.
    switch (p[0]) {
    case 0:
        status = state::formatPseMessage(state::pseFormat::LevelRead, bias, language());
        break;
    case 1:
        status = message(m::ActionNotRecognised);
        break;
    case 2:
        status = message(m::PseLevelTooBig);
        break;
    case 3:
        status = state::formatPseMessage(state::pseFormat::ManuallySet, bias, language());
        break;
    case 6:
        status = message(m::PseModeNotEnabled);
        break;
    case 4:
    case 5:
    case 7:
    case 8:
        break;
    default:
        status = message(m::UnknownResponse);
        break;
    }
}

void PerformanceOptions::decodeSetHspMode(std::span<const std::uint8_t> p) {
    if (p.empty()) {
        return;
    }
    namespace m = state::msg;
    // The first payload byte indexes this table: 1 shows XprEnabled, 4 shows ActionNotRecognised,
    // and 5 or more shows UnknownResponse.
    static constexpr int kTexts[] = {m::XprDisabled, m::XprEnabled, m::PlcPortInUse,
                                     m::XprNotEnabled, m::ActionNotRecognised};
    windows_.performance[kStatus].text =
        message(p[0] < std::size(kTexts) ? kTexts[p[0]] : m::UnknownResponse);
}

} // namespace flc::service
