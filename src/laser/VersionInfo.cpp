/*
 * Decodes the GetVersion answer into VersionInfo and the system information, settings, engineering
 * and main windows. It also copies the variant, firmware version and cooling into PollInputs,
 * where other decoders read them. The model text is held as one byte per character while window
 * texts are UTF-8, so toUtf8 and toSingleByte convert at that boundary. The set-model path runs
 * the other way: setModelClicked converts the edit text, marks the status panel pending and queues
 * a zero-padded model request; decodeSetModel then shows the answer.
 */
#include "laser/VersionInfo.h"

#include "core/Text.h"
#include "state/MessageTable.h"

#include <algorithm>
#include <array>

namespace flc::laser {

namespace {
// Payload positions (payload[0] is the byte after the command code).
constexpr std::size_t kOptionByte = 98;
constexpr std::size_t kVariantByte = 99;
constexpr std::size_t kFirmware = 100;
constexpr std::size_t kAdFirmware = 103;
constexpr std::size_t kRatedPower = 106;
constexpr std::size_t kCooling = 109;
// Shorter answers are ignored; every position read lies below this length.
constexpr std::size_t kPayloadLength = 111;

// Tested in the option byte only when the firmware is 65 or later.
constexpr int kRicBit = 0x04;

// Three bytes, low byte first: {0x3E, 0x00, 0x00} reads as 62. The caller must ensure at + 2 is in
// range.
std::uint32_t read24(std::span<const std::uint8_t> p, std::size_t at) {
    return static_cast<std::uint32_t>(p[at]) | (static_cast<std::uint32_t>(p[at + 1]) << 8) |
           (static_cast<std::uint32_t>(p[at + 2]) << 16);
}
} // namespace

VersionDecoder::VersionDecoder(state::Windows& windows, state::SettingsBlock& settings,
                               VersionInfo& info, link::PollInputs& inputs, link::PollCycle& poll)
    : windows_(windows), settings_(settings), info_(info), inputs_(inputs), poll_(poll) {}

std::string VersionDecoder::message(int index) const {
    return state::lookupMessage(index, settings_);
}

std::string VersionDecoder::toUtf8(std::string_view singleByte) {
    std::string out;
    out.reserve(singleByte.size());
    for (const char ch : singleByte) {
        const auto c = static_cast<unsigned char>(ch);
        // Bytes below 0x80 are copied; others become a two-byte sequence with the same code point,
        // so 0xE9 becomes 0xC3 0xA9.
        if (c < 0x80) {
            out.push_back(ch);
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string VersionDecoder::toSingleByte(std::string_view utf8) {
    std::string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        std::size_t length = 1;
        // Length comes from the lead byte; a stray continuation byte counts as length 1 and
        // becomes '?'.
        if (c >= 0xF0) {
            length = 4;
        } else if (c >= 0xE0) {
            length = 3;
        } else if (c >= 0xC0) {
            length = 2;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (length == 2 && i + 1 < utf8.size() && c <= 0xC3) {
            const auto next = static_cast<unsigned char>(utf8[i + 1]);
            out.push_back(static_cast<char>(((c & 0x03U) << 6) | (next & 0x3FU)));
        } else {
            out.push_back('?');
        }
        // Skipping by length may step past the end, which also ends the loop.
        i += length;
    }
    return out;
}

void VersionDecoder::decodeVersion(std::span<const std::uint8_t> payload) {
    if (payload.size() < kPayloadLength) {
        return;
    }
    const auto model = payload.first(kModelLength);
    // The model ends at the first zero byte, or after kModelLength bytes if none.
    const auto end = std::find(model.begin(), model.end(), std::uint8_t{0});
    info_.modelString.assign(model.begin(), end);
    const std::string& s = info_.modelString;

    // The first character always belongs to the product number, even a space.
    std::size_t space = std::min<std::size_t>(1, s.size());
    // The product number runs to the first space after position 0; the serial starts at that space
    // and keeps it: "AB12 S34" gives "AB12" and " S34". With no space the whole text is the
    // product number and the serial is empty.
    while (space < s.size() && s[space] != ' ') {
        ++space;
    }
    info_.productNumber = s.substr(0, space);
    info_.serialNumber = space < s.size() ? s.substr(space, kSerialLength) : std::string();

    windows_.systemInfo["ProductNumberPanel"].text = toUtf8(info_.productNumber);
    windows_.systemInfo["SerialNumberPanel"].text = toUtf8(info_.serialNumber);
    windows_.settings["MemoryVersionEdit"].text = toUtf8(s);
    info_.versionString = s;

    // Any variant byte other than 'R' or 'M' is shown as HS.
    info_.variantRS = payload[kVariantByte] == 'R';
    info_.variantMsq = payload[kVariantByte] == 'M';
    inputs_.variantRS = info_.variantRS;
    inputs_.variantMsq = info_.variantMsq;

    info_.firmwareVersion = read24(payload, kFirmware);
    // Copied to PollInputs, where the toggle-enabling rule of the status decoder reads it.
    inputs_.firmwareVersion = static_cast<int>(info_.firmwareVersion);
    windows_.systemInfo["NXPVersionPanel"].text = core::format("%u", info_.firmwareVersion);
    // Below firmware 66 humidity monitoring is switched off; this decoder never switches it on.
    if (info_.firmwareVersion < 66) {
        inputs_.humidityMonitorEnabled = false;
    }

    info_.adFirmwareVersion = read24(payload, kAdFirmware);
    windows_.systemInfo["ADVersionPanel"].text = core::format("%u", info_.adFirmwareVersion);

    // Rated power, 16 bits, low byte first.
    info_.ratedPower =
        static_cast<std::uint16_t>(payload[kRatedPower] | (payload[kRatedPower + 1] << 8));
    windows_.systemInfo["RatedPowerPanel"].text = core::format("%i", info_.ratedPower);
    windows_.q7Main["MaxPowerLabel"].text = core::format("%iW", info_.ratedPower);

    const std::uint8_t cooling = payload[kCooling];
    // Water cooling hides the fan rows; an 'A' answer does not show them again, and any other byte
    // leaves the panel and waterCooled unchanged.
    if (cooling == 'W') {
        windows_.systemInfo["CoolingPanel"].text = message(state::msg::Water);
        info_.waterCooled = true;
        for (const char* name : {"FanSpeedLabel", "FanSpeedValue", "FanPWMLabel", "FanPWMValue"}) {
            windows_.engineering[name].visible = false;
        }
    } else if (cooling == 'A') {
        windows_.systemInfo["CoolingPanel"].text = message(state::msg::Air);
        info_.waterCooled = false;
    }
    inputs_.waterCooled = info_.waterCooled;

    windows_.systemInfo["VariantPanel"].text = info_.variantRS    ? "RS"
                                               : info_.variantMsq ? "Msq"
                                                                  : "HS";
    info_.ricFitted = info_.firmwareVersion >= 65 && (payload[kOptionByte] & kRicBit) != 0;
}

void VersionDecoder::decodeSetModel(std::span<const std::uint8_t> payload) {
    if (payload.empty()) {
        return;
    }
    static constexpr const char* kTexts[] = {
        "Command Accepted",           "Illegal Model Characters",   "Illegal Power Characters",
        "Illegal Cooling Characters", "Illegal Cooling Characters", "Illegal Power Value",
        "Access Level Insufficient"};
    // Codes past the table leave the panel unchanged, so it still reads "----" from
    // setModelClicked.
    if (payload[0] < std::size(kTexts)) {
        windows_.engineering["I2CandSetStatusPanel"].text = kTexts[payload[0]];
    }
}

void VersionDecoder::requestVersion(link::Requester by) {
    // Requests made by the sequence go through requestStep; all other requesters use a plain
    // request.
    if (by == link::Requester::Sequence) {
        poll_.requestStep(link::Command::GetVersion);
    } else {
        poll_.request(link::Command::GetVersion);
    }
}

void VersionDecoder::requestSetModel(std::string_view text, link::Requester by) {
    // Zero-filled, so a shorter text is padded with zeros and a longer one is cut to kModelLength,
    // matching how decodeVersion stops at the first zero.
    std::array<std::uint8_t, kModelLength> bytes{};
    const std::size_t n = std::min(text.size(), bytes.size());
    std::copy_n(text.begin(), n, bytes.begin());
    poll_.requestSetModel(bytes, by);
}

void VersionDecoder::setModelClicked() {
    const std::string text = toSingleByte(windows_.engineering["SetModelEdit"].text);
    // "----" marks the answer as pending until decodeSetModel writes the result.
    windows_.engineering["I2CandSetStatusPanel"].text = "----";
    requestSetModel(text);
}

void VersionDecoder::copyModelClicked() {
    windows_.engineering["SetModelEdit"].text = toUtf8(info_.modelString);
}

} // namespace flc::laser
