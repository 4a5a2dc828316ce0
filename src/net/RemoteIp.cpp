/*
 * Drives the remote IP window, whose values live only in the settings block; the controls just
 * show them. A key-up in an octet or serial edit stores the typed text in that control.
 * readControls then parses every control into the settings, and showFields writes the stored
 * values back, so text that cannot be parsed reverts to the stored number. setClicked reads the
 * controls once more and copies the twelve octets and the serial into an IpConfig. It passes that
 * config with the settings block to buildIpConfigRequest, then asks discovery to send the request.
 */
#include "net/RemoteIp.h"

#include "core/Text.h"

#include <algorithm>

namespace flc::net {

using state::SettingsBlock;

const std::array<std::string_view, 12> RemoteIp::kOctetEdits = {
    "StaticIpEditA",        "StaticIpEditB",        "StaticIpEditC",        "StaticIpEditD",
    "StaticIpMaskEditA",    "StaticIpMaskEditB",    "StaticIpMaskEditC",    "StaticIpMaskEditD",
    "StaticIpGatewayEditA", "StaticIpGatewayEditB", "StaticIpGatewayEditC", "StaticIpGatewayEditD"};

namespace {
constexpr std::size_t kOctetChars = 4;
constexpr std::size_t kSerialChars = 7;
} // namespace

RemoteIp::RemoteIp(state::Windows& windows, SettingsBlock& settings, Discovery& discovery)
    : w_(windows.remoteIp), settings_(settings), discovery_(discovery) {}

std::optional<std::uint8_t> RemoteIp::parseOctet(std::string_view text) {
    const std::optional<std::int32_t> v = core::scanInt(text, kOctetChars);
    if (!v) {
        return std::nullopt;
    }
    // Only the low 8 bits are kept: "300" stores 300 & 0xFF = 44, and "-1" stores 255.
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(*v) & 0xFFU);
}

std::optional<std::int32_t> RemoteIp::parseSerial(std::string_view text) {
    // Characters past the seventh are ignored: "12345678" reads as 1234567.
    text = text.substr(0, std::min(text.size(), kSerialChars));
    std::size_t i = 0;
    // Skips leading spaces and the characters tab through carriage return.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int32_t value = 0;
    bool digits = false;
    // Seven characters hold at most seven digits: no overflow.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        digits = true;
    }
    // Text with no digit after the optional sign, such as "" or "+", gives no value, so the stored
    // serial stays.
    if (!digits) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

void RemoteIp::create(int screenWidth, int screenHeight) {
    w_.caption = "Laser Remote IP Setup Utility";
    w_.width = kWidth;
    w_.height = kHeight;
    // Centres the window: on a 1920-wide screen, left is (1920 - 300) / 2 = 810.
    w_.left = (screenWidth - kWidth) / 2;
    w_.top = (screenHeight - kHeight) / 2;
    w_["StaticSpeedButton"].text = "STATIC";
    w_["DhcpSpeedButton"].text = "DHCP";
    w_["SetButton"].text = "Set";
    w_["CloseButton"].text = "Close";
}

void RemoteIp::formActivate() {
    showFields();
}

void RemoteIp::staticClicked() {
    w_["StaticSpeedButton"].down = true;
    w_["DhcpSpeedButton"].down = false;
}

void RemoteIp::dhcpClicked() {
    w_["StaticSpeedButton"].down = false;
    w_["DhcpSpeedButton"].down = true;
}

void RemoteIp::editKeyUp(std::string_view control, std::string text) {
    // Key-ups in any other control are ignored.
    if (control != "SerialNoEdit" &&
        std::find(kOctetEdits.begin(), kOctetEdits.end(), control) == kOctetEdits.end()) {
        return;
    }
    w_[control].text = std::move(text);
    readControls();
}

void RemoteIp::readControls() {
    // The DHCP flag follows the DHCP button's state.
    settings_.setU8(SettingsBlock::RemoteIpDhcp, w_["DhcpSpeedButton"].down ? 1 : 0);
    for (std::size_t i = 0; i < kOctetEdits.size(); ++i) {
        if (const auto octet = parseOctet(w_[kOctetEdits[i]].text)) {
            settings_.setU8(SettingsBlock::RemoteIpOctets + i, *octet);
        }
    }
    if (const auto serial = parseSerial(w_["SerialNoEdit"].text)) {
        settings_.setI32(SettingsBlock::RemoteIpSerial, *serial);
    }
    // Rewriting every edit from the settings makes the typed text show its stored form: "007"
    // shows as "7".
    showFields();
}

void RemoteIp::showFields() {
    const bool dhcp = settings_.u8(SettingsBlock::RemoteIpDhcp) != 0;
    w_["DhcpSpeedButton"].down = dhcp;
    w_["StaticSpeedButton"].down = !dhcp;
    for (std::size_t i = 0; i < kOctetEdits.size(); ++i) {
        w_[kOctetEdits[i]].text =
            core::format("%i", static_cast<int>(settings_.u8(SettingsBlock::RemoteIpOctets + i)));
    }
    w_["SerialNoEdit"].text =
        core::format("%i", static_cast<int>(settings_.i32(SettingsBlock::RemoteIpSerial)));
}

void RemoteIp::setClicked() {
    readControls();
    discovery::IpConfig config;
    config.dhcp = settings_.u8(SettingsBlock::RemoteIpDhcp) != 0;
    // Settings offsets follow kOctetEdits: address at 0 to 3, mask at 4 to 7, gateway at 8 to 11.
    for (std::size_t i = 0; i < 4; ++i) {
        config.address[i] = settings_.u8(SettingsBlock::RemoteIpOctets + i);
        config.mask[i] = settings_.u8(SettingsBlock::RemoteIpOctets + 4 + i);
        config.gateway[i] = settings_.u8(SettingsBlock::RemoteIpOctets + 8 + i);
    }
    config.serialNumber = settings_.i32(SettingsBlock::RemoteIpSerial);
    discovery::buildIpConfigRequest(settings_, config);
    // The request is built from the settings first, so discovery sends the values just read.
    discovery_.sendRequest();
}

void RemoteIp::closeClicked() {
    w_.hide();
}

} // namespace flc::net
