/*
 * Turns the laser's answers to four polled commands into text and colours on the engineering and
 * system information windows, and into fields of LaserStatus. registerDecoders gives the four
 * decode methods to the command engine, which calls them with each answer's payload. create must
 * run first so that every read-out shows "--" and every indicator grey until an answer arrives.
 * The digital I/O decoder paints 64 indicators, found through a name table and a pointer cache.
 * The mode-data decoder keeps a running minimum and maximum of pulse width and power, and
 * clearMinMax restarts them.
 */
#include "service/EngineeringIo.h"

#include "core/Text.h"

#include <array>

namespace flc::service {

EngineeringIo::EngineeringIo(state::Windows& windows, laser::LaserStatus& status,
                             const laser::VersionInfo& version)
    : windows_(windows), status_(status), version_(version) {}

void EngineeringIo::registerDecoders(link::CommandEngine& engine) {
    // Each lambda captures this, so the engine must not call a decoder after this object is gone.
    engine.setDecoder(link::Command::GetAnalogueChannel,
                      [this](std::span<const std::uint8_t> p) { decodeAnalogueChannel(p); });
    engine.setDecoder(link::Command::GetModeData,
                      [this](std::span<const std::uint8_t> p) { decodeModeData(p); });
    engine.setDecoder(link::Command::GetDigitalIo,
                      [this](std::span<const std::uint8_t> p) { decodeDigitalIo(p); });
    engine.setDecoder(link::Command::GetFactoryAdc,
                      [this](std::span<const std::uint8_t> p) { decodeFactoryAdc(p); });
}

void EngineeringIo::create() {
    auto& eng = windows_.engineering;
    for (const char* name :
         {"ExtSetpointValue", "IntSetpointValue", "PumpSetpointValue", "PSUVoltageValue",
          "BDOVoltageValue", "FanSpeedValue", "FanPWMValue", "OutputPhotodiodeValue",
          "SeedPhotodiodeValue", "ExtReqPowerValue", "PumpSetpointADCValue", "PulseMaxLabel",
          "PulseMinLabel", "PowerMaxLabel", "PowerMinLabel"}) {
        eng[name].text = "--";
    }
    // Inputs come first, then outputs: 2 sides × 4 bytes × 8 bits covers all 64 indicators.
    for (const bool output : {false, true}) {
        for (int byte = 0; byte < 4; ++byte) {
            for (int bit = 0; bit < 8; ++bit) {
                indicator(output, byte, bit).fill = state::kGrey;
            }
        }
    }
}

const std::string& EngineeringIo::indicatorName(bool output, int byte, int bit) {
    // Built once: the digital I/O answer arrives in every poll cycle.
    static const std::array<std::string, 64> kNames = [] {
        std::array<std::string, 64> names;
        for (std::size_t i = 0; i < names.size(); ++i) {
            names[i] = core::format("GetIO%sByte%zuBit%zuShape", i >= 32 ? "Out" : "In",
                                    (i / 8) % 4, i % 8);
        }
        return names;
    }();
    // Masking keeps any byte or bit inside the table: byte 5 acts as byte 1 and bit 9 acts as bit
    // 1.
    const auto i = static_cast<std::size_t>((output ? 32 : 0) + (byte & 3) * 8 + (bit & 7));
    return kNames[i];
}

state::ControlState& EngineeringIo::indicator(bool output, int byte, int bit) {
    // This uses the same index as indicatorName, so both agree on which slot holds which bit. The
    // first call looks the control up by name and keeps its address; later calls skip the lookup.
    const auto i = static_cast<std::size_t>((output ? 32 : 0) + (byte & 3) * 8 + (bit & 7));
    if (indicators_[i] == nullptr) {
        indicators_[i] = &windows_.engineering[indicatorName(output, byte, bit)];
    }
    return *indicators_[i];
}

void EngineeringIo::decodeDigitalIo(std::span<const std::uint8_t> p) {
    // A shorter answer changes nothing. The eight bytes are four input bytes followed by four
    // output bytes.
    if (p.size() < 8) {
        return;
    }
    for (int byte = 0; byte < 4; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            const auto mask = static_cast<unsigned>(1U << bit);
            const auto i = static_cast<std::size_t>(byte);
            // Input byte i is payload byte i and output byte i is payload byte 4 + i. A set bit
            // paints green and a clear bit grey.
            indicator(false, byte, bit).fill = (p[i] & mask) != 0 ? state::kGreen : state::kGrey;
            indicator(true, byte, bit).fill = (p[4 + i] & mask) != 0 ? state::kGreen : state::kGrey;
        }
    }
    // These are the payload byte and bit picked for each LaserStatus flag. Bytes 5 and 6 are
    // output bytes 1 and 2, the same bits the indicators of those bytes show.
    const auto on = [&p](std::size_t byte, int bit) { return (p[byte] & (1U << bit)) != 0; };
    auto& io = status_.digitalIo;
    io.useInterfaceInput = on(0, 4);
    io.openLoopInput = on(0, 3);
    io.cwSlowModInput = on(0, 6);
    io.alarmReset1Input = on(0, 7);
    io.pilotLaserInput = on(0, 2);
    io.alarmReset2Input = on(1, 0);
    io.xprInput = on(2, 7);
    io.status1Output = on(5, 1);
    io.status2Output = on(5, 2);
    io.status3Output = on(5, 3);
    io.status4Output = on(5, 4);
    io.warningOutput = on(6, 0);
    io.spareOutput = on(6, 1);
}

void EngineeringIo::decodeFactoryAdc(std::span<const std::uint8_t> p) {
    // Four 16-bit counts, each low byte first, fill the eight bytes. A shorter answer leaves the
    // read-outs as they were.
    if (p.size() < 8) {
        return;
    }
    const auto count = [&p](std::size_t at) {
        return static_cast<unsigned>(p[at] | (p[at + 1] << 8));
    };
    auto& eng = windows_.engineering;
    eng["OutputPhotodiodeValue"].text = core::format("%i", static_cast<int>(count(0)));
    eng["SeedPhotodiodeValue"].text = core::format("%i", static_cast<int>(count(2)));
    // Example: a count of 2048 gives 2048 × 10 / 4096 = 5.0, shown with "%f" as "5.000000 v". A
    // pump count of 1500 on the next line gives "1.500 v".
    eng["ExtReqPowerValue"].text = core::format("%f v", count(4) * 10.0 / 4096.0);
    eng["PumpSetpointADCValue"].text = core::format("%1.3f v", count(6) * 0.001);
}

void EngineeringIo::decodeAnalogueChannel(std::span<const std::uint8_t> p) {
    // The payload holds the channel number, a scale code, then the raw reading low byte first.
    if (p.size() < 4) {
        return;
    }
    const int channel = p[0];
    const std::uint16_t raw = static_cast<std::uint16_t>(p[2] | (p[3] << 8));
    double divisor = 1;
    // Scale codes 1 to 4 divide by 10, 100, 1000 or 10000; any other code leaves the raw count.
    // Example: code 1 with bytes 0xFA, 0x00 gives 250 / 10 = 25.0.
    switch (p[1]) {
    case 1:
        divisor = 10;
        break;
    case 2:
        divisor = 100;
        break;
    case 3:
        divisor = 1000;
        break;
    case 4:
        divisor = 10000;
        break;
    default:
        break;
    }
    const double value = raw / divisor;
    // This text is built for every channel but only the temperature channels use it. A raw reading
    // of 0xFFFF shows "OR" instead of a number; otherwise 25.0 becomes "25.0°C".
    const std::string temperature =
        p[2] == 0xFF && p[3] == 0xFF ? std::string("OR") : core::format("%0.1f\u00B0C", value);

    auto& eng = windows_.engineering;
    auto& info = windows_.systemInfo;
    switch (channel) {
    case 0:
        eng["ExtSetpointValue"].text = core::format("%0.1f%%", value * 1.289);
        break;
    case 1:
        eng["IntSetpointValue"].text = core::format("%0.1f%%", value * 1.289);
        break;
    case 2:
        eng["PumpSetpointValue"].text = core::format("%0.3fv", value);
        break;
    case 3:
        // The chained assignment stores the text in LaserStatus and shows the same text on the
        // panel.
        info["ESMTemperaturePanel"].text = status_.esmTemperatureText = temperature;
        break;
    case 4:
        info["PSUTemperaturePanel"].text = status_.psuTemperatureText = temperature;
        break;
    case 5:
        info["AmbientTemperaturePanel"].text = status_.ambientTemperatureText = temperature;
        break;
    case 6:
        info["OSMTemperaturePanel"].text = status_.opticalModuleTemperatureText = temperature;
        break;
    case 7:
        info["OSMOptTemperaturePanel"].text = status_.backReflectionTemperatureText = temperature;
        break;
    case 8:
        eng["PSUVoltageValue"].text = core::format("%0.1fv", value);
        break;
    case 9:
        eng["BDOVoltageValue"].text = core::format("%0.1f%%", value);
        break;
    case 10:
        eng["FanSpeedValue"].text = core::format("%0.1fv", value);
        break;
    case 11:
        eng["FanPWMValue"].text = core::format("%0.1fv", value);
        break;
    case 12:
        info["BDOTemperaturePanel"].text = status_.bdoTemperatureText = temperature;
        break;
    case 13:
        info["WaterTemperaturePanel"].text = status_.waterTemperatureText = temperature;
        break;
    default:
        break; // channels above 13 carry nothing shown
    }
}

std::string EngineeringIo::pulseText(std::uint32_t p) {
    // The argument counts tenths of a microsecond, and each decade step keeps about four
    // significant digits. Examples: 500 gives "50.0us", 25000 gives "2.500ms", 250000 gives
    // "25.00ms" and 25000000 gives "2.500s".
    if (p < 10000) {
        return core::format("%3.1fus", p * 0.1);
    }
    if (p < 100000) {
        return core::format("%3.3fms", p * 0.0001);
    }
    if (p < 1000000) {
        return core::format("%3.2fms", p * 0.0001);
    }
    if (p < 10000000) {
        return core::format("%3.1fms", p * 0.0001);
    }
    if (p < 100000000) {
        return core::format("%3.3fs", p * 0.0000001);
    }
    if (p < 1000000000) {
        return core::format("%3.2fs", p * 0.0000001);
    }
    return core::format("%3.1fs", p * 0.0000001);
}

void EngineeringIo::decodeModeData(std::span<const std::uint8_t> p) {
    // The payload holds the pulse width as four bytes, then the average power as two, each low
    // byte first. Shorter answers are ignored.
    if (p.size() < 6) {
        return;
    }
    const std::uint32_t pulse =
        static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    const auto power = static_cast<std::uint16_t>(p[4] | (p[5] << 8));
    status_.measuredPulseWidth = pulse;
    status_.measuredAveragePower = power;

    auto& eng = windows_.engineering;
    const std::string pulseShown = pulseText(pulse);
    // Both restart flags start true, and clearMinMax sets them again. The first answer afterwards
    // therefore seeds the minimum and maximum with its own value, and the comparisons below only
    // move them outward.
    if (pulseRestart_) {
        pulseMax_ = pulseMin_ = pulse;
        eng["PulseMaxLabel"].text = pulseShown;
        eng["PulseMinLabel"].text = pulseShown;
        pulseRestart_ = false;
    }
    if (pulse > pulseMax_) {
        pulseMax_ = pulse;
        eng["PulseMaxLabel"].text = pulseShown;
    }
    if (pulse < pulseMin_) {
        pulseMin_ = pulse;
        eng["PulseMinLabel"].text = pulseShown;
    }

    // Power counts tenths of a percent, so 500 shows as "50.0 %".
    const std::string powerShown = core::format("%3.1f %%", power * 0.1);
    if (powerRestart_) {
        powerMax_ = powerMin_ = power;
        eng["PowerMaxLabel"].text = powerShown;
        eng["PowerMinLabel"].text = powerShown;
        powerRestart_ = false;
    }
    if (power > powerMax_) {
        powerMax_ = power;
        eng["PowerMaxLabel"].text = powerShown;
    }
    if (power < powerMin_) {
        powerMin_ = power;
        eng["PowerMinLabel"].text = powerShown;
    }
    // Example: power 500 with a rated power of 100 gives 500 × 100 × 0.001 = "50.0 W".
    windows_.q7Main["WattsPanel"].text =
        core::format("%3.1f W", power * static_cast<double>(version_.ratedPower) * 0.001);
}

} // namespace flc::service
