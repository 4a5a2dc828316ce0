/*
 * Turns operator actions into laser requests, and laser replies into window text, for the three
 * mode flags, the pilot laser, the maintenance command and the pulse generator. A mode toggle
 * flips one flag in the settings block and then sends SetControlModes with a byte rebuilt from all
 * three flags. The reply's mode byte goes to the status decoder and its result code to the error
 * callback. Pulse-generator values live in ten settings-block slots in 100 ns units. Edits are
 * read back and limited into the selected slot before each PulseGenerator request.
 */
#include "laser/ControlModes.h"

#include "core/Text.h"
#include "state/MessageTable.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace flc::laser {

namespace {
constexpr std::size_t kFlagFeedback = state::SettingsBlock::FeedbackModeFlag;
constexpr std::size_t kFlagControl = state::SettingsBlock::ControlModeFlag;
constexpr std::size_t kFlagSource = state::SettingsBlock::SetpointSourceFlag;

// Each slot is one 4-byte value in the array, so slot 3 of an array at offset A sits at A + 12.
std::size_t slotOffset(std::size_t array, int slot) {
    return array + 4 * static_cast<std::size_t>(slot);
}

// Little-endian, least significant byte first: bytes 0x10, 0x27, 0x00 give 10000. The caller must
// ensure at + 2 is inside the payload.
std::uint32_t read24(std::span<const std::uint8_t> p, std::size_t at) {
    return static_cast<std::uint32_t>(p[at]) | (static_cast<std::uint32_t>(p[at + 1]) << 8) |
           (static_cast<std::uint32_t>(p[at + 2]) << 16);
}

// Stores only the low three bytes of v, least significant first, and drops any higher bits.
// acceptPulseEdits therefore limits every value to kMax24 before pulseGeneratorCommand writes it
// here.
void write24(std::span<std::uint8_t> p, std::size_t at, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    p[at] = static_cast<std::uint8_t>(u & 0xFFU);
    p[at + 1] = static_cast<std::uint8_t>((u >> 8) & 0xFFU);
    p[at + 2] = static_cast<std::uint8_t>((u >> 16) & 0xFFU);
}

/// Microseconds typed into an edit, in 100 ns units within [low, 2^24 - 1]; the stored value
/// when the text holds no number.
std::int32_t tenthsOfMicroseconds(const std::string& text, std::int32_t low, std::int32_t stored) {
    // Text that scans as no number, or as NaN, keeps the slot's stored value unchanged.
    const auto number = core::scanReal(text, text.size());
    if (!number || std::isnan(*number)) {
        return stored;
    }
    constexpr double kFloatMax = std::numeric_limits<float>::max();
    // The reading is clamped to the float range before narrowing so the cast cannot overflow, and
    // is then scaled from microseconds to 100 ns units. The cast to int truncates, so "2.5" gives
    // 25, and a width of "1" gives 10, which is raised to the minimum of 20.
    const float value = static_cast<float>(std::clamp(*number, -kFloatMax, kFloatMax)) * 10.0F;
    const float limited =
        std::clamp(value, static_cast<float>(low), static_cast<float>(ControlModes::kMax24));
    return static_cast<std::int32_t>(limited);
}
} // namespace

ControlModes::ControlModes(state::Windows& windows, state::SettingsBlock& settings,
                           LaserStatus& status, link::PollCycle& poll, StatusDecoder& statusDecoder,
                           ShowError showError)
    : windows_(windows), settings_(settings), status_(status), poll_(poll),
      statusDecoder_(statusDecoder), showError_(std::move(showError)) {}

std::string ControlModes::message(int index) const {
    return state::lookupMessage(index, settings_);
}

// Bit 0 is set when the feedback flag is 0, bit 1 when the control flag is exactly 1, and bit 2
// when the source flag is 0. For example, feedback 0, control 1 and source 1 give 0x03.
std::uint8_t ControlModes::requestedModeByte() const {
    std::uint8_t mode = 0;
    if (settings_.u8(kFlagFeedback) == 0) {
        mode |= 0x01U;
    }
    if (settings_.u8(kFlagControl) == 1) {
        mode |= 0x02U;
    }
    if (settings_.u8(kFlagSource) == 0) {
        mode |= 0x04U;
    }
    return mode;
}

// The flag is flipped before the byte is built, so the request carries the new choice. Any nonzero
// value becomes 0. The settings change right away; the laser's own answer arrives later through
// decodeSetControlModes.
void ControlModes::toggleFlag(std::size_t offset) {
    settings_.setU8(offset, settings_.u8(offset) == 0 ? 1 : 0);
    const std::uint8_t mode = requestedModeByte();
    poll_.request(link::Command::SetControlModes, std::span{&mode, 1});
}

void ControlModes::toggleSetpointSource() {
    toggleFlag(kFlagSource);
}
void ControlModes::toggleFeedbackMode() {
    toggleFlag(kFlagFeedback);
}
void ControlModes::toggleControlMode() {
    toggleFlag(kFlagControl);
}

// The request is the opposite of the last reported state. Two clicks before the next status update
// therefore send the same request twice.
void ControlModes::togglePilotLaser() {
    const std::uint8_t on = status_.pilotLaserOn ? 0 : 1;
    poll_.request(link::Command::TogglePilotLaser, std::span{&on, 1});
}

// Replies shorter than two bytes are ignored. Otherwise the mode byte is always passed to the
// status decoder first, even when the result code in payload[1] reports a refusal, so the display
// follows what the laser actually applied.
void ControlModes::decodeSetControlModes(std::span<const std::uint8_t> payload) {
    if (payload.size() < 2) {
        return;
    }
    statusDecoder_.decodeModeByte(payload[0]);
    switch (payload[1]) {
    case 0:
        return;
    case 1:
        showError_("Access level Insufficient");
        return;
    case 2:
        showError_("PLC Port Selected");
        return;
    case 3:
        showError_("Key Switch On");
        return;
    default:
        showError_("Unknown response from laser!");
        return;
    }
}

// Only result code 2 produces a message; every other code passes silently.
void ControlModes::decodeTogglePilotLaser(std::span<const std::uint8_t> payload) {
    if (!payload.empty() && payload[0] == 2) {
        showError_(message(state::msg::PilotNotOperable));
    }
}

// Both values are cut to their low byte. For operation 4, list position 0 is sent as identifier 1.
void ControlModes::requestMaintenance(int operation, int parameterIndex) {
    // The identifier list starts at 1, its first position is 0.
    const int parameter = operation == 4 ? parameterIndex + 1 : parameterIndex;
    const std::array<std::uint8_t, 2> bytes{static_cast<std::uint8_t>(operation & 0xFF),
                                            static_cast<std::uint8_t>(parameter & 0xFF)};
    poll_.request(link::Command::Maintenance, bytes);
}

// Maps an operation and its result code to text. Some results come from the message table in the
// given language, while others are fixed English strings. Unlisted codes fall back to an
// unknown-response text. In case 6, any value other than 1 or 2 reads as written. In case 5,
// values 1 to 127 are the identifier itself, so 42 gives "ID is 42".
std::string ControlModes::maintenanceText(int operation, int value, int language) {
    auto m = [language](int index) { return std::string(state::lookupMessage(index, language)); };
    switch (operation) {
    case 0:
        return m(value == 0   ? state::msg::UnitDraining
                 : value == 1 ? state::msg::InsufficientAccessLevel
                 : value == 2 ? state::msg::UnitAirCooled
                              : state::msg::UnknownResponse);
    case 1:
        return m(value == 0   ? state::msg::AlarmDisabled
                 : value == 1 ? state::msg::InsufficientAccessLevel
                              : state::msg::UnknownResponse);
    case 2:
        if (value == 3) {
            return "Parameter 2 not supported";
        }
        return m(value == 0   ? state::msg::MemoryReadOk
                 : value == 1 ? state::msg::MemoryNotRead
                 : value == 2 ? state::msg::InsufficientAccessLevel
                              : state::msg::UnknownResponse);
    case 3:
        return m(value == 0   ? state::msg::RateSetOk
                 : value == 1 ? state::msg::BaudRateNotValid
                 : value == 2 ? state::msg::InsufficientAccessLevel
                              : state::msg::UnknownResponse);
    case 4: {
        static constexpr const char* kTexts[] = {
            "ID set correctly", "ID value illegal", "CAN Firmware not included",
            "CAN Interface not fitted", "Access Level inadequate"};
        return value >= 0 && value < 5 ? kTexts[value] : "Unknown Response";
    }
    case 5:
        switch (value) {
        case 0:
            return "Access Level inadequate";
        case 2:
            return "CAN Interface not fitted";
        case 128:
            return "Parameter value illegal";
        case 129:
            return "CAN Firmware not included";
        default:
            return value >= 1 && value <= 127 ? core::format("ID is %i", value)
                                              : "Unknown Response";
        }
    case 6:
        return m(value == 1   ? state::msg::WriteError
                 : value == 2 ? state::msg::InsufficientAccessLevel
                              : state::msg::ValueWritten);
    case 7:
        return state::formatUiMessage(state::uiFormat::ValueIs, value, language);
    default:
        return "Unknown Command";
    }
}

// Byte 0 is the operation and byte 2 its result; byte 1 is not read here. The text follows the
// language currently stored in the settings.
void ControlModes::decodeMaintenance(std::span<const std::uint8_t> payload) {
    if (payload.size() < 3) {
        return;
    }
    windows_.supervisor["MaintenanceStatusPanel"].text = maintenanceText(
        payload[0], payload[2], settings_.i32(state::SettingsBlock::CurrentLanguage));
}

// An out-of-range persisted slot falls back to 0, so slotOffset never reaches past the ten slots.
int ControlModes::pulseSlot() const {
    const std::int32_t slot = settings_.i32(state::SettingsBlock::PulseSlot);
    return slot >= 0 && slot < kPulseSlots ? slot : 0;
}

// The slot list is filled only when it does not already hold ten entries. Stored widths and
// periods are shown in microseconds with one decimal, so 25 shows "2.5"; the count is shown as
// stored.
void ControlModes::showPulseSlot() {
    auto& form = windows_.engine;
    auto& list = form["IpmSelectComboBox"];
    if (list.items.size() != kPulseSlots) {
        list.items.clear();
        for (int i = 0; i < kPulseSlots; ++i) {
            list.items.push_back(std::to_string(i));
        }
    }
    const int slot = pulseSlot();
    list.selection = slot;
    using S = state::SettingsBlock;
    form["PulseGenWidthEdit"].text =
        core::format("%0.1f", settings_.i32(slotOffset(S::PulseWidths, slot)) * 0.1);
    form["PulseGenPeriodEdit"].text =
        core::format("%0.1f", settings_.i32(slotOffset(S::PulsePeriods, slot)) * 0.1);
    form["PulseGenNumPulsesEdit"].text =
        core::format("%i", settings_.i32(slotOffset(S::PulseCounts, slot)));
}

// Out-of-range positions change neither the setting nor the display.
void ControlModes::selectPulseSlot(int slot) {
    if (slot < 0 || slot >= kPulseSlots) {
        return;
    }
    settings_.setI32(state::SettingsBlock::PulseSlot, slot);
    showPulseSlot();
}

// The kEdits order must match the PulseEdit enumerators Width, Period and Count, because the enum
// value is used as the index.
void ControlModes::setPulseEditText(PulseEdit edit, std::string text) {
    static constexpr const char* kEdits[] = {"PulseGenWidthEdit", "PulseGenPeriodEdit",
                                             "PulseGenNumPulsesEdit"};
    windows_.engine[kEdits[static_cast<int>(edit)]].text = std::move(text);
}

// Each value is written back to its edit as well as the slot, so the window shows the limited
// figure: a width typed as "1" becomes "2.0". The count has no lower limit beyond the unsigned
// check, so 0 is kept. Nothing here checks the period against the width.
void ControlModes::acceptPulseEdits() {
    using S = state::SettingsBlock;
    auto& form = windows_.engine;
    const int slot = pulseSlot();
    const std::size_t widthAt = slotOffset(S::PulseWidths, slot);
    const std::size_t periodAt = slotOffset(S::PulsePeriods, slot);
    const std::size_t countAt = slotOffset(S::PulseCounts, slot);

    const std::int32_t width = tenthsOfMicroseconds(form["PulseGenWidthEdit"].text, kMinPulseWidth,
                                                    settings_.i32(widthAt));
    const std::int32_t period = tenthsOfMicroseconds(form["PulseGenPeriodEdit"].text,
                                                     kMinPulsePeriod, settings_.i32(periodAt));
    const std::string& countText = form["PulseGenNumPulsesEdit"].text;
    std::int32_t count =
        core::scanInt(countText, countText.size()).value_or(settings_.i32(countAt));
    // Compared unsigned, so a negative count also becomes the largest count.
    if (static_cast<std::uint32_t>(count) > static_cast<std::uint32_t>(kMax24)) {
        count = kMax24;
    }

    form["PulseGenWidthEdit"].text = core::format("%1.1f", width * 0.1);
    form["PulseGenPeriodEdit"].text = core::format("%1.1f", period * 0.1);
    form["PulseGenNumPulsesEdit"].text = core::format("%i", count);
    settings_.setI32(widthAt, width);
    settings_.setI32(periodAt, period);
    settings_.setI32(countAt, count);
}

// The edits are accepted first, so the request carries what is typed. The layout is width in bytes
// 0 to 2, period in 3 to 5, count in 6 to 8 and the action in byte 9. Both panels show "---" until
// the reply arrives.
void ControlModes::pulseGeneratorCommand(PulseAction action) {
    using S = state::SettingsBlock;
    acceptPulseEdits();
    const int slot = pulseSlot();
    std::array<std::uint8_t, 10> bytes{};
    write24(bytes, 0, settings_.i32(slotOffset(S::PulseWidths, slot)));
    write24(bytes, 3, settings_.i32(slotOffset(S::PulsePeriods, slot)));
    write24(bytes, 6, settings_.i32(slotOffset(S::PulseCounts, slot)));
    bytes[9] = static_cast<std::uint8_t>(action);
    poll_.request(link::Command::PulseGenerator, bytes);
    windows_.engine["PulseGenModePanel"].text = "---";
    windows_.engine["PulsegenStatusPanel"].text = "---";
}

// The reply follows the request layout, with the status byte at index 10, so eleven bytes are
// required. The edits are overwritten with the laser's values, but the settings slot keeps its old
// values until acceptPulseEdits next reads the edits. A status of 9, for example, shows "Unknown
// Response 9".
void ControlModes::decodePulseGenerator(std::span<const std::uint8_t> payload) {
    if (payload.size() < 11) {
        return;
    }
    auto& form = windows_.engine;
    const std::uint8_t state = payload[9];
    form["PulseGenModePanel"].text = state == 0 ? "OFF" : state == 1 ? "ON" : "??";
    static constexpr const char* kStatus[] = {"Command OK",
                                              "Key switch is closed",
                                              "Unknown",
                                              "Period not greater than pulse width",
                                              "Period less than minimum",
                                              "Pulse width less than minimum",
                                              "Access Level insufficient"};
    const std::uint8_t status = payload[10];
    form["PulsegenStatusPanel"].text = status < std::size(kStatus)
                                           ? std::string(kStatus[status])
                                           : core::format("Unknown Response %i", status);
    form["PulseGenWidthEdit"].text = core::format("%0.1f", read24(payload, 0) * 0.1);
    form["PulseGenPeriodEdit"].text = core::format("%0.1f", read24(payload, 3) * 0.1);
    form["PulseGenNumPulsesEdit"].text = core::format("%i", static_cast<int>(read24(payload, 6)));
}

} // namespace flc::laser
