/*
 * Builds the laser's GetSetting and SetSetting requests and decodes their answers. Each request
 * goes either through the poll cycle's step slot (a sequence) or its user slot. A GetSetting
 * answer is index, four value bytes and a status byte; a SetSetting answer starts with its status
 * byte. The poll cycle tells whether an answer belongs to a sequence step. Step answers only store
 * values or results, while user answers also fill the supervisor or engineering panels. After each
 * decoded answer, the matching callback runs so that batch reads and writes can carry on.
 */
#include "service/ConfigSettings.h"

#include "core/Text.h"
#include "service/SettingVocabulary.h"
#include "state/MessageTable.h"

namespace flc::service {

namespace {
// The GetSetting answer layout: index, four value bytes, status.
constexpr std::size_t kGetSettingPayload = 6;
constexpr std::size_t kStatusByte = 5;
constexpr const char* kUnread = "???";

// Little-endian: bytes 10 27 00 00 (hex) give 10000, and FF FF FF FF gives -1 through the signed
// cast.
std::int32_t valueOf(std::span<const std::uint8_t> p) {
    const std::uint32_t v =
        static_cast<std::uint32_t>(p[1]) | (static_cast<std::uint32_t>(p[2]) << 8) |
        (static_cast<std::uint32_t>(p[3]) << 16) | (static_cast<std::uint32_t>(p[4]) << 24);
    return static_cast<std::int32_t>(v);
}
} // namespace

ConfigSettings::ConfigSettings(state::Windows& windows, state::SettingsBlock& settings,
                               link::PollCycle& poll, link::PollInputs& inputs)
    : windows_(windows), settings_(settings), poll_(poll), inputs_(inputs) {}

void ConfigSettings::registerDecoders(link::CommandEngine& engine) {
    engine.setDecoder(link::Command::GetSetting,
                      [this](std::span<const std::uint8_t> p) { decodeGetSetting(p); });
    engine.setDecoder(link::Command::SetSetting,
                      [this](std::span<const std::uint8_t> p) { decodeSetSetting(p); });
}

std::string ConfigSettings::message(int index) const {
    return state::lookupMessage(index, settings_);
}

void ConfigSettings::getSetting(std::uint8_t index, link::Requester by) {
    // The request carries only the setting's index byte.
    const std::uint8_t params[] = {index};
    if (by == link::Requester::Sequence) {
        poll_.requestStep(link::Command::GetSetting, params);
    } else {
        poll_.request(link::Command::GetSetting, params);
    }
}

void ConfigSettings::setSetting(std::uint8_t index, std::int32_t value, link::Requester by) {
    // The value goes out little-endian after the index, the mirror of valueOf: -2 is sent as FE FF
    // FF FF.
    const auto v = static_cast<std::uint32_t>(value);
    const std::uint8_t params[] = {
        index, static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
        static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    if (by == link::Requester::Sequence) {
        poll_.requestStep(link::Command::SetSetting, params);
    } else {
        poll_.request(link::Command::SetSetting, params);
    }
}

std::string ConfigSettings::getStatusText(std::uint8_t status) const {
    namespace m = state::msg;
    static constexpr int kTexts[] = {m::DataReadOk, m::InsufficientAccessLevel,
                                     m::ParameterOutOfRange, m::FeatureNotEnabled,
                                     m::ParameterNotRead};
    // Status 0 to 4 picks a table entry; any higher status reads as an unknown response.
    return message(status < std::size(kTexts) ? kTexts[status] : m::UnknownResponse);
}

std::string ConfigSettings::setStatusText(std::uint8_t status) const {
    namespace m = state::msg;
    static constexpr int kTexts[] = {
        m::SettingModifiedOk, m::InsufficientAccessLevel, m::ParameterOutOfRange, m::ValueTooLarge,
        m::ValueTooSmall,     m::FeatureNotEnabled,       m::ParameterNotWritten};
    // Firmware 64 cannot change these settings over its own Ethernet link.
    if (status == 6 && settings_.i32(state::SettingsBlock::PortType) == link::kPortEthernet &&
        inputs_.firmwareVersion == 64) {
        return message(m::UseSerialPort);
    }
    return message(status < std::size(kTexts) ? kTexts[status] : m::UnknownResponse);
}

void ConfigSettings::decodeGetSetting(std::span<const std::uint8_t> p) {
    // A short answer is dropped without running the getSettingAnswered callback.
    if (p.size() < kGetSettingPayload) {
        return;
    }
    const std::uint8_t index = p[0];
    const std::uint8_t status = p[kStatusByte];
    const std::int32_t value = valueOf(p);
    std::string valueText = kUnread;
    std::array<std::string, 4> byteTexts{kUnread, kUnread, kUnread, kUnread};
    if (status == 0) {
        valueText = core::format("%i", value);
        for (std::size_t i = 0; i < byteTexts.size(); ++i) {
            byteTexts[i] = core::format("%i", p[1 + i]);
        }
        // Indexes 100 to 255 are shown but not stored.
        if (index < kStoredSettings) {
            values[index] = value;
        }
    }
    const std::string statusText = getStatusText(status);
    lastGetStatusText = statusText;

    // A sequence's read stores its value; the panels keep the answer to what the user asked.
    const bool shown = !poll_.answerIsStep(link::code(link::Command::GetSetting));
    if (shown && displayTarget == SettingTarget::Supervisor) {
        windows_.supervisor["SuperGetSettingStatusPanel"].text = statusText;
        showOnSupervisor(p, value, byteTexts, valueText);
    } else if (shown) {
        windows_.engineering["I2CandSetStatusPanel"].text = statusText;
        windows_.engineering["GetSettingValuePanel"].text = valueText;
    }
    // The monitor's state follows the laser's answer even when it refuses the read.
    if (index == settingIndex::HumidityMonitor) {
        inputs_.humidityMonitorEnabled = value != 0;
    }
    // Runs for sequence and user answers alike, after the panels are filled.
    if (getSettingAnswered) {
        getSettingAnswered();
    }
}

void ConfigSettings::showOnSupervisor(std::span<const std::uint8_t> p, std::int32_t value,
                                      const std::array<std::string, 4>& byteTexts,
                                      const std::string& valueText) {
    namespace si = settingIndex;
    auto& sup = windows_.supervisor;
    auto& panel1 = sup["SuperGetSettingValuePanel1"];
    // Chooses by the setting's index (p[0]) how panel 1 and its siblings present the answer.
    switch (p[0]) {
    case si::CurrentIp:
        // The current IP's four bytes are also saved in the settings block, starting at
        // GetSettingBytes, before the octets are shown like the other addresses.
        for (std::size_t i = 0; i < 4; ++i) {
            settings_.setU8(state::SettingsBlock::GetSettingBytes + i, p[1 + i]);
        }
        [[fallthrough]];
    case si::IpAddress:
    case si::IpMask:
    case si::Gateway:
        // Panel 1 stands rightmost: the last octet (byte 0) reads last.
        sup["SuperGetSettingValuePanel1"].text = byteTexts[0];
        sup["SuperGetSettingValuePanel2"].text = byteTexts[1];
        sup["SuperGetSettingValuePanel3"].text = byteTexts[2];
        sup["SuperGetSettingValuePanel4"].text = byteTexts[3];
        break;
    case si::EthernetMode:
        panel1.text = value != 0 ? "DHCP" : "STATIC";
        break;
    case si::Mac: {
        // Three FF bytes mean the laser's MAC tail is unprogrammed.
        const bool unprogrammed = p[1] == 0xFF && p[2] == 0xFF && p[3] == 0xFF;
        inputs_.macAddressAssigned = !unprogrammed;
        macTail = {p[1], p[2], p[3]};
        // The first three bytes are a fixed prefix; only the last three come from the laser.
        panel1.text = core::format("0A-5D-E3-%02X-%02X-%02X", p[1], p[2], p[3]);
        inputs_.macAddressRead = true;
        break;
    }
    case si::EthernetFirmware:
        // p[1] selects the interface kind and p[2..4] are its version numbers; for example 1,2,0,5
        // reads "OPC-UA Ver 2.0.5".
        if (p[1] == 0) {
            panel1.text = core::format("TCP-IP Ver %i.%i.%i", p[2], p[3], p[4]);
        } else if (p[1] == 1) {
            panel1.text = core::format("OPC-UA Ver %i.%i.%i", p[2], p[3], p[4]);
        } else {
            panel1.text = message(state::msg::UnknownInterface);
        }
        break;
    case si::RalSetup: {
        const auto boxes = ralCheckBoxes();
        // Bit n of the value ticks the get and set check boxes for boxes[n]: a value of 5 ticks
        // boxes 0 and 2 and clears the rest.
        for (std::size_t bit = 0; bit < boxes.size(); ++bit) {
            const bool ticked = ((static_cast<std::uint32_t>(value) >> bit) & 1U) != 0;
            sup[std::string("GetRal").append(boxes[bit])].down = ticked;
            sup[std::string("SetRal").append(boxes[bit])].down = ticked;
        }
        break;
    }
    case si::SolenoidAlwaysOn:
    case si::OpfAlarm:
    case si::HumidityMonitor:
        panel1.text = message(value != 0 ? state::msg::Enabled : state::msg::Disabled);
        break;
    default:
        panel1.text = valueText;
        break;
    }
    // The large panel repeats panel 1; for addresses that is the last octet only.
    sup["SuperGetSettingValuePanelLarge"].text = panel1.text;
}

void ConfigSettings::decodeSetSetting(std::span<const std::uint8_t> p) {
    if (p.empty()) {
        return;
    }
    // A sequence's write records its result by position; the user's answer is shown, and its
    // success is what the MAC address tool waits for.
    lastSetStatusText = setStatusText(p[0]);
    if (poll_.answerIsStep(link::code(link::Command::SetSetting))) {
        // A position past the array is recorded at slot 0 so the write stays inside writeOk.
        const std::size_t k = batchPosition < kStoredSettings ? batchPosition : 0;
        writeOk[k] = p[0] == 0;
    } else {
        // Sticky until the MAC address tool clears it: a later refusal does not reset it.
        setSettingAccepted = setSettingAccepted || p[0] == 0;
        windows_.supervisor["SuperSetSettingStatusPanel"].text = lastSetStatusText;
        windows_.engineering["I2CandSetStatusPanel"].text = lastSetStatusText;
    }
    if (setSettingAnswered) {
        setSettingAnswered();
    }
}

} // namespace flc::service
