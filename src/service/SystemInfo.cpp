/*
 * Decodes three command answers into the system information window: two on-time counters, a
 * humidity or dew-point reading, and the network interface's version text. registerDecoders must
 * run before the engine can route GetClock, GetHumidity and GetNetworkInfo payloads here. Each
 * decoder ignores a payload too short for the bytes it reads. The humidity decoder also clears
 * flags in the shared poll inputs when the answer reports status 1 or 2.
 */
#include "service/SystemInfo.h"

#include "core/Text.h"
#include "laser/VersionInfo.h"

#include <algorithm>

namespace flc::service {

namespace {

// The value is shown with no decimals, followed by a literal percent sign. The dew-point literal
// is split so that "C" is not read as part of the preceding hex escape.
constexpr const char* kRh = "%0.0f%%";
constexpr const char* kDewPoint = "%0.1f\xC2\xB0"
                                  "C";

std::uint32_t bigEndian(std::span<const std::uint8_t> p) {
    // The first byte is the most significant: 00 00 0E 10 gives 3600.
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

} // namespace

SystemInfo::SystemInfo(state::Windows& windows, link::PollInputs& inputs)
    : windows_(windows), inputs_(inputs) {}

void SystemInfo::registerDecoders(link::CommandEngine& engine) {
    engine.setDecoder(link::Command::GetClock,
                      [this](std::span<const std::uint8_t> p) { decodeClock(p); });
    engine.setDecoder(link::Command::GetHumidity,
                      [this](std::span<const std::uint8_t> p) { decodeHumidity(p); });
    engine.setDecoder(link::Command::GetNetworkInfo,
                      [this](std::span<const std::uint8_t> p) { decodeNetworkInfo(p); });
}

void SystemInfo::create() {
    auto& w = windows_.systemInfo;
    w.caption = "System Info";
    w["FirmwareVersionMemo"].visible = false;
}

std::string SystemInfo::hoursText(std::uint32_t seconds) {
    // For example, 3661 s gives "00001:01:01". Hour counts above 99999 print more than five
    // digits.
    return core::format("%05i:%02i:%02i", static_cast<int>(seconds / 3600),
                        static_cast<int>(seconds % 3600 / 60), static_cast<int>(seconds % 60));
}

std::string SystemInfo::humidityText(std::uint8_t selector, std::uint8_t decimalCode,
                                     std::uint16_t raw) {
    static constexpr double kDivisors[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
    // A decimal code of 1..4 divides by 10^code, and any other code divides by 1. For example, raw
    // 456 with code 1 gives 45.6.
    const double value =
        raw / (decimalCode >= 1 && decimalCode <= 4 ? kDivisors[decimalCode] : 1.0);
    // Selectors 0 and 3 are relative humidity and 2 and 5 are dew point. Selectors 1 and 4 give
    // empty text.
    switch (selector) {
    case 0:
    case 3:
        return core::format(kRh, value);
    case 2:
    case 5:
        return core::format(kDewPoint, value);
    default:
        return {};
    }
}

void SystemInfo::decodeClock(std::span<const std::uint8_t> p) {
    if (p.size() < 8) {
        return;
    }
    auto& w = windows_.systemInfo;
    w["GetTimesTotalPanel"].text = hoursText(bigEndian(p.first(4)));
    w["GetTimesEmitPanel"].text = hoursText(bigEndian(p.subspan(4, 4)));
}

void SystemInfo::decodeHumidity(std::span<const std::uint8_t> p) {
    if (p.size() < 5) {
        return;
    }
    const std::uint8_t selector = p[0];
    const std::uint8_t status = p[1];
    // These flags are only ever cleared here, never set back. Any other status leaves both
    // unchanged.
    if (status == 1) {
        inputs_.humidityMonitorEnabled = false;
    } else if (status == 2) {
        inputs_.opticalHumidityPresent = false;
    }
    static constexpr const char* kTargets[] = {"EsmRhLabel", nullptr, "EsmDewpointLabel",
                                               "OsmRhLabel", nullptr, "OsmDewpointLabel"};
    if (selector < std::size(kTargets) && kTargets[selector] != nullptr) {
        // The raw value is little-endian, with p[3] as the low byte, unlike the big-endian clock
        // counters.
        const auto raw = static_cast<std::uint16_t>(p[3] | p[4] << 8);
        windows_.systemInfo[kTargets[selector]].text = humidityText(selector, p[2], raw);
    }
}

void SystemInfo::decodeNetworkInfo(std::span<const std::uint8_t> p) {
    if (p.size() < 2) {
        return;
    }
    // The text starts at byte 2 and runs at most 245 bytes. It ends at the first zero byte, or at
    // the end of the field if there is none; a 2-byte payload gives an empty text.
    const auto field = p.subspan(2, std::min(p.size() - 2, kNetworkTextLength));
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    const std::string text(field.begin(), end);
    // Replaces the memo's lines with this single line.
    windows_.systemInfo["FirmwareVersionMemo"].items = {laser::VersionDecoder::toUtf8(text)};
}

void SystemInfo::nxpVersionHovered() {
    windows_.systemInfo["FirmwareVersionMemo"].visible = true;
}

void SystemInfo::backgroundHovered() {
    windows_.systemInfo["FirmwareVersionMemo"].visible = false;
}

void SystemInfo::closeClicked() {
    windows_.systemInfo.hide();
}

} // namespace flc::service
