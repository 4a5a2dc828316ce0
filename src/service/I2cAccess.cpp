/*
 * Drives raw I2C reads and writes from the engineering window. create fills the two device lists
 * and startUp, which must come after it, restores the positions kept in the settings block. The
 * click handlers parse the typed address and value, clamp them and queue an I2cRead or I2cWrite
 * through the poll cycle. The registered decoders then put the laser's answer text on the status
 * panel, replacing the "------" set when the command went out.
 */
#include "service/I2cAccess.h"

#include "core/Text.h"
#include "state/MessageTable.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

namespace flc::service {

using state::SettingsBlock;

namespace {
// Addresses and values are typed as at most four characters.
constexpr std::size_t kEditChars = 4;

/// The list position, or 0 when nothing is selected.
int listPosition(const state::ControlState& list) {
    // Any negative selection is sent as device 0.
    return std::max(list.selection, 0);
}

/// A remembered list position, or the first item when it is out of range.
int remembered(const SettingsBlock& settings, std::size_t offset, std::size_t count) {
    const std::int32_t stored = settings.i32(offset);
    // A negative or too large stored value, e.g. 12 with 10 write devices, falls back to position
    // 0, so the list never points past its items.
    return stored >= 0 && static_cast<std::size_t>(stored) < count ? stored : 0;
}

std::vector<std::string> items(std::span<const std::string_view> names) {
    return {names.begin(), names.end()};
}
} // namespace

I2cAccess::I2cAccess(state::Windows& windows, state::SettingsBlock& settings, link::PollCycle& poll)
    : windows_(windows), settings_(settings), poll_(poll) {}

void I2cAccess::registerDecoders(link::CommandEngine& engine) {
    engine.setDecoder(link::Command::I2cRead,
                      [this](std::span<const std::uint8_t> p) { decodeRead(p); });
    engine.setDecoder(link::Command::I2cWrite,
                      [this](std::span<const std::uint8_t> p) { decodeWrite(p); });
}

void I2cAccess::create() {
    auto& eng = windows_.engineering;
    eng["I2CGetComboBox"].items = items(kReadDevices);
    eng["I2CGetComboBox"].selection = 0;
    eng["I2CSetComboBox"].items = items(kWriteDevices);
    eng["I2CSetComboBox"].selection = 0;
}

void I2cAccess::startUp() {
    auto& eng = windows_.engineering;
    eng["I2CGetComboBox"].selection =
        remembered(settings_, SettingsBlock::EngI2cGetIndex, kReadDevices.size());
    // Goes through setListChanged rather than setting the selection directly, so the address and
    // value edits are shown or hidden for the restored device; it also writes the index back to
    // the settings.
    setListChanged(remembered(settings_, SettingsBlock::EngI2cSetIndex, kWriteDevices.size()));
}

void I2cAccess::refuse() {
    windows_.engineering["I2CandSetStatusPanel"].text =
        state::lookupAddedMessage(state::addedMsg::EntryNotANumber, settings_);
}

void I2cAccess::getClicked() {
    auto& eng = windows_.engineering;
    const int device = listPosition(eng["I2CGetComboBox"]);
    const std::optional<std::int32_t> address =
        core::scanInt(eng["I2CGetAddressEdit"].text, kEditChars);
    if (!address) {
        refuse();
        return;
    }
    eng["I2CandSetStatusPanel"].text = "------";
    const auto a = static_cast<std::uint32_t>(*address);
    // The address goes out little-endian after the device number: 300 becomes the bytes 44 and 1.
    const std::array<std::uint8_t, 3> params{static_cast<std::uint8_t>(device),
                                             static_cast<std::uint8_t>(a & 0xFF),
                                             static_cast<std::uint8_t>((a >> 8) & 0xFF)};
    poll_.request(link::Command::I2cRead, params);
}

void I2cAccess::setClicked() {
    auto& eng = windows_.engineering;
    const int device = listPosition(eng["I2CSetComboBox"]);
    auto& addressEdit = eng["I2CSetAddressEdit"];
    auto& valueEdit = eng["I2CSetValueEdit"];
    const std::optional<std::int32_t> typedAddress = core::scanInt(addressEdit.text, kEditChars);
    const std::optional<std::int32_t> typedValue = core::scanInt(valueEdit.text, kEditChars);
    // Only an edit the user can see refuses the command; a hidden one sends 0 when its text
    // is no number.
    if ((!typedAddress && addressEdit.visible) || (!typedValue && valueEdit.visible)) {
        refuse();
        return;
    }
    std::int32_t address = typedAddress.value_or(0);
    std::int32_t value = typedValue.value_or(0);
    bool clamped = false;
    const auto clamp = [&clamped](std::int32_t& v, std::int32_t limit, bool above) {
        if (above ? v > limit : v < limit) {
            v = limit;
            clamped = true;
        }
    };
    // Device 0 caps the address at 127 and device 1 at 65535, e.g. 200 typed for device 0 becomes
    // 127; other devices hide the address edit and are only kept non-negative.
    if (device == 0) {
        clamp(address, 127, true);
    } else if (device == 1) {
        clamp(address, 65535, true);
    }
    clamp(address, 0, false);
    // The value must fit the one byte sent: -5 becomes 0 and 300 becomes 255.
    clamp(value, 0, false);
    clamp(value, 255, true);
    // Both edits are rewritten, even if only one was clamped, so they show the numbers actually
    // sent.
    if (clamped) {
        valueEdit.text = core::format("%i", value);
        addressEdit.text = core::format("%i", address);
    }
    eng["I2CandSetStatusPanel"].text = "------";
    const auto a = static_cast<std::uint32_t>(address);
    const std::array<std::uint8_t, 4> params{
        static_cast<std::uint8_t>(device), static_cast<std::uint8_t>(a & 0xFF),
        static_cast<std::uint8_t>((a >> 8) & 0xFF), static_cast<std::uint8_t>(value)};
    poll_.request(link::Command::I2cWrite, params);
}

void I2cAccess::getListChanged(int position) {
    windows_.engineering["I2CGetComboBox"].selection = position;
    settings_.setI32(SettingsBlock::EngI2cGetIndex, position);
}

void I2cAccess::setListChanged(int position) {
    auto& eng = windows_.engineering;
    eng["I2CSetComboBox"].selection = position;
    // Only the memories take an address; the "Fix" entries store what was adjusted and take
    // no value.
    eng["I2CSetAddressEdit"].visible = position == 0 || position == 1;
    // The memories and each "Adjust" entry take a value; the "Fix" entries at 3, 5, 7 and 9 hide
    // the value edit.
    constexpr int kTakesValue[] = {0, 1, 2, 4, 6, 8};
    eng["I2CSetValueEdit"].visible =
        std::ranges::find(kTakesValue, position) != std::end(kTakesValue);
    settings_.setI32(SettingsBlock::EngI2cSetIndex, position);
}

std::string I2cAccess::readText(std::span<const std::uint8_t> p) {
    // The answer is device, address, read value and status; status 0 formats the first three
    // bytes, and other codes name a failure.
    if (p.size() < 4) {
        return "Unknown";
    }
    switch (p[3]) {
    case 0:
        return core::format("Dev=%i Add=%i Read=%i", p[0], p[1], p[2]);
    case 1:
        return "Device not fitted";
    case 2:
        return "Bus Error";
    case 3:
        return "Device No Invalid";
    default:
        return "Unknown";
    }
}

std::string_view I2cAccess::writeText(std::uint8_t status) {
    static constexpr std::string_view kTexts[] = {
        "Written OK",        "Device not fitted",         "Bus Error",
        "Device No Invalid", "Access level Insufficient", "Write Validation Failed!"};
    // The status indexes the table directly, so any code above 5 reads as "Unknown".
    return status < std::size(kTexts) ? kTexts[status] : "Unknown";
}

void I2cAccess::decodeRead(std::span<const std::uint8_t> payload) {
    // A short answer is dropped, leaving the "------" that getClicked put on the status panel.
    if (payload.size() < 4) {
        return;
    }
    windows_.engineering["I2CandSetStatusPanel"].text = readText(payload);
}

void I2cAccess::decodeWrite(std::span<const std::uint8_t> payload) {
    // An empty write answer leaves the panel unchanged.
    if (payload.empty()) {
        return;
    }
    windows_.engineering["I2CandSetStatusPanel"].text = std::string(writeText(payload[0]));
}

} // namespace flc::service
